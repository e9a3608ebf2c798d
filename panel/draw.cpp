// Drawing the control panel: header, buttons, the IN GAIN/LEVELER column with HPF and
// equalizer, the three compressor knob rows with gates and LEDs, the limiter, the SETUP
// box, the file line, the knobs themselves and the caption animation.
#include "panel/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "app/messages.h"
#include "app/state.h"
#include "listening/listening.h"
#include "panel/click.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Palette indexes.
constexpr int kBlack = 0, kLinkColour = 3, kBatchStartColour = 4, kGrey = 7, kDark = 8;
constexpr int kWhite = 15, kPointerColour = 18, kShadow = 20, kSwitchShadow = 21;
constexpr int kBevel1 = 22, kBevel2 = 25, kBevel3 = 28, kTitleColour = 29, kField = 30;
constexpr int kXoFace = 31, kStartColour = 52, kButtonColour = 53, kHeaderColour = 103;
constexpr int kThreFace = 214, kTimeFace = 117, kGainFace = 218, kLedOff = 144;
constexpr int kButtonText = 252;
// The pulse runs through these palette indexes and back, both ends included.
constexpr int kPulseLow = 191, kPulseHigh = 248;
constexpr int kSparkleLow = 190, kSparkleHigh = 215;

constexpr int kFileLineChars = 77;
// Head, three dots and tail add up to the full line: 10 + 3 + 64 = 77. Change one and the others
// must follow.
constexpr int kFileHeadChars = 10, kFileTailChars = 64;

// The seed is fixed, so each run of the program draws the same sequence. The knob sheen and the
// OPEN sparkle share this one generator, so each shifts the numbers the other gets.
std::mt19937& Random() {
  static std::mt19937 rng(20261215u);
  return rng;
}
double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(Random()); }

// The page lock for a panel drawing (TakePageLock).
bool LockForPanel() { return TakePageLock(kLockPanel); }
void UnlockForPanel(bool took) { ReleasePageLock(took, kLockPanel); }

int Round(double x) { return static_cast<int>(NearestEven(x)); }

// A section field: fill, outer frame, black title strip, bevel, edge.
void SectionField(int x1, int y1, int x2, int y2, int strip_bottom) {
  // The order matters: the title strip covers the top of the fill, the bevel covers the lower edge
  // of the strip, and the black edge comes last because the strip and fill reach x1 and x2.
  gfx::FillBox(x1, y1, x2, y2, kField);
  gfx::Box(x1 - 1, y1 - 1, x2 + 1, y2 + 1, kDark);
  gfx::FillBox(x1, y1, x2, strip_bottom, kBlack);
  gfx::Line(x1 + 1, strip_bottom, x2 - 1, strip_bottom, kBevel1);
  gfx::Line(x1 + 1, strip_bottom + 1, x2 - 1, strip_bottom + 1, kBevel2);
  gfx::Line(x1 + 1, strip_bottom + 2, x2 - 1, strip_bottom + 2, kBevel3);
  gfx::Box(x1, y1, x2, y2, kBlack);
}

void Button(int y1, int row, const char* text) {
  gfx::FillBox(736, y1, 791, y1 + 15, kButtonColour);
  gfx::Box(736, y1, 792, y1 + 16, kBlack);
  gfx::Print(row, 94, text, kButtonText, kButtonColour);
}

void StepNumber(int x, int y, int row, int col, const char* digit) {
  constexpr double kRadius = 11, kAspect = 0.7;
  gfx::FillCircle(x, y, kRadius, kTitleColour, kAspect);
  gfx::Circle(x, y, kRadius, 23, kAspect);
  gfx::Print(row, col, digit, kBlack, kTitleColour);
}

void Leds(int k1, int k2, int y1, int y2) {
  // Each LED is 7 pixels wide on an 8-pixel grid, which leaves a 1-pixel gap: k = 9 covers x
  // 72..78 and k = 10 starts at 80.
  for (int k = k1; k <= k2; ++k) gfx::FillBox(8 * k, y1, 8 * k + 6, y2, kLedOff);
}

