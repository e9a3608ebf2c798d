// Pieces shared by the modes of the command line.
#pragma once
#include <string>
#include <vector>

namespace vol {

constexpr int kExitUsage = 2;

// "volumarizer: MESSAGE" and the hint to --help on stderr; answers the usage exit code.
int UsageError(const std::string& message);
// The language of the messages from the locale: LC_ALL, LC_MESSAGES, then LANG; a value
// beginning with "de" gives German, anything else (or nothing) English.
int LocaleLanguage();
// A code-page-437 text of the program as trimmed UTF-8 for the terminal.
std::string Plain(const std::string& cp437);
// --process [OPTIONS] FILE...: the exit code.
int ProcessCommand(const std::vector<std::string>& args);

}  // namespace vol
