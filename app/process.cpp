// The headless run: `volumarizer --process [OPTIONS] FILE...`. Each file goes through
// the same checks and the same run as START in the window: the name rules and the load
// check of the open flow, an MP3 decoded by lame into a buffer of this process's own, the
// start check, the run, the old copy freed, the rename or the MP3 encode. A progress line
// on a terminal replaces the window's drawing; nothing waits for input.
//
// Beyond the window: the loudness of source and result (--report), a loudness target that
// repeats the run with IN GAIN and the limiter threshold set freely (--loudness,
// --true-peak), several files at once (--jobs; without it as many as the processors
// serve), whose lines still come in argument order, the copies in a folder of their own
// (--output-dir) and a run that measures and writes nothing (--dry-run). The options are
// those of the table in app/options.cpp.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/options.h"
#include "app/report_names.h"
#include "app/state.h"
#include "audio/conversion.h"
#include "audio/file_failure.h"
#include "audio/loudness.h"
#include "audio/metadata.h"
#include "audio/mp3.h"
#include "audio/output.h"
#include "audio/run.h"
#include "audio/wavfile.h"
#include "engine/engine.h"
#include "listening/envelope_data.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_text.h"
#include "setups/apply.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"
#include "platform/paths.h"

namespace vol {

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr double kProgressEverySeconds = 0.1;
constexpr int kProgressBarWidth = 30;
constexpr int kProgressBarWidthOfMany = 20;   // beside the line of the whole call
constexpr int kTerminalColumns = 80;          // when the terminal does not say
constexpr int kMp3BufferNames = 99;
// The loudness target: the result lies this close to it, in at most so many passes, with
// IN GAIN between these bounds (dB).
constexpr double kTargetToleranceLu = 0.5;
constexpr int kTargetPasses = 4;
constexpr double kTargetGainMaxDb = 40.0;
constexpr double kTargetGainMinDb = -40.0;
constexpr double kTargetPeakMarginDb = 0.1;   // the limiter goes this much below the need
constexpr double kTargetLimiterMinDb = -30.0;
constexpr double kTargetPredictedOvershootDb = 0.5;   // true over sample peak, first guess
constexpr int kMaxJobs = 64;

enum class Report { kNone, kText, kJson };

struct ProcessOptions {
  int builtin_setup = -1;       // -1: none
  int user_slot = 0;            // 0: none
  std::string setup_file;       // "" = the program's own
  int output_format = 1;
  int language = 0;             // 0: from the environment
  bool quiet = false;
  bool strip_metadata = false;  // the copy without the source's chunks, tags and pictures
  Report report = Report::kNone;
  bool target = false;
  double target_lufs = 0;
  double ceiling_dbtp = -1.0;
  bool ceiling_given = false;
  int jobs = 0;                  // 0: as many as the processors serve
  bool dry_run = false;         // measure, write nothing
  std::string output_dir;       // "" = beside each source
  bool help = false;            // --help among the options
  std::vector<std::string> files;
};

class ProgressLine;

// What the call shares between its files (and its jobs).
struct Shared {
  const ProcessOptions* options = nullptr;
  int language = kEnglish;
  std::string encoder;
  std::string setup_name;
  std::string output_dir;           // with its trailing "/"; "" = beside each source
  ProgressLine* progress = nullptr;  // the terminal's progress line (off when not shown)
  std::mutex produced_mutex;
  std::set<std::string> produced;   // the copy names this call has given to results
};

// The settings and the engine of one job, and its run state.
struct Worker {
  ProcessingSettings settings;
  EngineState engine;
  RunState run;
};

// What one file leaves to say; printed in argument order.
struct FileReport {
  std::string out;   // stdout
  std::string err;   // stderr
  bool ok = false;
  bool done = false;
};

std::string Clock(double seconds) {
  if (seconds < 0) seconds = 0;
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The progress display on a terminal: one line, redrawn in place, with the file being
// worked on (the first in argument order of those that run) and, when the call has several
// files, the whole call beside it: files done of all and the time left, estimated from the
// bytes of the files done and in progress. The runs of all jobs report here; the lines of
// finished files are printed through Print, which clears the line first.
class ProgressLine {
 public:
  ProgressLine(bool on, int language, const std::vector<std::string>& files)
      : on_(on), language_(language), started_(Now()), weights_(files.size(), 1.0) {
    std::error_code ec;
    for (size_t i = 0; i < files.size(); ++i) {
      const auto size = std::filesystem::file_size(std::filesystem::u8path(files[i]), ec);
      if (!ec && size > 0) weights_[i] = static_cast<double>(size);
      total_ += weights_[i];
    }
  }
  bool on() const { return on_; }

  // File `file` is at `share` (0 to 1) of its work; `elapsed` and `left` in seconds (left
  // < 0: not known yet). `what` names a step other than the run ("LAME", "Decoder") with
  // its own progress text instead of the bar.
  void Update(size_t file, double share, double elapsed, double left, const std::string& what = "",
              const std::string& text = "") {
    if (!on_) return;
    std::lock_guard<std::mutex> lock(mutex_);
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
  void FileDone(size_t file) {
    if (!on_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    running_.erase(file);
    done_ += weights_[file];
    ++files_done_;
  }
  // Runs print (which writes lines of its own) with the line cleared.
  template <typename Printer>
  void Print(Printer print) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLocked();
    print();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLocked();
  }

 private:
  struct Part {
    double share = 0, elapsed = 0, left = -1;
    std::string what, text;
  };

  std::string Words(const char* german, const char* english) const {
    return Plain(Lang(language_, german, english));
  }

  std::string FileText(const Part& p, int bar_width, bool with_elapsed) const {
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

  std::string CallText() const {
    double share = done_;
    for (const auto& [file, part] : running_) share += part.share * weights_[file];
    share = total_ > 0 ? share / total_ : 0;
    const double elapsed = Now() - started_;
    const double left = share > 0.01 ? elapsed / share - elapsed : -1;
    return "| " + Words("alle", "all") + ": " + std::to_string(files_done_) + "/" +
           std::to_string(weights_.size()) + " " + Words("Dateien", "files") + ", " +
           (left < 0 ? "--:--" : Clock(left)) + " " + Words("verbleibend", "left");
  }

  void Draw() {
    if (running_.empty()) return;
    const Part& current = running_.begin()->second;
    const bool many = weights_.size() > 1;
    const int columns = plat::StandardErrorColumns() > 0 ? plat::StandardErrorColumns() : kTerminalColumns;
    const size_t room = static_cast<size_t>(std::max(20, columns - 1));
    std::string line = FileText(current, many ? kProgressBarWidthOfMany : kProgressBarWidth, true);
    if (many) {
      const std::string call = CallText();
      if (line.size() + call.size() > room) line = FileText(current, kProgressBarWidthOfMany, false);
      line += call;
    }
    if (line.size() > room) line.resize(room);
    std::string pad;
    if (line.size() < shown_) pad.assign(shown_ - line.size(), ' ');
    std::fprintf(stderr, "\r%s%s", line.c_str(), pad.c_str());
    if (!pad.empty()) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    shown_ = line.size();
  }

  void ClearLocked() {
    if (shown_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
    std::fflush(stderr);
    shown_ = 0;
  }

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

// A JSON string with its quotes (valid UTF-8 whatever the text holds).
std::string JsonString(const std::string& s) { return JsonText(s); }

// A name as a JSON field, with its exact bytes beside it when it is not UTF-8.
std::string JsonName(const char* field, const std::string& name) {
  std::string j = "\"" + std::string(field) + "\": " + JsonText(name);
  if (!IsUtf8(name)) j += ", \"" + std::string(field) + "_hex\": \"" + HexBytes(name) + "\"";
  return j;
}

std::string JsonFigures(const LoudnessFigures& f) {
  if (!f.valid) return "null";
  return "{\"integrated_lufs\": " + JsonNumber(f.integrated_lufs) +
         ", \"range_lu\": " + JsonNumber(f.range_lu) +
         ", \"true_peak_dbtp\": " + JsonNumber(f.true_peak_dbtp) +
         ", \"sample_peak_dbfs\": " + JsonNumber(f.sample_peak_dbfs) + "}";
}

// The file operations of the old-copy rules without the waits that give the window's
// user time to see the files go (an unlink is complete when it returns), and where a name
// that this call has already given to a result counts as taken: it is neither deleted nor
// reused.
FileOps OpsKeeping(Shared* shared) {
  FileOps ops = RealFileOps();
  ops.Pause = [](int) {};
  ops.Kept = [shared](const std::string& path) {
    std::lock_guard<std::mutex> lock(shared->produced_mutex);
    return shared->produced.count(path) != 0;
  };
  return ops;
}

// lame with its progress on a terminal.
class EncoderRun {
 public:
  EncoderRun(ProgressLine* progress, size_t file, std::string what)
      : progress_(progress), file_(file), what_(std::move(what)) {}
  int operator()(const std::vector<std::string>& args) {
    std::string output;
    const double began = Now();
    const int code = plat::RunWatched(
        args,
        [&](const std::string& piece) {
          output += piece;
          if (output.size() > 8192) output.erase(0, output.size() - 4096);
        },
        [&]() {
          progress_->Update(file_, what_ == "LAME" ? 1.0 : 0.0, Now() - began, -1, what_,
                            EncoderProgressLine(output, 50));
          return true;
        });
    return code;
  }

 private:
  ProgressLine* progress_;
  size_t file_;
  std::string what_;
};

// The run without a window: no drawing, no pauses; a progress line on a terminal; the
// loudness meters when the call measures.
class HeadlessRun : public RunObserver {
 public:
  HeadlessRun(Shared* shared, FileReport* report, size_t index, std::string source)
      : shared_(shared), report_(report), language_(shared->language),
        progress_(shared->progress), index_(index), source_(std::move(source)),
        ops_(OpsKeeping(shared)) {}

  LoudnessMeter* source_meter = nullptr;
  LoudnessMeter* result_meter = nullptr;
  std::function<bool()> accept;   // a measured result is taken or turned down

  double Now() override { return vol::Now(); }
  void ShowMessages(const std::vector<Message>& messages) override {
    for (const Message& m : messages) {
      Say(m.Line1(language_));
      Say(m.Line2(language_));
    }
  }
  // A message line of the program (code page 437) for stderr.
  void Say(const std::string& cp437) {
    const std::string line = Plain(cp437);
    if (!line.empty()) report_->err += line + "\n";
  }

  bool StartCheck(RunJob& job) override {
    const SourceCheck c = CheckAnySource(job.ReadPath, job.Format);
    const StartCheckResult& r = c.check;
    if (r.non_pcm_notice) {
      for (const std::string& line : NonPcmNoticeLines()) Say(line);
    }
    if (r.code != kCheckOk) {
      reason_ = Plain(SourceProblemCodeLine(r.code, job.Format->IsMusifile != 0) +
                      ProblemDetail(c.info.get(), language_));
      return false;
    }
    if (r.musifile_notice) {
      std::string line1, line2;
      MusifileNoticeLines(language_, &line1, &line2);
      Say(line1);
    }
    job.Source = c.info;
    job.Conversion = c.plan;
    // The sample width as the load check of the window sets it.
    job.Format->SampleWidthCode = SampleWidthCodeFor(*job.Format);
    return true;
  }

  OutputFile CreateOutput(RunJob& job, const std::string& header) override {
    int16_t marker = 0;
    return vol::CreateOutput(job.SourcePath, job.OutputFormat, header, marker, &job.CopyPath,
                             &job.BufferPath,
                             [this](const std::vector<Message>& m) { ShowMessages(m); }, ops_);
  }

  ReplaceOutcome FreeCopyName(RunJob& job) override {
    ReplaceResult r = ReplaceOldCopy(job.CopyPath, job.OutputFormat > 1, ops_);
    ShowMessages(r.messages);
    return r.outcome;
  }

  bool AcceptResult(RunJob& job) override { return !accept || accept(); }

  bool EncodeMp3(RunJob& job) override {
    job.CopyPath = Mp3CopyPathFor(job.CopyPath);
    const ReplaceResult freed = ReplaceOldCopy(job.CopyPath, true, ops_);
    ShowMessages(freed.messages);
    if (freed.outcome == ReplaceOutcome::kNoFreeName) {
      reason_ = Plain(Lang(language_, "Kein Ersatz-Name frei.", "No alternative filename free."));
      return false;
    }
    Mp3EncodeJob encode;
    encode.encoder = shared_->encoder;
    encode.wav_path = job.BufferPath;
    // the tags come from the source itself (SourcePath may lie in the output folder)
    encode.source_path = job.StripMetadata ? std::string() : source_;
    if (!job.StripMetadata) encode.id3v2 = Id3v2ForResult(source_, job.Source.get());
    encode.mp3_path = job.CopyPath;
    encode.bit_rate = Mp3BitRate(job.OutputFormat, job.Format->Channels);
    EncoderRun lame(progress_, index_, "LAME");
    const Mp3EncodeResult made =
        EncodeToMp3(encode, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr);
    ShowMessages(made.messages);
    job.CopyPath = made.mp3_path;
    const int detail = made.detail;
    switch (made.outcome) {
      case Mp3EncodeOutcome::kDone:
        return true;
      case Mp3EncodeOutcome::kNotStarted:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: lame startet nicht.",
                             "Failure: MP3-output not successful: lame does not start."));
        break;
      case Mp3EncodeOutcome::kFailed:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: lame endete mit Code",
                             "Failure: MP3-output not successful: lame ended with code")) +
                  " " + std::to_string(detail);
        break;
      case Mp3EncodeOutcome::kInterrupted:
        reason_ = Plain(Lang(language_, "Abbruch durch Nutzer.", "Interrupt by user."));
        break;
      case Mp3EncodeOutcome::kIncomplete:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: das Ergebnis von lame ist unvollständig",
                             "Failure: MP3-output not successful: lame's result is incomplete")) +
                  (detail != 0 ? " (" + SystemReason(detail, language_) + ")" : std::string());
        break;
      case Mp3EncodeOutcome::kNoWorkFile:
        reason_ = FileFailureText(FileFailure(FileAction::kCreate, Mp3WorkingName(job.CopyPath, 1), detail),
                                  language_);
        break;
      case Mp3EncodeOutcome::kRenameFailed:
        reason_ = Plain(Lang(language_, "Das Ergebnis konnte seinen Namen nicht bekommen:",
                             "the result could not take its name:")) +
                  " " + job.CopyPath + " (" + SystemReason(detail, language_) + ")";
        break;
    }
    return false;
  }