void Header() {
  gfx::FillBox(9, 2, 724, 70, kHeaderColour);
  gfx::Box(9, 2, 724, 70, kBlack);
  const int lang = g.UiLanguage;
  gfx::DrawText(32, 9,
                Lang(lang, "Audiodateien geregelt verstärken.  Mit Leveler, Multiband-Kompressor, Limiter.",
                     "Audiofiles: Controlled Amplifier. Using leveler, compressor and limiter."),
                kBlack);
  gfx::DrawText(32, 24,
                Lang(lang, "WAV, MP3. Mono, Stereo. 44-96 kHz. 16&24 Bit. Vorausschauend. Einzeldateien & Ordner.",
                     "WAV, MP3. Mono, Stereo. 44-96 kHz. 16&24 Bit. Foresight. Single files and folder."),
                kBlack);
  const std::string xo = CrossoverText(g.Settings.Crossover);
  gfx::DrawText(32, 37,
                lang == kEnglish
                    ? "Multiband: sound gets now splitted at " + xo + " and processed separately."
                    : Cp437("Multiband: Bass, Mitte, Höhen getrennt geregelt. Trennung jetzt bei ") + xo,
                kBlack);
  const std::string link = WebLinkText();
  gfx::DrawText(480, 55, link, kBlack);
  gfx::Line(480, 66, 480 + 8 * static_cast<int>(link.size()), 66, kLinkColour);
}

// The file line: the source (or the open hint) with the batch position, cut to fit.
void FileLine() {
  gfx::FillBox(9, 73, 724, 93, kField);
  gfx::Box(9, 73, 724, 93, kBlack);
  gfx::Print(11, 4, T("Datei: ", "File: "), kBlack, kField);
  std::string text = g.SourcePath.empty()
      ? T("  O-Taste  oder  OPEN-Button.    Ganzer Ordner: F11.   Stapel: siehe INFO.",
          "  O-Key  or  OPEN-Button.    Entire folder: F11.    Batch: see INFO.")
      : Cp437(g.SourcePath);
  BatchState& b = g.Batch;
  if (b.BatchCount > 1) {
    text += "  (Nr" + std::to_string(ShownEntryNumber(b)) + "/" + std::to_string(b.BatchCount) + ")";
  }
  if (text.size() > static_cast<size_t>(kFileLineChars))
    text = text.substr(0, kFileHeadChars) + "..." + text.substr(text.size() - kFileTailChars);
  const int colour = FileExists(g.SourcePath) ? kBlack : kDark;
  gfx::Print(11, 11, Fit(text, kFileLineChars), colour, kField);
}

void SetupBox() {
  const char* factory[4] = {"VOC_soft", "VOC_hard", "MUS_soft", "MUS_hard"};
  const int rows[4] = {36, 38, 40, 42};
  for (int i = 0; i < 4; ++i) gfx::Print(rows[i], 72, factory[i], kBlack, kField);
  const int cols[4] = {83, 87, 91, 95};
  // Slots fill each column downwards, in the order UserSlotRect uses: slot 6 stands at row 38,
  // column 87. The places after slot 14, rows 40 and 42 of column 95, belong to the output format
  // and the language.
  for (int slot = 1; slot <= 14; ++slot) {
    char name[8];
    std::snprintf(name, sizeof name, "u%02d", slot);
    gfx::Print(rows[(slot - 1) % 4], cols[(slot - 1) / 4], name, kBlack, kField);
  }
}

