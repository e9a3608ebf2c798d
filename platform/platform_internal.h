// Shared state between the platform's own files (window, font, input, time, test hooks).
// Not part of the contract: nothing outside platform/ includes this.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct SDL_Window;

namespace plat::detail {

// ---- page and window (sdl_window.cpp) ----
uint8_t* PageBuffer();        // the page without marking it changed
void MarkDirty();             // the page or palette changed since the last present
void MarkExposed();           // the desktop needs the whole window shown again
void PresentIfDirty();        // shows a changed page unless the page is locked
SDL_Window* Window();         // nullptr when running without a window
int WindowScale();            // whole zoom factor of the window (1 without a window)

// ---- the X display (x11_display.cpp) ----
void WatchX11Display(SDL_Window* window);   // after the window exists on SDL's X11 driver
bool ConnectionGone();        // nothing may be asked of the display any more

// ---- palette (vga_palette.cpp) ----
void ResetPalette();          // back to the standard VGA default palette
void PaletteRgb8(int index, uint8_t* r, uint8_t* g, uint8_t* b);

// ---- font (font_psf.cpp) ----
// Loads the 8x8 code-page-437 font once; false with a sentence naming the package.
bool LoadFont(std::string* error);
// Loads the best font of one folder (ending in "/"), replacing the current font on success.
bool LoadFontFrom(const std::string& folder, std::string* error);
int FontCoverage();                       // code-page codes with their own glyph (of 256)
const uint8_t* FontGlyph(uint8_t code);   // 8 rows, bit 7 = leftmost pixel
uint32_t Cp437ToUnicode(uint8_t code);

// ---- input (sdl_input.cpp) ----
void PushKey(const std::string& key);     // append to the key buffer
void RememberPress(int buttons, int x, int y);   // a mouse button went down there
void ForgetInput();                       // empties the key buffer and the presses
void PumpSdlEvents();                     // SDL events into the key buffer; no test tick
// A drop event: a file of the drop (freed here), or its end (complete) when file is null.
void DropEvent(char* file, bool complete);
void InitCursors();                       // after the window exists
void FreeCursors();

// ---- operating system (os_posix.cpp, os_win.cpp) ----
void ReapStartedPrograms();               // collects programs of StartProgram that ended
std::string FontFolder();                 // where the console fonts lie, ending in the separator
std::string FontAdvice();                 // what to do when no font is there
// Why no window can be shown here before SDL is asked ("" when a display may answer).
std::string NoDisplayReason();
// The window is open: a console that the system made for this program alone (started from
// the desktop, not from a command line) is let go (Windows; nothing on Linux).
void LeaveOwnConsole();


// ---- test state (test_hooks.cpp) ----
struct TestState {
  bool on = false;
  double clock = 1000.0;                  // fake seconds; never 0 so "timer set" tests hold
  bool mouse_injected = false;
  int mouse_x = 0, mouse_y = 0, mouse_buttons = 0;
  std::array<bool, 256> held{};           // by PC scan code
  std::function<void()> tick;
};
TestState& Test();
void RunTestTick();                       // calls the tick when one is set

}  // namespace plat::detail
