// The command line of the program: the window with its file list, or one of the headless
// modes (usage, version, test signals, processing, setup names). Nothing here opens the
// window; the headless modes run the same core code as the window's START.
#pragma once
#include <string>
#include <vector>

#include "engine/state.h"
#include "settings/settings.h"

namespace vol {

constexpr const char* kVersion = "0.1.0";
constexpr int kExitUsage = 2;

// What the command line asks of the window: its file list and its scale (0: automatic).
struct WindowRequest {
  std::vector<std::string> files;
  int scale = 0;
};
// The command line (arguments without argument 0). Returns the exit code; `handled` is
// false when the arguments are the window's (`window` then holds them).
int RunCommandLine(const std::vector<std::string>& args, bool* handled, WindowRequest* window);

// The settings of the command line before any setup option: what the window has after
// start-up and the first drawing of the panel (the engine's tables follow them).
void StartupSettingsForCommandLine(ProcessingSettings& s, EngineState& e);
// The snapping that drawing the panel applies: IN GAIN, band and limiter thresholds.
void NormaliseAsPanelDraws(ProcessingSettings& s);

// "volumarizer: MESSAGE" and the hint to --help on stderr; answers the usage exit code.
int UsageError(const std::string& message);
// The language of the messages from the locale: LC_ALL, LC_MESSAGES, then LANG; a value
// beginning with "de" gives German, anything else (or nothing) English.
int LocaleLanguage();
// A code-page-437 text of the program as trimmed UTF-8 for the terminal.
std::string Plain(const std::string& cp437);

}  // namespace vol
