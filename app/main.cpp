// Program entry: the command line decides between a headless mode and the window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    bool handled = false;
    const int code = vol::RunCommandLine(args, &handled);
    if (handled) return code;
    return vol::RunWindowProgram(args);
  } catch (const std::exception& failure) {
    // A failure before the error handler is installed (early start-up) or in a
    // headless mode: said plainly, no window report.
    std::fprintf(stderr, "volumarizer: %s\n", failure.what());
    return 1;
  }
}