// The output-format and language codes; the copy name follows the output format.
void FormatAndLanguage() {
  gfx::Print(42, 95, LanguageCode(g.UiLanguage), kBlack, kBevel3);
  if (!g.CopyPath.empty() && g.CopyPath.size() >= 3)
    g.CopyPath.replace(g.CopyPath.size() - 3, 3, IsMp3Output(g.OutputFormat) ? "MP3" : "WAV");
  const int channels = g.LoadedPath.empty() ? 1 : g.Format.Channels;
  gfx::Print(40, 95, OutputFormatText(g.OutputFormat, channels), kBlack, kBevel3);
}

void BypassPattern() {
  // The dots stop at x 478, just before the divider at 480, so the OUT knobs stay clear. They are
  // the band knobs that still react under bypass.
  for (int x = 150; x <= 478; x += 2)
    for (int y = 126; y <= 340; y += 2) {
      gfx::Pset(x, y, kDark);
      gfx::Pset(x - 1, y + 1, kGrey);
    }
}

void AdvancePulse() {
  // At either end the colour is held inside the range and the direction turns: 248 with step 1
  // becomes 249, is set back to 248 and continues with step -1. The end colour is therefore shown
  // for two turns.
  g.PulseColour += g.PulseStep;
  if (g.PulseColour <= kPulseLow - 1) { g.PulseColour = kPulseLow; g.PulseStep = 1; }
  if (g.PulseColour >= kPulseHigh + 1) { g.PulseColour = kPulseHigh; g.PulseStep = -1; }
}

void BandKnob(Band band, int col, KnobKind kind) {
  // The view supplies both the pointer position and the text, so the two agree with the setting at
  // the moment of drawing.
  KnobView v = ViewKnob(g.Settings, kind, band);
  DrawKnob(col, kBandKnobRow[band], v.position, v.text, kind);
}

void LimiterKnob(int col, KnobKind kind) {
  KnobView v = ViewKnob(g.Settings, kind);
  DrawKnob(col, kLimiterKnobRow, v.position, v.text, kind);
}

}  // namespace

// ---- one knob -------------------------------------------------------------------------

void DrawKnob(int col, int row, int position, const std::string& value_text, KnobKind kind) {
  const bool took = LockForPanel();
  // The face colour depends on where the knob stands: col 36 gives a right edge of 324, inside
  // 271..399, and so kTimeFace. Moving a knob to another column can change its colour. Gain knobs
  // override this by their kind.
  const int right = 8 * col + 36;
  int face = kThreFace;
  if ((right > 270 && right < 400) || (right > 625 && right < 730)) face = kTimeFace;
  if (IsGainKnob(kind)) face = kGainFace;
  // shadow, leaning outward from the middle of the panel
  const int s = Round((col - 50) / 22.0);
  // The offset grows with the distance from column 50: col 6 gives -2 pixels, col 94 gives +2. The
  // shadow is drawn first so that the face hides all but its edge.
  gfx::FillBox(8 * col - 6 + s, 8 * row + 9, 8 * col + 36 + s, 8 * row + 64, kShadow);
  // face with its four corner dots
  gfx::FillBox(8 * col - 6, 8 * row + 8, 8 * col + 36, 8 * row + 63, face);
  gfx::Box(8 * col - 6, 8 * row + 8, 8 * col + 36, 8 * row + 63, kBevel1);
  gfx::Pset(8 * col - 4, 8 * row + 10, kGrey);
  gfx::Pset(8 * col - 4, 8 * row + 61, kGrey);
  gfx::Pset(8 * col + 34, 8 * row + 10, kGrey);
  gfx::Pset(8 * col + 34, 8 * row + 61, kGrey);
  // body
  const double cx = 8 * col + 16, cy = 8 * row + 28;
  gfx::FillCircle(cx, cy, 17.3, kBlack);
  gfx::FillCircle(cx, cy, 16, kDark);
  gfx::Circle(cx, cy, 16, kShadow);
  // sheen: two groups of arcs with slightly random ends
  const double upper_r[4] = {14, 11, 8, 4};
  const int upper_c[4] = {24, 23, 24, 24};
  for (int i = 0; i < 4; ++i) {
    // The two numbers are drawn in separate steps because C++ leaves the order of evaluation of
    // call arguments open. Written inside the call, the same seed could give different arcs with
    // another compiler.
    double u = Uniform(), v = Uniform();
    gfx::Arc(cx, cy, upper_r[i], 0.3 - 0.1 * u, 1.8 - 0.1 * v, upper_c[i]);
  }
  const double lower_r[4] = {14, 12, 8, 4};
  const int lower_c[4] = {24, 24, 23, 24};
  for (int i = 0; i < 4; ++i) {
    double u = Uniform(), v = Uniform();
    gfx::Arc(cx, cy, lower_r[i], 3.5 - 0.1 * u, 4.9 - 0.1 * v, lower_c[i]);
  }
  gfx::Pset(static_cast<int>(cx), static_cast<int>(cy), kWhite);
  // pointer: 50 straight up, 0 and 100 about 139.5 degrees to either side
  const double theta = (1.5708 - 3.1416 * position / 100.0) * 1.55;
  // Position 50 gives theta 0, so the dot sits 11 pixels above the centre. Position 0 gives about
  // 2.43 radians, which puts it about 7 pixels left and 8 below; position 100 is the mirror image
  // on the right.
  const double px = cx - 11 * std::sin(theta), py = cy - 11 * std::cos(theta);
  gfx::FillCircle(px, py, 5, kPointerColour);
  gfx::FillCircle(px, py, 3, 27);
  // value window
  gfx::FillBox(8 * col - 4, 8 * row + 46, 8 * col + 34, 8 * row + 57, kHeaderColour);
  gfx::Box(8 * col - 4, 8 * row + 46, 8 * col + 34, 8 * row + 57, kBevel1);
  gfx::Print(row + 7, col + 1, KnobWindowText(value_text, kind), kBlack, kHeaderColour);
  UnlockForPanel(took);
}

