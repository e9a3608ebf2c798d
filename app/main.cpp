// Program entry: the command line decides between a headless mode and the window.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "audio/run.h"
#include "cli/command_line.h"
#include "engine/engine.h"
#include "platform/os.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  plat::PrepareHeap();
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  // VOLUMARIZER_KERNEL=plain|avx2|avx512 forces one build of the engine's inner loops
  // (for checks and bug reports); every build gives the same bytes.
  if (const std::string kernel = plat::EnvironmentValue("VOLUMARIZER_KERNEL"); !kernel.empty()) {
    if (!vol::selectEngineBuild(kernel.c_str())) {
      std::string runnable;
      for (const std::string& name : vol::runnableEngineBuilds()) runnable += " " + name;
      std::fprintf(stderr, "volumarizer: VOLUMARIZER_KERNEL=%s: not a build this processor runs (it runs:%s)\n",
                   kernel.c_str(), runnable.c_str());
      return 2;
    }
  }
  // VOLUMARIZER_THREADS=N holds every run to N threads, its own and N - 1 helpers (for
  // checks and measurements; the bytes are the same for every count).
  if (const std::string threads = plat::EnvironmentValue("VOLUMARIZER_THREADS"); !threads.empty()) {
    const int n = std::atoi(threads.c_str());
    if (n < 1 || n > 8 || std::to_string(n) != threads) {
      std::fprintf(stderr, "volumarizer: VOLUMARIZER_THREADS=%s: not a thread count from 1 to 8\n",
                   threads.c_str());
      return 2;
    }
    vol::SetRunThreads(n == 1 ? vol::RunThreads::kSingle : vol::RunThreads::kHelper, n - 1);
  }
  try {
    bool handled = false;
    vol::WindowRequest window;
    const int code = vol::RunCommandLine(args, &handled, &window);
    if (handled) return code;
    plat::SetWindowScale(window.scale);
    return vol::RunWindowProgram(window.files);
  } catch (const std::exception& failure) {
    // A failure before the error handler is installed (early start-up) or in a
    // headless mode: said plainly, no window report.
    std::fprintf(stderr, "volumarizer: %s\n", failure.what());
    return 1;
  }
}
