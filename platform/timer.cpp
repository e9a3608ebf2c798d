// The timer in seconds and the pauses with the key rule; every pause keeps the window alive.
#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace plat {
namespace {

constexpr int kKeyRuleMinMs = 100;   // pauses this long end early when a key waits
constexpr int kStepMs = 50;          // ... checking the key buffer after every step
constexpr int kShortStepMs = 10;     // short pauses still handle window events this often

// Waits ms milliseconds (or moves the fake clock) while the window is kept alive.
void Wait(int ms) {
  detail::TestState& t = detail::Test();
  if (t.on) {
    t.clock += ms / 1000.0;
    detail::PumpSdlEvents();
    return;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    detail::PumpSdlEvents();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    SDL_Delay(static_cast<Uint32>(std::min<long long>(left, kShortStepMs)));
  }
}

}  // namespace

double Timer() {
  if (detail::Test().on) return detail::Test().clock;
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Pause(int ms) {
  detail::RunTestTick();
  if (ms <= 0) {
    detail::PumpSdlEvents();
    return;
  }
  if (ms < kKeyRuleMinMs) {
    Wait(ms);
    return;
  }
  for (int left = ms; left > 0; left -= kStepMs) {
    Wait(std::min(left, kStepMs));
    if (KeyWaiting()) return;
  }
}

void PumpEvents() {
  detail::RunTestTick();
  detail::PumpSdlEvents();
}

}  // namespace plat