// ---- one element each -----------------------------------------------------------------

void DrawInGain() {
  // Drawing also writes to the settings here: the gain is normalised first, so the knob shows the
  // value that is then stored.
  NormaliseInputGain(g.Settings);
  KnobView v = ViewKnob(g.Settings, KnobKind::kInGain);
  DrawKnob(kInGainKnobCol, kInGainKnobRow, v.position, v.text, KnobKind::kInGain);
}

void DrawBandThreshold(Band band) {
  // The threshold is normalised in the settings before the view reads it, as for the input gain.
  // The other four band knobs are drawn from the stored value as it is.
  NormaliseBandThreshold(g.Settings.Bands[band]);
  BandKnob(band, kThreKnobCol, KnobKind::kBandThreshold);
}
void DrawBandRatio(Band band) { BandKnob(band, kRatioKnobCol, KnobKind::kBandRatio); }
void DrawBandAttack(Band band) { BandKnob(band, kAttKnobCol, KnobKind::kBandAttack); }
void DrawBandRelease(Band band) { BandKnob(band, kRelKnobCol, KnobKind::kBandRelease); }
void DrawBandOutput(Band band) { BandKnob(band, kOutKnobCol, KnobKind::kBandOutput); }

void DrawLimiterThreshold() {
  // The limiter threshold, too, is normalised in the settings before it is shown.
  NormaliseLimiterThreshold(g.Settings);
  LimiterKnob(kLimThreKnobCol, KnobKind::kLimiterThreshold);
}
void DrawLimiterAttack() { LimiterKnob(kLimAttKnobCol, KnobKind::kLimiterAttack); }
void DrawLimiterRelease() { LimiterKnob(kLimRelKnobCol, KnobKind::kLimiterRelease); }
void DrawLimiterOutput() { LimiterKnob(kLimOutKnobCol, KnobKind::kLimiterOutput); }