  void OutputReady(const RunJob& job) override {
    started_ = Now();
    last_drawn_ = -1;
  }

  void SourceSamples(const RunJob&, const uint8_t* bytes, size_t count) override {
    if (source_meter) source_meter->Add(bytes, count);
  }
  void ResultSamples(const RunJob&, const uint8_t* bytes, size_t count) override {
    if (result_meter) result_meter->Add(bytes, count);
  }

  void BlockProcessed(const RunJob& job, const BlockMeters&, int64_t read_position) override {
    if (!progress_->on()) return;
    const double now = Now();
    if (now - last_drawn_ < kProgressEverySeconds) return;
    last_drawn_ = now;
    const AudioFormat& f = *job.Format;
    double share = f.DataLength > 0
                       ? static_cast<double>(read_position - f.FirstSampleByte) / f.DataLength
                       : 0;
    share = std::clamp(share, 0.0, 1.0);
    const double elapsed = now - started_;
    progress_->Update(index_, share, elapsed, share > 0.01 ? elapsed / share - elapsed : -1);
  }

  bool StopRequested() override { return plat::TerminationSignal() != 0; }

  void Aborted(const RunJob& job) override { ShowMessages(DeleteBufferFile(job.BufferPath, ops_)); }

  const std::string& reason() const { return reason_; }

