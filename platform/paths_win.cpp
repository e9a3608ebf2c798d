// Paths on Windows: a full path starts with a drive and its root ("C:\"), the separator is
// "\" (a "/" separates too).
#include "platform/paths.h"

#include <cctype>

namespace plat {

const char kPathSeparator = '\\';
const char* const kEncoderFile = "lame.exe";
const char* const kConfigHomeVariable = "APPDATA";
const char* const kHomeVariable = "USERPROFILE";
const char* const kConfigHomeFallback = "AppData\\Roaming";
const char* const kProgramPattern = "*.EXE";
const char* const kProgramsFolder = "C:\\";
const char* const kMediaPlayers[] = {"C:\\Program Files\\Windows Media Player\\wmplayer.exe",
                                     "C:\\Programme\\Windows Media Player\\wmplayer.exe"};
// Taken from the array itself, so the count follows when a path is added or removed.
const int kMediaPlayerCount = sizeof kMediaPlayers / sizeof kMediaPlayers[0];
const bool kWindowsMediaPlayer = true;

// The size test comes first so the three indexes stay in range. "C:" and "C:a.mp3" (relative to
// the drive's current folder) fail, as does "\\server\share". The cast is needed because isalpha
// is undefined for negative char values, such as UTF-8 bytes can be.
bool IsFullPath(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Whichever kind comes last wins: "C:\a/b" gives 4.
size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string WithSeparator(std::string folder) {
  // An empty folder must stay empty, since a lone "\" would mean the current drive's root.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

}  // namespace plat
