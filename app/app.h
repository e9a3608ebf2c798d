// The application frame: start-up with its restart point, the re-entry steps ViewReset
// and PanelRefresh, the idle loop, the hand pointer, the error handler and the entry
// point of the window program (the command line: cli/command_line.h).
#pragma once
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/state.h"
#include "settings/settings.h"

namespace vol {

constexpr const char* kMakerAddress = "support@volumarizer.example.org";
// The window's close button as it arrives in the key buffer.
constexpr const char* kCloseKey = "\xff" "k";

// ---- start-up -----------------------------------------------------------------------
// The window program: opens the window (steps 1 to 4), then runs steps 5 to 22 and the
// idle loop; restarts at step 5 when the error handler says so. `files` is the file
// list of the command line, one path per entry. Returns 1 when the window cannot open
// (the reason is printed on stderr); otherwise it ends through plat::Exit.
int RunWindowProgram(const std::vector<std::string>& files);
// Start-up steps 7, 8 and 14: the palette entries the program sets, the caption pulse
// colour with the diagram grid and band labels, the meter thresholds.
void SetStartupPalette();
void SetStartupConstants();
void SetMeterThresholds();
// The dot backdrop, palette entries 254/255, the first batch entry.
void ViewReset();
// Draws the panel and closes the listening alias of a run.
void PanelRefresh();

// ---- idle loop ----------------------------------------------------------------------
// Never returns; ends through Shutdown or a runtime failure (exception).
[[noreturn]] void MainLoop();
// Moves the pointer one pixel left (hidden) and back (shown), so that a new cursor
// shape shows at once. Does nothing near the top-left corner.
void MouseNudge();

// Deletes the rehearsal file when it is the program's own (or a left-over of this user);
// when it survives, a warning message names it and the hint lines are kept. True when no
// rehearsal file of the program is left.
bool DeleteRehearsalFile();
// A new rehearsal file (a working file, platform/os.h) under the rehearsal name in its
// folder, or under a name of its own when that name is taken by anything the program did
// not leave there; RehearsalPath names it. An earlier rehearsal file of this program goes
// first. nullptr when none can be made.
std::FILE* CreateRehearsalFile();
// Removes this program's rehearsal file without a word (nothing else of that name).
void RemoveRehearsalFile();
// The hand pointer over clickable elements: install (CursorState becomes kHandInstalled)
// and remove (kHandOff); both nudge the mouse.
void InstallHandPointer();
void RemoveHandPointer();
// The free-memory screen (Ctrl+F1): MemAvailable in MByte until a key; then the panel.
void FreeMemoryScreen();
// The open flow of the O key and the OPEN control.
void OpenFlow();
// The warning that a chosen file looks like a copy this program made (IsCopyName), with
// the tip to rename it; `german_tip` is the tip's German line, which the open flow and
// F11 word differently.
void SayEarlierCopy(const char* german_tip);
// The folder of a chosen source becomes g.LastFolder, stored in the user setups file when
// it has 3 to 99 characters.
void TakeLastFolderOf(const std::string& path);

// ---- runtime failures ----------------------------------------------------------------
// A FileFailure (audio/file_failure.h) thrown after start-up is caught at the idle loop and
// handed to the error handler with its source line; other std::exception types reach the
// handler too (line 0).

// The 16 lines that ErrorBox prints (1 to 16 at [0..15]); empty between reports.
extern std::array<std::string, 16> ErrorLines;
// True from start-up step 16 on: runtime failures then go to the error handler.
extern bool ErrorHandlerInstalled;

// Handles a runtime failure caught at the loop. Returns when the program restarts at
// start-up step 5 (ErrorMarker 1); otherwise shows the general report and ends (exit 0).
void ErrorHandler(int line);
// Prints ErrorLines in a white box at text (column, row) and reads one line of typed
// input (echoed, discarded) until Enter. The close button ends the program.
void ErrorBox(int column, int row);

// ---- tests ----------------------------------------------------------------------------
// For tests: resets the state, turns on the platform's test mode (fake clock, Exit
// throws), runs the window program with `files` and returns the exit code.
int RunProgramForTest(const std::vector<std::string>& files);

}  // namespace vol
