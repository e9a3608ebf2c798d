// Program entry: the command line decides between a headless mode and the window.
#include <string>
#include <vector>

#include "app/app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool handled = false;
  const int code = vol::RunCommandLine(args, &handled);
  if (handled) return code;
  return vol::RunWindowProgram(args);
}
