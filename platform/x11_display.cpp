// A window that the X server takes away (the window destroyed under the program, xkill, a
// lost connection) ends the program the orderly way instead of in Xlib's own handlers,
// which print a line and end the process at once, leaving the working files behind.
// libX11 is the one SDL's X11 driver has loaded; its two handler setters are looked up
// there, after the window exists (SDL installs its own handler while it starts).
// Elsewhere (Windows) the window system reports nothing of the kind through here.
#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

#ifndef _WIN32
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace plat {
namespace {

std::atomic<bool> g_window_gone{false};      // an X error about the program's window
std::atomic<bool> g_connection_gone{false};  // the connection to the display is lost
std::atomic<unsigned long> g_window_id{0};   // the program's X window, 0 while unknown
void (*g_on_connection_gone)() = nullptr;

#ifndef _WIN32

// Errors about the program's own window (it was destroyed) end the program; any other
// error is one of the harmless kind that Xlib's default would still have ended it for.
int OnXError(Display*, XErrorEvent* e) {
  const unsigned long mine = g_window_id.load();
  if ((e->error_code == BadWindow || e->error_code == BadDrawable) &&
      (mine == 0 || e->resourceid == mine))
    g_window_gone = true;
  return 0;
}

// Xlib ends the process when this returns: the shutdown runs from here, with nothing more
// asked of the display.
int OnConnectionLost(Display*) {
  static bool ending = false;
  g_connection_gone = true;
  if (!ending && g_on_connection_gone) {
    ending = true;
    g_on_connection_gone();
  }
  RemoveWorkingFiles();
  std::_Exit(0);
}

#endif

}  // namespace

namespace detail {

void WatchX11Display(SDL_Window* window) {
#ifdef _WIN32
  (void)window;
#else
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using SetError = XErrorHandler (*)(XErrorHandler);
  using SetIoError = XIOErrorHandler (*)(XIOErrorHandler);
  const auto set_error = reinterpret_cast<SetError>(dlsym(x11, "XSetErrorHandler"));
  const auto set_io_error = reinterpret_cast<SetIoError>(dlsym(x11, "XSetIOErrorHandler"));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    g_window_id = static_cast<unsigned long>(info.info.x11.window);
  if (set_error) set_error(OnXError);
  if (set_io_error) set_io_error(OnConnectionLost);
#endif
}

bool ConnectionGone() { return g_connection_gone.load(); }

}  // namespace detail

bool DisplayLost() { return g_window_gone.load() || g_connection_gone.load(); }

void OnConnectionGone(void (*shutdown)()) { g_on_connection_gone = shutdown; }

}  // namespace plat
