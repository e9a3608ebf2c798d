// The runtime file failure: a file that cannot be opened, created or written. It travels
// up to the window's error handler (or the command line's report); nothing else throws.
#pragma once
#include <stdexcept>
#include <string>

namespace vol {

struct FileFailure : std::runtime_error {
  // line: the source line of the failing statement, for the error report.
  explicit FileFailure(const std::string& what, int line = __builtin_LINE())
      : std::runtime_error(what), Line(line) {}
  int Line;
};

}  // namespace vol
