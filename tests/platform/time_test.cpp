// The timer and the pauses with the key rule, on the fake clock and the real one.
#include <gtest/gtest.h>

#include "window_fixture.h"

namespace {

constexpr double kClockTolerance = 1e-9;   // the fake clock adds exact milliseconds

class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWindow();
    plat::SetTestMode(true);
    plat::ResetInput();
  }
  void TearDown() override {
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    plat::SetTestMode(false);
  }
};

TEST_F(FakeClock, LongPausesEndAtTheStepAfterAKeyShortOnesRunOut) {
  struct Case { int ms; bool key; double seconds; } cases[] = {
      {1000, false, 1.0}, {1000, true, 0.05}, {100, true, 0.05}, {130, false, 0.13},
      {99, true, 0.099},  {30, true, 0.03},   {0, false, 0.0},
  };
  for (const Case& c : cases) {
    plat::FlushKeys();
    if (c.key) plat::InjectKey("x");
    double t0 = plat::Timer();
    plat::Pause(c.ms);
    EXPECT_NEAR(plat::Timer() - t0, c.seconds, kClockTolerance) << c.ms << " ms";
    EXPECT_EQ(plat::KeyWaiting(), c.key) << "a pause never takes the key";
  }
}

TEST_F(FakeClock, TickRunsAtEveryPauseAndCanPressAKey) {
  int ticks = 0;
  plat::SetTestTick([&] {
    if (++ticks == 3) plat::InjectKey("\xffk");
  });
  double t0 = plat::Timer();
  plat::Pause(500);
  plat::Pause(500);
  EXPECT_NEAR(plat::Timer() - t0, 1.0, kClockTolerance);
  plat::Pause(500);   // the tick at its start puts a key in: one step only
  EXPECT_NEAR(plat::Timer() - t0, 1.05, kClockTolerance);
  plat::PumpEvents();
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(plat::TakeKey(), "\xffk");
}

TEST_F(FakeClock, AdvanceAndExit) {
  double t0 = plat::Timer();
  EXPECT_GT(t0, 0.0);
  plat::AdvanceFakeClock(80.0);
  EXPECT_NEAR(plat::Timer() - t0, 80.0, kClockTolerance);
  try {
    plat::Exit(0);
    FAIL() << "Exit returned";
  } catch (const plat::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST(RealClock, TimerIsMonotonicAndPausesWait) {
  EnsureWindow();
  plat::FlushKeys();
  double t0 = plat::Timer();
  plat::Pause(30);
  double t1 = plat::Timer();
  EXPECT_GE(t1 - t0, 0.029);
  plat::InjectKey("x");
  plat::Pause(60000);   // a key waits: ends after the first 50 ms step, not after a minute
  EXPECT_LT(plat::Timer() - t1, 10.0);
  EXPECT_EQ(plat::TakeKey(), "x");
}

}  // namespace