 private:
  Shared* shared_;
  FileReport* report_;
  int language_;
  ProgressLine* progress_;
  size_t index_;             // the file's place in the argument list
  std::string source_;       // the source file itself (SourcePath may lie in the output folder)
  FileOps ops_;
  double started_ = 0, last_drawn_ = -1;
  std::string reason_;
};

// A working file of this process that goes on every way out.
struct OwnedFile {
  std::FILE* file = nullptr;
  std::string path;
  ~OwnedFile() {
    if (!file) return;
    // A name that no longer names the file (somebody replaced it) is not ours to remove.
    if (plat::StillNames(file, path)) plat::RemoveName(path);
    else plat::ReleaseWorkingFile(path);
    std::fclose(file);
  }
};

// The name rules of the open flow and what the system says of the path. "" when the file
// may be taken.
std::string RefusalOf(const std::string& file, int language) {
  if (!HasAudioExtension(file))
    return Plain(Lang(language, "keine Audiodatei (die Endung .wav, .mp3, .flac, .ogg, .opus, .aiff, .caf oder .w64 fehlt)",
                      "not an audio file (the name does not end in .wav, .mp3, .flac, .ogg, .opus, .aiff, .caf or .w64)"));
  const std::string upper = Upper(file);
  if (upper.find("COPY.") != std::string::npos || upper.find("COPY3.") != std::string::npos)
    return Plain(Lang(language, "Datei wurde vermutlich bereits bearbeitet.",
                      "File has probably been processed already.")) +
           Plain(Lang(language, " (<copy> im Namen)", " (<copy> in the name)"));
  std::error_code ec;
  const fs::file_status st = fs::status(fs::u8path(file), ec);
  if (ec || !fs::exists(st)) return SystemReason(ENOENT, language);
  if (fs::is_directory(st)) return SystemReason(EISDIR, language);
  if (!fs::is_regular_file(st))
    return Plain(Lang(language, "keine gewöhnliche Datei", "not a regular file"));
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return SystemReason(errno, language);
  std::fclose(f);
  return std::string();
}

