// Run metering arithmetic: thresholds, LED colours with afterglow, progress columns.
#include "engine/meters.h"

#include <cmath>

#include "engine/rounding.h"
#include "settings/settings.h"

namespace vol {

// Plain arithmetic that turns engine gains, block peaks and file positions into LED colours, bar
// columns and pixel heights. The only state it changes is the caller's last-lit time, through
// which an LED remembers its afterglow between calls.
std::array<float, kMeterLeds> MeterLedThresholds() {
  // e in decades of amplitude: LED i shows a reduction of 20*e dB.
  static const double kExponent[kMeterLeds] = {0.025, 0.075, 0.175, 0.275, 0.375,
                                               0.475, 0.575, 0.675, 0.775, 0.875};
  std::array<float, kMeterLeds> t{};
  for (int i = 0; i < kMeterLeds; ++i)
    t[static_cast<size_t>(i)] = static_cast<float>(std::pow(2.7185, -2.302585 * kExponent[i]));
  return t;
}

float ChainMinimumGain(const EngineState& e, int chain) {
  switch (chain) {
    case kChainLeveler: return e.Leveler.MinGain;
    case kChainHigh: return e.BandGain[kHigh].MinGain;
    case kChainMid: return e.BandGain[kMid].MinGain;
    case kChainLow: return e.BandGain[kLow].MinGain;
    // The limiter's case; an index outside the enum also ends here.
    default: return e.Limiter.MinGain;
  }
}

int LedColour(double& last_lit, float minimum_gain, float threshold, double now) {
  // Strict comparison: the highest threshold is about 0.944, so a chain at gain 1 lights nothing.
  if (minimum_gain < threshold) {
    last_lit = now;
    return kLedLitColour;
  }
  return now - last_lit < kLedAfterglowSeconds ? kLedGlowColour : kLedDarkColour;
}

int GateColour(float gate_gain) { return roundToInt(160.0 - 19.5 * static_cast<double>(gate_gain)); }

int ProgressColumn(int64_t read_position, int64_t data_end) {
  // Avoids a division by zero when there is no data. Otherwise a position halfway through gives
  // 0.5 * 780 + 1 = column 391.
  if (data_end <= 0) return 1;
  return roundToInt(static_cast<double>(read_position) / static_cast<double>(data_end) *
                        kProgressColumns + 1.0);
}

int StripLineHeight(double peak, double full_scale) {
  return roundToInt(kStripHeight * peak / full_scale);
}

int32_t NextStripX(int32_t x) { return (x == 0 ? kStripFirstX - 1 : x) + 1; }

}  // namespace vol
