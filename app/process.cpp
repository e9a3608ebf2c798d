// The headless run: `volumarizer --process [OPTIONS] FILE...`. Each file goes through
// the same checks and the same run as START in the window: the name rules and the load
// check of the open flow, an MP3 decoded by lame into a buffer of this process's own, the
// start check, the run, the old copy freed, the rename or the MP3 encode. A progress line
// on a terminal replaces the window's drawing; nothing waits for input.
//
// Beyond the window: the loudness of source and result (--report), a true-peak ceiling
// after the chain (--true-peak), a loudness target that repeats the run with IN GAIN
// searched (audio/loudness_target.h) and the ceiling held (--loudness), for each file or
// for all files as one album (--album), several files at once (--jobs; without it as many
// as the processors serve), whose lines still come in argument order, the copies in a folder of their own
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
#include <functional>
#include <map>
#include <memory>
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
#include "audio/loudness_target.h"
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
  bool album = false;           // one IN GAIN for all files (with a target)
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
  int32_t limiter_threshold = kFullScale;   // the setup's (a target keeps it)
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

// The path the names of a file's copy and working files come from: the source itself, or
// its name in the output folder.
std::string NamingPath(const Shared& shared, const std::string& file) {
  if (shared.output_dir.empty()) return file;
  const size_t slash = plat::LastSeparator(file);
  return shared.output_dir + (slash == std::string::npos ? file : file.substr(slash + 1));
}

// One source of the call, ready for its passes: the name rules, the encoder and the load
// check passed, an MP3 decoded into a buffer of this process's own (kept for every pass),
// and the format the meters measure in.
struct PreparedSource {
  size_t index = 0;       // in the call's files
  std::string file;
  std::string naming;     // where the copy's names come from (NamingPath)
  std::string read_path;
  OwnedFile mp3_buffer;
  AudioFormat probe;      // as the start check reads it
  int32_t rate = 0;       // 0: the meters cannot measure
  int bytes_per_sample = 2;
  double began = 0;
  bool failed = false;    // reported; no further pass
};