// The load check of the open flow on the file the run will read. "" when accepted; a
// notice of the check goes to the report.
std::string LoadCheckOf(const std::string& path, int language, FileReport& report) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return SystemReason(errno, language);
  const SourceHeader h = SourceLoadCheck(f);
  std::fclose(f);
  if (h.failure != LoadFailure::kNone) {
    // Beyond the engine's own files: what the reader takes is converted.
    const SourceInfo info = ProbeSource(path);
    if (info.readable) return std::string();
    return Plain(LoadFailureReason(h.failure, language, h.sample_rate) + ProblemDetail(&info, language));
  }
  if (h.extended_fmt)
    report.err += Plain(Lang(language, " Datei enthält erweiterte Format-Infos. Das ist eventuell problematisch.",
                             " File contains extended format-infos. That's potentially problematic.")) + "\n";
  if (h.data_cut) {
    // A file that holds less than its header says: processed as far as it goes.
    std::string line1, line2;
    DataCutNoticeLines(language, h.claimed_length, h.data_length,
                       int64_t{h.channels} * (h.bits / 8) * h.sample_rate, &line1, &line2);
    for (const std::string& line : {line1, line2})
      if (!Plain(line).empty()) report.err += Plain(line) + "\n";
  }
  return std::string();
}

// One file's failure: "volumarizer: FILE: reason" on stderr, and a JSON line for scripts.
void Fail(const std::string& file, const std::string& reason, const Shared& shared, FileReport& r) {
  const size_t from = reason.find_first_not_of(' ');
  const std::string text = from == std::string::npos ? std::string() : reason.substr(from);
  r.err += "volumarizer: " + ShownName(file) + ": " + text + "\n";
  if (shared.options->report == Report::kJson)
    r.out += "{" + JsonName("source", file) + ", \"ok\": false, \"error\": " + JsonString(text) + "}\n";
  r.ok = false;
}

// The values of a loudness target's pass.
struct TargetPass {
  int passes = 0;
  double gain_db = 0;       // IN GAIN
  double limiter_db = 0;    // limiter threshold, dBFS
};

// The next IN GAIN and limiter threshold from a measured pass (and the pass before it).
// A pass without a true-peak measurement (the first, which only measures) predicts the
// peaks from the sample peak: the limiter holds them near its threshold whatever the
// gain, and true peaks lie a little above sample peaks.
void NextTargetValues(const ProcessOptions& o, const LoudnessFigures& now, const TargetPass& was,
                      const LoudnessFigures* before, const TargetPass* before_values,
                      double limiter_out_db, TargetPass* next) {
  *next = was;
  // The gain: by what is missing, over the slope measured between two passes (the chain
  // compresses, so loudness follows the gain by less than 1:1).
  double slope = 1.0;
  if (before && before_values && std::fabs(was.gain_db - before_values->gain_db) > 0.05 &&
      std::isfinite(before->integrated_lufs))
    slope = std::clamp((now.integrated_lufs - before->integrated_lufs) / (was.gain_db - before_values->gain_db),
                       0.2, 1.5);
  next->gain_db = std::clamp(was.gain_db + (o.target_lufs - now.integrated_lufs) / slope,
                             kTargetGainMinDb, kTargetGainMaxDb);
  double peak = now.true_peak_dbtp;
  if (!std::isfinite(peak) && std::isfinite(now.sample_peak_dbfs))
    peak = std::min(now.sample_peak_dbfs + (next->gain_db - was.gain_db), was.limiter_db + limiter_out_db) +
           kTargetPredictedOvershootDb;
  // Over the ceiling: the limiter goes down by what is over, and a little more.
  if (peak > o.ceiling_dbtp)
    next->limiter_db = std::max(kTargetLimiterMinDb, was.limiter_db - (peak - o.ceiling_dbtp) - kTargetPeakMarginDb);
}

// A measured result meets the loudness target.
bool WithinTarget(const ProcessOptions& o, const LoudnessFigures& f) {
  return std::fabs(f.integrated_lufs - o.target_lufs) <= kTargetToleranceLu && f.true_peak_dbtp <= o.ceiling_dbtp;
}

// The path the names of a file's copy and working files come from: the source itself, or
// its name in the output folder.
std::string NamingPath(const Shared& shared, const std::string& file) {
  if (shared.output_dir.empty()) return file;
  const size_t slash = plat::LastSeparator(file);
  return shared.output_dir + (slash == std::string::npos ? file : file.substr(slash + 1));
}

