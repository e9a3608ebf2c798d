// Keys from SDL events in the program's text form, the FIFO, held keys and the pointer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstring>
#include <vector>

#include "window_fixture.h"

namespace {

void PushKeyDown(SDL_Keycode sym, SDL_Scancode scan, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scan;
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

std::string Ext(int scan) { return std::string("\xff") + static_cast<char>(scan); }

void PushButton(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

struct Pointer {
  int x = -1, y = -1, buttons = -1;
};
Pointer Read() {
  Pointer p;
  plat::ReadMouse(&p.x, &p.y, &p.buttons);
  return p;
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWindow();
    plat::ResetInput();
  }
};

TEST_F(Input, ExtendedAndControlKeysGiveTheirPcCodes) {
  struct Case { SDL_Keycode sym; SDL_Scancode scan; Uint16 mod; std::string key; } cases[] = {
      {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, "\r"},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, "\r"},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, "\x1b"},
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, "\b"},
      {SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, Ext(59)},
      {SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, Ext(68)},
      {SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, Ext(133)},
      {SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, Ext(134)},
      {SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, Ext(72)},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, Ext(75)},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, Ext(77)},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, Ext(80)},
      {SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE, Ext(71)},
      {SDLK_END, SDL_SCANCODE_END, KMOD_NONE, Ext(79)},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, Ext(73)},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, Ext(81)},
      {SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_NONE, Ext(82)},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, Ext(83)},
      {SDLK_F1, SDL_SCANCODE_F1, KMOD_LCTRL, Ext(94)},
      {SDLK_F2, SDL_SCANCODE_F2, KMOD_LSHIFT, Ext(85)},
      {SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, "\x03"},
  };
  for (const Case& c : cases) {
    PushKeyDown(c.sym, c.scan, c.mod);
    EXPECT_EQ(plat::TakeKey(), c.key) << "key " << SDL_GetKeyName(c.sym);
    EXPECT_EQ(plat::TakeKey(), "") << "key " << SDL_GetKeyName(c.sym);
  }
}

TEST_F(Input, TypedTextBecomesCodePage437Bytes) {
  struct Case { const char* utf8; std::string keys; } cases[] = {
      {"a", "a"}, {"Z", "Z"}, {"0", "0"}, {" ", " "},
      {"\xc3\xa4", "\x84"}, {"\xc3\x96", "\x99"}, {"\xc3\x9f", "\xe1"},
      {"\xe2\x82\xac", ""},   // the euro sign has no code
      {"ab", "ab"},
  };
  for (const Case& c : cases) {
    PushText(c.utf8);
    std::string got;
    for (std::string k; !(k = plat::TakeKey()).empty();) got += k;
    EXPECT_EQ(got, c.keys) << c.utf8;
  }
  // A letter key gives one key: the key-down event itself adds nothing to the text.
  PushKeyDown(SDLK_a, SDL_SCANCODE_A);
  PushText("a");
  EXPECT_EQ(plat::TakeKey(), "a");
  EXPECT_EQ(plat::TakeKey(), "");
}

TEST_F(Input, CloseButtonAndQuitArriveAsKeyK) {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = 1;
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  EXPECT_EQ(plat::TakeKey(), "\xffk");
  EXPECT_EQ(plat::TakeKey(), "");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  EXPECT_TRUE(plat::KeyWaiting());
  EXPECT_EQ(plat::TakeKey(), "\xffk");
}

TEST_F(Input, KeysComeOutInTheirOrder) {
  PushText("x");
  PushKeyDown(SDLK_F11, SDL_SCANCODE_F11);
  plat::InjectKey("y");   // after the pending events have been taken in
  EXPECT_EQ(plat::TakeKey(), "x");
  EXPECT_EQ(plat::TakeKey(), Ext(133));
  EXPECT_EQ(plat::TakeKey(), "y");
  EXPECT_FALSE(plat::KeyWaiting());
  PushText("q");
  plat::FlushKeys();
  EXPECT_EQ(plat::TakeKey(), "");
}

