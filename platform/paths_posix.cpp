// Paths on Linux: a full path starts with "/", the separator is "/".
#include "platform/paths.h"

namespace plat {

const char kPathSeparator = '/';
const char* const kEncoderFile = "lame";
const char* const kConfigHomeVariable = "XDG_CONFIG_HOME";
const char* const kHomeVariable = "HOME";
const char* const kConfigHomeFallback = ".config";
const char* const kProgramPattern = "*";
const char* const kProgramsFolder = "/usr/bin/";
// Players that take a file argument and keep running until they are closed.
const char* const kMediaPlayers[] = {"mpv",    "vlc",       "celluloid", "totem",
                                     "parole", "audacious", "ffplay"};
const int kMediaPlayerCount = sizeof kMediaPlayers / sizeof kMediaPlayers[0];
const bool kWindowsMediaPlayer = false;

bool IsFullPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

size_t LastSeparator(const std::string& path) { return path.rfind('/'); }

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace plat
