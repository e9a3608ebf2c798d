// A setup reaches the engine: the limiter table follows the setup's threshold and the
// time coefficients its times, at 48000 Hz while no rate is known.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine.h"
#include "setups/apply.h"

namespace vol {
namespace {

TEST(ApplySetup, BuiltinSetupRebuildsLimiterTableAndCoefficients) {
  ProcessingSettings s;
  EngineState e;
  ASSERT_TRUE(ApplyBuiltinSetupToEngine(s, e, kSnareControlled, {}, 0));
  EXPECT_EQ(s.LimiterThreshold, 16384);
  ASSERT_FALSE(e.LimiterTable.empty());
  EXPECT_EQ(e.Coefficients.SampleRate, 48000);

  // The same as building them by hand from the applied settings.
  EngineState by_hand;
  rebuildLimiterTable(by_hand, s);
  computeTimeCoefficients(by_hand.Coefficients, s, 48000);
  EXPECT_EQ(e.LimiterTable.Threshold, by_hand.LimiterTable.Threshold);
  EXPECT_EQ(e.LimiterTable.Gain, by_hand.LimiterTable.Gain);
  EXPECT_EQ(e.Coefficients.Limiter.Attack, by_hand.Coefficients.Limiter.Attack);
  EXPECT_EQ(e.Coefficients.Band[kHigh].Release, by_hand.Coefficients.Band[kHigh].Release);

  // Another setup with another limiter threshold and times changes both.
  const int32_t threshold_index = e.LimiterTable.Threshold;
  const float attack = e.Coefficients.Limiter.Attack;
  ASSERT_TRUE(ApplyBuiltinSetupToEngine(s, e, kVocSoft, {}, 44100));
  EXPECT_NE(e.LimiterTable.Threshold, threshold_index);
  EXPECT_NE(e.Coefficients.Limiter.Attack, attack);
  EXPECT_EQ(e.Coefficients.SampleRate, 44100);

  ProcessingSettings before = s;
  EXPECT_FALSE(ApplyBuiltinSetupToEngine(s, e, 27, {}, 0));
  EXPECT_EQ(s.InputGain, before.InputGain);
}

TEST(ApplySetup, UserSetupReachesTheEngineOnlyWhenApplied) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "vol-setups-apply-test").string();
  std::filesystem::remove(path);
  ProcessingSettings s;
  ApplyBuiltinSetupValues(s, kSnarePopping);
  ASSERT_EQ(SaveUserSetup(path, 2, "popping", "/tmp/", s), UserSetupWrite::kWritten);

  ProcessingSettings t;
  EngineState e;
  UserSetupRead empty = ApplyUserSetupToEngine(t, e, path, 1, 0);
  EXPECT_FALSE(empty.applied);
  EXPECT_TRUE(e.LimiterTable.empty());

  UserSetupRead read = ApplyUserSetupToEngine(t, e, path, 2, 96000);
  EXPECT_TRUE(read.applied);
  EXPECT_EQ(t.LimiterThreshold, s.LimiterThreshold);
  EngineState by_hand;
  rebuildLimiterTable(by_hand, s);
  EXPECT_EQ(e.LimiterTable.Gain, by_hand.LimiterTable.Gain);
  EXPECT_EQ(e.Coefficients.SampleRate, 96000);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vol
