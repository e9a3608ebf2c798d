// Keyboard and mouse: SDL events become the key texts of the program (one code-page-437
// byte, or byte 255 + PC scan-code character), held keys by PC scan code, the pointer.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace plat {
namespace {

constexpr char kExtended = '\xff';
constexpr int kSignalRepeatMs = 100;   // a termination signal's close key comes again after

std::deque<std::string> g_keys;
SDL_Cursor* g_hand = nullptr;

// A press of a mouse button, kept until ReadMouse has reported it once, so that a click
// released between two reads of the program is not lost.
struct Press {
  int buttons;   // bit 0 left, bit 1 right
  int x, y;      // page coordinates where it happened
};
constexpr size_t kMaxPresses = 16;   // more unread presses than this are not kept
std::deque<Press> g_presses;
// The buttons held as the events taken so far tell it. SDL's own button state may already
// know of a press whose event has not been taken yet; counting from the events alone
// makes every press count exactly once.
int g_held = 0;

const std::string kCloseRequest = "\xff" "k";
bool g_hand_shown = false;

std::string Extended(int scan) { return std::string(1, kExtended) + static_cast<char>(scan); }

// Extended keys: the classic PC codes, plain and with Shift, Ctrl, Alt (0 = none).
struct ExtendedKey { SDL_Keycode sym; int plain, shift, ctrl, alt; };
constexpr ExtendedKey kExtendedKeys[] = {
    {SDLK_F1, 59, 84, 94, 104},   {SDLK_F2, 60, 85, 95, 105},   {SDLK_F3, 61, 86, 96, 106},
    {SDLK_F4, 62, 87, 97, 107},   {SDLK_F5, 63, 88, 98, 108},   {SDLK_F6, 64, 89, 99, 109},
    {SDLK_F7, 65, 90, 100, 110},  {SDLK_F8, 66, 91, 101, 111},  {SDLK_F9, 67, 92, 102, 112},
    {SDLK_F10, 68, 93, 103, 113}, {SDLK_F11, 133, 135, 137, 139}, {SDLK_F12, 134, 136, 138, 140},
    {SDLK_UP, 72, 72, 141, 152},  {SDLK_LEFT, 75, 75, 115, 155}, {SDLK_RIGHT, 77, 77, 116, 157},
    {SDLK_DOWN, 80, 80, 145, 160}, {SDLK_HOME, 71, 71, 119, 151}, {SDLK_END, 79, 79, 117, 159},
    {SDLK_PAGEUP, 73, 73, 132, 153}, {SDLK_PAGEDOWN, 81, 81, 118, 161},
    {SDLK_INSERT, 82, 82, 146, 162}, {SDLK_DELETE, 83, 83, 147, 163},
};

// Keys that give one control byte.
struct ControlKey { SDL_Keycode sym; char byte; };
constexpr ControlKey kControlKeys[] = {
    {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_ESCAPE, 27}, {SDLK_BACKSPACE, 8},
    {SDLK_TAB, 9},
};

// PC scan code -> SDL scancodes of the keys that carry it (0 = unused).
struct HeldKey { int pc; SDL_Scancode a, b; };
constexpr HeldKey kHeldKeys[] = {
    {1, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN},
    {2, SDL_SCANCODE_1, SDL_SCANCODE_UNKNOWN}, {3, SDL_SCANCODE_2, SDL_SCANCODE_UNKNOWN},
    {4, SDL_SCANCODE_3, SDL_SCANCODE_UNKNOWN}, {5, SDL_SCANCODE_4, SDL_SCANCODE_UNKNOWN},
    {6, SDL_SCANCODE_5, SDL_SCANCODE_UNKNOWN}, {7, SDL_SCANCODE_6, SDL_SCANCODE_UNKNOWN},
    {8, SDL_SCANCODE_7, SDL_SCANCODE_UNKNOWN}, {9, SDL_SCANCODE_8, SDL_SCANCODE_UNKNOWN},
    {10, SDL_SCANCODE_9, SDL_SCANCODE_UNKNOWN}, {11, SDL_SCANCODE_0, SDL_SCANCODE_UNKNOWN},
    {12, SDL_SCANCODE_MINUS, SDL_SCANCODE_UNKNOWN}, {13, SDL_SCANCODE_EQUALS, SDL_SCANCODE_UNKNOWN},
    {14, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_UNKNOWN}, {15, SDL_SCANCODE_TAB, SDL_SCANCODE_UNKNOWN},
    {16, SDL_SCANCODE_Q, SDL_SCANCODE_UNKNOWN}, {17, SDL_SCANCODE_W, SDL_SCANCODE_UNKNOWN},
    {18, SDL_SCANCODE_E, SDL_SCANCODE_UNKNOWN}, {19, SDL_SCANCODE_R, SDL_SCANCODE_UNKNOWN},
    {20, SDL_SCANCODE_T, SDL_SCANCODE_UNKNOWN}, {21, SDL_SCANCODE_Y, SDL_SCANCODE_UNKNOWN},
    {22, SDL_SCANCODE_U, SDL_SCANCODE_UNKNOWN}, {23, SDL_SCANCODE_I, SDL_SCANCODE_UNKNOWN},
    {24, SDL_SCANCODE_O, SDL_SCANCODE_UNKNOWN}, {25, SDL_SCANCODE_P, SDL_SCANCODE_UNKNOWN},
    {26, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_UNKNOWN},
    {27, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_UNKNOWN},
    {28, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}, {29, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
    {30, SDL_SCANCODE_A, SDL_SCANCODE_UNKNOWN}, {31, SDL_SCANCODE_S, SDL_SCANCODE_UNKNOWN},
    {32, SDL_SCANCODE_D, SDL_SCANCODE_UNKNOWN}, {33, SDL_SCANCODE_F, SDL_SCANCODE_UNKNOWN},
    {34, SDL_SCANCODE_G, SDL_SCANCODE_UNKNOWN}, {35, SDL_SCANCODE_H, SDL_SCANCODE_UNKNOWN},
    {36, SDL_SCANCODE_J, SDL_SCANCODE_UNKNOWN}, {37, SDL_SCANCODE_K, SDL_SCANCODE_UNKNOWN},
    {38, SDL_SCANCODE_L, SDL_SCANCODE_UNKNOWN}, {39, SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_UNKNOWN},
    {40, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_UNKNOWN}, {41, SDL_SCANCODE_GRAVE, SDL_SCANCODE_UNKNOWN},
    {42, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_UNKNOWN}, {43, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_UNKNOWN},
    {44, SDL_SCANCODE_Z, SDL_SCANCODE_UNKNOWN}, {45, SDL_SCANCODE_X, SDL_SCANCODE_UNKNOWN},
    {46, SDL_SCANCODE_C, SDL_SCANCODE_UNKNOWN}, {47, SDL_SCANCODE_V, SDL_SCANCODE_UNKNOWN},
    {48, SDL_SCANCODE_B, SDL_SCANCODE_UNKNOWN}, {49, SDL_SCANCODE_N, SDL_SCANCODE_UNKNOWN},
    {50, SDL_SCANCODE_M, SDL_SCANCODE_UNKNOWN}, {51, SDL_SCANCODE_COMMA, SDL_SCANCODE_UNKNOWN},
    {52, SDL_SCANCODE_PERIOD, SDL_SCANCODE_UNKNOWN}, {53, SDL_SCANCODE_SLASH, SDL_SCANCODE_UNKNOWN},
    {54, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UNKNOWN}, {55, SDL_SCANCODE_KP_MULTIPLY, SDL_SCANCODE_UNKNOWN},
    {56, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}, {57, SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN},
    {58, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_UNKNOWN},
    {59, SDL_SCANCODE_F1, SDL_SCANCODE_UNKNOWN}, {60, SDL_SCANCODE_F2, SDL_SCANCODE_UNKNOWN},
    {61, SDL_SCANCODE_F3, SDL_SCANCODE_UNKNOWN}, {62, SDL_SCANCODE_F4, SDL_SCANCODE_UNKNOWN},
    {63, SDL_SCANCODE_F5, SDL_SCANCODE_UNKNOWN}, {64, SDL_SCANCODE_F6, SDL_SCANCODE_UNKNOWN},
    {65, SDL_SCANCODE_F7, SDL_SCANCODE_UNKNOWN}, {66, SDL_SCANCODE_F8, SDL_SCANCODE_UNKNOWN},
    {67, SDL_SCANCODE_F9, SDL_SCANCODE_UNKNOWN}, {68, SDL_SCANCODE_F10, SDL_SCANCODE_UNKNOWN},
    {69, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_UNKNOWN},
    {70, SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_UNKNOWN},
    {71, SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7}, {72, SDL_SCANCODE_UP, SDL_SCANCODE_KP_8},
    {73, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9}, {74, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_UNKNOWN},
    {75, SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4}, {76, SDL_SCANCODE_KP_5, SDL_SCANCODE_UNKNOWN},
    {77, SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6}, {78, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_UNKNOWN},
    {79, SDL_SCANCODE_END, SDL_SCANCODE_KP_1}, {80, SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2},
    {81, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3}, {82, SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0},
    {83, SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD},
    {87, SDL_SCANCODE_F11, SDL_SCANCODE_UNKNOWN}, {88, SDL_SCANCODE_F12, SDL_SCANCODE_UNKNOWN},
};

// One Unicode character of typed text in code page 437; 0 when it has none.
uint8_t UnicodeToCp437(uint32_t u) {
  if (u >= 32 && u < 127) return static_cast<uint8_t>(u);
  for (int c = 128; c < 256; ++c)
    if (detail::Cp437ToUnicode(static_cast<uint8_t>(c)) == u && c != 255) return static_cast<uint8_t>(c);
  return 0;
}

void TextInput(const char* utf8) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s) {
    uint32_t u = *s++;
    int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
    if (extra) u &= 0x3F >> extra;
    for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i) u = (u << 6) | (*s++ & 0x3F);
    if (uint8_t c = UnicodeToCp437(u)) detail::PushKey(std::string(1, static_cast<char>(c)));
  }
}

