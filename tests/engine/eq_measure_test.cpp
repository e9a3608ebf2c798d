// The measurement page's arithmetic: bursts through the filter stage, the edge sweep, the
// row summary and the number formats.
#include "engine/eq_measure.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "engine_test_util.h"

namespace vol {
namespace {

constexpr double kCentreHz[12] = {100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 15000};
constexpr double kBoostTolerance = 0.12;   // dB, the boost at 0.97 F
constexpr double kHpfTolerance = 0.1;      // dB
constexpr double kHpfDeepTolerance = 0.5;  // dB, at -46 dB the floor of the sum counts

// Bands count from 1 at 100 Hz upward, as EqGain does from 0. Band 0 boosts nothing and hpf 0
// leaves the high-pass off, so the defaults with band 0 give an empty kernel.
EqKernel KernelWithBoost(int band, int32_t rate, int hpf = 0) {
  ProcessingSettings s = test::factorySettings();
  s.HpfFrequency = hpf;
  s.EqGain.fill(0.0f);
  if (band > 0) s.EqGain[static_cast<size_t>(band - 1)] = 9.0f;
  EqKernel k;
  designEqKernel(k, s, rate);
  return k;
}

// The burst is set by radians per sample, so the rate must be the one the kernel was designed for.
// Fresh buffers keep one measurement from affecting the next.
double BoostAt(const EqKernel& k, double hz, int32_t rate) {
  EqBurstBuffers b;
  return measureEqBurst(k, eqHzToOmega(hz, rate), b);
}

TEST(EqMeasureBurst, OneBandAtPlusNineReachesNineDbNearItsCentre) {
  for (int band = 1; band <= 12; ++band) {
    const EqKernel k = KernelWithBoost(band, 44100);
    // The same figures as the long-sine measurement of the filter stage gives, so the two methods
    // confirm each other.
    const double expected = band == 1 ? 9.3 : band == 2 ? 9.1 : 9.0;
    EXPECT_NEAR(BoostAt(k, 0.97 * kCentreHz[band - 1], 44100), expected, kBoostTolerance)
        << "band " << band;
  }
}

TEST(EqMeasureBurst, HighPassFilter100) {
  const EqKernel k = KernelWithBoost(0, 44100, 100);
  EXPECT_NEAR(BoostAt(k, 20, 44100), -46.0, kHpfDeepTolerance);
  EXPECT_NEAR(BoostAt(k, 40, 44100), -17.5, kHpfTolerance);
  EXPECT_NEAR(BoostAt(k, 100, 44100), -2.9, kHpfTolerance);
  EXPECT_NEAR(BoostAt(k, 200, 44100), 0.2, kHpfTolerance);
}

TEST(EqMeasureBurst, EmptyKernelPassesTheBurstUnchanged) {
  const EqKernel k = KernelWithBoost(0, 48000);
  ASSERT_EQ(k.N, 0);
  for (double omega : {kEqSweepStart, 0.1, 1.0, kEqSweepEnd}) {
    EqBurstBuffers b;
    // Exact equality is intended: an unchanged burst has a ratio of exactly 1, whose logarithm is
    // 0.
    EXPECT_EQ(measureEqBurst(k, omega, b), 0.0) << omega;
  }
}

// Each step reports an event, and every edge may be reported once only. The edges stored in the
// sweep are then measured again with separate bursts, so the search is not judged by its own
// numbers alone.
TEST(EqMeasureSweep, EveryBandHasBothEdgesAroundItsCentre) {
  for (int32_t rate : {48000, 96000}) {
    for (int band = 1; band <= 12; ++band) {
      if (rate == 96000 && band == 1) continue;   // below: its lower edge lies under the sweep
      const EqKernel k = KernelWithBoost(band, rate);
      EqSweep s;
      beginEqSweep(s, rate);
      int edges = 0;
      while (!s.Done) {
        const EqSweepEvent e = stepEqSweep(s, k);
        if (e == EqSweepEvent::LowerEdge || e == EqSweepEvent::UpperEdge) ++edges;
        // Stops the test if the sweep never sets Done, which would otherwise loop forever.
        ASSERT_LT(s.Bursts, 2000) << "the sweep does not end";
      }
      const double f = kCentreHz[band - 1];
      ASSERT_TRUE(s.LowerFound && s.UpperFound) << rate << " band " << band;
      EXPECT_EQ(edges, 2);
      // The search has to close in on the crossing, not just record the sweep point where it was
      // noticed.
      EXPECT_LE(std::fabs(s.LowerDb - kEqEdgeDb), kEqEdgeToleranceDb);
      EXPECT_LE(std::fabs(s.UpperDb - kEqEdgeDb), kEqEdgeToleranceDb);
      EXPECT_LT(s.LowerHz, 0.97 * f) << rate << " band " << band;
      EXPECT_GT(s.UpperHz, 0.97 * f) << rate << " band " << band;
      // Real crossings: below fu and above fo the boost is lower, between them higher.
      EXPECT_LT(BoostAt(k, s.LowerHz * 0.97, rate), kEqEdgeDb) << band;
      EXPECT_GT(BoostAt(k, s.LowerHz * 1.03, rate), kEqEdgeDb) << band;
      EXPECT_GT(BoostAt(k, s.UpperHz * 0.97, rate), kEqEdgeDb) << band;
      EXPECT_LT(BoostAt(k, s.UpperHz * 1.03, rate), kEqEdgeDb) << band;
      const EqBandResult r = summariseEqSweep(s);
      EXPECT_TRUE(r.Complete);
      EXPECT_GT(r.PeakDb, 8.8) << rate << " band " << band;
      // The upper bound leaves room for the 100 Hz band, which peaks near 9.3 dB.
      EXPECT_LT(r.PeakDb, 9.6) << rate << " band " << band;
      EXPECT_GT(r.Q, 0.3) << band;
      EXPECT_LT(r.Q, 5.0) << band;
    }
  }
}

TEST(EqMeasureSweep, LowerEdgeBelowTheSweepStartIsNotFound) {
  // At 96 kHz the sweep starts at 53 Hz, where the 100 Hz band is already above 6 dB.
  const EqKernel k = KernelWithBoost(1, 96000);
  // Confirms the premise: with the boost already above the edge level at the first frequency, no
  // upward crossing remains to be found. The upper edge still is, but one edge alone does not make
  // a complete result.
  ASSERT_GT(BoostAt(k, eqOmegaToHz(kEqSweepStart, 96000), 96000), kEqEdgeDb);
  EqSweep s;
  beginEqSweep(s, 96000);
  while (!s.Done) ASSERT_NE(stepEqSweep(s, k), EqSweepEvent::LowerEdge);
  EXPECT_FALSE(s.LowerFound);
  EXPECT_TRUE(s.UpperFound);
  EXPECT_FALSE(summariseEqSweep(s).Complete);
}

TEST(EqMeasureSweep, FlatKernelFindsNoEdge) {
  const EqKernel k = KernelWithBoost(0, 48000);
  EqSweep s;
  // Rate 0 must fall back to the default rate, as the next line shows.
  beginEqSweep(s, 0);
  EXPECT_EQ(s.SampleRate, kEqDefaultRate);
  while (!s.Done) ASSERT_NE(stepEqSweep(s, k), EqSweepEvent::LowerEdge);
  EXPECT_FALSE(s.LowerFound);
  EXPECT_FALSE(s.UpperFound);
  // A flat kernel measures exactly 0 dB at each burst, so the peak stays at 0.
  EXPECT_EQ(s.PeakDb, 0.0);
  EXPECT_FALSE(summariseEqSweep(s).Complete);
  // The sweep covers 0.0035 .. 3.0 radians per sample.
  EXPECT_GT(s.PreviousOmega, kEqSweepEnd / kEqSweepStep);
  // The step is a factor, so the last frequency lies within one factor of the end and never beyond
  // it.
  EXPECT_LE(s.PreviousOmega, kEqSweepEnd);
  // 3.0 * 48000 / (2 * pi) = 22918 Hz, just under half the sample rate, which would be pi.
  EXPECT_NEAR(eqOmegaToHz(kEqSweepEnd, 48000), 22918, 1);
}

// The summary works from the stored fields alone, so no sweep is run. The centre is the mean of
// the edges, (800 + 1201) / 2 = 1000.5, rounded to 1000, and Q divides that rounded centre by the
// width: 1000 / 401 = 2.494.
TEST(EqMeasureSummary, WidthCentreAndQ) {
  EqSweep s;
  s.LowerFound = s.UpperFound = true;
  s.LowerHz = 800.0;
  s.UpperHz = 1201.0;
  s.PeakDb = 9.04;
  const EqBandResult r = summariseEqSweep(s);
  EXPECT_TRUE(r.Complete);
  EXPECT_DOUBLE_EQ(r.WidthHz, 401.0);
  EXPECT_EQ(r.CentreHz, 1000);   // 1000.5, ties to even
  EXPECT_DOUBLE_EQ(r.Q, 1000.0 / 401.0);
  EXPECT_DOUBLE_EQ(r.PeakDb, 9.04);
}

// The mask sets the width and the number of decimals; shorter values are padded on the left. A
// value too wide for its mask is printed in full behind a percent sign, so 12.5 in "#.##" becomes
// "%12.50" and no digit is lost.
TEST(EqMeasureText, FormatMasks) {
  struct Case { const char* mask; double value; const char* text; };
  const Case cases[] = {{"######", 1234.4, "  1234"}, {"######", 22918.0, " 22918"},
                        {"#.##", 6.034, "6.03"},      {"#.##", 5.896, "5.90"},
                        {"##.##", 1.4142, " 1.41"},   {"###.##", 9.0, "  9.00"},
                        {"#.##", 12.5, "%12.50"},     {"######", 1234567.0, "%1234567"}};
  for (const Case& c : cases) EXPECT_EQ(formatUsing(c.mask, c.value), c.text) << c.mask;
  // Frequency in six places, then the level in brackets with two decimals.
  EXPECT_EQ(eqEdgeText(1234.4, 6.034), "  1234 (6.03)");
}

}  // namespace
}  // namespace vol
