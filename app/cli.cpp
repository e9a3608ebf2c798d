// The command line of the program: the window with a file list, or one of the headless
// modes (usage, version, test signals, processing, setup names).
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"

namespace vol {

namespace {

constexpr int kExitUsage = 2;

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
    "\n"
    "exit status: 0 every file processed, 1 a file failed, 2 usage error\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "volumarizer: %s\nTry 'volumarizer --help'.\n", message.c_str());
  return kExitUsage;
}

bool IsOption(const std::string& arg) { return arg.rfind("--", 0) == 0; }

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
    std::printf("volumarizer %s\n", kVersion);
    return 0;
  }
  if (mode == "--generate-tests") {
    if (rest.size() > 1) return UsageError("--generate-tests takes at most one FOLDER");
    // The writer of the test signals arrives with its subsystem.
    return UsageError("--generate-tests is not available yet in this build");
  }
  if (mode == "--process") {
    // The headless run arrives with its subsystem.
    return UsageError("--process is not available yet in this build");
  }
  if (mode == "--list-setups") {
    // The list of built-in setups arrives with its subsystem.
    return UsageError("--list-setups is not available yet in this build");
  }
  if (IsOption(mode)) return UsageError("unknown option '" + mode + "'");
  return UsageError("options must come first: '" + mode + "' is followed by an option");
}

}  // namespace vol