void DrawGate(Band band) {
  const bool took = LockForPanel();
  const int y0 = kGateTop[band];
  const int preset = g.Settings.Bands[band].GatePreset;
  // This box lies one pixel to the right and below, so after the face is painted only its lower
  // and right edges remain, as a highlight.
  gfx::Box(388, y0 + 1, 446, y0 + 14, kBevel1);
  gfx::FillBox(387, y0, 445, y0 + 13, 27);
  gfx::Box(387, y0, 445, y0 + 13, kBlack);
  gfx::Print(kGateRow[band], 50, GateText(preset), preset == 0 ? kBevel1 : kBlack, 27);
  UnlockForPanel(took);
}

void DrawHpf() {
  const bool took = LockForPanel();
  const int hpf = g.Settings.HpfFrequency;
  gfx::FillBox(76, 153, 120, 208, kSwitchShadow);
  gfx::FillBox(78, 152, 122, 207, 26);
  gfx::Box(78, 152, 122, 207, 23);
  // A frequency of 0 means off: the label and the value are greyed and the pressed frame further
  // down is left out.
  gfx::Print(21, 12, "HPF", hpf == 0 ? 23 : kBlack, 26);
  gfx::FillBox(82, 173, 118, 202, 27);
  gfx::Box(82, 173, 118, 202, kDark);
  if (hpf != 0) {  // pressed look
    gfx::Box(82, 173, 118, 202, kBlack);
    gfx::Box(83, 174, 117, 201, kBevel1);
  }
  gfx::Print(24, 12, HpfText(hpf), hpf == 0 ? 23 : kBlack, 27);
  UnlockForPanel(took);
}

void DrawLeveler() {
  const bool took = LockForPanel();
  const int mode = g.Settings.LevelerMode;
  gfx::FillBox(16, 296, 60, 331, 23);
  gfx::FillBox(19, 294, 61, 330, 27);
  gfx::Box(18, 295, 60, 329, kDark);
  gfx::Box(17, 294, 61, 330, kBlack);
  // Mode 0 is shown in a pale colour, any other mode in the pointer colour.
  const int colour = mode == 0 ? kBevel1 : kPointerColour;
  gfx::Print(39, 4, "AUTO", colour, 27);
  gfx::Print(40, 4, LevelerWord(mode), colour, 27);
  UnlockForPanel(took);
}

void DrawEqualizer() {
  const bool took = LockForPanel();
  constexpr uint16_t kDottedPattern = 0x1525;
  // The fill covers exactly the width of the handles, from x 18 for band 1 to 123 for band 12. It
  // must come first, so that handles at their old heights are wiped before the new ones are drawn.
  gfx::FillBox(18, 219, 123, 261, kField);
  gfx::Line(11, 240, 128, 240, kDark, kDottedPattern);
  for (int i = 1; i <= kEqBandCount; ++i) {
    const int x = 9 * i;
    // Example: +3 dB gives a lift of 6, so the handle spans y 231..237 instead of 237..243. The
    // cleared field runs from y 219 to 261, so a handle stays inside it up to a lift of 18, which
    // is 9 dB either way.
    const int lift = static_cast<int>(std::lround(2.0 * g.Settings.EqGain[i - 1]));  // 2 px/dB
    gfx::Line(x + 11, 220, x + 11, 260, kBevel2);
    gfx::Line(x + 12, 220, x + 12, 260, 24);
    gfx::Line(x + 13, 220, x + 13, 260, kBevel2);
    gfx::FillBox(x + 10, 237 - lift, x + 14, 243 - lift, 23);
    gfx::Box(x + 9, 237 - lift, x + 15, 243 - lift, kShadow);
    gfx::Line(x + 10, 240 - lift, x + 14, 240 - lift, kGrey);
    // The thicker bar marks a band at zero. Gains below a quarter dB also round to a lift of 0 and
    // look the same.
    if (lift == 0) gfx::FillBox(x + 10, 239, x + 14, 241, kGrey);
  }
  UnlockForPanel(took);
}

