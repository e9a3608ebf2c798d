// SDL2 is opened when the window, the sound or a pause first needs it, not when the
// program starts: a command-line run never maps its fifty-odd libraries, which takes
// longer than processing a short file. The SDL functions this platform calls are defined
// here and forward to the library's own, looked up once each. Where the library cannot
// be opened, SDL_InitSubSystem fails with the loader's reason (shown by the window's start
// like any other SDL failure), the shutdown functions do nothing, and any other call ends
// the program with that reason.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr const char* kLibrary = "libSDL2-2.0.so.0";

// Null both before the first attempt and after a failed one. Nothing here closes the handle again,
// so the function pointers kept by the forwarders stay valid until the program ends.
std::atomic<void*> g_handle{nullptr};
std::once_flag g_open_once;
// Written inside the call_once, so a caller that got null from Library() reads the finished text.
std::string g_open_error;   // set once, when opening failed

// Opens the library on the first call, and threads arriving meanwhile wait for the result. A
// failure is final too: later calls return null without another attempt.
void* Library() {
  std::call_once(g_open_once, [] {
    // RTLD_NOW binds all symbols here, so an incomplete installation fails at this point, where it
    // can still be reported, and not in the middle of a later call.
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!h) {
      // dlerror clears its message once read and may return null, so it is asked once and the
      // answer kept.
      const char* why = dlerror();
      g_open_error = std::string("cannot open ") + kLibrary + ": " + (why ? why : "unknown reason");
    }
    g_handle.store(h);
  });
  return g_handle.load();
}

// Opened already (the shutdown functions never open it).
bool Opened() { return g_handle.load() != nullptr; }

// Never returns null, so the forwarders call the result unchecked. Functions that must survive a
// missing library therefore test Library() or Opened() before they get here.
void* Symbol(const char* name) {
  void* h = Library();
  // The search goes through the library's own handle; a global lookup could find the forwarder of
  // the same name in this program, which would then call itself.
  void* f = h ? dlsym(h, name) : nullptr;
  if (!f) {
    // The temporary string lives until the fprintf call has ended, so its c_str() is valid there.
    std::fprintf(stderr, "volumarizer: %s\n",
                 h ? (std::string(kLibrary) + " has no " + name).c_str() : g_open_error.c_str());
    std::abort();
  }
  return f;
}

}  // namespace

