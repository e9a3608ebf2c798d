// Shared by the Windows files of the platform: texts between the program's UTF-8 and the
// system's UTF-16 (every call to the system is a wide one, so that any name opens), the
// command line of a new process quoted by the Windows rules, and system errors as the
// errno values the rest of the program speaks. Nothing outside platform/*_win.cpp
// includes this.
#pragma once
#include <string>
#include <vector>

namespace plat::win {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* wide);
std::string Utf8(const std::wstring& wide);

// One argument as CommandLineToArgvW and the C runtime read it back: in double quotes when
// it is empty or holds a blank, tab or quote; a quote and the backslashes before it
// escaped, backslashes before the closing quote doubled.
std::wstring QuoteArgument(const std::wstring& argument);
// The whole command line of argv, each argument quoted so.
std::wstring CommandLine(const std::vector<std::string>& argv);

// The program argv[0] names: a path as it is (when it exists), a bare name searched in the
// folders of PATH, with ".exe" added when it has no extension. "" when not found.
std::string ResolveProgram(const std::string& name);

// The errno value of a Windows error code (ERROR_FILE_EXISTS -> EEXIST ...).
int ErrnoOf(unsigned long windows_error);

}  // namespace plat::win