// Prepares the source of `file`; false (the failure reported) when it cannot be processed.
bool PrepareSource(size_t index, Shared& shared, FileReport& r, PreparedSource* src) {
  const ProcessOptions& o = *shared.options;
  const std::string& file = o.files[index];
  const int language = shared.language;
  const auto refuse = [&](const std::string& reason) {
    Fail(file, reason, shared, r);
    return false;
  };
  src->index = index;
  src->file = file;
  src->naming = NamingPath(shared, file);
  src->began = Now();
  const std::string refusal = RefusalOf(file, language);
  if (!refusal.empty()) return refuse(refusal);
  const bool mp3_source = EndsWithIgnoringCase(file, ".mp3");
  if ((mp3_source || shared.options->output_format > 1) && !EncoderUsable(shared.encoder)) {
    std::string line1, line2;
    EncoderMissingMessage(language, shared.encoder, &line1, &line2);
    return refuse(Plain(line1));
  }
  // An MP3 source: decoded into a buffer of this process's own beside the copy (in the
  // TEMP folder for a dry run, which writes nothing beside sources or copies).
  src->read_path = file;
  if (mp3_source) {
    const size_t slash = plat::LastSeparator(src->naming);
    const std::string folder = o.dry_run ? plat::TempFolder()
                               : slash == std::string::npos ? std::string()
                                                            : src->naming.substr(0, slash + 1);
    int error = 0;
    src->mp3_buffer.file = plat::CreateWorkingFile(
        [&](int n) { return folder + "000-VOLUMARIZER-MP3-BUFFER-" + std::to_string(n) + ".WAV"; },
        kMp3BufferNames, &src->mp3_buffer.path, &error);
    if (!src->mp3_buffer.file)
      return refuse(FileFailureText(FileFailure(FileAction::kCreate, folder + kMp3BufferName, error), language));
    EncoderRun lame(shared.progress, index, "Decoder");
    const int code = lame(Mp3DecodeArguments(shared.encoder, file, src->mp3_buffer.path));
    if (plat::TerminationSignal() != 0)
      return refuse(Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")));
    if (code != 0)
      return refuse(Plain(Lang(language, "Fehler beim decodieren von MP3.", "Failure: decoding MP3.")) +
                    " (lame: " + std::to_string(code) + ")");
    // lame ends well even when the medium took only part of the samples: the buffer must
    // be this run's own and hold all that its header promises.
    if (!plat::StillNames(src->mp3_buffer.file, src->mp3_buffer.path) || !DecodedWavComplete(src->mp3_buffer.file)) {
      const int no_room = plat::NoRoomError(src->mp3_buffer.path);
      return refuse(Plain(Lang(language, "Fehler beim decodieren von MP3: das Ergebnis ist unvollständig",
                               "Failure: decoding MP3: the result is incomplete")) +
                    (no_room != 0 ? " (" + SystemReason(no_room, language) + ")" : std::string()));
    }
    src->read_path = src->mp3_buffer.path;
  }
  const std::string load_refusal = LoadCheckOf(src->read_path, language, r);
  if (!load_refusal.empty()) return refuse(load_refusal);
  src->rate = CheckAnySource(src->read_path, &src->probe).check.code == kCheckOk ? src->probe.SampleRate : 0;
  src->bytes_per_sample = src->probe.BitsPerSample == 24 ? 3 : 2;
  return true;
}

// One run of a source through the chain: what it is to do and what it gave.
struct Pass {
  // the plan
  double gain_db = 0;          // IN GAIN (a loudness target's); ignored without one
  bool set_gain = false;
  bool write = true;           // false: measure only, no file
  int source_parts = 0;        // what the meters measure (0: nothing)
  int result_parts = 0;
  std::function<bool()> accept;   // a written result is taken (else removed)
  // the outcome
  RunOutcome outcome = RunOutcome::kNotStarted;
  RunJob job;
  AudioFormat format;
  std::string reason;          // of a failure, for the report
  std::unique_ptr<LoudnessMeter> result_meter;   // finished; kept for an album
  LoudnessFigures source_figures, result_figures;
};

// Runs one pass. False when the run threw (the pass's reason says why).
bool RunPass(PreparedSource& src, Worker& w, Shared& shared, FileReport& r, Pass& pass) {
  const ProcessOptions& o = *shared.options;
  ProcessingSettings settings = w.settings;
  if (pass.set_gain) settings.InputGain = static_cast<float>(std::pow(10.0, pass.gain_db / 20.0));
  std::unique_ptr<LoudnessMeter> source_meter;
  if (src.rate > 0 && pass.source_parts != 0)
    source_meter.reset(new LoudnessMeter(src.probe.Channels, src.rate, src.bytes_per_sample, pass.source_parts, true));
  if (src.rate > 0 && pass.result_parts != 0)
    pass.result_meter.reset(new LoudnessMeter(src.probe.Channels, src.rate, src.bytes_per_sample, pass.result_parts, true));
  HeadlessRun observer(&shared, &r, src.index, src.file);
  observer.source_meter = source_meter.get();
  observer.result_meter = pass.result_meter.get();
  observer.accept = [&]() {
    if (pass.result_meter) pass.result_figures = pass.result_meter->Finish();
    return !pass.accept || pass.accept();
  };
  pass.job = RunJob{};
  pass.format = AudioFormat{};
  double title_timer = 0;
  pass.job.Settings = &settings;
  pass.job.Engine = &w.engine;
  pass.job.Format = &pass.format;
  pass.job.Run = &w.run;
  pass.job.TitleTimer = &title_timer;
  pass.job.ReadPath = src.read_path;
  pass.job.SourcePath = src.naming;
  pass.job.OutputFormat = o.output_format;
  pass.job.MeasureOnly = !pass.write || o.dry_run;
  pass.job.StripMetadata = o.strip_metadata;
  pass.job.TruePeakCeiling = o.ceiling_given || o.target;
  pass.job.CeilingDbtp = o.ceiling_dbtp;
  try {
    pass.outcome = RunFile(pass.job, observer);
  } catch (const FileFailure& failure) {
    pass.reason = FileFailureText(failure, shared.language);
    return false;
  }
  if (source_meter) pass.source_figures = source_meter->Finish();
  if (pass.result_meter) pass.result_figures = pass.result_meter->Finish();
  pass.reason = observer.reason();
  return true;
}

// A loudness target's account of a file (or of an album).
struct TargetAccount {
  int passes = 0;
  double gain_db = 0;
  bool reached = false;
  bool album = false;
  double album_lufs = 0;
};

// The end of a file: a failure reported with its reason, or the result line (and the
// figures with --report).
void Conclude(const PreparedSource& src, const Pass& pass, const LoudnessFigures& source_figures,
              const TargetAccount* target, Shared& shared, FileReport& r) {
  const ProcessOptions& o = *shared.options;
  const int language = shared.language;
  const std::string& file = src.file;
  RunJob job = pass.job;
  RunOutcome outcome = pass.outcome;
  if (o.dry_run && outcome == RunOutcome::kMeasured) {
    // a dry run ends where a run would have written its result: the copy's name it names
    job.CopyPath = CopyPathFor(src.naming, o.output_format);
    if (o.output_format > 1) job.CopyPath = Mp3CopyPathFor(job.CopyPath);
    outcome = RunOutcome::kFinished;
  }
  switch (outcome) {
    case RunOutcome::kFinished:
      break;
    case RunOutcome::kNotStarted:
      return Fail(file, pass.reason, shared, r);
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
      return Fail(file, pass.reason, shared, r);
  }

  if (!o.dry_run) {
    std::lock_guard<std::mutex> lock(shared.produced_mutex);
    shared.produced.insert(job.CopyPath);
  }
  r.ok = true;
  const LoudnessFigures& result_figures = pass.result_figures;
  // A target out of reach: the nearest result is the copy, and the run says so.
  if (target && !target->reached) {
    r.err += "volumarizer: " + ShownName(file) + ": " +
             Plain(Lang(language, "Lautheitsziel nicht erreicht", "loudness target not reached")) + ": " +
             Fixed(target->album ? target->album_lufs : result_figures.integrated_lufs, 1) + " LUFS " +
             Plain(Lang(language, "statt", "instead of")) + " " + Fixed(o.target_lufs, 1) + " LUFS " +
             Plain(Lang(language, "nach", "after")) + " " + std::to_string(target->passes) + " " +
             Plain(Lang(language, "Durchgängen mit IN GAIN", "passes with IN GAIN")) + " " +
             Fixed(target->gain_db, 1) + " dB (" + Plain(Lang(language, "Grenzen", "limits")) + " " +
             Fixed(kTargetGainMinDb, 0) + ".." + Fixed(kTargetGainMaxDb, 0) + " dB)" +
             Plain(Lang(language, "; das nächste Ergebnis ist geschrieben", "; the nearest result is written")) + "\n";
  }
  const AudioFormat& format = pass.format;
  const double seconds = job.Conversion ? static_cast<double>(job.Conversion->source->frames) /
                                             static_cast<double>(job.Conversion->source->sample_rate)
                         : format.SampleRate > 0 && format.Channels > 0
                             ? static_cast<double>(format.DataLength) /
                                   (static_cast<double>(format.SampleRate) * format.Channels *
                                    (format.BitsPerSample == 24 ? 3 : 2))
                             : 0;
  const double ceiling = o.ceiling_dbtp;
  const bool ceiling_on = o.ceiling_given || o.target;
  if (o.report == Report::kJson) {
    std::string j = "{" + JsonName("source", file) + ", \"ok\": true, " + JsonName("copy", job.CopyPath) +
                    (o.dry_run ? ", \"dry_run\": true" : "") +
                    ", \"setup\": " + JsonString(shared.setup_name) + ", \"seconds\": " + Fixed(seconds, 3) +
                    ", \"processing_seconds\": " + Fixed(Now() - src.began, 3) +
                    ", \"source_loudness\": " + JsonFigures(source_figures) +
                    ", \"result_loudness\": " + JsonFigures(result_figures);
    if (ceiling_on) j += ", \"true_peak_ceiling_dbtp\": " + JsonNumber(ceiling);
    if (target) {
      j += ", \"target\": {\"integrated_lufs\": " + JsonNumber(o.target_lufs) +
           ", \"true_peak_dbtp\": " + JsonNumber(ceiling) + ", \"passes\": " +
           std::to_string(target->passes) + ", \"in_gain_db\": " + JsonNumber(target->gain_db) +
           ", \"limiter_threshold_db\": " +
           JsonNumber(20.0 * std::log10(shared.limiter_threshold / static_cast<double>(kFullScale))) +
           ", \"target_reached\": " + (target->reached ? "true" : "false");
      if (target->album) j += ", \"album\": true, \"album_lufs\": " + JsonNumber(target->album_lufs);
      j += "}";
    }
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
    if (target)
      r.out += "  " + Plain(Lang(language, "Ziel:    ", "target: ")) + " " + Fixed(o.target_lufs, 1) + " LUFS, " +
               Fixed(ceiling, 1) + " dBTP" + (target->album ? Plain(Lang(language, " (Album: ", " (album: ")) +
                                                                 Fixed(target->album_lufs, 1) + " LUFS)"
                                                           : std::string()) +
               ": " + std::to_string(target->passes) + " " +
               Plain(Lang(language, "Durchgänge, IN GAIN", "passes, IN GAIN")) + " " +
               Fixed(target->gain_db, 2) + " dB" +
               (target->reached ? std::string() : Plain(Lang(language, ", nicht erreicht", ", not reached"))) + "\n";
    else if (ceiling_on)
      r.out += "  " + Plain(Lang(language, "Grenze:", "ceiling:")) + " " + Fixed(ceiling, 1) + " dBTP\n";
  }
}

// What the meters of a pass measure: the source once (for the report); the result for the
// report where the pass writes the copy, and always its integrated loudness with the
// gating blocks for the search (true peaks, the costly part, only for the report: the
// ceiling holds them).
int ReportParts(const ProcessOptions& o) { return o.report != Report::kNone ? kMeasureAll : 0; }
int ResultParts(const ProcessOptions& o, bool writes) {
  return (writes ? ReportParts(o) : 0) | kMeasureIntegrated;
}

double SetupGainDb(const Worker& w) { return 20.0 * std::log10(static_cast<double>(w.settings.InputGain)); }

// One file through the checks and the run, or through the passes of a loudness target:
// measuring passes until the search has its gain, then the pass that writes the copy (a
// pass that will probably be the last writes while it measures, and is kept when it is).
void ProcessFile(size_t index, Worker& w, Shared& shared, FileReport& r) {
  const ProcessOptions& o = *shared.options;
  const std::string& file = o.files[index];
  PreparedSource src;
  if (!PrepareSource(index, shared, r, &src)) return;
  if (!o.target) {
    Pass pass;
    pass.source_parts = ReportParts(o);
    pass.result_parts = ReportParts(o);
    if (!RunPass(src, w, shared, r, pass)) return Fail(file, pass.reason, shared, r);
    return Conclude(src, pass, pass.source_figures, nullptr, shared, r);
  }
  LoudnessSearch search(o.target_lufs, SetupGainDb(w));
  LoudnessFigures source_figures;
  TargetAccount account;
  for (int pass_number = 1;; ++pass_number) {
    Pass pass;
    const bool searched = search.Done();
    pass.set_gain = true;
    pass.gain_db = searched ? search.FinalGain() : search.Gain();
    pass.write = searched || search.LikelyLast();
    pass.source_parts = pass_number == 1 ? ReportParts(o) : 0;
    pass.result_parts = ResultParts(o, pass.write);
    const double gain = pass.gain_db;
    if (!searched) {
      // a pass that writes while it measures: kept when the search ends on it
      pass.accept = [&]() {
        search.Measured(pass.result_figures.integrated_lufs, pass.result_meter->BlockEnergies());
        // kept when it reached the target, or when the search ends on its gain anyway
        return search.Within(pass.result_figures.integrated_lufs) ||
               (search.Done() && search.FinalGain() == gain);
      };
    }
    if (!RunPass(src, w, shared, r, pass)) return Fail(file, pass.reason, shared, r);
    if (pass_number == 1) source_figures = pass.source_figures;
    if (!searched && pass.outcome == RunOutcome::kMeasured)
      search.Measured(pass.result_figures.integrated_lufs, pass.result_meter->BlockEnergies());
    // (the pass that writes ends the file; in a dry run it only measures)
    if (!searched && (pass.outcome == RunOutcome::kMeasured || pass.outcome == RunOutcome::kNotAccepted))
      continue;
    account.passes = pass_number;
    account.gain_db = gain;
    account.reached = search.Within(pass.result_figures.integrated_lufs);
    account.passes = pass_number;
    return Conclude(src, pass, source_figures, &account, shared, r);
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
    } else if (name == "--album") {
      o.album = true;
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
  if (o.album && !o.target) return "--album needs --loudness";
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

// The jobs of a call without --jobs: one run for each usable processor, so that a batch
// keeps them all busy without the helpers' cost of handing blocks over; a run starts the
// helper threads that pay off for it only where processors are free (the last runs of a
// batch, or a batch of fewer files than processors).
int DefaultJobs() { return std::clamp(plat::UsableProcessors(), 1, kMaxJobs); }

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

// Runs work(i, worker) for the files i = 0..n-1 on `jobs` threads (this one among them),
// each thread with its own copy of the prepared worker and taking the next file in
// argument order; a file waits while an earlier unfinished one shares its copy name
// (wait_for[i], -1 for none). done(i) follows each file, under the lock of `mutex`, which
// `changed` signals.
void ForEachFile(size_t n, int jobs, const Worker& prepared, const std::vector<int>& wait_for,
                 std::mutex& mutex, std::condition_variable& changed,
                 const std::function<void(size_t, Worker&)>& work,
                 const std::function<void(size_t)>& done) {
  std::vector<bool> finished(n, false);
  size_t next = 0;
  auto thread_work = [&]() {
    Worker w = prepared;
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The next file whose copy name no earlier unfinished file shares.
        changed.wait(lock, [&] {
          return next >= n || wait_for[next] < 0 || finished[static_cast<size_t>(wait_for[next])];
        });
        if (next >= n) return;
        i = next++;
      }
      work(i, w);
      std::lock_guard<std::mutex> lock(mutex);
      finished[i] = true;
      done(i);
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(thread_work);
  thread_work();
  for (std::thread& t : threads) t.join();
}

void PrintReport(Shared& shared, const FileReport& r) {
  shared.progress->Print([&r] {
    if (!r.err.empty()) std::fputs(r.err.c_str(), stderr);
    std::fflush(stderr);
    if (!r.out.empty()) std::fputs(r.out.c_str(), stdout);
    std::fflush(stdout);
  });
}

bool AllProcessed(const std::vector<FileReport>& reports) {
  bool all = true;
  for (const FileReport& r : reports) all = all && r.ok;
  return all;
}

// The files of an --album call: one IN GAIN for all of them, searched on their loudness
// taken together as one programme (measuring passes over every file), then every copy
// written with it. Quieter files stay quieter; each keeps the ceiling. Every file starts
// each pass from the prepared chain, so that a pass gives the same bytes in any order.
bool ProcessAlbum(const ProcessOptions& o, const Worker& prepared, Shared& shared, int jobs) {
  const size_t n = o.files.size();
  std::vector<FileReport> reports(n);
  std::vector<std::unique_ptr<PreparedSource>> sources(n);
  std::vector<LoudnessFigures> source_figures(n);
  std::mutex mutex;
  std::condition_variable changed;
  const std::vector<int> in_any_order(n, -1);
  const auto nothing = [](size_t) {};
  const auto interrupted = [&]() {
    if (plat::TerminationSignal() == 0) return false;
    for (size_t i = 0; i < n; ++i)
      if (!sources[i]->failed && !reports[i].ok) {
        Fail(o.files[i], Plain(Lang(shared.language, "Abbruch durch Nutzer.", "Interrupt by user.")), shared, reports[i]);
        sources[i]->failed = true;
      }
    return true;
  };
  ForEachFile(n, jobs, prepared, in_any_order, mutex, changed, [&](size_t i, Worker&) {
    sources[i] = std::make_unique<PreparedSource>();
    if (!PrepareSource(i, shared, reports[i], sources[i].get())) sources[i]->failed = true;
  }, nothing);

  // One pass over every file still in the album at `gain`; false when none is left.
  int passes = 0;
  std::vector<Pass> results;
  const auto pass_over_all = [&](double gain, bool write) {
    ++passes;
    results.clear();
    results.resize(n);
    const std::vector<int> order = write ? SameNameBefore(o.files, o.output_format) : in_any_order;
    ForEachFile(n, jobs, prepared, order, mutex, changed, [&](size_t i, Worker&) {
      if (sources[i]->failed) return;
      Worker w = prepared;
      Pass& p = results[i];
      p.set_gain = true;
      p.gain_db = gain;
      p.write = write;
      p.source_parts = passes == 1 ? ReportParts(o) : 0;
      p.result_parts = ResultParts(o, write);
      const bool ran = RunPass(*sources[i], w, shared, reports[i], p);
      if (!write && (!ran || p.outcome != RunOutcome::kMeasured)) {
        // the file leaves the album with its reason
        if (ran) Conclude(*sources[i], p, source_figures[i], nullptr, shared, reports[i]);
        else Fail(o.files[i], p.reason, shared, reports[i]);
        sources[i]->failed = true;
        return;
      }
      if (!ran) {
        Fail(o.files[i], p.reason, shared, reports[i]);
        sources[i]->failed = true;
        return;
      }
      if (passes == 1) source_figures[i] = p.source_figures;
    }, nothing);
    std::vector<LoudnessMeter*> meters;
    for (size_t i = 0; i < n; ++i)
      if (!sources[i]->failed && results[i].result_meter) meters.push_back(results[i].result_meter.get());
    return meters;
  };

  LoudnessSearch search(o.target_lufs, SetupGainDb(prepared));
  while (!search.Done() && !interrupted()) {
    const std::vector<LoudnessMeter*> meters = pass_over_all(search.Gain(), false);
    if (meters.empty()) break;
    std::vector<double> blocks;   // the album's blocks, file after file
    for (LoudnessMeter* m : meters) blocks.insert(blocks.end(), m->BlockEnergies().begin(), m->BlockEnergies().end());
    search.Measured(LoudnessMeter::Programme(meters), blocks);
  }
  if (!interrupted()) {
    const std::vector<LoudnessMeter*> meters = pass_over_all(search.FinalGain(), true);
    TargetAccount account;
    account.passes = passes;
    account.gain_db = search.FinalGain();
    account.album = true;
    account.album_lufs = LoudnessMeter::Programme(meters);
    account.reached = search.Within(account.album_lufs);
    for (size_t i = 0; i < n; ++i)
      if (!sources[i]->failed) Conclude(*sources[i], results[i], source_figures[i], &account, shared, reports[i]);
  }
  shared.progress->Clear();
  for (const FileReport& r : reports) PrintReport(shared, r);
  return AllProcessed(reports);
}

// Processes the files with `jobs` threads, each taking the next file in argument order,
// and prints every file's lines in argument order once it is done. True when every file
// was processed.
bool ProcessFiles(const ProcessOptions& o, const Worker& prepared, Shared& shared, int jobs) {
  if (o.album) return ProcessAlbum(o, prepared, shared, jobs);
  std::vector<FileReport> reports(o.files.size());
  std::vector<std::string> naming;
  for (const std::string& file : o.files) naming.push_back(NamingPath(shared, file));
  const std::vector<int> wait_for = SameNameBefore(naming, o.output_format);
  std::mutex mutex;
  std::condition_variable changed;
  std::thread printer([&] {
    for (size_t i = 0; i < reports.size(); ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return reports[i].done; });
      lock.unlock();
      PrintReport(shared, reports[i]);
    }
  });
  ForEachFile(
      o.files.size(), jobs, prepared, wait_for, mutex, changed,
      [&](size_t i, Worker& w) {
        FileReport& r = reports[i];
        if (plat::TerminationSignal() != 0) {
          Fail(o.files[i], Plain(Lang(shared.language, "Abbruch durch Nutzer.", "Interrupt by user.")), shared, r);
        } else {
          ProcessFile(i, w, shared, r);
        }
        shared.progress->FileDone(i);
      },
      [&](size_t i) { reports[i].done = true; });
  printer.join();
  shared.progress->Clear();
  return AllProcessed(reports);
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
  shared.limiter_threshold = prepared.settings.LimiterThreshold;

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
