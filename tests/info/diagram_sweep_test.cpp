// The measurement behind the filter diagrams, without the window: the sweep's points at
// 44.1 kHz, the EQ/HPF check responses as the diagram measures them, the band split's
// meeting points, and the pointer read-out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/diagram_points.h"
#include "engine/engine.h"
#include "info/diagram.h"

namespace vol {
namespace {

constexpr double kDbPerPixel = 1.0 / 6.4;   // the level axis: 6.4 pixels per dB

using test::SweepPoints;

// The attenuation the diagram measures for a burst of exactly `hz`.
double AttenuationAt(const ProcessingSettings& s, int32_t rate, double hz) {
  EngineState e;
  designEqKernel(e.Eq, s, rate);
  DiagramSweep sweep;
  BeginDiagramSweep(sweep, kEqDiagram, rate, e.Eq.N);
  sweep.Omega = 2.0 * M_PI * hz / rate;
  return MeasureDiagramStep(sweep, e).Attenuation[0];
}

TEST(DiagramSweep, PointsAt44100) {
  ProcessingSettings flat;
  const auto eq = SweepPoints(kEqDiagram, 44100, flat);
  const auto bands = SweepPoints(kBandDiagram, 44100, flat);
  EXPECT_EQ(eq.size(), 127u);
  EXPECT_EQ(bands.size(), 255u);
  ASSERT_FALSE(eq.empty());
  EXPECT_EQ(eq.front().Frequency, 28);
  EXPECT_NEAR(eq.back().Frequency, 18900, 200);
  EXPECT_LE(eq.back().Frequency, 44100 / 2.3);
  // steps of about 15 % at 28 Hz and 4 % at 1 kHz
  EXPECT_NEAR(static_cast<double>(eq[1].Frequency) / eq[0].Frequency, 1.15, 0.02);
  for (size_t i = 1; i < eq.size(); ++i) {
    EXPECT_GT(eq[i].Frequency, eq[i - 1].Frequency);
    if (eq[i - 1].Frequency > 950 && eq[i - 1].Frequency < 1050) {
      EXPECT_NEAR(static_cast<double>(eq[i].Frequency) / eq[i - 1].Frequency, 1.04, 0.005);
    }
  }
}

struct CheckCase {
  const char* name;
  int hpf;          // Hz, 0 off
  int band;         // 1..12 at `gain`, 0 none
  float gain;       // dB
  double hz;        // burst frequency
  double responseDb;   // gain of the output relative to the input
  double precision;    // half a unit of the value's last digit
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const CheckCase kChecks[] = {
    {"Hpf100At20Hz", 100, 0, 0, 20, -46.0, 0.5},
    {"Hpf100At40Hz", 100, 0, 0, 40, -17.5, 0.05},
    {"Hpf100At100Hz", 100, 0, 0, 100, -2.9, 0.05},
    {"Hpf100At200Hz", 100, 0, 0, 200, 0.2, 0.05},
    {"Hpf120At40Hz", 120, 0, 0, 40, -21.6, 0.05},
    {"Hpf120At120Hz", 120, 0, 0, 120, -3.1, 0.05},
    {"Hpf150At40Hz", 150, 0, 0, 40, -24.6, 0.05},
    {"Hpf150At150Hz", 150, 0, 0, 150, -3.3, 0.05},
    {"Band1kBoost", 0, 6, 9.0f, 0.97 * 1000, 9.0, 0.12},
    {"Band4kBoost", 0, 9, 9.0f, 0.97 * 4000, 9.0, 0.12},
    {"Band160Cut", 0, 2, -9.0f, 0.97 * 160, -9.9, 0.3},
};

class DiagramChecks : public ::testing::TestWithParam<CheckCase> {};

// The diagram plots the check responses of the EQ/HPF filter at 44.1 kHz within one pixel
// (beyond the precision the value is given with).
TEST_P(DiagramChecks, ResponseLiesAtTheCheckValue) {
  const CheckCase& c = GetParam();
  ProcessingSettings s;
  s.HpfFrequency = c.hpf;
  if (c.band > 0) s.EqGain[static_cast<size_t>(c.band - 1)] = c.gain;
  const double attenuation = AttenuationAt(s, 44100, c.hz);
  EXPECT_NEAR(-attenuation, c.responseDb, c.precision + kDbPerPixel);
}

INSTANTIATE_TEST_SUITE_P(At44100, DiagramChecks, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

// The frequency where band a stops being louder than band b, between lo and hi Hz.
double Meeting(const std::vector<DiagramStep>& points, int a, int b, double lo, double hi) {
  for (size_t i = 1; i < points.size(); ++i) {
    const DiagramStep& p = points[i - 1];
    const DiagramStep& q = points[i];
    if (p.Frequency < lo || q.Frequency > hi) continue;
    const double before = p.Attenuation[static_cast<size_t>(a)] - p.Attenuation[static_cast<size_t>(b)];
    const double after = q.Attenuation[static_cast<size_t>(a)] - q.Attenuation[static_cast<size_t>(b)];
    if ((before < 0) != (after < 0)) {
      const double t = before / (before - after);
      return std::exp(std::log(p.Frequency) + t * (std::log(q.Frequency) - std::log(p.Frequency)));
    }
  }
  return 0;
}

TEST(DiagramSweep, BandsMeetNearTheCrossoverFrequencies) {
  for (int rate : {44100, 48000, 96000}) {
    ProcessingSettings s;
    const auto points = SweepPoints(kBandDiagram, rate, s);
    // LOW above MID below the lower split; HIGH above MID above the upper one
    EXPECT_NEAR(Meeting(points, kDiagramLow, kDiagramMid, 100, 1000), 250, 40) << rate;
    EXPECT_NEAR(Meeting(points, kDiagramMid, kDiagramHigh, 3000, 9000), 5800, 300) << rate;
  }
  ProcessingSettings s;
  s.Crossover = 2;
  EXPECT_NEAR(Meeting(SweepPoints(kBandDiagram, 44100, s), kDiagramLow, kDiagramMid, 100, 2000), 690, 70);
}

// With HPF off and every band at 0 dB the output equals the input: a line at 0 dB, lowered
// only where the burst's samples miss its peaks (near a third of the sample rate).
TEST(DiagramSweep, FlatSettingsGiveZeroDb) {
  for (int rate : {44100, 48000, 96000}) {
    ProcessingSettings flat;
    for (const DiagramStep& p : SweepPoints(kEqDiagram, rate, flat)) {
      const double third = std::fabs(p.Frequency - rate / 3.0) / rate;
      EXPECT_NEAR(p.Attenuation[0], 0.0, third < 0.002 ? 1.3 : kDbPerPixel) << rate << " " << p.Frequency;
    }
  }
}

// With the longest EQ kernel (96 kHz, HPF and the 100 Hz band) every frequency still gets
// its point.
TEST(DiagramSweep, LongKernelsMeasureTheWholeSweep) {
  ProcessingSettings s;
  s.EqGain[0] = -9.0f;
  s.HpfFrequency = 100;
  const auto points = SweepPoints(kEqDiagram, 96000, s);
  ASSERT_FALSE(points.empty());
  for (const DiagramStep& p : points) {
    EXPECT_GT(p.Peak[0], 0) << p.Frequency;
    if (p.Frequency > 1000) {
      EXPECT_TRUE(DiagramLevelShown(p.Attenuation[0])) << p.Frequency;
    }
  }
  EXPECT_GT(points.back().Frequency, 40000);
}

TEST(DiagramSweep, PointerReadoutNamesTheFrequencyUnderThePointer) {
  for (int rate : {44100, 96000}) {
    for (double hz : {60.0, 250.0, 1000.0, 5800.0, 15000.0}) {
      const int x = DiagramX(hz, rate);
      const int32_t shown = DiagramPointerFrequency(x, rate);
      // the frequency plotted one pixel right of the pointer, 1 % up, rounded
      EXPECT_NEAR(DiagramXExact(shown / 1.01, rate), x + 1, 0.8) << rate << " " << hz;
    }
    EXPECT_EQ(DiagramPointerFrequency(30, rate), 0);   // left of the lowest frequency
  }
  // rounded to 10 Hz above 100 Hz and to 100 Hz above 10 kHz
  EXPECT_EQ(DiagramPointerFrequency(DiagramX(1000, 44100), 44100) % 10, 0);
  EXPECT_EQ(DiagramPointerFrequency(DiagramX(15000, 44100), 44100) % 100, 0);
}

}  // namespace
}  // namespace vol
