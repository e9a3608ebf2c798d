// Check values of the engine: coefficients, lengths, tables, gates, kernels and the
// responses of the real filter stages measured with sines.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_util.h"

namespace vol {
namespace {

using test::factorySettings;
using test::sine;
using test::toneAmplitude;

// Half a unit in the sixth decimal, so a result passes when it would round to the printed value.
constexpr double kCoefficientTolerance = 0.0000005;   // the values are given to 6 decimals
constexpr double kPi = 3.141592653589793;

// Times are in units of 0.1 ms: 20 is 2 ms, and 44100 * 20 / 10000 = 88.2 gives 88 samples. The
// factors are per-sample multipliers that move a gain by 20 dB over that count: 0.1^(1/88) =
// 0.974174 for attack and its reciprocal, 1.026511, for release.
TEST(Coefficients, AttackAndReleaseAt44100) {
  EXPECT_EQ(samplesForTime(44100, 20), 88);
  EXPECT_NEAR(attackFactor(44100, 20), 0.974174, kCoefficientTolerance);
  EXPECT_NEAR(releaseFactor(44100, 20), 1.026511, kCoefficientTolerance);
}

// The decays depend on the sample rate, so each rate has its own constants. The casts bring the
// decimal figures to the precision of the fields before the float comparison.
TEST(Coefficients, DetectorDecays) {
  struct Case { int32_t rate; double low, mid, high; };
  const Case cases[] = {{44100, 0.99948, 0.99826, 0.98039}, {48000, 0.99952, 0.9984, 0.98192}};
  for (const Case& c : cases) {
    TimeCoefficients tc;
    computeTimeCoefficients(tc, factorySettings(), c.rate);
    EXPECT_FLOAT_EQ(tc.DecayLow, static_cast<float>(c.low)) << c.rate;
    EXPECT_FLOAT_EQ(tc.DecayMid, static_cast<float>(c.mid)) << c.rate;
    EXPECT_FLOAT_EQ(tc.DecayHigh, static_cast<float>(c.high)) << c.rate;
  }
}

TEST(Coefficients, StagesFollowTheirTimes) {
  ProcessingSettings s = factorySettings();
  TimeCoefficients tc;
  // A rate of 0 stands for "no source" and must still give usable coefficients.
  computeTimeCoefficients(tc, s, 0);   // no source: 48 kHz
  EXPECT_EQ(tc.SampleRate, 48000);
  // LOW attack 14 ms at 48 kHz: 672 samples for 20 dB
  EXPECT_NEAR(std::pow(static_cast<double>(tc.Band[kLow].Attack), 672), 0.1, 1e-4);
  // ReleaseHold has one fifth of Release's excess over 1, so it raises a gain about five times
  // more slowly. Floats just above 1 are about 1.2e-7 apart, so this tolerance accepts only the
  // same float.
  EXPECT_NEAR(tc.Band[kMid].ReleaseHold, (4.0f + tc.Band[kMid].Release) / 5.0f, 1e-7);
  // leveler FAST: 0.4 s attack, 6 s release
  EXPECT_NEAR(std::pow(static_cast<double>(tc.Leveler.Attack), 19200), 0.1, 1e-3);
  // 6 s at 48 kHz is 288000 samples. Raising a float to that power magnifies its rounding error by
  // about the same factor, hence the wide tolerance.
  EXPECT_NEAR(std::pow(static_cast<double>(tc.Leveler.Release), 288000), 10.0, 0.05);
}

// The look-ahead is nearly constant in time, not in samples: about 3.74 ms for LOW, 1 ms for MID
// and 0.2 ms for HIGH. For LOW, 165 / 44100 and 359 / 96000 both come to 3.74 ms.
TEST(Lengths, LookAhead) {
  struct Case { int32_t rate, low, mid, high; };
  const Case cases[] = {{44100, 165, 44, 9}, {48000, 180, 48, 10}, {96000, 359, 96, 20}};
  for (const Case& c : cases) {
    EXPECT_EQ(lookAheadLow(c.rate), c.low) << c.rate;
    EXPECT_EQ(lookAheadMid(c.rate), c.mid) << c.rate;
    EXPECT_EQ(lookAheadHigh(c.rate), c.high) << c.rate;
  }
}

// M grows with the rate so that the kernel spans about the same time, near 1.93 ms on each side:
// 85 / 44100 and 185 / 96000 agree. The standalone length function has to give the same M as the
// designed kernel.
TEST(Lengths, CrossoverHalfLength) {
  struct Case { int32_t rate, m; };
  const Case cases[] = {{44100, 85}, {48000, 93}, {64000, 123}, {88200, 170}, {96000, 185}, {45000, 87}};
  for (const Case& c : cases) {
    CrossoverKernels k;
    designCrossover(k, c.rate, 0);
    EXPECT_EQ(k.M, c.m) << c.rate;
    EXPECT_EQ(crossoverHalfLength(c.rate), c.m);
  }
}

TEST(Lengths, EqAndHpfHalfLengths) {
  // HalfLength[0] belongs to the high-pass filter and 1 to 12 to the EQ bands; hpf[] follows the
  // order of hpfs[] below.
  struct Case { int32_t rate; int32_t bands[12]; int32_t hpf[3]; };
  // bands ordered 15k, 10k, ... 100 Hz (E(1) .. E(12))
  const Case cases[] = {
      {44100, {4, 6, 9, 15, 24, 37, 60, 95, 149, 239, 300, 350}, {275, 225, 175}},
      {96000, {9, 13, 21, 32, 52, 81, 130, 206, 325, 520, 653, 762}, {599, 490, 381}}};
  const int hpfs[3] = {100, 120, 150};
  for (const Case& c : cases) {
    for (int h = 0; h < 3; ++h) {
      ProcessingSettings s = factorySettings();
      s.HpfFrequency = hpfs[h];
      // A non-zero gain in every band makes all twelve active, so each half length can be compared
      // in one design.
      s.EqGain.fill(1.0f);
      EqKernel k;
      designEqKernel(k, s, c.rate);
      EXPECT_EQ(k.HalfLength[0], c.hpf[h]) << c.rate << " HPF " << hpfs[h];
      for (int j = 1; j <= 12; ++j) EXPECT_EQ(k.HalfLength[j], c.bands[j - 1]) << c.rate << " k=" << j;
    }
  }
  ProcessingSettings s = factorySettings();
  // EqGain runs upward from 100 Hz while the kernel numbers its bands downward from 15 kHz, so
  // EqGain[i] drives E(12 - i). A single active band sets N to its own half length: E(12) at 96
  // kHz gives 762.
  s.EqGain[0] = 3.0f;   // 100 Hz band alone
  EqKernel k;
  designEqKernel(k, s, 96000);
  EXPECT_EQ(k.N, 762);
  // The 100 Hz band has to be cleared first; left on, its half length of 350 at 44.1 kHz would
  // keep N far above 4.
  s.EqGain[0] = 0.0f;
  s.EqGain[11] = 0.5f;  // 15 kHz band alone
  designEqKernel(k, s, 44100);
  EXPECT_EQ(k.N, 4);
}

// Boosts get negative weights and cuts positive ones. For +9 dB the weight is -(9 / 4.18)^1.5 =
// -3.1594, for -9 dB it is (3 * 9 / 23)^0.7 = 1.1188. The two bands are not adjacent, so neither
// weight is reduced by its neighbour.
TEST(EqKernel, WeightsAtFullBoostAndCut) {
  ProcessingSettings s = factorySettings();
  s.EqGain[5] = 9.0f;   // 1 kHz: E(7)
  s.EqGain[8] = -9.0f;  // 4 kHz: E(4)
  EqKernel k;
  designEqKernel(k, s, 44100);
  EXPECT_NEAR(k.Weight[7], -3.1594, 1e-4);
  EXPECT_NEAR(k.Weight[4], 1.1188, 1e-4);
}

TEST(EqKernel, FlatSettingsGiveAnEmptyKernel) {
  EqKernel k;
  designEqKernel(k, factorySettings(), 44100);
  EXPECT_EQ(k.N, 0);
  // The loop covers the whole array, not just the part up to N, so no coefficient may be left
  // over.
  for (float h : k.H) EXPECT_EQ(h, 0.0f);
}

// With both filters active the two weights are scaled down together. For -6 dB, cut = (18 /
// 23)^0.7 = 0.842, so the band gets 0.65 * 0.842 = 0.548 and the high-pass 0.98 * (1 - 0.548 / 6)
// = 0.891.
TEST(EqKernel, HpfWithLowCutScalesBoth) {
  ProcessingSettings s = factorySettings();
  s.HpfFrequency = 100;
  s.EqGain[0] = -6.0f;
  EqKernel k;
  designEqKernel(k, s, 44100);
  const double cut = std::pow(3.0 * 6.0 / 23.0, 0.7);
  EXPECT_NEAR(k.Weight[12], 0.65 * cut, 1e-5);
  EXPECT_NEAR(k.Weight[0], 0.98 * (1 - 0.65 * cut / 6.0), 1e-5);
}

// Only one of the two adjacent boosts is reduced. E(6) keeps its full weight of -1.720; E(7), the
// lower frequency, is multiplied by (3 - 0.45 * 1.720) / 3 = 0.742 and ends at -1.276.
TEST(EqKernel, NeighbouringBoostsAreReduced) {
  ProcessingSettings s = factorySettings();
  s.EqGain[6] = 6.0f;   // 1.6 kHz, E(6)
  s.EqGain[5] = 6.0f;   // 1 kHz, E(7)
  EqKernel k;
  designEqKernel(k, s, 44100);
  const double boost = -std::pow(6.0 / 4.18, 1.5);
  EXPECT_NEAR(k.Weight[6], boost, 1e-5);
  EXPECT_NEAR(k.Weight[7], boost * (0.45 * boost + 3) / 3, 1e-5);
}

// Table thresholds are scaled-down settings: 13003 / 4 = 3250.75 gives 3251 for the leveler, 29152
// / 32 = 911 for the limiter. The last argument is the channel count; two channels divide the
// threshold by a further 1.15, and 3251 / 1.15 gives 2827. The limiter takes no channel count.
TEST(GainTables, Thresholds) {
  EngineState e;
  ProcessingSettings s = factorySettings();
  rebuildLevelerTable(e, s, 1);
  EXPECT_EQ(e.LevelerTable.Threshold, 3251);
  rebuildLevelerTable(e, s, 2);
  EXPECT_EQ(e.LevelerTable.Threshold, 2827);
  rebuildLimiterTable(e, s);
  EXPECT_EQ(e.LimiterTable.Threshold, 911);
  // Above its threshold the limiter holds the level at the threshold: 911 / 1822 = 0.5.
  EXPECT_FLOAT_EQ(e.LimiterTable.at(1822), 0.5f);
  EXPECT_FLOAT_EQ(e.LimiterTable.at(910), 1.0f);
  rebuildBandTables(e, s, 1);
  EXPECT_EQ(e.BandTables[kLow].Threshold, 2590);   // 10362 / 4
  rebuildBandTables(e, s, 2);
  EXPECT_EQ(e.BandTables[kLow].Threshold, 2252);   // 2590 / 1.15
}

TEST(GainTables, SoftKneeAndCurve) {
  EngineState e;
  ProcessingSettings s = factorySettings();
  rebuildBandTables(e, s, 1);
  const GainTable& t = e.BandTables[kMid];
  const int32_t T = t.Threshold;
  // Inverse of the factory ratio 2.5: a level x above T comes out x / 2.5 above it.
  const double inv = 1.0 / 2.5;
  EXPECT_FLOAT_EQ(t.at(T - 300), 1.0f);              // knee starts above T - 300
  EXPECT_FLOAT_EQ(t.at(T - 251), 1.0f);
  EXPECT_LT(t.at(T - 240), 1.0f);                     // already reduced below T
  EXPECT_LT(t.at(T), 1.0f);
  // 2000 above T the knee no longer acts and the gain is (T + 800) / (T + 2000), about 0.76 for
  // this threshold.
  const int32_t far = T + 2000;                       // raw curve again
  EXPECT_FLOAT_EQ(t.at(far), static_cast<float>((T + (far - T) * inv) / far));
  EXPECT_FLOAT_EQ(t.at(82000), static_cast<float>((T + (82000 - T) * inv) / 82000));
  // lookup must take levels far beyond the table and answer with the entry at 82000.
  EXPECT_FLOAT_EQ(t.lookup(1 << 30), t.at(82000));    // lookup clamp
  // Gain may not rise with level, above all where the knee meets the flat part and the raw curve.
  // The 1e-7 allows for float rounding.
  for (int32_t i = T - 300; i < T + 2500; ++i) EXPECT_LE(t.at(i + 1), t.at(i) + 1e-7f) << i;
}

// Presets 4 to 6 repeat the thresholds of 1 to 3 and differ only in closing faster. Each open
// threshold is about 1.57 times its close threshold, roughly 3.9 dB of hysteresis that keeps a
// level near the limit from toggling the gate. LOW is read for closing and MID for opening, since
// both bands share one pair.
TEST(Gates, ThresholdsAndFactors) {
  struct Case { int16_t preset; int16_t highClose, highOpen, lowClose, lowOpen; bool fast; };
  const Case cases[] = {{1, 33, 52, 58, 91, false},     {2, 185, 290, 328, 515, false},
                        {3, 1092, 1714, 1851, 2906, false}, {4, 33, 52, 58, 91, true},
                        {5, 185, 290, 328, 515, true},  {6, 1092, 1714, 1851, 2906, true}};
  for (const Case& c : cases) {
    ProcessingSettings s = factorySettings();
    for (BandSettings& b : s.Bands) b.GatePreset = c.preset;
    EngineState e;
    prepareGates(e, s, 44100);
    EXPECT_EQ(e.Gates[kHigh].CloseThreshold, c.highClose) << c.preset;
    EXPECT_EQ(e.Gates[kHigh].OpenThreshold, c.highOpen) << c.preset;
    EXPECT_EQ(e.Gates[kLow].CloseThreshold, c.lowClose) << c.preset;
    EXPECT_EQ(e.Gates[kMid].OpenThreshold, c.lowOpen) << c.preset;
    // CloseFactor multiplies the gain once per sample, so its 44100th power is one second of
    // closing, shown here in dB.
    const double perSecondHigh = 20 * std::log10(std::pow(e.Gates[kHigh].CloseFactor, 44100.0));
    const double perSecondLow = 20 * std::log10(std::pow(e.Gates[kLow].CloseFactor, 44100.0));
    EXPECT_NEAR(perSecondHigh, c.fast ? -70.5 : -34.9, 0.05) << c.preset;
    EXPECT_NEAR(perSecondLow, c.fast ? -70.5 : -25.0, 0.05) << c.preset;
    // Opening does not depend on the preset. A rise of 20 dB takes about 10 samples in HIGH, 38 in
    // MID and 108 in LOW.
    EXPECT_NEAR(e.Gates[kHigh].OpenFactor, 1.265876, 1e-6);
    EXPECT_NEAR(e.Gates[kMid].OpenFactor, 1.063216, 1e-6);
    EXPECT_NEAR(e.Gates[kLow].OpenFactor, 1.021638, 1e-6);
  }
}

// ---------------------------------------------------------------------------------------
// Responses measured by running sines through the real filter stages
// ---------------------------------------------------------------------------------------

constexpr double kSineAmplitude = 20000;
constexpr int kSineLength = 30000;

// Amplitude of LOW or HIGH relative to the input, for a sine (0 Hz: a constant).
double crossoverResponse(int32_t rate, int choice, double hz, bool high, bool exact) {
  CrossoverKernels k;
  designCrossover(k, rate, choice);
  const double w = 2 * kPi * hz / rate;
  // A sine of 0 Hz would be all zeros, so the DC case feeds a constant instead.
  std::vector<int32_t> y = hz == 0 ? std::vector<int32_t>(kSineLength, static_cast<int32_t>(kSineAmplitude))
                                   : sine(kSineLength, w, kSineAmplitude);
  std::vector<int32_t> low(kSineLength), mid(kSineLength), hi(kSineLength);
  std::vector<double> scratch;
  // The range stays more than M samples away from both ends because the kernel reads M neighbours
  // on each side.
  splitBands(k, y.data(), k.M + 1, kSineLength - k.M - 2, low.data(), mid.data(), hi.data(),
             exact, scratch);
  const std::vector<int32_t>& band = high ? hi : low;
  if (hz == 0) return band[kSineLength / 2] / kSineAmplitude;
  // The first and last 1000 samples are left out, which clears the unfiltered edges. The result is
  // a magnitude, so phase and sign are lost, unlike in the DC branch.
  return toneAmplitude(band, 1000, kSineLength - 1000, w) / kSineAmplitude;
}

constexpr double kLowDcTolerance = 0.0015;
constexpr double kHighTolerance = 0.02;
constexpr double kFlatTolerance = 0.01;

TEST(CrossoverResponse, LowAtDcAndHalfPoints) {
  struct Case { int32_t rate; double dc[3]; double half[3]; };
  const Case cases[] = {{44100, {1.004, 0.998, 1.001}, {265, 445, 680}},
                        {48000, {1.004, 1.000, 1.002}, {260, 445, 680}},
                        {96000, {1.024, 1.006, 1.001}, {265, 450, 680}}};
  // For 265 Hz the response must be above 0.5 at 254.4 Hz and below it at 275.6 Hz.
  constexpr double kHalfBand = 0.04;   // "at about": within 4 % of the frequency
  for (const Case& c : cases)
    for (int choice = 0; choice < 3; ++choice) {
      EXPECT_NEAR(crossoverResponse(c.rate, choice, 0, false, false), c.dc[choice], kLowDcTolerance)
          << c.rate << " choice " << choice;
      EXPECT_GT(crossoverResponse(c.rate, choice, c.half[choice] * (1 - kHalfBand), false, false), 0.5)
          << c.rate << " choice " << choice;
      EXPECT_LT(crossoverResponse(c.rate, choice, c.half[choice] * (1 + kHalfBand), false, false), 0.5)
          << c.rate << " choice " << choice;
    }
}

TEST(CrossoverResponse, High) {
  struct Case { int32_t rate; double at[5]; };
  const double freqs[5] = {5000, 5500, 5800, 6000, 7000};
  const Case cases[] = {{44100, {-0.01, 0.32, 0.75, 0.91, 1.0}},
                        {48000, {0.0, 0.08, 0.46, 0.73, 0.99}},
                        {96000, {0.0, 0.12, 0.48, 0.73, 1.0}}};
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(crossoverResponse(c.rate, 0, freqs[i], true, false), std::fabs(c.at[i]), kHighTolerance)
          << c.rate << " at " << freqs[i];
    for (double f = 8000; f <= 15000; f += 1000)
      EXPECT_NEAR(crossoverResponse(c.rate, 0, f, true, false), 1.0, kFlatTolerance) << c.rate << " at " << f;
    for (double f = 100; f < 4000; f += 450)
      EXPECT_LT(crossoverResponse(c.rate, 0, f, true, false), kFlatTolerance) << c.rate << " at " << f;
  }
}

TEST(CrossoverResponse, ExactSplitMeasuresTheSame) {
  // Frequencies above 1000 Hz are read from HIGH, the others from LOW; 265 and 5800 Hz lie on the
  // slopes, where a differing kernel would show most.
  for (double f : {0.0, 265.0, 5800.0, 10000.0})
    EXPECT_NEAR(crossoverResponse(44100, 0, f, f > 1000, true),
                crossoverResponse(44100, 0, f, f > 1000, false), 1e-4) << f;
}

// 55 kHz belongs to no supported rate window. The design must then leave zeros, not coefficients
// of a nearby rate.
TEST(CrossoverResponse, OutsideTheWindowsBothKernelsAreZero) {
  CrossoverKernels k;
  designCrossover(k, 55000, 0);
  for (double v : k.Low) EXPECT_EQ(v, 0.0);
  for (double v : k.High) EXPECT_EQ(v, 0.0);
}

// Gain in dB of the EQ/HPF filter stage for a sine of hz at the rate.
double eqResponseDb(const ProcessingSettings& s, int32_t rate, double hz, bool exact) {
  EqKernel k;
  designEqKernel(k, s, rate);
  constexpr int kLength = 40000;
  const double w = 2 * kPi * hz / rate;
  std::vector<int32_t> x = sine(kLength, w, kSineAmplitude);
  std::vector<int32_t> f(kLength);
  int32_t* outs[1] = {f.data()};
  std::vector<float> scratch;
  // The bounds are the first and last input index, both inclusive, so N samples remain on each
  // side and kLength - 2 * N outputs result: 39450 for N = 275.
  eqFilter(k, x.data(), k.N, kLength - k.N - 1, 1, 1, outs, exact, scratch);
  const int count = kLength - 2 * k.N;
  f.resize(static_cast<size_t>(count));
  // output n belongs to input N + n: measure against the shifted phase
  std::vector<int32_t> shifted(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) shifted[static_cast<size_t>(n)] = f[static_cast<size_t>(n)];
  double a = 0, b = 0, ss = 0, cc = 0;
  for (int n = 0; n < count; ++n) {
    double sn = std::sin(w * (n + k.N)), cs = std::cos(w * (n + k.N));
    a += shifted[static_cast<size_t>(n)] * sn;
    b += shifted[static_cast<size_t>(n)] * cs;
    ss += sn * sn;
    cc += cs * cs;
  }
  // Each sum divided by its own energy is the amplitude of the sine or cosine part; their root sum
  // of squares is independent of phase.
  return 20 * std::log10(std::sqrt((a / ss) * (a / ss) + (b / cc) * (b / cc)) / kSineAmplitude);
}

TEST(EqResponse, HighPassFilter) {
  struct Case { int hpf; double hz, db, tolerance; };
  // At -46 dB the 20000 input shrinks to about 100 integer steps, so that row has a wider
  // tolerance.
  const Case cases[] = {{100, 20, -46.0, 0.5},  {100, 40, -17.5, 0.1},  {100, 100, -2.9, 0.1},
                        {100, 150, 0.0, 0.1},   {100, 200, 0.2, 0.1},   {120, 40, -21.6, 0.1},
                        {120, 120, -3.1, 0.1},  {120, 150, -1.0, 0.1},  {150, 40, -24.6, 0.1},
                        {150, 150, -3.3, 0.1},  {150, 200, -0.8, 0.1}};
  for (const Case& c : cases) {
    ProcessingSettings s = factorySettings();
    s.HpfFrequency = c.hpf;
    EXPECT_NEAR(eqResponseDb(s, 44100, c.hz, false), c.db, c.tolerance) << "HPF " << c.hpf << " at " << c.hz;
  }
}

TEST(EqResponse, OneBandBoostedOrCut) {
  const double centre[12] = {100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 15000};
  for (int b = 0; b < 12; ++b) {
    ProcessingSettings s = factorySettings();
    s.EqGain[static_cast<size_t>(b)] = 9.0f;
    // The two lowest bands overshoot the nominal 9 dB, and their cuts go deeper than -9 dB as
    // well.
    const double boost = b == 0 ? 9.3 : b == 1 ? 9.1 : 9.0;
    EXPECT_NEAR(eqResponseDb(s, 44100, 0.97 * centre[b], false), boost, 0.12) << "band " << b + 1;
    s.EqGain[static_cast<size_t>(b)] = -9.0f;
    const double cut = b == 0 ? -11.8 : b == 1 ? -9.9 : -9.0;
    EXPECT_NEAR(eqResponseDb(s, 44100, 0.97 * centre[b], false), cut, 0.3) << "band " << b + 1;
  }
}

TEST(EqResponse, ExactFilterMeasuresTheSame) {
  ProcessingSettings s = factorySettings();
  s.HpfFrequency = 100;
  s.EqGain[5] = 9.0f;
  // One point deep in the high-pass, one at its corner, and one at 0.97 of the boosted 1 kHz band.
  for (double f : {40.0, 100.0, 970.0})
    EXPECT_NEAR(eqResponseDb(s, 44100, f, true), eqResponseDb(s, 44100, f, false), 0.01) << f;
}

}  // namespace
}  // namespace vol