// The library's function `name`, resolved on the first call.
#define VOL_SDL(name) \
  static const auto real = reinterpret_cast<decltype(&name)>(Symbol(#name)); \
  return real

extern "C" {

// VOL_SDL expands to two statements, a static pointer and "return real", to which the trailing
// (flags) is applied. It must therefore come last in a function and never be the body of an if
// without braces. -1 is SDL's own failure value.
int SDL_InitSubSystem(Uint32 flags) {
  if (!Library()) return -1;
  VOL_SDL(SDL_InitSubSystem)(flags);
}
// The text stays valid after returning, because g_open_error does not change once the opening has
// failed.
const char* SDL_GetError(void) {
  if (!Library()) return g_open_error.c_str();
  VOL_SDL(SDL_GetError)();
}
// PumpSdlEvents asks this on every pump and goes no further on 0, so reading keys without a window
// does not load the library.
Uint32 SDL_WasInit(Uint32 flags) {
  if (!Opened()) return 0;
  VOL_SDL(SDL_WasInit)(flags);
}
void SDL_QuitSubSystem(Uint32 flags) {
  if (!Opened()) return;
  VOL_SDL(SDL_QuitSubSystem)(flags);
}
// The library stays mapped afterwards, so a later SDL_InitSubSystem works through the same
// pointers.
void SDL_Quit(void) {
  if (!Opened()) return;
  VOL_SDL(SDL_Quit)();
}

int SDL_AudioStreamAvailable(SDL_AudioStream* stream) { VOL_SDL(SDL_AudioStreamAvailable)(stream); }
// In a void function the macro's return is still valid, since the forwarded call is itself void.
void SDL_AudioStreamClear(SDL_AudioStream* stream) { VOL_SDL(SDL_AudioStreamClear)(stream); }
int SDL_AudioStreamFlush(SDL_AudioStream* stream) { VOL_SDL(SDL_AudioStreamFlush)(stream); }
int SDL_AudioStreamGet(SDL_AudioStream* stream, void* buf, int len) {
  VOL_SDL(SDL_AudioStreamGet)(stream, buf, len);
}
int SDL_AudioStreamPut(SDL_AudioStream* stream, const void* buf, int len) {
  VOL_SDL(SDL_AudioStreamPut)(stream, buf, len);
}
// SDL_BlitSurface is a macro for this name in SDL2, so this is the symbol that blitting code
// needs.
int SDL_UpperBlit(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect) {
  VOL_SDL(SDL_UpperBlit)(src, srcrect, dst, dstrect);
}
void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) { VOL_SDL(SDL_CloseAudioDevice)(dev); }
SDL_Surface* SDL_CreateRGBSurfaceWithFormat(Uint32 flags, int width, int height, int depth,
                                            Uint32 format) {
  VOL_SDL(SDL_CreateRGBSurfaceWithFormat)(flags, width, height, depth, format);
}
SDL_Cursor* SDL_CreateSystemCursor(SDL_SystemCursor id) { VOL_SDL(SDL_CreateSystemCursor)(id); }
SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  VOL_SDL(SDL_CreateWindow)(title, x, y, w, h, flags);
}
// Needs no subsystem started, so a pause alone can be what opens the library.
void SDL_Delay(Uint32 ms) { VOL_SDL(SDL_Delay)(ms); }
void SDL_DestroyWindow(SDL_Window* window) { VOL_SDL(SDL_DestroyWindow)(window); }
void SDL_FreeAudioStream(SDL_AudioStream* stream) { VOL_SDL(SDL_FreeAudioStream)(stream); }
void SDL_FreeCursor(SDL_Cursor* cursor) { VOL_SDL(SDL_FreeCursor)(cursor); }
void SDL_FreeSurface(SDL_Surface* surface) { VOL_SDL(SDL_FreeSurface)(surface); }
const char* SDL_GetCurrentVideoDriver(void) { VOL_SDL(SDL_GetCurrentVideoDriver)(); }
SDL_Cursor* SDL_GetDefaultCursor(void) { VOL_SDL(SDL_GetDefaultCursor)(); }
int SDL_GetDesktopDisplayMode(int displayIndex, SDL_DisplayMode* mode) {
  VOL_SDL(SDL_GetDesktopDisplayMode)(displayIndex, mode);
}
// The array belongs to SDL and is indexed by SDL scancode; KeyHeld translates PC codes first.
const Uint8* SDL_GetKeyboardState(int* numkeys) { VOL_SDL(SDL_GetKeyboardState)(numkeys); }
Uint32 SDL_GetMouseState(int* x, int* y) { VOL_SDL(SDL_GetMouseState)(x, y); }
Uint32 SDL_GetWindowFlags(SDL_Window* window) { VOL_SDL(SDL_GetWindowFlags)(window); }
SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info) {
  VOL_SDL(SDL_GetWindowWMInfo)(window, info);
}
SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) { VOL_SDL(SDL_GetWindowSurface)(window); }
void SDL_LockAudioDevice(SDL_AudioDeviceID dev) { VOL_SDL(SDL_LockAudioDevice)(dev); }
int SDL_LockSurface(SDL_Surface* surface) { VOL_SDL(SDL_LockSurface)(surface); }
SDL_AudioStream* SDL_NewAudioStream(const SDL_AudioFormat src_format, const Uint8 src_channels,
                                    const int src_rate, const SDL_AudioFormat dst_format,
                                    const Uint8 dst_channels, const int dst_rate) {
  VOL_SDL(SDL_NewAudioStream)(src_format, src_channels, src_rate, dst_format, dst_channels,
                              dst_rate);
}
SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes) {
  VOL_SDL(SDL_OpenAudioDevice)(device, iscapture, desired, obtained, allowed_changes);
}
void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
  VOL_SDL(SDL_PauseAudioDevice)(dev, pause_on);
}
int SDL_PollEvent(SDL_Event* event) { VOL_SDL(SDL_PollEvent)(event); }
void SDL_PumpEvents(void) { VOL_SDL(SDL_PumpEvents)(); }
void SDL_RaiseWindow(SDL_Window* window) { VOL_SDL(SDL_RaiseWindow)(window); }
void SDL_SetCursor(SDL_Cursor* cursor) { VOL_SDL(SDL_SetCursor)(cursor); }
SDL_bool SDL_SetHint(const char* name, const char* value) { VOL_SDL(SDL_SetHint)(name, value); }
int SDL_SetWindowInputFocus(SDL_Window* window) { VOL_SDL(SDL_SetWindowInputFocus)(window); }
void SDL_SetWindowTitle(SDL_Window* window, const char* title) {
  VOL_SDL(SDL_SetWindowTitle)(window, title);
}
int SDL_ShowCursor(int toggle) { VOL_SDL(SDL_ShowCursor)(toggle); }
void SDL_UnlockAudioDevice(SDL_AudioDeviceID dev) { VOL_SDL(SDL_UnlockAudioDevice)(dev); }
void SDL_UnlockSurface(SDL_Surface* surface) { VOL_SDL(SDL_UnlockSurface)(surface); }
int SDL_UpdateWindowSurface(SDL_Window* window) { VOL_SDL(SDL_UpdateWindowSurface)(window); }
int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int numrects) {
  VOL_SDL(SDL_UpdateWindowSurfaceRects)(window, rects, numrects);
}
void SDL_WarpMouseInWindow(SDL_Window* window, int x, int y) {
  VOL_SDL(SDL_WarpMouseInWindow)(window, x, y);
}
// Memory that SDL allocated, such as the file name DropEvent receives, has to go back to the same
// library's allocator.
void SDL_free(void* mem) { VOL_SDL(SDL_free)(mem); }
char* SDL_getenv(const char* name) { VOL_SDL(SDL_getenv)(name); }
int SDL_strcmp(const char* str1, const char* str2) { VOL_SDL(SDL_strcmp)(str1, str2); }

}  // extern "C"