void DrawStartButton() {
  const bool took = LockForPanel();
  gfx::FillBox(731, 73, 797, 93, kStartColour);
  gfx::Box(731, 73, 797, 93, kBlack);
  // The tests are made in this order, so a missing source greys the button even while a batch is
  // running. All three texts have seven characters, so each fully covers the one before.
  if (g.SourcePath.empty())
    gfx::Print(11, 93, " START ", kGrey, kStartColour);
  else if (g.Batch.BatchRunning)
    gfx::Print(11, 93, "_START_", kBatchStartColour, kStartColour);
  else
    gfx::Print(11, 93, " START ", kButtonText, kStartColour);
  UnlockForPanel(took);
}

void DrawXo() {
  const bool took = LockForPanel();
  // These are the same corners as kXoRect in the click tests; move both together.
  gfx::FillBox(453, 262, 475, 282, kXoFace);
  gfx::Box(453, 262, 475, 282, kDark);
  gfx::Box(454, 263, 474, 281, kGrey);
  gfx::DrawText(457, 269, "XO", kBlack);
  UnlockForPanel(took);
}

void DrawBypassButton() {
  const bool took = LockForPanel();
  // The circle reaches from x 147 to 171 and from y 320 to 344, one pixel beyond kBypassRect on
  // each side.
  gfx::FillCircle(159, 332, 12, kBevel3);
  gfx::Circle(159, 332, 12, kBlack);
  gfx::Print(42, 20, "By", g.Settings.Bypass ? kBlack : kDark, kBevel3);
  UnlockForPanel(took);
}

// ---- the whole panel ------------------------------------------------------------------