// One file through the checks and the run (or the passes of a loudness target).
void ProcessFile(size_t index, Worker& w, Shared& shared, FileReport& r) {
  const ProcessOptions& o = *shared.options;
  const std::string& file = o.files[index];
  const std::string naming = NamingPath(shared, file);
  const int language = shared.language;
  const double began = Now();
  const std::string refusal = RefusalOf(file, language);
  if (!refusal.empty()) return Fail(file, refusal, shared, r);
  const bool mp3_source = EndsWithIgnoringCase(file, ".mp3");
  if ((mp3_source || o.output_format > 1) && !EncoderUsable(shared.encoder)) {
    std::string line1, line2;
    EncoderMissingMessage(language, shared.encoder, &line1, &line2);
    return Fail(file, Plain(line1), shared, r);
  }

  // An MP3 source: decoded into a buffer of this process's own beside the copy (in the
  // TEMP folder for a dry run, which writes nothing beside sources or copies).
  OwnedFile mp3_buffer;
  std::string read_path = file;
  if (mp3_source) {
    const size_t slash = plat::LastSeparator(naming);
    const std::string folder = o.dry_run ? plat::TempFolder()
                               : slash == std::string::npos ? std::string()
                                                            : naming.substr(0, slash + 1);
    int error = 0;
    mp3_buffer.file = plat::CreateWorkingFile(
        [&](int n) { return folder + "000-VOLUMARIZER-MP3-BUFFER-" + std::to_string(n) + ".WAV"; },
        kMp3BufferNames, &mp3_buffer.path, &error);
    if (!mp3_buffer.file)
      return Fail(file, FileFailureText(FileFailure(FileAction::kCreate, folder + kMp3BufferName, error), language),
                  shared, r);
    EncoderRun lame(shared.progress, index, "Decoder");
    const int code = lame(Mp3DecodeArguments(shared.encoder, file, mp3_buffer.path));
    if (plat::TerminationSignal() != 0)
      return Fail(file, Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")), shared, r);
    if (code != 0)
      return Fail(file, Plain(Lang(language, "Fehler beim decodieren von MP3.", "Failure: decoding MP3.")) +
                            " (lame: " + std::to_string(code) + ")",
                  shared, r);
    // lame ends well even when the medium took only part of the samples: the buffer must
    // be this run's own and hold all that its header promises.
    if (!plat::StillNames(mp3_buffer.file, mp3_buffer.path) || !DecodedWavComplete(mp3_buffer.file)) {
      const int no_room = plat::NoRoomError(mp3_buffer.path);
      return Fail(file, Plain(Lang(language, "Fehler beim decodieren von MP3: das Ergebnis ist unvollständig",
                                   "Failure: decoding MP3: the result is incomplete")) +
                            (no_room != 0 ? " (" + SystemReason(no_room, language) + ")" : std::string()),
                  shared, r);
    }
    read_path = mp3_buffer.path;
  }
  const std::string load_refusal = LoadCheckOf(read_path, language, r);
  if (!load_refusal.empty()) return Fail(file, load_refusal, shared, r);

  // The passes: one, or up to four towards a loudness target.
  const ProcessingSettings base = w.settings;
  TargetPass values;
  values.gain_db = 20.0 * std::log10(static_cast<double>(base.InputGain));
  values.limiter_db = 20.0 * std::log10(base.LimiterThreshold / static_cast<double>(kFullScale));
  TargetPass before_values;
  LoudnessFigures source_figures, result_figures, before_figures;
  bool have_before = false;
  AudioFormat format;
  RunJob job;
  RunOutcome outcome = RunOutcome::kNotStarted;
  HeadlessRun observer(&shared, &r, index, file);
  bool dry_run_done = false;   // a dry run measured what it was to measure
  const bool measure = o.report != Report::kNone || o.target;
  AudioFormat probe;   // the meters' format, as the start check reads it
  const int32_t rate = CheckAnySource(read_path, &probe).check.code == kCheckOk ? probe.SampleRate : 0;
  const int bps = probe.BitsPerSample == 24 ? 3 : 2;
  for (int pass = 1;; ++pass) {
    values.passes = pass;
    ProcessingSettings settings = base;
    if (o.target) {
      settings.InputGain = static_cast<float>(std::pow(10.0, values.gain_db / 20.0));
      settings.LimiterThreshold = static_cast<int32_t>(std::lround(kFullScale * std::pow(10.0, values.limiter_db / 20.0)));
      rebuildLimiterTable(w.engine, settings);
    }
    std::unique_ptr<LoudnessMeter> source_meter, result_meter;
    if (measure && rate > 0) {
      if (pass == 1 && o.report != Report::kNone)
        source_meter.reset(new LoudnessMeter(probe.Channels, rate, bps, kMeasureAll, true));
      // A target's first pass only measures, and without the costly true peak.
      const int parts = o.target && pass == 1 ? kMeasureIntegrated | kMeasureSamplePeak
                        : o.report != Report::kNone ? kMeasureAll
                                                    : kMeasureIntegrated | kMeasureTruePeak | kMeasureSamplePeak;
      result_meter.reset(new LoudnessMeter(probe.Channels, rate, bps, parts, true));
    }
    observer.source_meter = source_meter.get();
    observer.result_meter = result_meter.get();
    bool reachable = true;
    observer.accept = [&]() {
      if (!result_meter) return true;
      result_figures = result_meter->Finish();
      if (!o.target) return true;
      if (!std::isfinite(result_figures.integrated_lufs)) {
        reachable = false;   // silence (or nearly): there is no loudness to raise
        return false;
      }
      return WithinTarget(o, result_figures);
    };

    job = RunJob{};
    format = AudioFormat{};
    double title_timer = 0;
    job.Settings = &settings;
    job.Engine = &w.engine;
    job.Format = &format;
    job.Run = &w.run;
    job.TitleTimer = &title_timer;
    job.ReadPath = read_path;
    job.SourcePath = naming;
    job.OutputFormat = o.output_format;
    job.MeasureOnly = o.dry_run || (o.target && pass == 1);
    job.StripMetadata = o.strip_metadata;
    try {
      outcome = RunFile(job, observer);
    } catch (const FileFailure& failure) {
      return Fail(file, FileFailureText(failure, language), shared, r);
    }
    if (source_meter) source_figures = source_meter->Finish();
    if (result_meter) result_figures = result_meter->Finish();
    // A dry run ends where a run would have written its result: without a target at
    // once, with one when a pass past the first (which measures without true peaks) meets it.
    if (o.dry_run && outcome == RunOutcome::kMeasured &&
        (!o.target || (pass > 1 && std::isfinite(result_figures.integrated_lufs) &&
                       WithinTarget(o, result_figures)))) {
      dry_run_done = true;
      break;
    }
    if (outcome != RunOutcome::kNotAccepted && outcome != RunOutcome::kMeasured) break;
    if (!std::isfinite(result_figures.integrated_lufs)) reachable = false;

    // The target was missed: the next pass, or the file fails.
    if (!reachable)
      return Fail(file, Plain(Lang(language, "Lautheitsziel nicht erreichbar: die Quelle ist still oder leiser als -70 LUFS.",
                                   "loudness target cannot be reached: the source is silent or quieter than -70 LUFS.")),
                  shared, r);
    TargetPass next;
    NextTargetValues(o, result_figures, values, have_before ? &before_figures : nullptr,
                     have_before ? &before_values : nullptr,
                     20.0 * std::log10(std::max(1e-9, static_cast<double>(base.LimiterOutput))), &next);
    const bool stuck = pass > 1 && std::fabs(next.gain_db - values.gain_db) < 1e-6 &&
                       std::fabs(next.limiter_db - values.limiter_db) < 1e-6;
    if (pass == kTargetPasses || stuck) {
      return Fail(file,
                  Plain(Lang(language, "Lautheitsziel nicht erreicht", "loudness target not reached")) +
                      ": " + Fixed(result_figures.integrated_lufs, 1) + " LUFS, " +
                      Fixed(result_figures.true_peak_dbtp, 1) + " dBTP " +
                      Plain(Lang(language, "nach", "after")) + " " + std::to_string(pass) + " " +
                      Plain(Lang(language, "Durchgängen mit IN GAIN", "passes with IN GAIN")) + " " +
                      Fixed(values.gain_db, 1) + " dB (" + Plain(Lang(language, "Grenzen", "limits")) +
                      " " + Fixed(kTargetGainMinDb, 0) + ".." + Fixed(kTargetGainMaxDb, 0) + " dB)",
                  shared, r);
    }
    before_values = values;
    before_figures = result_figures;
    have_before = true;
    values = next;
  }

  if (dry_run_done) {
    job.CopyPath = CopyPathFor(naming, o.output_format);
    if (o.output_format > 1) job.CopyPath = Mp3CopyPathFor(job.CopyPath);
    outcome = RunOutcome::kFinished;
  }
  switch (outcome) {
    case RunOutcome::kFinished:
      break;
    case RunOutcome::kNotStarted:
      return Fail(file, observer.reason(), shared, r);
    case RunOutcome::kLeftOverStays:
      return Fail(file, Plain(Lang(language, "Fehler beim Löschen der WAV Zwischenspeicherung:",
                                   "Failure: WAV buffer-file couldn't be deleted:")) + " " + job.BufferPath,
                  shared, r);
    case RunOutcome::kAborted:
      return Fail(file, Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")), shared, r);
    case RunOutcome::kNoFreeName:
      return Fail(file, Plain(Lang(language, "Kein Ersatz-Name frei. Das Ergebnis heisst",
                                   "No alternative filename free. The result is named")) + " " + job.BufferPath,
                  shared, r);
    case RunOutcome::kRenameFailed:
      return Fail(file, Plain(Lang(language, "Das Ergebnis konnte seinen Namen nicht bekommen:",
                                   "the result could not take its name:")) +
                            " " + job.CopyPath + " (" + SystemReason(job.RenameError, language) + ")",
                  shared, r);
    case RunOutcome::kMp3Failed:
    case RunOutcome::kMeasured:
    case RunOutcome::kNotAccepted:
      return Fail(file, observer.reason(), shared, r);
  }

  if (!o.dry_run) {
    std::lock_guard<std::mutex> lock(shared.produced_mutex);
    shared.produced.insert(job.CopyPath);
  }
  r.ok = true;
  const double seconds = job.Conversion ? static_cast<double>(job.Conversion->source->frames) /
                                             static_cast<double>(job.Conversion->source->sample_rate)
                         : format.SampleRate > 0 && format.Channels > 0
                             ? static_cast<double>(format.DataLength) /
                                   (static_cast<double>(format.SampleRate) * format.Channels *
                                    (format.BitsPerSample == 24 ? 3 : 2))
                             : 0;
  if (o.report == Report::kJson) {
    std::string j = "{" + JsonName("source", file) + ", \"ok\": true, " + JsonName("copy", job.CopyPath) +
                    (o.dry_run ? ", \"dry_run\": true" : "") +
                    ", \"setup\": " + JsonString(shared.setup_name) + ", \"seconds\": " + Fixed(seconds, 3) +
                    ", \"processing_seconds\": " + Fixed(Now() - began, 3) +
                    ", \"source_loudness\": " + JsonFigures(source_figures) +
                    ", \"result_loudness\": " + JsonFigures(result_figures);
    if (o.target)
      j += ", \"target\": {\"integrated_lufs\": " + JsonNumber(o.target_lufs) +
           ", \"true_peak_dbtp\": " + JsonNumber(o.ceiling_dbtp) + ", \"passes\": " +
           std::to_string(values.passes) + ", \"in_gain_db\": " + JsonNumber(values.gain_db) +
           ", \"limiter_threshold_db\": " + JsonNumber(values.limiter_db) + "}";
    r.out += j + "}\n";
    return;
  }
  r.out += ShownName(file) + " -> " + ShownName(job.CopyPath) +
           (o.dry_run ? " (" + Plain(Lang(language, "Probelauf, nicht geschrieben", "dry run, not written")) + ")"
                      : std::string()) +
           "\n";
  if (o.report == Report::kText) {
    r.out += "  " + Plain(Lang(language, "Quelle:  ", "source: ")) + " " + LoudnessLine(source_figures, language) + "\n";
    r.out += "  " + Plain(Lang(language, "Ergebnis:", "result: ")) + " " + LoudnessLine(result_figures, language) + "\n";
    if (o.target)
      r.out += "  " + Plain(Lang(language, "Ziel:    ", "target: ")) + " " + Fixed(o.target_lufs, 1) + " LUFS, " +
               Fixed(o.ceiling_dbtp, 1) + " dBTP: " + std::to_string(values.passes) + " " +
               Plain(Lang(language, "Durchgänge, IN GAIN", "passes, IN GAIN")) + " " +
               Fixed(values.gain_db, 2) + " dB, " +
               Plain(Lang(language, "Limiter-Schwelle", "limiter threshold")) + " " +
               Fixed(values.limiter_db, 2) + " dB\n";
  }
}

bool ParseInt(const std::string& text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::atoi(text.c_str());
  return true;
}

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Files whose copies would have the same name are processed one after another in
// argument order, so that the letter names come as in a single job.
std::vector<int> SameNameBefore(const std::vector<std::string>& files, int output_format) {
  std::vector<int> before(files.size(), -1);
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t k = i; k-- > 0;) {
      if (CopyPathFor(files[k], output_format) == CopyPathFor(files[i], output_format)) {
        before[i] = static_cast<int>(k);
        break;
      }
    }
  }
  return before;
}

