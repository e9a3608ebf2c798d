// Test hooks: fake clock, scripted keys, pointer and held keys, and a tick at every pause.
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace plat {

namespace detail {

TestState& Test() {
  static TestState state;
  return state;
}

void RunTestTick() {
  TestState& t = Test();
  if (t.tick) {
    auto tick = t.tick;   // the tick may replace itself
    tick();
  }
}

}  // namespace detail

void SetTestMode(bool on) { detail::Test().on = on; }

bool TestMode() { return detail::Test().on; }

void AdvanceFakeClock(double seconds) { detail::Test().clock += seconds; }

void InjectKey(const std::string& key) {
  detail::PumpSdlEvents();   // events already pending come first
  detail::PushKey(key);
}

void InjectMouse(int x, int y, int buttons) {
  detail::TestState& t = detail::Test();
  // A button that goes down is remembered like a real press.
  const int pressed = buttons & ~(t.mouse_injected ? t.mouse_buttons : 0);
  if (pressed != 0) detail::RememberPress(pressed, x, y);
  t.mouse_injected = true;
  t.mouse_x = x;
  t.mouse_y = y;
  t.mouse_buttons = buttons;
}

void ResetInput() {
  detail::PumpSdlEvents();
  detail::ForgetInput();
  detail::TestState& t = detail::Test();
  t.mouse_buttons = 0;
  t.held.fill(false);
}

void InjectHeld(int pc_scan_code, bool held) {
  if (pc_scan_code >= 0 && pc_scan_code < 256) detail::Test().held[pc_scan_code] = held;
}

void SetTestTick(std::function<void()> tick) { detail::Test().tick = std::move(tick); }

}  // namespace plat
