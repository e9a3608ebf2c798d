// The runtime file failure: a file that cannot be opened, created or written. It travels
// up to the window's error handler (or the command line's report); nothing else throws.
#pragma once
#include <stdexcept>
#include <string>

namespace vol {

struct FileFailure : std::runtime_error {
  explicit FileFailure(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace vol
