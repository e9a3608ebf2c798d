// The real program driven by the mouse in its idle loop: a resting pointer shows the hint
// of the element and gets the hand pointer, moving along one axis keeps it, leaving the
// element in both axes removes it, a click steps a knob, and a click on EXIT ends the
// program with code 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol {
namespace {

constexpr int kHintRow1 = 46, kHintColumn = 3, kHintLineWidth = 96;
constexpr double kGiveUpSeconds = 30;  // fake seconds until the script must have ended

std::string Trimmed(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// One step of the script: from `at` seconds after the first pause of the program, the
// pointer stands at (x, y) with these buttons.
struct Step {
  double at;
  int x, y, buttons;
};

TEST(IdleLoopPointer, HoverHandPointerClickAndExit) {
  const Step kScript[] = {
      {0.5, 200, 245, 0},   // rest on the MID THRE knob
      {2.0, 210, 245, 0},   // move along x only: the hand stays
      {3.0, 140, 200, 0},   // move in both axes onto the background: the hand goes
      {4.0, 247, 245, 2},   // hold the right button on MID RATIO ...
      {99, 247, 245, 0},    // ... and release it after the first step (below)
      {5.0, 760, 10, 0},    // rest on EXIT
      {6.0, 760, 10, 1},    // click EXIT
  };
  double start = -1;
  size_t next = 0;
  std::string mid_thre_hint;
  bool hand_after_rest = false, hand_after_axis_move = false, hand_on_background = true;
  float ratio_after_click = 0;
  std::string exit_hint;
  bool gave_up = false;

  plat::SetTestTick([&] {
    const double now = plat::Timer();
    if (start < 0) start = now;
    if (now - start > kGiveUpSeconds && !gave_up) {  // the window's close button ends it
      gave_up = true;
      plat::InjectKey(kCloseKey);
    }
    if (next == 4 && g.Settings.Bands[kMid].Ratio != 2.5f) {
      ratio_after_click = g.Settings.Bands[kMid].Ratio;
      plat::InjectMouse(kScript[4].x, kScript[4].y, kScript[4].buttons);
      ++next;
      return;
    }
    if (next >= sizeof kScript / sizeof kScript[0] || now - start < kScript[next].at) return;
    // Observations of the step that ends now.
    switch (next) {
      case 1:
        mid_thre_hint = Trimmed(gfx::ReadText(kHintRow1, kHintColumn, kHintLineWidth, 0));
        hand_after_rest = plat::HandPointerShown();
        break;
      case 2: hand_after_axis_move = plat::HandPointerShown(); break;
      case 3: hand_on_background = plat::HandPointerShown(); break;
      case 6: exit_hint = Trimmed(gfx::ReadText(kHintRow1, kHintColumn, kHintLineWidth, 0)); break;
      default: break;
    }
    plat::InjectMouse(kScript[next].x, kScript[next].y, kScript[next].buttons);
    ++next;
  });
  const int code = RunProgramForTest({});
  plat::SetTestTick(nullptr);

  EXPECT_EQ(code, 0);
  EXPECT_FALSE(gave_up) << "EXIT did not end the program";
  EXPECT_EQ(next, sizeof kScript / sizeof kScript[0]) << "the script did not run to its end";
  EXPECT_EQ(mid_thre_hint,
            Cp437(" KLICK= Drehe THRESHOLD. Pegel oberhalb von Threshold wird reduziert.  -9 dBFS = 35 %"));
  EXPECT_TRUE(hand_after_rest);
  EXPECT_TRUE(hand_after_axis_move);
  EXPECT_FALSE(hand_on_background);
  EXPECT_FLOAT_EQ(ratio_after_click, 3.0f);
  EXPECT_EQ(exit_hint, " KLICK= BEENDE VOLUMARIZER.");
}

// Taps released before the loop reads the mouse (a touchpad tap, a quick click): each one
// acts exactly once. Ten right taps on IN GAIN raise it by ten steps; a tap on EXIT ends
// the program.
TEST(IdleLoopPointer, EveryTapBetweenTwoReadsActsOnce) {
  constexpr int kTaps = 10;
  constexpr double kTapEvery = 0.4;   // seconds, more than one turn
  constexpr int kInGainX = 47, kInGainY = 180, kExitX = 760, kExitY = 10;
  double start = -1, last_tap = -1;
  int taps = 0;
  float gain_before = 0;
  bool gave_up = false;
  plat::ResetInput();
  plat::InjectMouse(140, 200, 0);
  plat::SetTestTick([&] {
    const double now = plat::Timer();
    if (start < 0) start = now;
    if (now - start > kGiveUpSeconds && !gave_up) {
      gave_up = true;
      plat::InjectKey(kCloseKey);
    }
    if (now - start < 1.0 || now - last_tap < kTapEvery || taps > kTaps) return;
    if (taps == 0) gain_before = g.Settings.InputGain;
    const bool exit = taps == kTaps;
    const int x = exit ? kExitX : kInGainX, y = exit ? kExitY : kInGainY;
    plat::InjectMouse(x, y, exit ? 1 : 2);   // down and up within one tick: no read sees it held
    plat::InjectMouse(x, y, 0);
    last_tap = now;
    ++taps;
  });
  const int code = RunProgramForTest({});
  plat::SetTestTick(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(gave_up) << "the tap on EXIT did not end the program";
  EXPECT_NEAR(20 * std::log10(g.Settings.InputGain / gain_before), 10.0, 0.05)
      << "ten taps on IN GAIN";
}

}  // namespace
}  // namespace vol
