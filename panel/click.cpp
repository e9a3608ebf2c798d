// Pointer interaction: routes a mouse click on the panel to the element under the pointer,
// steps its value through the settings model, redraws it and raises the requests that the
// idle loop carries out (START, INFO, OPEN).
#include "panel/click.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/messages.h"
#include "app/state.h"
#include "audio/mp3.h"
#include "engine/engine.h"
#include "listening/listening.h"
#include "panel/draw.h"
#include "panel/hints.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "setups/builtin.h"
#include "setups/setups_ui.h"

namespace vol {

const char* const kMakerWebAddress = "https://volumarizer.example.org";

namespace {

// Pauses after a click, in ms.
constexpr int kClickEndPauseMs = 50;
constexpr int kSwitchPauseMs = 250;       // BYPASS, XO
constexpr int kHpfPauseMs = 50;
constexpr int kLevelerPauseMs = 160;
constexpr int kFactoryPauseMs = 50;
constexpr int kFormatReleasePauseMs = 30;
constexpr int kLanguagePauseMs = 200;
constexpr int kButtonPollMs = 10;

bool InColumn(const int (&column)[2], int x) { return x >= column[0] && x <= column[1]; }

}  // namespace

// Slots run down each column: slot 6 has i = 5, so column 1 and row 1, which gives x 683..713 and
// y 293..307. The last column holds only slots 13 and 14, because the output-format and language
// fields take its two lower places.
HitRect UserSlotRect(int slot) {
  const int i = slot - 1;
  const int x1 = kSlotColumnX1[i / 4], y1 = kSlotRowY1[i % 4];
  return HitRect{x1, x1 + kSlotWidth, y1, y1 + kSlotHeight};
}

// The width follows the text at 8 pixels a character: 30 characters make x 481..719 react. Header
// draws the underline with the same sum, so both must change together.
bool InWebLink(int x, int y) {
  const int length = static_cast<int>(WebLinkText().size());
  return x > 480 && x < 480 + 8 * length && y > 48 && y < 67;
}

// Example: x = 60 gives 49 / 9 = 5.44, so band 5. At the edges of the equalizer field x = 9 gives
// 0 and x = 128 gives 13, which is why the result is clamped.
int EqualizerBandAt(int x) {
  const int n = static_cast<int>(std::nearbyint((x - 11) / 9.0));  // ties to even
  return std::clamp(n, 1, 12);
}

// The three rows do not overlap, so the first row that holds y settles the search. A result
// without a knob has band 0, which is also a valid index into the band tables, so callers must
// test the element and not the band.
PanelHit FindBandKnob(int x, int y) {
  PanelHit hit;
  for (int band : {kHigh, kMid, kLow}) {
    if (y < kBandRowY1[band] || y > kBandRowY2[band]) continue;
    hit.band = band;
    if (InColumn(kThreColumn, x)) hit.element = PanelElement::kBandThre;
    else if (InColumn(kRatioColumn, x)) hit.element = PanelElement::kBandRatio;
    else if (InColumn(kAttColumn, x)) hit.element = PanelElement::kBandAtt;
    else if (InColumn(kRelColumn, x)) hit.element = PanelElement::kBandRel;
    else if (InColumn(kOutColumn, x)) hit.element = PanelElement::kBandOut;
    if (hit.element == PanelElement::kNone) hit.band = 0;
    return hit;
  }
  return hit;
}

// The shown text names the host only, so that the link ends inside the header box (x 724).
std::string WebLinkText() { return "Infos: volumarizer.example.org"; }

namespace {

// ---- actions ------------------------------------------------------------------------

void OpenWebLink() { plat::OpenWebAddress(kMakerWebAddress); }

// The idle loop calls the click handler for as long as a button is held, so without this wait one
// long press would step the output format several times. It blocks until both buttons are up.
void WaitForButtonsReleased() {
  for (;;) {
    int x = 0, y = 0, buttons = 0;
    plat::ReadMouse(&x, &y, &buttons);
    if (buttons == 0) return;
    plat::Pause(kButtonPollMs);
  }
}

// Output-format field: one step, then the encoder check; WAV when the encoder is missing.
void OutputFormatClick(int button) {
  ClickOutputFormat(g.OutputFormat, button);
  if (!EncoderPresent()) {
    g.OutputFormat = kOutputCopyFormat;
    EncoderMissingMessage(g.UiLanguage, g.EncoderPath, &g.HintLine1, &g.HintLine2);
    g.MessageMode = kMessageWarning;
    ShowMessage();  // draws the panel again
  }
  WaitForButtonsReleased();
  plat::Pause(kFormatReleasePauseMs);
  DrawPanel();
}

// The panel is drawn before the pause, so the new language is visible while the pause slows the
// stepping under a held button.
void LanguageClick(int button) {
  ClickLanguage(g.UiLanguage, button);
  DrawPanel();
  plat::Pause(kLanguagePauseMs);
  StoreLanguageByte();
}

void UserSlotClick(int slot, int button) {
  // The left button loads the slot and the right button saves the current settings into it.
  if (button == 1) {
    ApplyUserSetupSlot(slot);  // an empty slot changes nothing, the panel is drawn anyway
    DrawPanel();
  } else {
    SaveUserSetupSlot(slot);
  }
}

// The setup box: one chain of tests, the first match wins.
void SetupBoxClick(int x, int y, int button) {
  if (kMoreVocalRect.Contains(x, y)) { VocalSetupMenu(); return; }
  if (kMoreInstrumentRect.Contains(x, y)) { InstrumentSetupMenu(); return; }
  for (int slot = 1; slot <= 14; ++slot) {
    if (UserSlotRect(slot).Contains(x, y)) { UserSlotClick(slot, button); return; }
  }
  if (kOutputFormatRect.Contains(x, y)) { OutputFormatClick(button); return; }
  if (kLanguageRect.Contains(x, y)) LanguageClick(button);
}

// The five knobs of a compressor band: the step of its value and the redraw of its field.
struct BandKnob {
  PanelElement element;
  ClickOutcome (*click)(ProcessingSettings&, Band, int);
  void (*draw)(Band);
};
constexpr BandKnob kBandKnobs[] = {
    {PanelElement::kBandThre, ClickBandThreshold, DrawBandThreshold},
    {PanelElement::kBandRatio, ClickBandRatio, DrawBandRatio},
    {PanelElement::kBandAtt, ClickBandAttack, DrawBandAttack},
    {PanelElement::kBandRel, ClickBandRelease, DrawBandRelease},
    {PanelElement::kBandOut, ClickBandOutput, DrawBandOutput},
};

void BandKnobClick(const PanelHit& knob, int button) {
  const Band band = static_cast<Band>(knob.band);
  for (const BandKnob& k : kBandKnobs) {
    if (k.element != knob.element) continue;
    k.click(g.Settings, band, button);
    k.draw(band);
    return;
  }
}

// The control area: every test is made in turn (only the factory column overlaps others).
void ControlAreaClick(int x, int y, int button) {
  ProcessingSettings& s = g.Settings;
  if (kHpfRect.Contains(x, y)) {
    ClickHpf(s, button);
    // The kernel is computed from the settings, so this must come after the step.
    designEqKernel(g.Engine.Eq, g.Settings, g.Format.SampleRate);
    DrawHpf();
    plat::Pause(kHpfPauseMs);
  }
  if (kLevelerRect.Contains(x, y)) {
    ClickLeveler(s, button);
    DrawLeveler();
    plat::Pause(kLevelerPauseMs);
  }
  if (kInGainRect.Contains(x, y)) {
    ClickInputGain(s, button);
    DrawInGain();
  }
  const PanelHit knob = FindBandKnob(x, y);
  // While bypass is on, the band knobs are dead except OUT, which still reacts.
  const bool bypass_ignores = knob.element != PanelElement::kBandOut;
  if (knob.element != PanelElement::kNone && !(bypass_ignores && s.Bypass != 0))
    BandKnobClick(knob, button);
  if (kLimiterThreRect.Contains(x, y)) {
    const ClickOutcome out = ClickLimiterThreshold(s, button);
    // A refusal shows its hint and waits before the code goes on. The limiter table is rebuilt
    // only when the outcome asks for it, and the knob is drawn in either case.
    if (out.result == ClickResult::kRefused) ShowInterlockRefusal(Interlock::kLimiterThreshold);
    if (out.rebuild_limiter_table) rebuildLimiterTable(g.Engine, g.Settings);
    DrawLimiterThreshold();
  }
  if (kLimiterAttRect.Contains(x, y)) {
    ClickLimiterAttack(s, button);
    DrawLimiterAttack();
  }
  if (kLimiterRelRect.Contains(x, y)) {
    ClickLimiterRelease(s, button);
    DrawLimiterRelease();
  }
  if (kLimiterOutRect.Contains(x, y)) {
    const ClickOutcome out = ClickLimiterOutput(s, button);
    if (out.result == ClickResult::kRefused) ShowInterlockRefusal(Interlock::kLimiterOutput);
    DrawLimiterOutput();
  }
  // Only x is tested here, so a click on the limiter threshold knob, at x 571..612, also takes
  // this extra pause. The rows then pick the setup: y = 310 lies in row 2 and applies kVocSoft +
  // 2, so the setup constants must follow the order of the rows.
  if (x >= kFactoryColumnX1 && x <= kFactoryColumnX2) {
    for (int i = 0; i < 4; ++i) {
      if (y >= kFactoryRowY1[i] && y <= kFactoryRowY2[i]) ApplyBuiltinSetup(kVocSoft + i);
    }
    plat::Pause(kFactoryPauseMs);
  }
  // Like the other band knobs, the gates do not react while bypass is on.
  if (s.Bypass == 0) {
    for (int band : {kHigh, kMid, kLow}) {
      if (!kGateRect[band].Contains(x, y)) continue;
      ClickBandGate(s, static_cast<Band>(band), button);
      DrawGate(static_cast<Band>(band));
      ShowHoverHint(x, y);
    }
  }
  SetupBoxClick(x, y, button);
}

// The first of the tests 1 to 10 that contains the pointer is acted on; otherwise the
// control area.
void ClickAt(int x, int y, int button) {
  // START, INFO and OPEN only set a request flag here; the work begins after the handler has
  // returned to the idle loop.
  if (kStartRect.Contains(x, y)) { g.StartRequested = 1; return; }
  if (kExitRect.Contains(x, y)) Shutdown();
  if (kInfoRect.Contains(x, y)) { g.InfoRequested = 1; return; }
  if (kBypassRect.Contains(x, y)) {
    ClickBypass(g.Settings, button);
    // The whole panel is redrawn because the bypass pattern lies over many elements and can only
    // be removed by painting them again.
    DrawPanel();
    plat::Pause(kSwitchPauseMs);
    return;
  }
  if (kXoRect.Contains(x, y)) {
    ClickCrossover(g.Settings, button);
    // The header text names the crossover frequency, so redrawing the XO button alone would leave
    // the old value on view.
    DrawPanel();
    plat::Pause(kSwitchPauseMs);
    return;
  }
  if (InWebLink(x, y)) { OpenWebLink(); return; }
  if (kEqualizerRect.Contains(x, y)) {
    const ClickOutcome out = ClickEqBand(g.Settings, EqualizerBandAt(x), button);
    if (out.result == ClickResult::kChanged) DrawEqualizer();
    return;
  }
  // Without a source the test fails and the click falls through to the later tests. After the
  // player screen the panel has to be drawn again.
  if (kSourceEnvelopeClickRect.Contains(x, y) && !g.SourcePath.empty()) {
    PlayerScreen(g.SourcePath);
    DrawPanel();
    return;
  }
  if (kResultEnvelopeClickRect.Contains(x, y) && g.ResultShown) {
    PlayerScreen(g.CopyPath);
    DrawPanel();
    return;
  }
  if (kOpenRect.Contains(x, y)) { g.OpenRequested = 1; return; }
  ControlAreaClick(x, y, button);
}

}  // namespace

void HandlePanelClick(int x, int y, int buttons) {
  // This return skips the closing pause too.
  if (buttons == 3) return;  // both buttons: nothing
  if (buttons == 1 || buttons == 2) ClickAt(x, y, buttons);
  plat::Pause(kClickEndPauseMs);
}

// EncoderPath is replaced only once the candidate has proved usable. After a failed search it
// still holds the old path, which OutputFormatClick passes to its message.
bool EncoderPresent() {
  if (EncoderUsable(g.EncoderPath)) return true;
  const std::string chosen = ChooseEncoder(g.ProgramFolder, plat::FindOnPath(kEncoderName));
  if (!EncoderUsable(chosen)) return false;
  g.EncoderPath = chosen;
  return true;
}

void EqualizerToZero() {
  g.Settings.EqGain.fill(0.0f);
  DrawEqualizer();
}

}  // namespace vol
