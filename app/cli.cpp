// The command line of the program: the window with a file list, or one of the headless
// modes (usage, version, test signals, processing, setup names).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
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

bool IsOption(const std::string& arg) { return arg.rfind("--", 0) == 0; }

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

const char* const kUsage =
    "usage:\n"
    "  volumarizer [FILE...]                     open the window; the FILEs become the batch list\n"
    "                                            (one file is simply loaded)\n"
    "  volumarizer --process [OPTIONS] FILE...   process each FILE headless, one after another\n"
    "  volumarizer --generate-tests [FOLDER]     write the twenty sine test files without the\n"
    "                                            dialogue (default FOLDER: the current folder)\n"
    "  volumarizer --list-setups                 print the names of the built-in setups, one a line\n"
    "  volumarizer --help                        this text\n"
    "  volumarizer --version                     the version\n"
    "\n"
    "options of --process:\n"
    "  --setup NAME          apply the built-in setup of that name (default VOC_soft)\n"
    "  --user-setup N        apply user setup slot N (1 to 14) of the user setups file\n"
    "  --setup-file PATH     the user setups file to read\n"
    "  --output-format N     1 or wav = WAV copy, 2 to 9 = MP3 at that field's bit rate\n"
    "  --lang de|en          language of the messages\n"
    "  --quiet               no progress display\n"
    "  --strip-metadata      the copy without the source's metadata (chunks, tags, pictures)\n"
    "  --report[=json]       loudness of source and result (integrated LUFS, range LU,\n"
    "                        true peak dBTP, sample peak dBFS) under each result line;\n"
    "                        =json: one JSON object per line and file instead\n"
    "  --loudness LUFS       loudness target: the run is repeated (at most four passes) with\n"
    "                        IN GAIN (up to +40 dB) and the limiter threshold set freely\n"
    "  --true-peak DBTP      true-peak ceiling of --loudness (default -1.0)\n"
    "  --jobs N              N files at once; the lines stay in argument order\n"
    "  --                    every later argument is a FILE\n"
    "\n"
    "exit status: 0 every file processed, 1 a file failed, 2 usage error\n";


// The twenty sine test files, each path on stdout once it is written; a folder that does
// not exist is refused before anything is written.
int GenerateTests(const std::string& folder) {
  const int language = LocaleLanguage();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    const bool exists = std::filesystem::exists(folder, ec);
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

int RunCommandLine(const std::vector<std::string>& args, bool* handled) {
  *handled = false;
  bool any_option = false;
  for (const std::string& arg : args) any_option = any_option || IsOption(arg);
  if (!any_option) return 0;  // a file list (or nothing): the window program
  *handled = true;

  const std::string& mode = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (mode == "--help") {
    if (!rest.empty()) return UsageError("--help takes no arguments");
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (mode == "--version") {
    if (!rest.empty()) return UsageError("--version takes no arguments");
    std::printf("volumarizer %s\nengine build: %s\n", kVersion, engineBuildName());
    return 0;
  }
  if (mode == "--generate-tests") {
    if (rest.size() > 1) return UsageError("--generate-tests takes at most one FOLDER");
    if (!rest.empty() && IsOption(rest[0])) return UsageError("unknown option '" + rest[0] + "'");
    return GenerateTests(rest.empty() ? std::string() : rest[0]);
  }
  if (mode == "--process") return ProcessCommand(rest);
  if (mode == "--list-setups") {
    if (!rest.empty()) return UsageError("--list-setups takes no arguments");
    for (const std::string& name : BuiltinSetupNames()) {
      std::printf("%s\n", Utf8(name).c_str());
    }
    return 0;
  }
  if (IsOption(mode)) return UsageError("unknown option '" + mode + "'");
  return UsageError("options must come first: '" + mode + "' is followed by an option");
}

}  // namespace vol
