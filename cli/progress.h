// The progress display of the command line on a terminal, and lame's runs with their
// progress shown there.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vol::cli {

constexpr double kProgressEverySeconds = 0.1;   // the line is redrawn at most this often

// One line on stderr, redrawn in place (at most every 0.1 s), with the file being worked
// on (the first in argument order of those that run) and, when the call has several
// files, the whole call beside it: files done of all and the time left, estimated from the
// bytes of the files done and in progress. The runs of all jobs report here; the lines of
// finished files are printed through Print, which clears the line first. Every call is
// safe from any job's thread; a line that is off draws nothing.
class ProgressLine {
 public:
  ProgressLine(bool on, int language, const std::vector<std::string>& files);
  bool on() const { return on_; }

  // File `file` is at `share` (0 to 1) of its work; `elapsed` and `left` in seconds (left
  // < 0: not known yet). `what` names a step other than the run ("LAME", "Decoder") with
  // its own progress text instead of the bar.
  void Update(size_t file, double share, double elapsed, double left, const std::string& what = "",
              const std::string& text = "");
  // File `file` is done: its bytes count as done for the whole call.
  void FileDone(size_t file);
  // Runs print (which writes lines of its own) with the line cleared.
  void Print(const std::function<void()>& print);
  void Clear();

 private:
  struct Part {
    double share = 0, elapsed = 0, left = -1;
    std::string what, text;
  };

  std::string Words(const char* german, const char* english) const;
  std::string FileText(const Part& p, int bar_width, bool with_elapsed) const;
  std::string CallText() const;
  void Draw();
  void ClearLocked();

  bool on_;
  int language_;
  double started_;
  std::vector<double> weights_;   // bytes of each file
  double total_ = 0, done_ = 0;
  size_t files_done_ = 0;
  std::map<size_t, Part> running_;
  std::mutex mutex_;
  double last_drawn_ = -1;
  size_t shown_ = 0;              // characters of the line on the terminal
};

// lame (an argument vector) with its progress on the line as step `what` of file `file`;
// answers lame's exit code as plat::RunWatched does.
class EncoderRun {
 public:
  EncoderRun(ProgressLine* progress, size_t file, std::string what)
      : progress_(progress), file_(file), what_(std::move(what)) {}
  int operator()(const std::vector<std::string>& args);

 private:
  ProgressLine* progress_;
  size_t file_;
  std::string what_;
};

}  // namespace vol::cli
