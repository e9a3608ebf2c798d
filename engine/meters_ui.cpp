// Drawing during a run: envelope strips, progress bar, LED chains, gate indicators.
#include "engine/meters_ui.h"

#include <algorithm>

#include "app/messages.h"
#include "app/state.h"
#include "engine/rounding.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Strips: upper (source) and lower (result) with their baselines and colours.
constexpr int kUpperBase = 467, kLowerBase = 523;
constexpr int kUpperDots = 441, kLowerDots = 497;
constexpr int kUpperColour = 95, kLowerColour = 103;
constexpr int kGreyLine = 8;
constexpr int kLabelX = 100;                 // the strip labels are printed at this x
constexpr int kDotEvery = 7;
// Progress bar: rows 399..412.
constexpr int kBarTop = 399, kBarBottom = 412, kBarFill = 411;
constexpr int kBarColour = 54, kBarTick = 11, kBarTickY = 406, kBarTickEvery = 5;
constexpr int kBarEnvelopeHeight = 13;
constexpr double kEnvelopeScale = 32770.0;

// Page lock for the run's drawing, without a pause (it runs every block).
bool Lock() { return TakePageLock(kLockGeneral); }
void Unlock(bool took) { ReleasePageLock(took, kLockGeneral); }

// Screen y grows downwards, so the line rises from the baseline. Full scale is 51 pixels: from 467
// it ends at 416, one row below the frame's top edge.
void StripLine(int x, int base, double peak, double full_scale, int colour) {
  gfx::Line(x, base, x, base - StripLineHeight(peak, full_scale), colour);
}

// Takes the louder channel in stereo. The clamp keeps a progress column outside the envelope's
// cells from reading past the array.
int EnvelopePeak(const Envelope& e, int column, int channels) {
  const int k = std::clamp(column, 0, kColumnCells - 1);
  int v = e.Column[0][static_cast<size_t>(k)];
  if (channels == 2) v = std::max<int>(v, e.Column[1][static_cast<size_t>(k)]);
  return v;
}

// The order of drawing matters: the bar colour fills the column first, the envelope goes over it
// from the bottom, and every fifth column gets its tick last.
void ProgressColumnLines(int k, const Envelope& source, int channels) {
  gfx::Line(k + 9, kBarFill, k + 9, kBarTop, kBarColour);
  gfx::Line(k + 9, kBarBottom, k + 9,
            kBarBottom - roundToInt(kBarEnvelopeHeight * EnvelopePeak(source, k, channels) /
                                    kEnvelopeScale),
            0);
  if (k % kBarTickEvery == 0) gfx::Pset(k + 9, kBarTickY, kBarTick);
}

// LED geometry: x of LED 1's left edge, and the rows.
struct Chain {
  int x_right;   // left edge of LED i is x_right - 8i
  int y0, y1;
};
// Indexed by MeterChain, so the rows must keep that enum's order. LED 1 is the rightmost: for HIGH
// it starts at 472 - 8 = 464 and LED 10 at 392.
constexpr Chain kChains[kMeterChains] = {
    {128, 316, 322},   // leveler
    {472, 172, 178},   // HIGH
    {472, 236, 242},   // MID
    {472, 300, 306},   // LOW
    {768, 224, 230},   // limiter
};
constexpr int kLedWidth = 6;
constexpr int kLedStep = 8;
struct GateDot {
  int band, x, y;
};
// Each dot names its band, because the gate states are looked up by band and not by drawing order.
constexpr GateDot kGateDots[3] = {{kHigh, 455, 196}, {kMid, 455, 260}, {kLow, 455, 324}};
constexpr double kGateDotRadius = 4;

}  // namespace

// Fills both strips before framing them, since the fills also cover the baseline rows that the
// frames draw over.
void PrepareRunStrips() {
  const bool took = Lock();
  gfx::FillBox(10, 415, 789, kUpperBase, kUpperColour);
  gfx::FillBox(10, 471, 789, kLowerBase, kLowerColour);
  gfx::Box(9, 415, 790, kUpperBase, 0);
  gfx::Box(9, 471, 790, kLowerBase, 0);
  Unlock(took);
}

