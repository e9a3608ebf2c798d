// Gain tables (bands with soft knee, leveler, limiter), time coefficients, look-ahead
// lengths, gate set-up and the per-sample primitives of detectors, smoothers and gates.
#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace vol {

namespace {

// Turns processing settings into the gain tables, per-sample factors, look-ahead lengths and gate
// thresholds that the engine state holds. Times given in tenths of a millisecond become whole
// sample counts, and those become factors meant to be multiplied in once per sample. Amplitude
// thresholds become table indices, and each table then stores a ready gain per index, 1 below the
// threshold and falling above it. Band and leveler tables are skipped when they already hold the
// wanted curve, so the values saved in a table must describe its contents.
constexpr int32_t kDefaultRate = 48000;
constexpr double kStereoThresholdFactor = 1.15;   // lowers band/leveler thresholds ~1.2 dB
constexpr double kLevelerRatioFactor = 0.3333333333;

// Half-lives of the detectors, 0.1 ms units.
constexpr int32_t kHalfLifeLow = 300;
constexpr int32_t kHalfLifeMid = 90;
constexpr int32_t kHalfLifeHigh = 8;

// Look-ahead lengths at 44.1 kHz.
constexpr int32_t kLookAheadLow44 = 165;
constexpr int32_t kLookAheadMid44 = 44;
constexpr int32_t kLookAheadHigh44 = 9;

// Soft knee: smoothing range around T and the raw-table offsets averaged.
constexpr int32_t kKneeBelow = 300;
constexpr int32_t kKneeAbove = 2000;
// The offsets are symmetric and sum to zero, so averaging pulls the curve neither up nor down the
// index axis.
constexpr int32_t kKneeOffsets[7] = {-250, -200, -100, 0, 100, 200, 250};

// Gate constants: close thresholds as 32767 / divisor, hysteresis and speeds.
constexpr double kGateHighDivisor[3] = {1000.0, 177.0, 30.0};
constexpr double kGateLowMidDivisor[3] = {565.0, 100.0, 17.7};
constexpr double kGateHysteresis = 1.57;
constexpr double kGateCloseSlowHigh = 0.018;
constexpr double kGateCloseSlowLowMid = 0.05613;
constexpr double kGateCloseFast = 0.0003;
constexpr double kGateOpenBase = 8.0;
constexpr double kGateOpenHigh = 5000.0;
constexpr double kGateOpenMid = 1300.0;
constexpr double kGateOpenLow = 454.0;

int32_t rateOrDefault(int32_t sampleRate) { return sampleRate == 0 ? kDefaultRate : sampleRate; }

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t roundEven(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Raw band curve: 1 below T, else (T + (i - T)/RATIO)/i, as a 32-bit float.
float rawBandGain(int32_t i, int32_t t, double inverseRatio) {
  // For a positive t this branch also keeps index 0 away from the division below. At i = t the
  // formula gives 1 as well, so the curve has no jump there.
  if (i < t) return 1.0f;
  // With t = 1000 and an inverse ratio of 0.25, index 2000 gives (1000 + 250) / 2000 = 0.625.
  return static_cast<float>((t + (i - t) * inverseRatio) / i);
}

// A table's threshold index from an amplitude threshold, lowered for stereo.
int32_t tableThreshold(int32_t amplitude, int channels) {
  // One index step covers four amplitude units. An amplitude of 8000 becomes index 2000, and
  // stereo lowers that to 2000 / 1.15, rounded to 1739.
  int32_t t = roundEven(amplitude / 4.0);
  if (channels == 2) t = roundEven(t / kStereoThresholdFactor);
  return t;
}

// Sets a table's index range, lookup clamp and threshold, with every gain 1 until the caller
// fills the curve in.
void resetGainTable(GainTable& table, int32_t minIndex, int32_t maxIndex, int32_t lookupMax,
                    int32_t threshold) {
  table.MinIndex = minIndex;
  table.MaxIndex = maxIndex;
  table.LookupMax = lookupMax;
  table.Threshold = threshold;
  // Both ends of the range are included, hence the + 1. Assigning also overwrites an earlier
  // curve, so callers need to write just the part above the threshold.
  table.Gain.assign(static_cast<size_t>(maxIndex - minIndex + 1), 1.0f);
}

StageCoefficients stageCoefficients(int32_t rate, int32_t attack, int32_t release) {
  StageCoefficients c;
  c.Attack = attackFactor(rate, attack);
  c.Release = releaseFactor(rate, release);
  // This lies a fifth of the way from 1 to the release factor: 1.0005 becomes 1.0001, a release
  // about five times slower.
  c.ReleaseHold = (4.0f + c.Release) / 5.0f;
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Coefficients
// ---------------------------------------------------------------------------------------

int32_t samplesForTime(int32_t sampleRate, int32_t tenthsMs) {
  // At 48000 Hz, 300 units (30 ms) give 48 * 300 / 10 = 1440 samples. Very short times can round
  // to 0, which the callers then divide by.
  return roundEven(sampleRate / 1000.0 * tenthsMs / 10.0);
}

// Multiplying by this factor for the whole attack time leaves a tenth, a drop of 20 dB. For 10 ms
// at 48000 Hz that is 480 samples and about 0.9952.
float attackFactor(int32_t sampleRate, int32_t tenthsMs) {
  return static_cast<float>(std::pow(0.1, 1.0 / samplesForTime(sampleRate, tenthsMs)));
}

// The reciprocal of the attack formula, so it lies above 1 and raises a value tenfold over the
// release time.
float releaseFactor(int32_t sampleRate, int32_t tenthsMs) {
  return static_cast<float>(1.0 / std::pow(0.1, 1.0 / samplesForTime(sampleRate, tenthsMs)));
}

float detectorDecay(int32_t sampleRate, int32_t tenthsMs) {
  double d = std::pow(0.5, 1.0 / samplesForTime(sampleRate, tenthsMs));
  // The factor is kept to five decimals: 0.8 ms at 48000 Hz is 38 samples, and 0.981925 is stored
  // as 0.98192.
  return static_cast<float>(std::nearbyint(100000.0 * d) / 100000.0);
}

void computeTimeCoefficients(TimeCoefficients& c, const ProcessingSettings& s,
                             int32_t sampleRate) {
  int32_t rate = rateOrDefault(sampleRate);
  for (int b = 0; b < kBandCount; ++b)
    c.Band[b] = stageCoefficients(rate, s.Bands[b].AttackTime, s.Bands[b].ReleaseTime);
  c.Limiter = stageCoefficients(rate, s.LimiterAttackTime, s.LimiterReleaseTime);
  c.Leveler = stageCoefficients(rate, s.LevelerAttack, s.LevelerRelease);
  c.DecayLow = detectorDecay(rate, kHalfLifeLow);
  c.DecayMid = detectorDecay(rate, kHalfLifeMid);
  c.DecayHigh = detectorDecay(rate, kHalfLifeHigh);
  // Stores the rate really used, so a sample rate of 0 is recorded as 48000.
  c.SampleRate = rate;
}

int32_t lookAheadLow(int32_t sampleRate) {
  // Multiplying in double before dividing leaves one rounding at the end: at 48000 Hz, 179.59
  // becomes 180. Unlike the time coefficients, a rate of 0 is not replaced here and gives 0.
  return roundEven(static_cast<double>(sampleRate) * kLookAheadLow44 / 44100.0);
}
int32_t lookAheadMid(int32_t sampleRate) {
  return roundEven(static_cast<double>(sampleRate) * kLookAheadMid44 / 44100.0);
}
int32_t lookAheadHigh(int32_t sampleRate) {
  return roundEven(static_cast<double>(sampleRate) * kLookAheadHigh44 / 44100.0);
}

// ---------------------------------------------------------------------------------------
// Gain tables
// ---------------------------------------------------------------------------------------

void rebuildBandTables(EngineState& e, const ProcessingSettings& s, int channels) {
  for (int b = 0; b < kBandCount; ++b) {
    const BandSettings& band = s.Bands[b];
    const int32_t t = tableThreshold(band.Threshold, channels);
    double inverseRatio = 1.0 / band.Ratio;

    GainTable& table = e.BandTables[b];
    // the same curve as the table holds (runs one after another at the same settings)
    if (table.Threshold == t && table.Ratio == band.Ratio && table.MinIndex == kBandTableMin &&
        table.Gain.size() == static_cast<size_t>(kBandTableMax - kBandTableMin + 1))
      continue;
    // resetGainTable does not set the ratio, and the skip test above needs it to notice a changed
    // curve.
    table.Ratio = band.Ratio;
    resetGainTable(table, kBandTableMin, kBandTableMax, kBandTableMax, t);
    for (int32_t i = kBandTableMin; i <= kBandTableMax; ++i) {
      float g;
      // Near the lower edge all seven points still lie below t and average to 1, so the knee joins
      // the flat part without a step.
      if (i > t - kKneeBelow && i < t + kKneeAbove) {
        // soft knee: average of the raw curve around i
        float sum = 0.0f;
        // With t = 2000 and ratio 4, index 2000 averages four gains of 1 with 0.964, 0.932 and
        // 0.917, giving about 0.973 where the raw curve has 1.
        for (int32_t off : kKneeOffsets) sum += rawBandGain(i + off, t, inverseRatio);
        g = sum / 7.0f;
      } else {
        g = rawBandGain(i, t, inverseRatio);
      }
      table.Gain[static_cast<size_t>(i - kBandTableMin)] = g;
    }
  }
}

void rebuildLevelerTable(EngineState& e, const ProcessingSettings& s, int channels) {
  const int32_t t = tableThreshold(s.LevelerThreshold, channels);
  GainTable& table = e.LevelerTable;
  // The leveler's ratio is a constant, so threshold and size alone identify the curve.
  if (table.Threshold == t && table.Gain.size() == static_cast<size_t>(kLevelerTableMax + 1)) return;
  resetGainTable(table, 0, kLevelerTableMax, kLevelerLookupMax, t);
  // Starting at 1 or later avoids dividing by index 0; entries below t keep the 1 from the reset.
  for (int32_t i = std::max(t, 1); i <= kLevelerTableMax; ++i)
    table.Gain[static_cast<size_t>(i)] =
        static_cast<float>((t + (i - t) * kLevelerRatioFactor) / i);
}

void rebuildLimiterTable(EngineState& e, const ProcessingSettings& s) {
  // The shift and the division together make one index step 32 amplitude units, eight times
  // coarser than the other tables. The channel count plays no part.
  int32_t t = roundEven((s.LimiterThreshold >> 3) / 4.0);
  GainTable& table = e.LimiterTable;
  resetGainTable(table, 0, kLimiterTableMax, kLimiterTableMax, t);
  // A gain of t / i brings index i back to exactly t: with t = 1000, index 2000 gets 0.5.
  for (int32_t i = std::max(t, 1); i <= kLimiterTableMax; ++i)
    table.Gain[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(t) / i);
}

// ---------------------------------------------------------------------------------------
// Gates
// ---------------------------------------------------------------------------------------

void prepareGates(EngineState& e, const ProcessingSettings& s, int32_t sampleRate) {
  double rate = rateOrDefault(sampleRate);
  // The closing factors compound to their constant over one second of samples, whatever the rate.
  float closeSlowHigh = static_cast<float>(std::pow(kGateCloseSlowHigh, 1.0 / rate));
  float closeSlowLowMid = static_cast<float>(std::pow(kGateCloseSlowLowMid, 1.0 / rate));
  float closeFast = static_cast<float>(std::pow(kGateCloseFast, 1.0 / rate));
  // Indexed by band, so the order low, mid, high must match the band numbering. At 48000 Hz the
  // high band grows by about 1.242 per sample, the low band by about 1.020.
  float open[3] = {static_cast<float>(std::pow(kGateOpenBase, kGateOpenLow / rate)),
                   static_cast<float>(std::pow(kGateOpenBase, kGateOpenMid / rate)),
                   static_cast<float>(std::pow(kGateOpenBase, kGateOpenHigh / rate))};
  for (int b = 0; b < kBandCount; ++b) {
    GateState& g = e.Gates[b];
    g.Preset = s.Bands[b].GatePreset;
    if (g.Preset < 1 || g.Preset > 6) continue;   // off: thresholds and factors unused
    bool fast = g.Preset >= 4;
    // Presets 1 to 3 and 4 to 6 share the same three sensitivities and differ in closing speed:
    // preset 5 is fast with sensitivity 1.
    int sensitivity = (g.Preset - 1) % 3;
    double divisor = b == kHigh ? kGateHighDivisor[sensitivity] : kGateLowMidDivisor[sensitivity];
    g.CloseThreshold = static_cast<int16_t>(roundEven(kFullScale / divisor));
    // Derived from the already rounded close threshold and always placed above a positive one: 185
    // gives 290.
    g.OpenThreshold = static_cast<int16_t>(roundEven(g.CloseThreshold * kGateHysteresis));
    g.CloseFactor = fast ? closeFast : (b == kHigh ? closeSlowHigh : closeSlowLowMid);
    g.OpenFactor = open[b];
  }
}

}  // namespace vol