void KeyDown(const SDL_Keysym& key) {
  SDL_Keymod mod = static_cast<SDL_Keymod>(key.mod);
  for (const ExtendedKey& k : kExtendedKeys) {
    if (k.sym != key.sym) continue;
    int code = (mod & KMOD_ALT) ? k.alt : (mod & KMOD_CTRL) ? k.ctrl
               : (mod & KMOD_SHIFT) ? k.shift : k.plain;
    detail::PushKey(Extended(code));
    return;
  }
  for (const ControlKey& k : kControlKeys)
    if (k.sym == key.sym) {
      if (k.sym == SDLK_TAB && (mod & KMOD_SHIFT)) detail::PushKey(Extended(15));
      else detail::PushKey(std::string(1, k.byte));
      return;
    }
  // Ctrl + letter gives the control byte 1..26; typed text arrives as SDL_TEXTINPUT.
  if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && key.sym >= SDLK_a && key.sym <= SDLK_z)
    detail::PushKey(std::string(1, static_cast<char>(key.sym - SDLK_a + 1)));
}

void WindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      detail::PushKey(Extended('k'));
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      g_held = 0;   // a release elsewhere never comes back to this window
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      detail::MarkExposed();
      break;
    default:
      break;
  }
}

int ButtonBit(Uint8 button) {
  return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
}