namespace {

// Steps 1 to 8 of the whole panel: everything that does not follow a setting.
void DrawPanelFrame() {
  const int lang = g.UiLanguage;
  // 1. the background
  gfx::Clear(kBackgroundColour);
  // 2. the header: what the program does, the crossover, the web link
  Header();
  // 3. the EXIT, INFO and OPEN buttons
  Button(3, 2, "EXIT");
  Button(27, 5, "INFO");
  Button(51, 8, "OPEN");
  // 4. the START button
  DrawStartButton();
  // 5. the four section fields (IN GAIN and EQ, compressor, limiter, setup) and the field of
  //    the output-format and language codes
  SectionField(9, 106, 133, 342, 123);
  SectionField(147, 106, 544, 342, 123);
  SectionField(559, 106, 789, 245, 123);
  SectionField(559, 250, 789, 342, 267);
  gfx::FillBox(746, 309, 780, 338, kBevel3);
  gfx::Box(746, 308, 780, 339, 26);
  gfx::Line(746, 323, 780, 323, 26);
  const std::string foresighted = Lang(lang, "vorausschauend", "foresighted");
  // 6. the section titles
  gfx::Print(15, 7, "IN GAIN ", kTitleColour, kBlack);
  gfx::Print(15, 24, "COMPRESSOR  Multiband  " + foresighted, kTitleColour, kBlack);
  gfx::Print(15, 76, "LIMITER " + foresighted, kTitleColour, kBlack);
  gfx::Print(33, 73, "SETUP", kTitleColour, kBlack);
  // 7. the MORE V and MORE I buttons of the setup field
  gfx::Box(633, 253, 693, 265, kShadow);
  gfx::FillBox(634, 254, 692, 264, kDark);
  gfx::Print(33, 81, Lang(lang, "MEHR V", "MORE V"), kTitleColour, kDark);
  gfx::Box(705, 253, 765, 265, kShadow);
  gfx::FillBox(706, 254, 764, 264, kDark);
  gfx::Print(33, 90, Lang(lang, "MEHR I", "MORE I"), kTitleColour, kDark);
  // 8. the LEVELER title strip
  gfx::FillBox(10, 266, 132, 283, kBlack);
  gfx::Print(35, 7, "LEVELER", kTitleColour, kBlack);
  gfx::Line(10, 283, 132, 283, kBevel1);
  gfx::Line(10, 284, 132, 284, kBevel2);
  gfx::Line(10, 285, 132, 285, kBevel3);
}

// Steps 9 to 17: the knobs of every section with their labels, and the meters.
void DrawPanelSections() {
  const int lang = g.UiLanguage;
  // 9. IN GAIN, the leveler, the HPF and the EQ with their knobs
  gfx::Print(17, kInGainKnobCol + 1, "GAIN", kBlack, kField);
  gfx::Print(18, kInGainKnobCol + 1, " dB ", kBlack, kField);
  DrawInGain();
  DrawLeveler();
  DrawHpf();
  DrawEqualizer();
  const std::string names = Lang(lang, "HÖHE    MITTE   BASS", "HIGH    MID     LOW ");
  // 10. the band names down the compressor's side
  for (size_t i = 0; i < names.size(); ++i)
    gfx::Print(21 + static_cast<int>(i), 21, std::string(1, names[i]), kBlack, kField);
  // 11. the rule between the band knobs and the meters, and the rules between the bands
  gfx::Line(480, 123, 480, 342, kDark);
  gfx::Line(482, 123, 482, 342, kDark);
  gfx::Line(481, 123, 481, 342, kBlack);
  for (int y : {146, 210, 274}) {
    gfx::Line(147, y, 544, y, kDark);
    gfx::Line(148, y + 1, 543, y + 1, kBlack);
    gfx::Line(147, y + 2, 544, y + 2, kDark);
  }
  // 12. the numbered circles of the five stages
  StepNumber(27, 116, 15, 4, "1");
  StepNumber(27, 276, 35, 4, "2");
  StepNumber(163, 116, 15, 21, "3");
  StepNumber(507, 116, 15, 64, "4");
  StepNumber(579, 116, 15, 73, "5");
  // 13. the compressor's column heads and the knobs of the three bands
  const struct { int col; const char* label; const char* unit; } heads[] = {
      {24, "THRE", "dBFS"}, {30, "RATIO", "nn:1"}, {37, "ATT.", "msec"},
      {43, "REL.", "msec"}, {63, "OUT", " dB"}};
  for (const auto& h : heads) {
    gfx::Print(17, h.col, h.label, kBlack, kField);
    gfx::Print(18, h.col, h.unit, kBlack, kField);
  }
  for (Band band : {kLow, kMid, kHigh}) {
    DrawBandThreshold(band);
    DrawBandRatio(band);
    DrawBandAttack(band);
    DrawBandRelease(band);
    DrawBandOutput(band);
  }
  // 14. the leveler's LEDs
  Leds(9, 15, 316, 322);
  gfx::Print(39, 10, "..86421", kBlack, kField);
  // 15. the compressor's gain-reduction meters, one a band
  gfx::Print(17, 50, "GAIN", kBlack, kField);
  gfx::Print(18, 50, "REDUCTION", kBlack, kField);
  for (int t : {20, 28, 36}) {
    Leds(49, 58, 8 * t + 12, 8 * t + 18);
    gfx::Print(t + 1, 49, "18....86421", kBlack, kField);
  }
  // 16. the limiter's gain-reduction meter
  gfx::FillBox(572, 214, 773, 234, kBevel3);
  gfx::Box(571, 213, 774, 235, 26);
  gfx::Print(28, 73, "GAIN", kBlack, kBevel3);
  gfx::Print(29, 73, "REDUCTION", kBlack, kBevel3);
  Leds(86, 95, 224, 230);
  gfx::Print(28, 86, "18....86421", kBlack, kBevel3);
  // 17. the limiter's knobs with their column heads
  DrawLimiterThreshold();
  DrawLimiterAttack();
  DrawLimiterRelease();
  DrawLimiterOutput();
  const struct { int col; const char* label; const char* unit; } limiter_heads[] = {
      {kLimThreKnobCol + 1, "THRE", " dB "}, {kLimAttKnobCol + 1, "ATT.", "msec"},
      {kLimRelKnobCol + 1, "REL.", "msec"}, {kLimOutKnobCol + 1, "OUT", " dB"}};
  for (const auto& h : limiter_heads) {
    gfx::Print(17, h.col, h.label, kBlack, kField);
    gfx::Print(18, h.col, h.unit, kBlack, kField);
  }
}

}  // namespace

