// The one window: an 8-bit page shown through SDL2, scaled by a whole factor, with the
// page lock, the title and presentation. Without a window (SDL's dummy driver failing)
// the page stays a plain memory page and the program runs on.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
int g_asked_scale = 0;         // SetWindowScale: 0 automatic
std::string g_title;

bool Named(const char* value) { return value && *value; }

// SDL falls back to its invisible drivers where no display answers; the window program
// then would run unseen. Those drivers are used only when asked for by name.
bool InvisibleDriver(const char* driver) {
  return driver && (SDL_strcmp(driver, "dummy") == 0 || SDL_strcmp(driver, "offscreen") == 0);
}

std::string NoDisplay(const std::string& reason) {
  return "No window can be shown here: " + reason +
         ".\nFor work without a window use: volumarizer --process [OPTIONS] FILE... "
         "(see volumarizer --help).";
}

// The display the window system was asked for, as the environment names it.
std::string DisplayNamed() {
  std::string named;
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = SDL_getenv(variable);
    if (!Named(value)) continue;
    if (!named.empty()) named += ", ";
    named += std::string(variable) + "=" + value;
  }
  return named;
}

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

// What the window shows now: the page and the colours it was converted with. Show sends
// only the rectangle of the rows and columns that differ from it.
uint8_t g_shown[kWidth * kHeight];
uint32_t g_shown_colours[256];
bool g_full = true;                // the next Show converts and sends the whole page
SDL_Surface* g_target = nullptr;   // the window surface the frame was last sent to

// Converts page columns [x0, x1) of rows [y0, y1) through the colours into the frame,
// zoomed by the scale.
void Convert(int x0, int x1, int y0, int y1, const uint32_t* colours) {
  const int w = (x1 - x0) * g_scale;
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(g_frame->pixels) +
                                                static_cast<size_t>(y) * g_scale * g_frame->pitch) +
                    x0 * g_scale;
    const uint8_t* src = g_page + y * kWidth;
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = colours[src[x]];
      for (int k = 0; k < g_scale; ++k) row[(x - x0) * g_scale + k] = c;
    }
    for (int k = 1; k < g_scale; ++k)
      std::copy(row, row + w, reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(row) +
                                                          k * g_frame->pitch));
    std::copy(src + x0, src + x1, g_shown + y * kWidth + x0);
  }
}

// The first and one past the last column in which page row y differs from what is shown;
// x0 == x1 when the row is unchanged.
void RowChange(int y, int* x0, int* x1) {
  const uint8_t* a = g_page + y * kWidth;
  const uint8_t* b = g_shown + y * kWidth;
  *x0 = *x1 = 0;
  if (std::memcmp(a, b, kWidth) == 0) return;
  int first = 0, last = kWidth;
  while (a[first] == b[first]) ++first;
  while (a[last - 1] == b[last - 1]) --last;
  *x0 = first;
  *x1 = last;
}

// Shows the page: converts what changed since the last showing through the palette into
// the zoomed frame and sends that rectangle to the window. An unchanged page costs one
// comparison and sends nothing.
// SetPresentInterval: showings by UnlockPage and the event pump wait for it.
std::chrono::steady_clock::duration g_present_interval{};
std::chrono::steady_clock::time_point g_last_show{};

// Whether an unlock or the pump shows the page now (else it stays marked to be shown).
bool ShowDue() {
  if (g_present_interval == std::chrono::steady_clock::duration{}) return true;
  return std::chrono::steady_clock::now() - g_last_show >= g_present_interval;
}

void Show() {
  g_dirty = false;
  g_last_show = std::chrono::steady_clock::now();
  if (!g_window || DisplayLost()) return;
  SDL_Surface* target = SDL_GetWindowSurface(g_window);
  if (!target) return;
  const int w = kWidth * g_scale, h = kHeight * g_scale;
  if (!g_frame || g_frame->w != w || g_frame->h != h) {
    if (g_frame) SDL_FreeSurface(g_frame);
    g_frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!g_frame) return;
    g_full = true;
  }
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    uint8_t r, g, b;
    detail::PaletteRgb8(i, &r, &g, &b);
    colours[i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
  if (std::memcmp(colours, g_shown_colours, sizeof colours) != 0) g_full = true;
  if (target != g_target) g_full = true;

  SDL_Rect changed{0, 0, w, h};
  if (g_full) {
    SDL_LockSurface(g_frame);
    Convert(0, kWidth, 0, kHeight, colours);
    SDL_UnlockSurface(g_frame);
    std::memcpy(g_shown_colours, colours, sizeof colours);
  } else {
    int y0 = kHeight, y1 = 0, x0 = kWidth, x1 = 0;
    for (int y = 0; y < kHeight; ++y) {
      int a, b;
      RowChange(y, &a, &b);
      if (a == b) continue;
      y0 = std::min(y0, y);
      y1 = y + 1;
      x0 = std::min(x0, a);
      x1 = std::max(x1, b);
    }
    if (y0 >= y1) return;   // nothing to show
    SDL_LockSurface(g_frame);
    Convert(x0, x1, y0, y1, colours);
    SDL_UnlockSurface(g_frame);
    changed = {x0 * g_scale, y0 * g_scale, (x1 - x0) * g_scale, (y1 - y0) * g_scale};
  }
  SDL_Rect to = changed;
  SDL_BlitSurface(g_frame, &changed, target, &to);
  if (g_full) SDL_UpdateWindowSurface(g_window);
  else SDL_UpdateWindowSurfaceRects(g_window, &changed, 1);
  g_full = false;
  g_target = target;
}

}  // namespace

