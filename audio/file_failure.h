// The runtime file failure: a file that cannot be opened, created, read or written. It
// travels up to the window's error handler (or the command line's report); nothing else
// throws.
#pragma once
#include <stdexcept>
#include <string>

namespace vol {

// What went wrong, for the sentence in the user's language.
enum class FileAction { kOpen, kCreate, kRead, kWrite, kShortRead };

struct FileFailure : std::runtime_error {
  // line: the source line of the failing statement, for the error report; error: the
  // system's error number (errno), 0 when there is none.
  explicit FileFailure(const std::string& what, int line = __builtin_LINE())
      : std::runtime_error(what), Line(line) {}
  FileFailure(FileAction action, const std::string& path, int error,
              int line = __builtin_LINE())
      : std::runtime_error(DefaultText(action, path, error)), Line(line), Action(action),
        Path(path), Error(error) {}
  int Line;
  FileAction Action = FileAction::kWrite;
  std::string Path;
  int Error = 0;

 private:
  static std::string DefaultText(FileAction action, const std::string& path, int error);
};

// The failure as a sentence in the selected language (1 German, 2 English) with the
// system's reason: "cannot write /a/b.buf: no space left on the medium".
std::string FileFailureText(const FileFailure& failure, int ui_language);
// The system's reason for an error number in the selected language.
std::string SystemReason(int error, int ui_language);

}  // namespace vol
