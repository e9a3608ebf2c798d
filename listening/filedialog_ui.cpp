// The open dialog: the desktop's file chooser with the title of its purpose, or, where
// there is none, a path typed on the hint line (Tab completes, Enter opens, Esc cancels).
#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/source_reader.h"
#include "listening/listening.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "platform/paths.h"

namespace vol {
namespace {

constexpr int kPromptWidth = 94;   // characters of the typed path shown on line 2
constexpr char kEnter = 13, kEscape = 27, kBackspace = 8, kTab = 9;

// The title of the dialog (UTF-8); the mode flags are used once.
std::string DialogTitle() {
  const bool de = g.UiLanguage == kGerman;
  if (g.Listening.PlayerSearchMode) {
    g.Listening.PlayerSearchMode = 0;
    g.Listening.FolderMode = 0;
    if (plat::kWindowsMediaPlayer)
      return std::string(de ? "Suche" : "Search") + " Windows Media Player (wmplayer.exe)";
    return de ? "Suche Media-Player (mpv, vlc ...)" : "Search media player (mpv, vlc ...)";
  }
  if (g.Listening.FolderMode) {
    g.Listening.FolderMode = 0;
    return de ? "Ganzer Ordner (WAV oder MP3)" : "Entire folder (WAV or MP3)";
  }
  return de ? "Dateien öffnen (WAV und MP3)" : "OPEN FILE (WAV and MP3)";
}

// Completes the last part of a typed path when exactly one entry of its folder fits.
std::string Complete(const std::string& typed) {
  namespace fs = std::filesystem;
  const size_t slash = plat::LastSeparator(typed);
  const std::string folder = slash == std::string::npos ? "." : typed.substr(0, slash + 1);
  const std::string stem = slash == std::string::npos ? typed : typed.substr(slash + 1);
  std::string match;
  bool dir = false;
  int found = 0;
  std::error_code ec;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    if (name.compare(0, stem.size(), stem) != 0) continue;
    if (++found > 1) return typed;
    match = name;
    dir = it->is_directory(ec);
  }
  if (found != 1) return typed;
  return (slash == std::string::npos ? "" : folder) + match +
         (dir ? std::string(1, plat::kPathSeparator) : "");
}

// The fallback: the path is typed on the hint line, the start folder given.
std::string PromptPath(const std::string& title_utf8, const std::string& start_folder) {
  std::string typed = start_folder;  // file-system bytes (UTF-8)
  for (;;) {
    std::string line1 = " " + Cp437(title_utf8) +
                        T(":  Pfad eingeben,  Tab ergänzt,  Enter öffnet,  Esc bricht ab.",
                          ":  type the path,  Tab completes,  Enter opens,  Esc cancels.");
    std::string shown = Cp437(typed) + "_";
    if (static_cast<int>(shown.size()) > kPromptWidth)
      shown = shown.substr(shown.size() - kPromptWidth);
    std::string line2 = " " + shown;
    DrawHintLine(line1, line2);
    plat::Pause(30);
    const std::string key = plat::TakeKey();
    if (key.empty()) continue;
    if (key == kCloseKey) Shutdown();
    if (key.size() != 1) continue;  // other extended keys
    const char c = key[0];
    if (c == kEnter) return typed;
    if (c == kEscape) return "";
    if (c == kBackspace) {
      // Remove one UTF-8 character.
      while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80)
        typed.pop_back();
      if (!typed.empty()) typed.pop_back();
    } else if (c == kTab) {
      typed = Complete(typed);
    } else if (static_cast<unsigned char>(c) >= 32) {
      typed += Utf8(std::string(1, c));
    }
  }
}

}  // namespace

std::vector<FileFilter> AudioFileFilters() {
  // The Parts' two pairs first; then every container the reader takes.
  std::string all;
  for (const std::string& pattern : AudioExtensionPatterns())
    if (pattern == Upper(pattern)) all += (all.empty() ? "" : " ") + pattern;
  return {{"Audio WAV (*.WAV)", "*.WAV"},
          {"Audio MP3 (*.MP3)", "*.MP3"},
          {"Audio FLAC OGG OPUS AIFF CAF W64 WAV MP3", all}};
}

std::string FileDialog(const std::vector<FileFilter>& filters, int filter_index,
                       const std::string& start_folder) {
  plat::FlushKeys();
  const std::string title = DialogTitle();
  std::string folder = start_folder;
  if (folder.empty()) {
    std::error_code ec;
    folder = plat::WithSeparator(std::filesystem::current_path(ec).u8string());
  }
  std::string path;
  const plat::DialogOutcome outcome =
      plat::ChooseFile(title, filters, filter_index, folder, &path);
  if (outcome == plat::DialogOutcome::kUnavailable) {
    std::string saved1 = g.HintLine1, saved2 = g.HintLine2;
    path = PromptPath(title, folder);
    g.HintLine1 = saved1;
    g.HintLine2 = saved2;
    plat::FlushKeys();
  } else if (outcome == plat::DialogOutcome::kCancelled) {
    path.clear();
  }
  return Trim(path);
}

}  // namespace vol
