// The command line of the program: the window with a file list, or one of the headless
// modes (usage, version, test signals, processing, setup names).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/options.h"
#include "cli/process.h"
#include "engine/engine.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_text.h"
#include "setups/apply.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"
#include "testgen/testgen.h"

namespace vol {

// The settings as the window has them after start-up and the first drawing of the
// panel: the factory setup (start-up applies it, sets LOW ratio 3.0 and builds the
// tables, then applies it again), snapped as the panel drawing snaps. Only the settings
// matter here: every run builds the band and leveler tables and its run state anew, and
// the limiter table follows the setup applied last.
void StartupSettingsForCommandLine(ProcessingSettings& s, EngineState& e) {
  ApplyBuiltinSetupValues(s, kFactorySetup, VocalAttributes());
  s.Bands[kLow].Ratio = 3.0f;
  ApplyBuiltinSetupToEngine(s, e, kFactorySetup, VocalAttributes(), 0);
}

void NormaliseAsPanelDraws(ProcessingSettings& s) {
  NormaliseInputGain(s);
  for (BandSettings& b : s.Bands) NormaliseBandThreshold(b);
  NormaliseLimiterThreshold(s);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "volumarizer: %s\nTry 'volumarizer --help'.\n", message.c_str());
  return kExitUsage;
}

int LocaleLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = plat::EnvironmentValue(name);
    if (!value.empty())
      return value.compare(0, 2, "de") == 0 ? kGerman : kEnglish;
  }
  return kEnglish;
}

std::string Plain(const std::string& cp437) {
  std::string s = Utf8(cp437);
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

namespace {

// The twenty sine test files, each path on stdout once it is written; a folder that does
// not exist is refused before anything is written.
int GenerateTests(const std::string& folder) {
  const int language = LocaleLanguage();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(std::filesystem::u8path(folder), ec)) {
    const bool exists = std::filesystem::exists(std::filesystem::u8path(folder), ec);
    const bool english = language == kEnglish;
    std::fprintf(stderr, "volumarizer: %s: %s\n", folder.c_str(),
                 exists ? (english ? "not a folder" : "kein Ordner")
                        : (english ? "no such folder" : "Ordner nicht gefunden"));
    return 1;
  }
  std::string error;
  const bool written = WriteTestSignals(folder, language, &error,
                                        [](const std::string& path) {
                                          std::printf("%s\n", path.c_str());
                                          std::fflush(stdout);
                                        });
  if (written) return 0;
  std::fprintf(stderr, "volumarizer: %s\n", error.c_str());
  return 1;
}

}  // namespace

// The window's form: [--scale N] [--] FILE...; "" when it is usable, else what is wrong.
std::string ParseWindowArguments(const std::vector<std::string>& args, WindowRequest* window) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || !LooksLikeOption(a)) {
      window->files.push_back(a);
      continue;
    }
    if (!window->files.empty()) {
      // an option after a file: a mode given too late, or a window option out of place
      return "options must come first: '" + window->files.back() + "' is followed by an option";
    }
    TakenOption taken;
    const std::string wrong = TakeOption(args, &i, OptionScope::kWindow, &taken);
    if (!wrong.empty()) {
      if (FindOption(a, OptionScope::kMode)) return "'" + a + "' must be the first argument";
      return wrong;
    }
    const std::string name = taken.entry->name;
    if (name == "--") {
      options_ended = true;
    } else if (name == "--scale") {
      const std::string& v = taken.value;
      if (v.size() != 1 || v[0] < '1' || v[0] > '4')
        return "--scale takes a factor from 1 to 4, not '" + v + "'";
      window->scale = v[0] - '0';
    }
  }
  return std::string();
}

int RunCommandLine(const std::vector<std::string>& args, bool* handled, WindowRequest* window) {
  *handled = false;
  *window = WindowRequest{};
  std::string mode = args.empty() ? std::string() : args[0];
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  // --generate-tests=FOLDER as --generate-tests FOLDER
  const std::string generate = "--generate-tests=";
  if (mode.rfind(generate, 0) == 0) {
    rest.insert(rest.begin(), mode.substr(generate.size()));
    mode = "--generate-tests";
  }
  const OptionEntry* entry = FindOption(mode, OptionScope::kMode);
  if (!entry) {
    // no mode: the window with its options and files
    const std::string wrong = ParseWindowArguments(args, window);
    if (wrong.empty()) return 0;
    *handled = true;
    return UsageError(wrong);
  }
  *handled = true;
  const std::string name = entry->name;
  if (name == "--help") {
    if (!rest.empty()) return UsageError(mode + " takes no arguments");
    std::fputs(UsageText(LocaleLanguage(), false).c_str(), stdout);
    return 0;
  }
  if (name == "--version") {
    if (!rest.empty()) return UsageError(mode + " takes no arguments");
    std::printf("volumarizer %s\nengine build: %s\n", kVersion, engineBuildName());
    return 0;
  }
  if (name == "--generate-tests") {
    if (rest.size() > 1) return UsageError("--generate-tests takes at most one FOLDER");
    if (!rest.empty() && LooksLikeOption(rest[0])) return UsageError("unknown option '" + rest[0] + "'");
    return GenerateTests(rest.empty() ? std::string() : rest[0]);
  }
  if (name == "--process") return ProcessCommand(rest);
  // --list-setups
  if (!rest.empty()) return UsageError("--list-setups takes no arguments");
  for (const std::string& setup : BuiltinSetupNames()) std::printf("%s\n", Utf8(setup).c_str());
  return 0;
}

}  // namespace vol