// An option with its value v; "" when the value is usable, else what is wrong.
std::string TakeOptionValue(const std::string& a, const std::string& v, ProcessOptions* o,
                            bool* builtin_given) {
  if (a == "--setup") {
    o->builtin_setup = FindBuiltinSetup(Cp437(v));
    if (o->builtin_setup < 0) return "no built-in setup named '" + v + "' (see --list-setups)";
    *builtin_given = true;
  } else if (a == "--user-setup") {
    if (!ParseInt(v, &o->user_slot) || o->user_slot < 1 || o->user_slot > kUserSlotCount)
      return "--user-setup takes a slot from 1 to 14, not '" + v + "'";
  } else if (a == "--setup-file") {
    o->setup_file = v;
  } else if (a == "--output-format") {
    if (v == "wav" || v == "WAV") o->output_format = 1;
    else if (!ParseInt(v, &o->output_format) || o->output_format < 1 || o->output_format > kOutputFormatMax)
      return "--output-format takes 1 to 9 or wav, not '" + v + "'";
  } else if (a == "--lang") {
    if (v == "de") o->language = kGerman;
    else if (v == "en") o->language = kEnglish;
    else return "--lang takes de or en, not '" + v + "'";
  } else if (a == "--loudness") {
    if (!ParseNumber(v, &o->target_lufs) || o->target_lufs < -70 || o->target_lufs > 0)
      return "--loudness takes a loudness in LUFS from -70 to 0, not '" + v + "'";
    o->target = true;
  } else if (a == "--true-peak") {
    if (!ParseNumber(v, &o->ceiling_dbtp) || o->ceiling_dbtp < -30 || o->ceiling_dbtp > 0)
      return "--true-peak takes a ceiling in dBTP from -30 to 0, not '" + v + "'";
    o->ceiling_given = true;
  } else if (a == "--jobs") {
    if (!ParseInt(v, &o->jobs) || o->jobs < 1 || o->jobs > kMaxJobs)
      return "--jobs takes a number from 1 to 64, not '" + v + "'";
  }
  return std::string();
}