namespace detail {
uint8_t* PageBuffer() { return g_page; }
void MarkDirty() { g_dirty = true; }
void MarkExposed() {
  g_dirty = true;
  g_full = true;
}
void PresentIfDirty() {
  if (g_dirty && !g_locked && ShowDue()) Show();
}
SDL_Window* Window() { return DisplayLost() ? nullptr : g_window; }
int WindowScale() { return g_scale; }
}  // namespace detail

void SetWindowScale(int scale) { g_asked_scale = scale >= 1 && scale <= 4 ? scale : 0; }

bool OpenWindow(std::string* error) {
  if (g_open) return true;
  std::string font_error;
  if (!detail::LoadFont(&font_error)) {
    if (error) *error = font_error;
    return false;
  }
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (const std::string reason = detail::NoDisplayReason(); !reason.empty()) {
    if (error) *error = NoDisplay(reason);
    return false;
  }
  // The page is shown through the window system's own framebuffer (shared memory on X11):
  // a GPU texture for a small 8-bit page costs more than it saves, and on machines
  // without a GPU it means a software OpenGL that turns at every present.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The close button arrives as a window event only; SDL_QUIT then means a signal.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error)
      *error = std::string("The window cannot be opened (no display?): ") + SDL_GetError();
    return false;
  }
  if (InvisibleDriver(SDL_GetCurrentVideoDriver()) && !InvisibleDriver(asked)) {
    const std::string display = DisplayNamed();
    const std::string where = display.empty() ? "" : " at " + display;
    if (error) *error = NoDisplay("no display answers" + where);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  g_scale = g_asked_scale > 0 ? g_asked_scale : ChooseScale();
  g_window = SDL_CreateWindow(Cp437ToUtf8(g_title).c_str(), SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, kWidth * g_scale, kHeight * g_scale, 0);
  if (!g_window) {
    if (!InvisibleDriver(SDL_GetCurrentVideoDriver())) {
      if (error) *error = std::string("The window cannot be opened: ") + SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      return false;
    }
    g_scale = 1;   // a memory page only
  } else {
    detail::InitCursors();
    detail::LeaveOwnConsole();
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) detail::WatchX11Display(g_window);
  }
  g_open = true;
  g_locked = false;
  g_full = true;
  g_target = nullptr;
  Show();
  return true;
}

void CloseWindow() {
  if (!g_open) return;
  // Nothing of a window taken away is left to close: asking would only bring more
  // errors, reported after SDL has handed error handling back to Xlib's default.
  if (DisplayLost()) {
    g_window = nullptr;
    g_open = false;
    return;
  }
  detail::FreeCursors();
  if (g_frame) SDL_FreeSurface(g_frame);
  g_frame = nullptr;
  g_target = nullptr;
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  g_open = false;
}

bool WindowIsOpen() { return g_open; }

void TakeFocus() {
  if (!detail::Window()) return;
  const Uint32 flags = SDL_GetWindowFlags(g_window);
  if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_MINIMIZED)) return;
  SDL_RaiseWindow(g_window);
  SDL_SetWindowInputFocus(g_window);
  SDL_PumpEvents();
}


uint8_t* Page() {
  g_dirty = true;   // the caller may draw into it
  return g_page;
}

void LockPage() { g_locked = true; }

void UnlockPage() {
  g_locked = false;
  if (ShowDue()) Show();
  else g_dirty = true;
}

bool PageLocked() { return g_locked; }

void Present() { Show(); }

void SetPresentInterval(double seconds) {
  g_present_interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
}

void SetTitle(const std::string& title) {
  g_title = title;
  if (detail::Window()) SDL_SetWindowTitle(g_window, Cp437ToUtf8(title).c_str());
}

std::string Title() { return g_title; }

}  // namespace plat
