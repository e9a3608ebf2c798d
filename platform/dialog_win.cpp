// The open dialog on Windows: GetOpenFileNameW with the caller's filter pairs, title and
// start folder. The wide call takes and gives any name; the program's texts are UTF-8.
#include "platform/dialog.h"

#include <SDL.h>
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/text_win.h"

namespace plat {
namespace {

constexpr DWORD kNameCharacters = 2048;   // the file-name buffer, its terminating zero included

}  // namespace

// The blocks join by embedded zeros: label "Wave" with pattern "*.WAV" becomes Wave, 0, *.WAV, 0,
// 0. An empty list still ends in two zeros, the one added here and the one c_str() supplies.
std::wstring OpenDialogFilter(const std::vector<FileFilter>& filters) {
  std::wstring list;
  for (const FileFilter& f : filters) {
    list += win::Wide(f.label);
    list += L'\0';
    list += win::Wide(f.pattern);
    list += L'\0';
  }
  list += L'\0';
  return list;
}

bool DesktopDialogsPossible() {
  // SDL reports no driver until its video part is started, so the environment variable decides
  // before that; with neither present the answer is true.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) driver = std::getenv("SDL_VIDEODRIVER");
  return !(driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0));
}

DialogOutcome ChooseFile(const std::string& title_utf8, const std::vector<FileFilter>& filters,
                         int filter_index, const std::string& start_folder, std::string* path) {
  // Cleared first, so every outcome except kChosen leaves the path empty.
  path->clear();
  FlushKeys();
  if (!DesktopDialogsPossible()) return DialogOutcome::kUnavailable;
  // The structure below keeps bare pointers into these strings and buffers, so they must be named
  // locals that live until the dialog returns.
  const std::wstring filter = OpenDialogFilter(filters);
  const std::wstring title = win::Wide(title_utf8);
  const std::wstring folder = win::Wide(start_folder.empty() ? "." : start_folder);
  // All zeros at the start means the dialog opens without a proposed name; afterwards the text up
  // to the first zero is the answer.
  std::wstring name(kNameCharacters, L'\0');
  std::wstring file_title(kNameCharacters, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(filter_index);
  ofn.lpstrFile = &name[0];
  ofn.nMaxFile = kNameCharacters;
  ofn.lpstrFileTitle = &file_title[0];
  ofn.nMaxFileTitle = kNameCharacters;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrTitle = title.c_str();
  // With OFN_CREATEPROMPT the user may confirm a name that does not exist yet, so kChosen does not
  // promise an existing file. OFN_NODEREFERENCELINKS returns a shortcut's own path, not its
  // target.
  ofn.Flags = OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_EXPLORER | OFN_NODEREFERENCELINKS |
              OFN_LONGNAMES;
  const BOOL chosen = GetOpenFileNameW(&ofn);
  TakeFocus();
  // Zero comes back for a cancel and equally for a dialog that failed, so both end as kCancelled
  // here.
  if (!chosen) return DialogOutcome::kCancelled;
  *path = win::Utf8(name.c_str());
  return path->empty() ? DialogOutcome::kCancelled : DialogOutcome::kChosen;
}

}  // namespace plat
