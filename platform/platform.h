// The platform contract: the one window with its 8-bit page and palette, input polling,
// the timer and pauses, processes, environment and test hooks. Implemented over SDL2 in
// sdl_*.cpp; nothing outside platform/ knows SDL exists.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

constexpr int kWidth = 800;    // window width in pixels
constexpr int kHeight = 525;   // window height in pixels

// ---- window and page ----------------------------------------------------------------
// Called once at start-up: creates the window (or the offscreen surface under SDL's
// offscreen/dummy drivers) with the standard VGA 256-colour palette. Returns false and
// fills *error with a sentence for the user when that is impossible (no display, font
// package missing).
bool OpenWindow(std::string* error);
// The whole zoom factor of the window that OpenWindow makes (1 to 4); 0, the default:
// the largest factor that fits nine tenths of the desktop.
void SetWindowScale(int scale);
void CloseWindow();
bool WindowIsOpen();

// The drawing page: kWidth * kHeight palette indexes, row-major, y down.
uint8_t* Page();
// Palette entry in 6-bit components (0..63); shown as c*255/63.
void SetPalette(int index, int r6, int g6, int b6);
void GetPaletteRgb(int index, uint8_t* r, uint8_t* g, uint8_t* b);  // 8-bit, as shown
// Page lock: drawing becomes visible at Unlock (presents the page). Lock/Unlock nest
// not; the lock owner byte of the program sits above this (app/).
void LockPage();
void UnlockPage();
bool PageLocked();
void Present();  // show the page now (also done by UnlockPage)
// The shortest time between two showings of the page by UnlockPage and the event pump
// (0, the default: every unlock shows it). A page drawn meanwhile is shown by the next
// unlock or pump after the interval, or by Present. For drawing that changes faster than
// anyone can look (the meters of a run).
void SetPresentInterval(double seconds);
// The shortest time between two questions to the window system for its events (0, the
// default: every pump asks). Events wait until the next question after the interval: for
// a loop that pumps far more often than anyone clicks or types (a run's blocks).
void SetPollInterval(double seconds);
void SetTitle(const std::string& title);
std::string Title();
// Raises the window and gives it the keyboard again: called when a program with a window
// of its own (player, file chooser) has ended, which on a bare X server leaves the
// keyboard with nobody.
void TakeFocus();

// True once the window system has taken the window away: the window was destroyed under
// the program (an X error about it) or the connection to the display is lost. The program
// then ends as the close button ends it (the close request is repeated in every wait, as
// for a termination signal), a run in progress stops as STOP stops it, and nothing is
// drawn or asked of the window any more.
bool DisplayLost();
// What ends the program when the connection itself is gone: the window system gives no
// way back from there (Xlib ends the process when its handler returns), so the orderly
// shutdown runs at once, every wait a plain sleep; the working files go in any case.
void OnConnectionGone(void (*shutdown)());

// ---- input --------------------------------------------------------------------------
// One key from the buffer without waiting: "" none, one byte for an ordinary key, or
// "\xff" + scan-code character for an extended key. The close button is "\xff" "k".
std::string TakeKey();
// Empties the key buffer, except a pending close request: the close button is never lost.
void FlushKeys();
bool KeyWaiting();
bool ClosePending();             // the close request waits in the key buffer (not taken)
// Held keys by PC scan code (F1 59, F2 60, F11 87, F12 88, Ctrl 29, main 0 key 11).
bool KeyHeld(int pc_scan_code);
// Pointer in page coordinates; buttons: bit 0 left, bit 1 right. A press that was
// released before this read still counts once, reported at the place it happened; a held
// button counts at every read. Used by everything that acts on clicks.
void ReadMouse(int* x, int* y, int* buttons);
// The pointer position only; remembered presses stay for the next ReadMouse.
void PointerPosition(int* x, int* y);
// Drops the presses not yet read: clicks made on a screen that ignores the mouse (a
// message waiting for a key) do not act on the panel once it is gone.
void ForgetClicks();
void MoveMouse(int x, int y);
void ShowMouse(bool visible);
void SetHandPointer(bool hand);   // hand cursor over clickable elements, else the arrow
bool HandPointerShown();
// The paths of files dropped onto the window, one drop at a time in the order they came;
// empty when no drop is complete.
std::vector<std::string> TakeDroppedFiles();

// ---- time ---------------------------------------------------------------------------
double Timer();                  // seconds, monotonic (or the fake clock)
// Pause with the key rule: 100 ms or more runs in 50 ms steps and ends early at the step
// after a key arrived; shorter pauses always run out. Keeps the window alive.
void Pause(int ms);
void PumpEvents();               // handle window events now (fills the key buffer)

// ---- operating system ---------------------------------------------------------------
std::string ProgramFolder();     // folder of the running executable, with trailing "/"
std::string TempFolder();        // TEMP, else TMPDIR, else /tmp, with trailing "/"
std::string HomeFolder();        // the user's home folder with trailing "/"
// The folder the open dialog offers before the user chose one: the home folder on Linux,
// the root of the program's drive on Windows ("C:\").
std::string FirstFolder();
long long MemAvailableBytes();   // MemAvailable of /proc/meminfo, -1 when unknown
// Starts a program with an argument vector (argv[0] searched on PATH when it has no
// "/"), no shell, and waits for it. Returns its exit code, or -1 when it cannot start.
int RunProgram(const std::vector<std::string>& argv);
// Starts a program without waiting; false when it cannot start.
bool StartProgram(const std::vector<std::string>& argv);
// Opens a web address in the desktop's browser (xdg-open; on Windows the system's handler),
// without waiting; false when nothing could be started.
bool OpenWebAddress(const std::string& address);
// Path of an executable on PATH, or "" when not found.
std::string FindOnPath(const std::string& name);
// Ends the process with this code. In test mode (SetTestMode) it throws ProgramExit.
[[noreturn]] void Exit(int code);

// ---- test hooks ---------------------------------------------------------------------
// Tests drive the real program in-process: a fake clock that Pause advances instead of
// sleeping, scripted input, and Exit turned into an exception the test catches.
struct ProgramExit { int code; };
void SetTestMode(bool on);           // Exit throws ProgramExit; fake clock on
bool TestMode();
void AdvanceFakeClock(double seconds);
void InjectKey(const std::string& key);        // append to the key buffer
void InjectMouse(int x, int y, int buttons);   // pointer position and buttons (a new
                                               // button is a remembered press)
void ResetInput();                             // no keys, presses, buttons or held keys
void InjectHeld(int pc_scan_code, bool held);  // a held key by scan code
void InjectDrop(const std::vector<std::string>& files);  // files dropped onto the window
// Called at every Pause and PumpEvents while set: lets a test act at a moment of the
// program's own flow (for example after n idle turns). Pass nullptr to clear.
void SetTestTick(std::function<void()> tick);

}  // namespace plat
