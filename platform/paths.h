// Paths as the system the program runs on writes them: what makes a path full, the
// separator, the names of the files the program looks for. Linux: "/" (paths_posix.cpp);
// Windows: a drive and "\" (paths_win.cpp). No SDL here: the core libraries use it.
#pragma once
#include <string>

namespace plat {

extern const char kPathSeparator;          // '/' or '\'
extern const char* const kEncoderFile;     // the encoder's file name: "lame" or "lame.exe"

// A full path: "/..." on Linux; a drive and its root, "X:\...", on Windows.
bool IsFullPath(const std::string& path);
// Position of the last separator, std::string::npos when there is none. On Windows "/"
// counts too (both separate there).
size_t LastSeparator(const std::string& path);
// The folder with the separator at its end ("" stays "").
std::string WithSeparator(std::string folder);
// Where a user's own settings live when the program folder is not writable: the variable
// that names the user's configuration folder, and the home variable with the subfolder
// used when it is not set (Linux: XDG_CONFIG_HOME, HOME + ".config"; Windows: APPDATA,
// USERPROFILE + "AppData\Roaming").
extern const char* const kConfigHomeVariable;
extern const char* const kHomeVariable;
extern const char* const kConfigHomeFallback;
// The search for a media player: the pattern of program files ("*" on Linux, "*.EXE" on
// Windows) and the folder the search starts in ("/usr/bin/"; "C:\").
extern const char* const kProgramPattern;
extern const char* const kProgramsFolder;
// The desktop's media players, in the order they are preferred: names searched on PATH
// (Linux: mpv, vlc ...), or full paths (Windows: Windows Media Player where Windows puts it).
extern const char* const kMediaPlayers[];
extern const int kMediaPlayerCount;
// True where the system's media player is Windows Media Player (Windows): the texts about
// the external player name it as the program's own texts do.
extern const bool kWindowsMediaPlayer;

}  // namespace plat
