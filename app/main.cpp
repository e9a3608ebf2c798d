// Program entry: the command line decides between a headless mode and the window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "engine/engine.h"
#include "platform/os.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  plat::PrepareHeap();
  const std::vector<std::string> args(argv + 1, argv + argc);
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