TEST_F(Input, HeldKeysMouseAndHandPointerInTestMode) {
  plat::SetTestMode(true);
  plat::InjectHeld(87, true);
  EXPECT_TRUE(plat::KeyHeld(87));
  EXPECT_FALSE(plat::KeyHeld(88));
  plat::InjectHeld(87, false);
  EXPECT_FALSE(plat::KeyHeld(87));

  plat::InjectMouse(123, 456, 1);
  int x, y, b;
  plat::ReadMouse(&x, &y, &b);
  EXPECT_EQ(x, 123);
  EXPECT_EQ(y, 456);
  EXPECT_EQ(b, 1);
  plat::MoveMouse(10, 20);
  plat::ReadMouse(&x, &y, &b);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);

  plat::SetHandPointer(true);
  EXPECT_TRUE(plat::HandPointerShown());
  plat::SetHandPointer(false);
  EXPECT_FALSE(plat::HandPointerShown());
  plat::SetTestMode(false);
}

// A click released before the program reads the mouse counts once, where it was made;
// a held button counts at every read; the position alone leaves the click for later.
TEST_F(Input, ClicksAreRememberedUntilReadOnce) {
  plat::SetTestMode(true);
  plat::ResetInput();
  struct Case {
    const char* name;
    std::vector<std::array<int, 3>> injected;   // x, y, buttons, one after another
    std::vector<std::array<int, 3>> reads;      // what each ReadMouse gives
  };
  const Case cases[] = {
      {"a tap between two reads", {{50, 60, 1}, {70, 80, 0}}, {{50, 60, 1}, {70, 80, 0}}},
      {"a right tap", {{5, 6, 2}, {5, 6, 0}}, {{5, 6, 2}, {5, 6, 0}}},
      {"two taps between two reads", {{1, 2, 1}, {1, 2, 0}, {3, 4, 1}, {3, 4, 0}},
       {{1, 2, 1}, {3, 4, 1}, {3, 4, 0}}},
      {"a held button", {{9, 9, 1}, {12, 13, 1}}, {{12, 13, 1}, {12, 13, 1}, {12, 13, 1}}},
      {"nothing pressed", {{30, 40, 0}}, {{30, 40, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ResetInput();
    plat::InjectMouse(0, 0, 0);
    for (const auto& in : c.injected) plat::InjectMouse(in[0], in[1], in[2]);
    int px = -1, py = -1;
    plat::PointerPosition(&px, &py);   // does not take the click
    EXPECT_EQ(px, c.injected.back()[0]);
    for (const auto& want : c.reads) {
      const Pointer got = Read();
      EXPECT_EQ(got.x, want[0]);
      EXPECT_EQ(got.y, want[1]);
      EXPECT_EQ(got.buttons, want[2]);
    }
  }
  plat::ResetInput();
  plat::SetTestMode(false);
}

// The same for the window's own events: SDL's button state is already "up" when the read
// comes, the remembered press still counts once.
TEST_F(Input, ButtonEventsOfTheWindowAreRemembered) {
  plat::ResetInput();
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 111, 222);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 111, 222);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 10, 10);   // not a button of the program
  const Pointer first = Read();
  EXPECT_EQ(first.buttons, 1);
  EXPECT_EQ(first.x, 111);
  EXPECT_EQ(first.y, 222);
  EXPECT_EQ(Read().buttons, 0);
  // A held button: the press once, then held at every read until its release is taken.
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 7, 8);
  EXPECT_EQ(Read().buttons, 2);
  EXPECT_EQ(Read().buttons, 2);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 7, 8);
  EXPECT_EQ(Read().buttons, 0);
}

// Clicks made on a screen that ignores the mouse are dropped when it ends.
TEST_F(Input, ForgottenClicksDoNotActLater) {
  plat::SetTestMode(true);
  plat::ResetInput();
  plat::InjectMouse(5, 6, 1);
  plat::InjectMouse(5, 6, 0);
  plat::ForgetClicks();
  EXPECT_EQ(Read().buttons, 0);
  plat::InjectMouse(5, 6, 2);   // a button still held counts as held
  plat::ForgetClicks();
  EXPECT_EQ(Read().buttons, 2);
  plat::ResetInput();
  plat::SetTestMode(false);
}

// Emptying the key buffer never loses the close button.
TEST_F(Input, FlushKeepsTheCloseRequest) {
  const std::string close = Ext('k');
  plat::InjectKey("a");
  plat::InjectKey(close);
  plat::InjectKey("b");
  EXPECT_TRUE(plat::ClosePending());
  plat::FlushKeys();
  EXPECT_TRUE(plat::ClosePending());
  EXPECT_EQ(plat::TakeKey(), close);
  EXPECT_EQ(plat::TakeKey(), "");
  EXPECT_FALSE(plat::ClosePending());
  plat::InjectKey("c");
  plat::FlushKeys();
  EXPECT_FALSE(plat::KeyWaiting());
}

}  // namespace
