// The progress line on a terminal and lame's runs with their progress on it.
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/mp3.h"
#include "cli/command_line.h"
#include "cli/job.h"
#include "platform/os.h"
#include "settings/settings_text.h"

namespace vol::cli {

namespace {

// Width between the brackets; the percentage and the times come on top of it.
constexpr int kProgressBarWidth = 30;
constexpr int kProgressBarWidthOfMany = 20;   // beside the line of the whole call
constexpr int kTerminalColumns = 80;          // when the terminal does not say

// Rounds to whole seconds before splitting, so 59.6 becomes 1:00 and not 0:60. Hours appear only
// from 3600 s on: 3725 gives 1:02:05. Negative times show as 0:00.
std::string Clock(double seconds) {
  if (seconds < 0) seconds = 0;
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

// The weights follow the order of `files`, and the same index names a file in Update and FileDone.
// A file that is empty or whose size can't be read keeps the weight 1, so the total stays above
// zero for a non-empty list.
ProgressLine::ProgressLine(bool on, int language, const std::vector<std::string>& files)
    : on_(on), language_(language), started_(Now()), weights_(files.size(), 1.0) {
  std::error_code ec;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto size = std::filesystem::file_size(std::filesystem::u8path(files[i]), ec);
    if (!ec && size > 0) weights_[i] = static_cast<double>(size);
    total_ += weights_[i];
  }
}

void ProgressLine::Update(size_t file, double share, double elapsed, double left, const std::string& what,
                          const std::string& text) {
  if (!on_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The figures are stored even when the line isn't due for redrawing, so the next drawing,
  // whichever job triggers it, shows the latest state of every running file.
  Part& part = running_[file];
  part.share = std::clamp(share, 0.0, 1.0);
  part.elapsed = elapsed;
  part.left = left;
  part.what = what;
  part.text = text;
  const double now = Now();
  if (now - last_drawn_ < kProgressEverySeconds) return;
  last_drawn_ = now;
  Draw();
}

void ProgressLine::FileDone(size_t file) {
  if (!on_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The entry goes and its full weight moves to `done_` under one lock; otherwise CallText could
  // count the file twice or not at all. Call it once for each file, as a second call would add the
  // weight again.
  running_.erase(file);
  done_ += weights_[file];
  ++files_done_;
}

// The lock is held while `print` runs, so no other job can redraw the line between the printed
// ones. `print` must not call Update, FileDone, Print or Clear itself: the mutex isn't recursive.
void ProgressLine::Print(const std::function<void()>& print) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
  print();
}

void ProgressLine::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

std::string ProgressLine::Words(const char* german, const char* english) const {
  return Plain(Lang(language_, german, english));
}

// A named step shows its own text and no bar. Otherwise share and bar are rounded down, so 100%
// appears only at the very end: 0.999 with a width of 30 gives 29 signs and 99%.
std::string ProgressLine::FileText(const Part& p, int bar_width, bool with_elapsed) const {
  if (!p.what.empty()) return p.what + ": " + p.text;
  const int filled = static_cast<int>(p.share * bar_width);
  std::string bar(static_cast<size_t>(filled), '=');
  bar.resize(static_cast<size_t>(bar_width), ' ');
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(p.share * 100));
  std::string t = std::string(percent) + " [" + bar + "] ";
  if (with_elapsed) t += Clock(p.elapsed) + " " + Words("vergangen", "elapsed") + ", ";
  return t + (p.left < 0 ? "--:--" : Clock(p.left)) + " " + Words("verbleibend", "left") + " ";
}

// Weights stand for work. With files of 100 and 300 bytes, the first done and the second half way,
// the share is (100 + 150) / 400 = 0.625; after 50 s that means 80 s in all and 30 s left. Up to
// 1% the estimate would jump about, so "--:--" is shown. The caller holds the mutex.
std::string ProgressLine::CallText() const {
  double share = done_;
  for (const auto& [file, part] : running_) share += part.share * weights_[file];
  share = total_ > 0 ? share / total_ : 0;
  const double elapsed = Now() - started_;
  const double left = share > 0.01 ? elapsed / share - elapsed : -1;
  return "| " + Words("alle", "all") + ": " + std::to_string(files_done_) + "/" +
         std::to_string(weights_.size()) + " " + Words("Dateien", "files") + ", " +
         (left < 0 ? "--:--" : Clock(left)) + " " + Words("verbleibend", "left");
}

// Needs the mutex held. The map is sorted by file index, so its first entry is the earliest
// running file in argument order.
void ProgressLine::Draw() {
  if (running_.empty()) return;
  const Part& current = running_.begin()->second;
  const bool many = weights_.size() > 1;
  const int columns = plat::StandardErrorColumns() > 0 ? plat::StandardErrorColumns() : kTerminalColumns;
  // One column stays free, because a line that fills the terminal may wrap, and "\r" would then no
  // longer reach its start.
  const size_t room = static_cast<size_t>(std::max(20, columns - 1));
  std::string line = FileText(current, many ? kProgressBarWidthOfMany : kProgressBarWidth, true);
  if (many) {
    const std::string call = CallText();
    // When both parts don't fit, the elapsed time is given up first; only what is still too long
    // is cut off.
    if (line.size() + call.size() > room) line = FileText(current, kProgressBarWidthOfMany, false);
    line += call;
  }
  if (line.size() > room) line.resize(room);
  std::string pad;
  // Blanks cover the rest of a longer line before: after 70 characters, a line of 60 gets 10. It
  // is then written once more, so that the cursor stands at its end and not after the blanks.
  if (line.size() < shown_) pad.assign(shown_ - line.size(), ' ');
  std::fprintf(stderr, "\r%s%s", line.c_str(), pad.c_str());
  if (!pad.empty()) std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  shown_ = line.size();
}

void ProgressLine::ClearLocked() {
  if (shown_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
  std::fflush(stderr);
  // With 0 remembered, the next drawing adds no padding and a second clearing writes nothing.
  shown_ = 0;
}

int EncoderRun::operator()(const std::vector<std::string>& args) {
  std::string output;
  const double began = Now();
  const int code = plat::RunWatched(
      args,
      [&](const std::string& piece) {
        output += piece;
        // Only the recent end of the output is kept, so a long run's messages don't pile up in
        // memory.
        if (output.size() > 8192) output.erase(0, output.size() - 4096);
      },
      [&]() {
        // This share isn't seen in the file's own text, but it counts in the whole call: at the
        // step "LAME" the file weighs as fully worked through, at any other step as not begun.
        progress_->Update(file_, what_ == "LAME" ? 1.0 : 0.0, Now() - began, -1, what_,
                          EncoderProgressLine(output, 50));
        return true;
      });
  return code;
}

}  // namespace vol::cli