void MouseButtonDown(const SDL_MouseButtonEvent& e) {
  const int bit = ButtonBit(e.button);
  if (bit == 0) return;
  g_held |= bit;
  const int scale = detail::WindowScale();
  detail::RememberPress(bit, e.x / scale, e.y / scale);
}

void MouseButtonUp(const SDL_MouseButtonEvent& e) { g_held &= ~ButtonBit(e.button); }

}  // namespace

namespace detail {

void PushKey(const std::string& key) { g_keys.push_back(key); }

void RememberPress(int buttons, int x, int y) {
  if (buttons == 0 || g_presses.size() >= kMaxPresses) return;
  g_presses.push_back({buttons, x, y});
}

void ForgetInput() {
  g_keys.clear();
  g_presses.clear();
  g_held = 0;
}

// SetPollInterval: the window system is asked for events at most this often (a question
// to the X server is a round trip through its socket); 0 asks at every pump. Scripted
// tests ask every time.
std::chrono::steady_clock::duration g_poll_interval{};
std::chrono::steady_clock::time_point g_last_poll{};

bool PollDue() {
  if (g_poll_interval == std::chrono::steady_clock::duration{} || Test().on) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - g_last_poll < g_poll_interval) return false;
  g_last_poll = now;
  return true;
}

void PumpSdlEvents() {
  ReapStartedPrograms();
  // A termination signal asks what the close button asks, in every wait of the program;
  // a screen that empties the key buffer sees it again a little later (not at once, or
  // emptying the buffer would never end).
  if (TerminationSignal() != 0 || DisplayLost()) {
    static auto last = std::chrono::steady_clock::time_point{};
    const auto now = std::chrono::steady_clock::now();
    if (now - last > std::chrono::milliseconds(kSignalRepeatMs) &&
        (g_keys.empty() || g_keys.back() != Extended('k'))) {
      last = now;
      PushKey(Extended('k'));
    }
  }
  if (!SDL_WasInit(SDL_INIT_EVENTS) || detail::ConnectionGone()) return;
  if (!PollDue()) {
    PresentIfDirty();
    return;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: PushKey(Extended('k')); break;
      case SDL_WINDOWEVENT: WindowEvent(e.window); break;
      case SDL_KEYDOWN: KeyDown(e.key.keysym); break;
      case SDL_TEXTINPUT: TextInput(e.text.text); break;
      case SDL_MOUSEBUTTONDOWN: MouseButtonDown(e.button); break;
      case SDL_MOUSEBUTTONUP: MouseButtonUp(e.button); break;
      case SDL_DROPBEGIN:
      case SDL_DROPFILE:
      case SDL_DROPCOMPLETE: DropEvent(e.type == SDL_DROPFILE ? e.drop.file : nullptr,
                                       e.type == SDL_DROPCOMPLETE); break;
      default: break;
    }
  }
  PresentIfDirty();
}