void DrawPanel() {
  const bool took = LockForPanel();
  // 1. to 8. the background, the header, the buttons, the section fields and their titles
  DrawPanelFrame();
  // 9. to 17. the knobs of IN GAIN, the leveler, HPF, EQ, compressor and limiter, with
  //    their labels and the meters
  DrawPanelSections();
  // 18. the gates of the three bands
  for (Band band : {kHigh, kMid, kLow}) DrawGate(band);
  // 19. the dot pattern over the compressor's knobs while bypassed
  if (g.Settings.Bypass == 1) BypassPattern();
  // 20. the bypass button
  DrawBypassButton();
  // 21. the file line
  FileLine();
  // 22. the names of the built-in and user setups
  SetupBox();
  // 23. the envelopes at full width (a running batch leaves them as they are)
  if (!g.Batch.BatchRunning) {
    g.Listening.Zoom.First = 1;
    g.Listening.Zoom.Last = kEnvelopeColumns;
    DrawEnvelopes();
  }
  // 24. the output-format and language codes
  FormatAndLanguage();
  // 25. the crossover button
  DrawXo();
  g.LastPanelDraw = plat::Timer();
  // 26. the whole panel shown in one step
  UnlockForPanel(took);
}

// ---- animation ------------------------------------------------------------------------

void PulseOpenStart() {
  const bool took = LockForPanel();
  AdvancePulse();
  const int p = g.PulseColour;
  // The pulse points to the next step: OPEN while there is no source, START once there is one.
  if (g.SourcePath.empty()) {
    gfx::Print(11, 93, " START ", kDark, kStartColour);
    gfx::Print(8, 94, "OPEN", p, kButtonColour);
    std::uniform_int_distribution<int> sparkle(kSparkleLow, kSparkleHigh);
    // The dots stand three pixels apart in every second line, from x 738 to 789. Pixels that
    // already have the pulse colour are skipped, which keeps the letters whole, so OPEN has to be
    // printed before this loop.
    for (int y = 53; y <= 65; y += 2)
      for (int x = 738; x <= 786; x += 6)
        for (int xx : {x, x + 3})
          if (gfx::Point(xx, y) != p) gfx::Pset(xx, y, sparkle(Random()));
  } else {
    gfx::Print(11, 93, " START ", p, kStartColour);
    // OPEN goes back to its plain colour here, since an earlier turn without a source may have
    // left it pulsing.
    gfx::Print(8, 94, "OPEN", kButtonText, kButtonColour);
  }
  UnlockForPanel(took);
}

void PulseStop() {
  const bool took = LockForPanel();
  AdvancePulse();
  // This uses the same pulse colour and step as PulseOpenStart, so the rhythm carries on when the
  // label changes. The trailing blanks make the text as long as " START " and wipe its last
  // letters.
  gfx::Print(11, 93, " STOP  ", g.PulseColour, kStartColour);
  UnlockForPanel(took);
}

void ShowInterlockRefusal(Interlock which) {
  // The hint lines are kept in the shared state, where they replace the previous hint. The pause
  // then blocks the caller, so the limiter knob is redrawn only after the wait.
  InterlockHint(which, g.UiLanguage, &g.HintLine1, &g.HintLine2);
  DrawHintLine(g.HintLine1, g.HintLine2);
  plat::Pause(kInterlockWaitMs);
}

}  // namespace vol
