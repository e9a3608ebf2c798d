// The desktop's file chooser: zenity --file-selection on Linux, started with an argument
// vector and waited for while the window stays alive (dialog_zenity.cpp); the system's open
// dialog on Windows (dialog_win.cpp). Called by listening/filedialog_ui.cpp only,
// which falls back to its own path prompt when the chooser is unavailable.
#pragma once
#include <string>
#include <vector>

namespace plat {

// One entry of a filter list: the label shown and the pattern ("*.WAV"; "*" for all).
struct FileFilter {
  std::string label;
  std::string pattern;
};

enum class DialogOutcome {
  kChosen,       // a path was chosen (in *path, without its line end)
  kCancelled,    // the user cancelled or closed the chooser
  kUnavailable,  // no chooser program or no display: the caller asks by itself
};

// Shows the chooser with a title (UTF-8), the filters (the one at the 1-based index
// first) and a start folder ("" = the current folder). Keys waiting in the key buffer
// before the chooser are discarded; keys typed into the program's window while it is open
// stay. A close request of the program's window ends the chooser (kCancelled) and stays
// in the key buffer.
DialogOutcome ChooseFile(const std::string& title_utf8, const std::vector<FileFilter>& filters,
                         int filter_index, const std::string& start_folder, std::string* path);

// The argument vector ChooseFile gives to zenity (for tests): --file-selection, --title=,
// --filename=<folder>/ and one --file-filter=LABEL | PATTERNS per filter, the pattern also
// in lower case so that the match ignores case.
std::vector<std::string> ZenityArguments(const std::string& title_utf8,
                                         const std::vector<FileFilter>& filters, int filter_index,
                                         const std::string& start_folder);

#ifdef _WIN32
// The filter list of the Windows open dialog: each label and pattern ended by a zero, the
// whole list by a further zero (for tests).
std::wstring OpenDialogFilter(const std::vector<FileFilter>& filters);
#endif

// True when a graphical desktop is there to show a chooser on (DISPLAY or
// WAYLAND_DISPLAY set, and the window does not run on SDL's offscreen or dummy driver).
bool DesktopDialogsPossible();

}  // namespace plat
