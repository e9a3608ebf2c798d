// Run metering without drawing: the LED thresholds and afterglow, the drawing state of
// the envelope strips and the progress bar, and the numbers the meters show. The window
// draws them (engine/meters_ui.h); the values here are plain arithmetic so that the run,
// the command line and the tests share them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/state.h"

namespace vol {

constexpr int kMeterLeds = 10;              // LEDs of a band or limiter chain
constexpr int kLevelerLeds = 7;             // LEDs of the leveler chain
constexpr int kMeterChains = 5;
constexpr double kLedAfterglowSeconds = 0.38;
constexpr int kLedLitColour = 160;
constexpr int kLedGlowColour = 150;
constexpr int kLedDarkColour = 144;

// The chains in drawing order.
enum MeterChain { kChainLeveler = 0, kChainHigh, kChainMid, kChainLow, kChainLimiter };

// Progress bar and strips.
constexpr int kProgressColumns = 780;       // columns 1..780 at x = column + 9
constexpr int kStripFirstX = 10;            // the first block draws at x = 10
constexpr int kStripWrapX = 786;            // beyond this x the strips start again
constexpr int kStripHeight = 51;            // pixels for full scale
constexpr double kStripFullScale16 = 32770.0;
constexpr double kStripFullScale24 = 8388708.0;

// The drawing state of a run. X and the wrap count start at 0 at every START; the
// previous progress column and the LED times persist from run to run.
// Last-lit times long past: no LED glows before it was lit once.
inline std::array<std::array<double, 10>, 5> NeverLitLeds() {
  std::array<std::array<double, 10>, 5> t{};
  for (auto& chain : t) chain.fill(-1.0e9);
  return t;
}

struct RunDrawState {
  int32_t X = 0;
  int16_t WrapCount = 0;
  int16_t PreviousColumn = 1;
  std::array<std::array<double, kMeterLeds>, kMeterChains> LedLastLit = NeverLitLeds();
  double LastStopPulse = 0;       // timer of the last STOP caption pulse
  double NextFormatSwitch = 0;    // timer of the next output-format field change
  bool FormatBright = false;      // the output-format field shows its bright colour
};

// The LED thresholds t(1)..t(10): 2.7185^(-2.302585*e) for e = 0.025, 0.075, 0.175 ...
// 0.875 (-0.5, -1.5, -3.5 ... -17.5 dB).
std::array<float, kMeterLeds> MeterLedThresholds();

// LEDs of a chain (7 for the leveler, 10 for the others).
inline int LedCount(int chain) { return chain == kChainLeveler ? kLevelerLeds : kMeterLeds; }

// The smallest gain of a chain since the meters last read it.
float ChainMinimumGain(const EngineState& e, int chain);

// One LED: lit (160, and its last-lit time becomes now) when the chain's minimum gain is
// below its threshold; else 150 during the afterglow (lit less than 0.38 s ago), else 144.
int LedColour(double& last_lit, float minimum_gain, float threshold, double now);

// Gate indicator colour: 160 - 19.5 * gate gain, rounded (140 open, 157 fully closed).
int GateColour(float gate_gain);

// Progress bar column of a read position: (read position / data end) * 780 + 1, rounded.
int ProgressColumn(int64_t read_position, int64_t data_end);

// Height in pixels of a strip line for a peak: 51 * peak / full scale, rounded.
int StripLineHeight(double peak, double full_scale);

// The x of the next strip line: 0 becomes 9, then one more (the first block draws at 10).
int32_t NextStripX(int32_t x);

}  // namespace vol