void InitCursors() {
  g_hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  g_hand_shown = false;
}

void FreeCursors() {
  if (g_hand) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(g_hand);
  }
  g_hand = nullptr;
  g_hand_shown = false;
}

}  // namespace detail

void SetPollInterval(double seconds) {
  detail::g_poll_interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
}

std::string TakeKey() {
  detail::PumpSdlEvents();
  if (g_keys.empty()) return "";
  std::string key = g_keys.front();
  g_keys.pop_front();
  return key;
}

void FlushKeys() {
  detail::PumpSdlEvents();
  const bool close = ClosePending();
  g_keys.clear();
  if (close) g_keys.push_back(kCloseRequest);
}

bool ClosePending() {
  detail::PumpSdlEvents();
  for (const std::string& key : g_keys)
    if (key == kCloseRequest) return true;
  return false;
}

bool KeyWaiting() {
  detail::PumpSdlEvents();
  return !g_keys.empty();
}

bool KeyHeld(int pc_scan_code) {
  if (pc_scan_code < 0 || pc_scan_code > 255) return false;
  if (detail::Test().on) return detail::Test().held[pc_scan_code];
  if (!detail::Window()) return false;
  SDL_PumpEvents();
  const Uint8* state = SDL_GetKeyboardState(nullptr);
  for (const HeldKey& k : kHeldKeys)
    if (k.pc == pc_scan_code)
      return state[k.a] || (k.b != SDL_SCANCODE_UNKNOWN && state[k.b]);
  return false;
}

namespace {

// The pointer now: position in page coordinates and the buttons held.
void PointerNow(int* x, int* y, int* buttons) {
  const detail::TestState& t = detail::Test();
  if (t.on && t.mouse_injected) {
    *x = t.mouse_x;
    *y = t.mouse_y;
    *buttons = t.mouse_buttons;
    return;
  }
  *x = *y = *buttons = 0;
  if (!detail::Window()) return;
  int wx, wy;
  SDL_GetMouseState(&wx, &wy);
  int scale = detail::WindowScale();
  *x = wx / scale;
  *y = wy / scale;
  *buttons = g_held;
}

}  // namespace

void ReadMouse(int* x, int* y, int* buttons) {
  detail::PumpSdlEvents();   // presses that arrived since the last read are remembered
  PointerNow(x, y, buttons);
  if (g_presses.empty()) return;
  const Press press = g_presses.front();
  g_presses.pop_front();
  // A click already released is reported where it happened; a held button where the
  // pointer is now.
  if ((*buttons & press.buttons) == 0) {
    *x = press.x;
    *y = press.y;
  }
  *buttons |= press.buttons;
}

void ForgetClicks() {
  detail::PumpSdlEvents();
  g_presses.clear();
}

void PointerPosition(int* x, int* y) {
  int buttons = 0;
  detail::PumpSdlEvents();
  PointerNow(x, y, &buttons);
}

void MoveMouse(int x, int y) {
  detail::TestState& t = detail::Test();
  if (t.on && t.mouse_injected) {
    t.mouse_x = x;
    t.mouse_y = y;
  }
  if (!detail::Window()) return;
  int scale = detail::WindowScale();
  SDL_WarpMouseInWindow(detail::Window(), x * scale + scale / 2, y * scale + scale / 2);
}

void ShowMouse(bool visible) {
  if (detail::Window()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void SetHandPointer(bool hand) {
  g_hand_shown = hand;
  if (!detail::Window()) return;
  if (hand && g_hand) SDL_SetCursor(g_hand);
  else SDL_SetCursor(SDL_GetDefaultCursor());
}

bool HandPointerShown() { return g_hand_shown; }

}  // namespace plat