// The options and files of --process; "" when they are usable, else what is wrong.
std::string ParseProcessOptions(const std::vector<std::string>& args, ProcessOptions* out) {
  ProcessOptions& o = *out;
  bool builtin_given = false;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || !LooksLikeOption(a)) {
      o.files.push_back(a);
      continue;
    }
    TakenOption taken;
    const std::string wrong = TakeOption(args, &i, OptionScope::kProcess, &taken);
    if (!wrong.empty()) return wrong;
    const std::string name = taken.spec->name;
    const std::string& v = taken.value;
    if (name == "--") {
      options_ended = true;
    } else if (name == "--help") {
      o.help = true;
      return std::string();
    } else if (name == "--quiet") {
      o.quiet = true;
    } else if (name == "--dry-run") {
      o.dry_run = true;
    } else if (name == "--strip-metadata") {
      o.strip_metadata = true;
    } else if (name == "--report") {
      if (!taken.has_value || v == "text") o.report = Report::kText;
      else if (v == "json") o.report = Report::kJson;
      else return "--report takes text or json, not '" + v + "'";
    } else if (name == "--output-dir") {
      if (v.empty()) return "--output-dir needs a folder";
      o.output_dir = v;
    } else {
      const std::string unusable = TakeOptionValue(name, v, &o, &builtin_given);
      if (!unusable.empty()) return unusable;
    }
  }
  if (builtin_given && o.user_slot != 0)
    return "--setup and --user-setup exclude each other";
  if (o.ceiling_given && !o.target) return "--true-peak needs --loudness";
  if (o.files.empty()) return "--process needs at least one FILE";
  return std::string();
}