// Draws one block's step: a line in each strip and the progress columns reached since the last
// call. Must be called once per block, as every call moves the strips on by one pixel.
void drawRunProgress(RunDrawState& d, const BlockMeters& meters, int channels, bool wide,
                     int64_t read_position, int64_t data_end, const Envelope& source,
                     bool listening, int ui_language, void (*pause)(int ms)) {
  const bool took = Lock();
  // 1. the next column
  d.X = NextStripX(d.X);
  const int x = d.X;
  const bool stereo = channels == 2;
  // Colours of the louder channel; exchanged in the 24-bit stereo variant.
  const int left_colour = stereo && wide ? 5 : 1;
  const int right_colour = stereo && wide ? 1 : 5;
  // 2. source strip
  const double full = wide ? kStripFullScale24 : kStripFullScale16;
  const double in_l = meters.InputPeak[0], in_r = meters.InputPeak[1];
  // The louder channel is drawn first and the quieter over it from the same baseline; the other
  // way round the longer line would hide the shorter. Equal peaks count as left louder.
  if (!stereo) {
    StripLine(x, kUpperBase, in_l, full, 0);
  } else if (in_r <= in_l) {
    StripLine(x, kUpperBase, in_l, full, left_colour);
    StripLine(x, kUpperBase, in_r, full, 0);
  } else {
    StripLine(x, kUpperBase, in_r, full, right_colour);
    StripLine(x, kUpperBase, in_l, full, 0);
  }
  if (x % kDotEvery == 0) gfx::Line(x, kUpperDots, x - 1, kUpperDots, kGreyLine);
  if (x == kLabelX) gfx::Print(53, 4, "Original", 0, kUpperColour);
  // 3. result strip (output peaks in 16-bit units for every variant)
  const int louder_left = listening ? kGreyLine : left_colour;
  const int louder_right = listening ? kGreyLine : right_colour;
  const int quieter = listening ? kGreyLine : 0;
  const double out_l = meters.OutputPeak[0], out_r = meters.OutputPeak[1];
  if (!stereo) {
    // While listening, every line of this strip is grey, whichever channel is louder.
    StripLine(x, kLowerBase, out_l, kStripFullScale16, quieter);
  } else if (out_l < out_r) {
    StripLine(x, kLowerBase, out_r, kStripFullScale16, louder_right);
    StripLine(x, kLowerBase, out_l, kStripFullScale16, quieter);
  } else {
    StripLine(x, kLowerBase, out_l, kStripFullScale16, louder_left);
    StripLine(x, kLowerBase, out_r, kStripFullScale16, quieter);
  }
  if (x % kDotEvery == 0) gfx::Line(x, kLowerDots, x - 1, kLowerDots, kGreyLine);
  if (x == kLabelX) gfx::Print(60, 4, Lang(ui_language, "bearbeitet", "processed"), 0, kLowerColour);
  // 4. erase ahead after a wrap
  if (d.WrapCount != 0) {
    // Clears three columns ahead of the new line, so that a gap parts it from the previous sweep.
    // Before the first wrap the ground is still empty. The rows leave the top frame and the
    // baseline alone.
    gfx::FillBox(x + 1, 416, x + 3, 466, kUpperColour);
    gfx::FillBox(x + 1, 472, x + 3, 522, kLowerColour);
  }
  // 5. progress bar
  const int c = ProgressColumn(read_position, data_end);
  // The previous column outlives a run, so a smaller column means a new start and the bar is drawn
  // from column 1 again.
  if (d.PreviousColumn > c) d.PreviousColumn = 1;
  // Fills in the columns a large block jumped over: from 10 to 13 it draws 10, 11, 12 and 13.
  for (int k = d.PreviousColumn; k <= c; ++k) ProgressColumnLines(k, source, channels);
  d.PreviousColumn = static_cast<int16_t>(c);
  // The lock is released before the pause below, which can last 550 ms.
  Unlock(took);
  // 6. wrap
  if (x > kStripWrapX) {
    // Reached at x = 787; the next call turns 0 into 10, the first column of the strips.
    d.X = 0;
    ++d.WrapCount;
    const int ms = stereo ? 550 : (wide ? 250 : 350);
    if (pause) pause(ms);
  }
}

// Draws the inclusive range under a single lock; nothing is drawn if last is below first.
void DrawProgressColumns(int first, int last, const Envelope& source, int channels) {
  const bool took = Lock();
  for (int k = first; k <= last; ++k) ProgressColumnLines(k, source, channels);
  Unlock(took);
}

// thresholds must hold 10 values; the leveler chain reads the first 7.
void updateMeters(RunDrawState& d, const EngineState& e, const float* thresholds,
                  double now) {
  const bool took = Lock();
  // 1. gate indicators
  for (const GateDot& dot : kGateDots) {
    const GateState& gate = e.Gates[static_cast<size_t>(dot.band)];
    // A gate with preset 0 is not drawn, so its spot keeps whatever was there.
    if (gate.Preset != 0) gfx::FillCircle(dot.x, dot.y, kGateDotRadius, GateColour(gate.Gain));
  }
  // 2. LED chains
  for (int chain = 0; chain < kMeterChains; ++chain) {
    // Read once per chain so that all its LEDs judge the same value. A minimum of 0.8 is below the
    // first two thresholds (about 0.94 and 0.84) but not the third (0.67), so LEDs 1 and 2 light.
    const float minimum = ChainMinimumGain(e, chain);
    const Chain& geo = kChains[chain];
    for (int i = 1; i <= LedCount(chain); ++i) {
      const int colour = LedColour(d.LedLastLit[static_cast<size_t>(chain)][static_cast<size_t>(i - 1)],
                                   minimum, thresholds[i - 1], now);
      const int x0 = geo.x_right - kLedStep * i;
      gfx::FillBox(x0, geo.y0, x0 + kLedWidth, geo.y1, colour);
    }
  }
  Unlock(took);
}

}  // namespace vol
