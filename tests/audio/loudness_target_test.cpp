// The IN GAIN search of a loudness target against chains made of arithmetic: each
// gating block's energy a function of the gain (linear, limited at a ceiling, opened by a
// gate), gated as the measurement gates them. A chain that compresses its loud blocks and
// lifts its soft ones has a loudness that falls with more gain over a stretch: the search
// still ends within the tolerance, in the passes it has; a target beyond the bounds of
// IN GAIN ends at the bound with the nearest result; silence ends at the top.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio/loudness.h"
#include "audio/loudness_target.h"

namespace vol {
namespace {

// A chain as block levels (dB of energy) at a gain g (dB).
using Chain = std::function<std::vector<double>(double g)>;

std::vector<double> Energies(const std::vector<double>& levels_db) {
  std::vector<double> e;
  for (const double l : levels_db) e.push_back(std::isfinite(l) ? std::pow(10.0, l / 10.0) : 0.0);
  return e;
}

struct Outcome {
  bool reached = false;
  int measurements = 0;
  double final_gain = 0, final_lufs = 0;
};

// Runs the search as the command line does: measuring passes, then the pass that writes
// at FinalGain (measured here too, as its copy is).
Outcome Search(const Chain& chain, double target, double first_gain, bool with_blocks) {
  LoudnessSearch s(target, first_gain);
  while (!s.Done()) {
    const std::vector<double> e = Energies(chain(s.Gain()));
    s.Measured(GatedLoudness(e), with_blocks ? e : std::vector<double>{});
  }
  Outcome o;
  o.measurements = s.Measurements();
  o.final_gain = s.FinalGain();
  o.final_lufs = GatedLoudness(Energies(chain(o.final_gain)));
  o.reached = s.Within(o.final_lufs);
  return o;
}

// Loud hits limited at `ceiling` dB (energy), soft stretches that follow the gain 1:1
// (the soft ones `soft` dB under the hits before any gain).
Chain HitsAndSoftStretches(double ceiling, double soft, int hits, int softs) {
  return [=](double g) {
    std::vector<double> l;
    for (int i = 0; i < hits; ++i) l.push_back(std::min(-20.0 + g + 0.3 * i, ceiling + 0.05 * i));
    for (int i = 0; i < softs; ++i) l.push_back(-20.0 - soft + g + 0.5 * (i % 7));
    return l;
  };
}

struct Case {
  const char* name;
  Chain chain;
  double target;
  double first_gain;
};

std::vector<Case> Cases() {
  return {
      {"Linear", [](double g) { return std::vector<double>(40, -30.0 + g); }, -16, 4},
      {"CompressedTwoToOne", [](double g) {
         std::vector<double> l;
         for (int i = 0; i < 60; ++i) l.push_back(-30.0 + i * 0.2 + (g > 0 ? 0.5 * g : g));
         return l;
       }, -14, 6},
      // the gated loudness rises to -12 LUFS at 8 dB of gain, where the hits reach their
      // limit, falls to below -18 by 12 dB (the soft stretches pass the relative gate one
      // after another) and rises again
      {"SoftStretchesThroughTheGate", HitsAndSoftStretches(-12, 20, 20, 80), -17, 9},
      {"QuietSpeechWithPauses", [](double g) {
         std::vector<double> l;
         for (int i = 0; i < 100; ++i)
           l.push_back(i % 4 == 3 ? -62.0 + g                      // pauses: room noise
                                  : std::min(-40.0 + g + (i % 5), -13.0 + 0.1 * (i % 5)));
         return l;
       }, -16, 4},
      // a gate that opens between 8 and 12 dB of gain: a steep rise of the loudness
      {"GateOpening", [](double g) {
         std::vector<double> l;
         for (int i = 0; i < 50; ++i) {
           const double open = std::clamp((g - 8.0 - 0.08 * i) / 4.0, 0.0, 1.0);
           l.push_back(-45.0 + g - 15.0 * (1.0 - open) + 0.1 * i);
         }
         return l;
       }, -23, 6},
  };
}

class Reaches : public ::testing::TestWithParam<Case> {};

TEST_P(Reaches, WithinTheToleranceInSixPasses) {
  const Case& c = GetParam();
  const Outcome o = Search(c.chain, c.target, c.first_gain, true);
  EXPECT_TRUE(o.reached) << "ended at " << o.final_gain << " dB: " << o.final_lufs << " LUFS";
  EXPECT_LE(o.measurements + (o.reached && o.measurements == 0 ? 0 : 1), kTargetPasses);
  EXPECT_GE(o.final_gain, kTargetGainMinDb);
  EXPECT_LE(o.final_gain, kTargetGainMaxDb);
}

INSTANTIATE_TEST_SUITE_P(Chains, Reaches, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Over the falling stretch, from any first gain, to any target the chain reaches.
TEST(LoudnessSearch, ReachedAcrossTheFallingStretch) {
  const Chain chain = HitsAndSoftStretches(-12, 20, 20, 80);
  ASSERT_GT(GatedLoudness(Energies(chain(8))), GatedLoudness(Energies(chain(12))) + 5);   // it falls
  for (const double first : {0.0, 4.0, 9.0, 14.0, 20.0})
    for (const double target : {-18.0, -17.0, -15.0, -13.0}) {
      const Outcome o = Search(chain, target, first, true);
      EXPECT_TRUE(o.reached) << "from " << first << " dB to " << target << ": " << o.final_lufs;
    }
}

TEST(LoudnessSearch, OutOfReachEndsAtTheBoundWithTheNearest) {
  // 40 dB of gain leave it 10 LU short
  const Chain quiet = [](double g) { return std::vector<double>(30, -66.0 + g); };
  LoudnessSearch s(-16, 0);
  while (!s.Done()) {
    const std::vector<double> e = Energies(quiet(s.Gain()));
    s.Measured(GatedLoudness(e), e);
  }
  EXPECT_TRUE(s.OutOfReach());
  EXPECT_FALSE(s.Reached());
  EXPECT_DOUBLE_EQ(s.FinalGain(), kTargetGainMaxDb);
  EXPECT_NEAR(s.BestLufs(), -26.691, 0.01);
  // too loud at the bottom
  LoudnessSearch down(-70, 0);
  const Chain loud = [](double g) { return std::vector<double>(30, -5.0 + g); };
  while (!down.Done()) {
    const std::vector<double> e = Energies(loud(down.Gain()));
    down.Measured(GatedLoudness(e), e);
  }
  EXPECT_DOUBLE_EQ(down.FinalGain(), kTargetGainMinDb);
}

TEST(LoudnessSearch, SilenceClimbsToTheTop) {
  LoudnessSearch s(-16, 4);
  const double silent = -std::numeric_limits<double>::infinity();
  while (!s.Done()) s.Measured(silent, std::vector<double>(10, 0.0));
  EXPECT_TRUE(s.OutOfReach());
  EXPECT_DOUBLE_EQ(s.FinalGain(), kTargetGainMaxDb);
  EXPECT_LE(s.Measurements(), kTargetPasses - 1);
}

TEST(LoudnessSearch, ALinearChainNeedsOneStep) {
  const Chain linear = [](double g) { return std::vector<double>(40, -30.0 + g); };
  LoudnessSearch s(-16, 4);
  s.Measured(GatedLoudness(Energies(linear(4))), Energies(linear(4)));
  ASSERT_FALSE(s.Done());
  EXPECT_NEAR(GatedLoudness(Energies(linear(s.Gain()))), -16, 0.01);
  s.Measured(GatedLoudness(Energies(linear(s.Gain()))));
  EXPECT_TRUE(s.Done() && s.Reached());
  EXPECT_EQ(s.Measurements(), 2);
}

}  // namespace
}  // namespace vol