// The chain every file starts from: the command line's start-up settings with the chosen
// setup applied, and the setup's name for the report. "" when it is usable, else what is
// wrong.
std::string PrepareChain(const ProcessOptions& o, const std::string& setup_path, Worker* prepared,
                         std::string* setup_name) {
  StartupSettingsForCommandLine(prepared->settings, prepared->engine);
  NormaliseAsPanelDraws(prepared->settings);
  *setup_name = Utf8(BuiltinSetupNames()[kFactorySetup]);
  if (o.builtin_setup >= 0) {
    ApplyBuiltinSetupToEngine(prepared->settings, prepared->engine, o.builtin_setup, VocalAttributes(), 0);
    NormaliseAsPanelDraws(prepared->settings);
    *setup_name = Utf8(BuiltinSetupNames()[static_cast<size_t>(o.builtin_setup)]);
  } else if (o.user_slot != 0) {
    const UserSetupRead read = ApplyUserSetupToEngine(prepared->settings, prepared->engine, setup_path, o.user_slot, 0);
    if (!read.applied)
      return "user setup " + std::to_string(o.user_slot) + " does not exist in '" + setup_path + "'";
    NormaliseAsPanelDraws(prepared->settings);
    *setup_name = "u" + std::to_string(o.user_slot);
  }
  return std::string();
}

// The jobs of a call without --jobs: as many runs as the usable processors serve, each
// run with the helper threads it starts where processors are free; processors left over
// take one more run (it starts fewer helpers, or none, as the free processors allow).
int DefaultJobs() {
  const int processors = plat::UsableProcessors();
  const int per_run = 1 + RunHelperThreads(processors);
  return std::clamp((processors + per_run - 1) / per_run, 1, kMaxJobs);
}

// The output folder: created with its parents when missing (`create`), else only looked
// at. "" when copies can be written there (as far as can be told), else the reason.
std::string PrepareOutputFolder(const std::string& dir, bool create, int language) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::u8path(dir), ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st)) return Plain(Lang(language, "kein Ordner", "not a folder"));
    return std::string();
  }
  if (!create) return std::string();
  fs::create_directories(fs::u8path(dir), ec);
  if (ec)
    return Plain(Lang(language, "Ordner kann nicht angelegt werden:", "the folder cannot be created:")) + " " +
           SystemReason(ec.value(), language);
  return std::string();
}

// Processes the files with `jobs` threads, each taking the next file in argument order,
// and prints every file's lines in argument order once it is done. True when every file
// was processed.
bool ProcessFiles(const ProcessOptions& o, const Worker& prepared, Shared& shared, int jobs) {
  std::vector<FileReport> reports(o.files.size());
  std::vector<std::string> naming;
  for (const std::string& file : o.files) naming.push_back(NamingPath(shared, file));
  const std::vector<int> wait_for = SameNameBefore(naming, o.output_format);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;
  auto work = [&]() {
    Worker w = prepared;
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The next file whose copy name no earlier unfinished file shares.
        changed.wait(lock, [&] {
          return next >= o.files.size() || wait_for[next] < 0 ||
                 reports[static_cast<size_t>(wait_for[next])].done;
        });
        if (next >= o.files.size()) return;
        i = next++;
      }
      FileReport& r = reports[i];
      if (plat::TerminationSignal() != 0) {
        Fail(o.files[i], Plain(Lang(shared.language, "Abbruch durch Nutzer.", "Interrupt by user.")), shared, r);
      } else {
        ProcessFile(i, w, shared, r);
      }
      shared.progress->FileDone(i);
      std::lock_guard<std::mutex> lock(mutex);
      r.done = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(work);
  std::thread printer([&] {
    for (size_t i = 0; i < reports.size(); ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return reports[i].done; });
      const FileReport& r = reports[i];
      lock.unlock();
      shared.progress->Print([&r] {
        if (!r.err.empty()) std::fputs(r.err.c_str(), stderr);
        std::fflush(stderr);
        if (!r.out.empty()) std::fputs(r.out.c_str(), stdout);
        std::fflush(stdout);
      });
    }
  });
  work();
  for (std::thread& t : threads) t.join();
  printer.join();
  shared.progress->Clear();
  bool all = true;
  for (const FileReport& r : reports) all = all && r.ok;
  return all;
}

}  // namespace

int ProcessCommand(const std::vector<std::string>& args) {
  ProcessOptions o;
  const std::string wrong = ParseProcessOptions(args, &o);
  if (!wrong.empty()) return UsageError(wrong);
  if (o.help) {
    std::fputs(UsageText(o.language != 0 ? o.language : LocaleLanguage(), true).c_str(), stdout);
    return 0;
  }

  const std::string setup_path =
      o.setup_file.empty() ? DefaultUserSetupPath(plat::ProgramFolder()) : o.setup_file;
  Shared shared;
  shared.options = &o;
  shared.language = o.language != 0 ? o.language : LocaleLanguage();
  Worker prepared;
  const std::string no_setup = PrepareChain(o, setup_path, &prepared, &shared.setup_name);
  if (!no_setup.empty()) return UsageError(no_setup);

  // Ctrl-C, SIGTERM and SIGHUP end the current files as STOP does; their temporary files go.
  plat::CatchTerminationSignals();
  shared.encoder = ChooseEncoder(plat::ProgramFolder(), plat::FindOnPath(kEncoderName));
  if (!o.output_dir.empty()) {
    const std::string unusable = PrepareOutputFolder(o.output_dir, !o.dry_run, shared.language);
    if (!unusable.empty()) {
      std::fprintf(stderr, "volumarizer: %s: %s\n", o.output_dir.c_str(), unusable.c_str());
      return kExitFailed;
    }
    shared.output_dir = plat::WithSeparator(o.output_dir);
  }
  const int jobs = std::min<int>(o.jobs > 0 ? o.jobs : DefaultJobs(), static_cast<int>(o.files.size()));
  ProgressLine progress(!o.quiet && plat::StandardErrorIsTerminal(), shared.language, o.files);
  shared.progress = &progress;
  return ProcessFiles(o, prepared, shared, jobs) ? 0 : kExitFailed;
}

}  // namespace vol
