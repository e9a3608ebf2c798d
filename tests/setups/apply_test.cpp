// A setup reaches the engine: the limiter table follows the setup's threshold and the
// time coefficients its times, at 48000 Hz while no rate is known. The expected values are
// worked out here from the rules: table index T = (LIMITER THRE >> 3) / 4, gains T / i
// from T on; attack 0.1^(1/n) and release 1 / 0.1^(1/n) over the n samples of the time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "setups/apply.h"

namespace vol {
namespace {

float AttackOver(int samples) { return static_cast<float>(std::pow(0.1, 1.0 / samples)); }
float ReleaseOver(int samples) { return static_cast<float>(1.0 / std::pow(0.1, 1.0 / samples)); }

// The limiter table of threshold index t, entry by entry.
void ExpectLimiterTable(const GainTable& table, int32_t t) {
  EXPECT_EQ(table.Threshold, t);
  ASSERT_EQ(table.Gain.size(), 164001u);
  for (int32_t i = 0; i <= 164000; ++i) {
    const float expected = i < t ? 1.0f : static_cast<float>(static_cast<double>(t) / i);
    ASSERT_EQ(table.at(i), expected) << "index " << i;
  }
}

TEST(ApplySetup, BuiltinSetupRebuildsLimiterTableAndCoefficients) {
  ProcessingSettings s;
  EngineState e;
  ASSERT_TRUE(ApplyBuiltinSetupToEngine(s, e, kSnareControlled, {}, 0));
  EXPECT_EQ(s.LimiterThreshold, 16384);
  ASSERT_FALSE(e.LimiterTable.empty());
  EXPECT_EQ(e.Coefficients.SampleRate, 48000);

  // Snare: controlled: LIMITER THRE 16384 gives T = 2048 / 4 = 512; LIMITER ATT. 1.5 ms
  // is 72 samples at 48 kHz; the HIGH band's REL. 260 ms is 12480 samples.
  ExpectLimiterTable(e.LimiterTable, 512);
  EXPECT_EQ(e.LimiterTable.at(1024), 0.5f);
  EXPECT_EQ(e.Coefficients.Limiter.Attack, AttackOver(72));
  EXPECT_NEAR(e.Coefficients.Limiter.Attack, 0.968526, 1e-6);
  EXPECT_EQ(e.Coefficients.Band[kHigh].Release, ReleaseOver(12480));
  EXPECT_NEAR(e.Coefficients.Band[kHigh].Release, 1.000185, 1e-6);

  // Another setup with another limiter threshold and times changes both.
  const int32_t threshold_index = e.LimiterTable.Threshold;
  const float attack = e.Coefficients.Limiter.Attack;
  ASSERT_TRUE(ApplyBuiltinSetupToEngine(s, e, kVocSoft, {}, 44100));
  EXPECT_NE(e.LimiterTable.Threshold, threshold_index);
  EXPECT_NE(e.Coefficients.Limiter.Attack, attack);
  EXPECT_EQ(e.Coefficients.SampleRate, 44100);
  // VOC_soft: LIMITER THRE 29152 gives T = 3644 / 4 = 911; LIMITER ATT. 9 ms is 396.9,
  // rounded 397 samples at 44.1 kHz.
  EXPECT_EQ(e.LimiterTable.Threshold, 911);
  EXPECT_EQ(e.Coefficients.Limiter.Attack, AttackOver(397));

  ProcessingSettings before = s;
  EXPECT_FALSE(ApplyBuiltinSetupToEngine(s, e, 27, {}, 0));
  EXPECT_EQ(s.InputGain, before.InputGain);
}

TEST(ApplySetup, UserSetupReachesTheEngineOnlyWhenApplied) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vol-setups-apply-test-" + std::to_string(getpid())))
                               .string();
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
  EXPECT_EQ(t.LimiterThreshold, 20608);
  // Snare: popping: LIMITER THRE 20608 gives T = 2576 / 4 = 644.
  ExpectLimiterTable(e.LimiterTable, 644);
  EXPECT_EQ(e.Coefficients.SampleRate, 96000);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vol
