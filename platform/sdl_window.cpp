// The one window: an 8-bit page shown through SDL2, scaled by a whole factor, with the
// page lock, the title and presentation. Without a window (SDL's dummy driver failing)
// the page stays a plain memory page and the program runs on.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace plat {
namespace {

// Room left on the desktop for the window frame and panels when choosing the zoom.
constexpr double kDesktopShare = 0.9;

uint8_t g_page[kWidth * kHeight];
bool g_dirty = true;
bool g_locked = false;
bool g_open = false;           // OpenWindow succeeded (with or without a real window)
SDL_Window* g_window = nullptr;
SDL_Surface* g_frame = nullptr;   // 32-bit picture of the page at window size
int g_scale = 1;
std::string g_title;

int ChooseScale() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
  int sx = static_cast<int>(mode.w * kDesktopShare) / kWidth;
  int sy = static_cast<int>(mode.h * kDesktopShare) / kHeight;
  return std::max(1, std::min(sx, sy));
}

std::string Cp437ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    uint32_t u = c < 32 ? c : detail::Cp437ToUnicode(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 63));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 63));
      out += static_cast<char>(0x80 | (u & 63));
    }
  }
  return out;
}

// Draws the page through the palette into the frame, zoomed, and blits it to the window.
void Show() {
  g_dirty = false;
  if (!g_window) return;
  SDL_Surface* target = SDL_GetWindowSurface(g_window);
  if (!target) return;
  int w = kWidth * g_scale, h = kHeight * g_scale;
  if (!g_frame || g_frame->w != w || g_frame->h != h) {
    if (g_frame) SDL_FreeSurface(g_frame);
    g_frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!g_frame) return;
  }
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    uint8_t r, g, b;
    detail::PaletteRgb8(i, &r, &g, &b);
    colours[i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
  SDL_LockSurface(g_frame);
  for (int y = 0; y < kHeight; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(g_frame->pixels) +
                                                static_cast<size_t>(y) * g_scale * g_frame->pitch);
    const uint8_t* src = g_page + y * kWidth;
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < g_scale; ++k) row[x * g_scale + k] = colours[src[x]];
    for (int k = 1; k < g_scale; ++k)
      std::copy(row, row + w, reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(row) +
                                                          k * g_frame->pitch));
  }
  SDL_UnlockSurface(g_frame);
  SDL_BlitSurface(g_frame, nullptr, target, nullptr);
  SDL_UpdateWindowSurface(g_window);
}

}  // namespace

namespace detail {
uint8_t* PageBuffer() { return g_page; }
void MarkDirty() { g_dirty = true; }
void PresentIfDirty() {
  if (g_dirty && !g_locked) Show();
}
SDL_Window* Window() { return g_window; }
int WindowScale() { return g_scale; }
}  // namespace detail

bool OpenWindow(std::string* error) {
  if (g_open) return true;
  std::string font_error;
  if (!detail::LoadFont(&font_error)) {
    if (error) *error = font_error;
    return false;
  }
  // The close button arrives as a window event only; SDL_QUIT then means a signal.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error)
      *error = std::string("The window cannot be opened (no display?): ") + SDL_GetError();
    return false;
  }
  g_scale = ChooseScale();
  g_window = SDL_CreateWindow(Cp437ToUtf8(g_title).c_str(), SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, kWidth * g_scale, kHeight * g_scale, 0);
  if (!g_window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    bool headless = driver && (SDL_strcmp(driver, "dummy") == 0 ||
                               SDL_strcmp(driver, "offscreen") == 0);
    if (!headless) {
      if (error) *error = std::string("The window cannot be opened: ") + SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      return false;
    }
    g_scale = 1;   // a memory page only
  } else {
    detail::InitCursors();
  }
  g_open = true;
  g_locked = false;
  Show();
  return true;
}

void CloseWindow() {
  if (!g_open) return;
  detail::FreeCursors();
  if (g_frame) SDL_FreeSurface(g_frame);
  g_frame = nullptr;
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  g_open = false;
}

bool WindowIsOpen() { return g_open; }

uint8_t* Page() {
  g_dirty = true;   // the caller may draw into it
  return g_page;
}

void LockPage() { g_locked = true; }

void UnlockPage() {
  g_locked = false;
  Show();
}

bool PageLocked() { return g_locked; }

void Present() { Show(); }

void SetTitle(const std::string& title) {
  g_title = title;
  if (g_window) SDL_SetWindowTitle(g_window, Cp437ToUtf8(title).c_str());
}

std::string Title() { return g_title; }

}  // namespace plat
