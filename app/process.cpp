// The headless run: `volumarizer --process [OPTIONS] FILE...`. Each file goes through
// the same checks and the same run as START in the window: the name rules and the load
// check of the open flow, an MP3 decoded by lame into a buffer of this process's own, the
// start check, the run, the old copy freed, the rename or the MP3 encode. A progress line
// on a terminal replaces the window's drawing; nothing waits for input.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/state.h"
#include "audio/file_failure.h"
#include "audio/mp3.h"
#include "audio/output.h"
#include "audio/run.h"
#include "audio/wavfile.h"
#include "batch/batch.h"
#include "engine/engine.h"
#include "listening/envelope_data.h"
#include "panel/settings.h"
#include "panel/settings_text.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "setups/apply.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"

namespace vol {

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr double kProgressEverySeconds = 0.1;
constexpr int kProgressBarWidth = 30;
constexpr int kMp3BufferNames = 99;

struct ProcessOptions {
  int builtin_setup = -1;       // -1: none
  int user_slot = 0;            // 0: none
  std::string setup_file;       // "" = the program's own
  int output_format = 1;
  int language = 0;             // 0: from the environment
  bool quiet = false;
  std::vector<std::string> files;
};

void PrintLine(const std::string& cp437) {
  const std::string line = Plain(cp437);
  if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
}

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

void FileError(const std::string& file, const std::string& reason) {
  const size_t from = reason.find_first_not_of(' ');
  std::fprintf(stderr, "volumarizer: %s: %s\n", file.c_str(),
               from == std::string::npos ? "" : reason.c_str() + from);
}

bool EndsWithIgnoringCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  }
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The file operations of the old-copy rules, where a name that this call has already
// given to a result counts as taken: it is neither deleted nor reused.
FileOps OpsKeeping(const std::set<std::string>* produced) {
  FileOps ops = RealFileOps();
  const auto remove = ops.Remove;
  ops.Remove = [remove, produced](const std::string& path) {
    return produced->count(path) == 0 && remove(path);
  };
  return ops;
}

// lame with its progress on a terminal.
class EncoderRun {
 public:
  EncoderRun(bool progress, const char* what) : progress_(progress), what_(what) {}
  int operator()(const std::vector<std::string>& args) {
    std::string output;
    double last = -1;
    const int code = plat::RunWatched(
        args,
        [&](const std::string& piece) {
          output += piece;
          if (output.size() > 8192) output.erase(0, output.size() - 4096);
        },
        [&]() {
          if (progress_ && Now() - last >= kProgressEverySeconds) {
            last = Now();
            std::fprintf(stderr, "\r%s: %-70s", what_, EncoderProgressLine(output, 70).c_str());
            std::fflush(stderr);
            shown_ = true;
          }
          return true;
        });
    Clear();
    return code;
  }
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", 80, "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool progress_;
  const char* what_;
  bool shown_ = false;
};

// The run without a window: no drawing, no pauses; a progress line on a terminal.
class HeadlessRun : public RunObserver {
 public:
  HeadlessRun(int language, bool progress, const std::string& encoder,
              const std::set<std::string>* produced)
      : language_(language), progress_(progress), encoder_(encoder), ops_(OpsKeeping(produced)) {}

  double Now() override { return vol::Now(); }
  void ShowMessages(const std::vector<Message>& messages) override {
    for (const Message& m : messages) {
      ClearProgress();
      PrintLine(m.Line1(language_));
      PrintLine(m.Line2(language_));
    }
  }

  bool StartCheck(RunJob& job) override {
    const StartCheckResult r = StartCheckFile(job.ReadPath, *job.Format);
    if (r.non_pcm_notice) {
      for (const std::string& line : NonPcmNoticeLines()) PrintLine(line);
    }
    if (r.code != kCheckOk) {
      reason_ = Plain(SourceProblemCodeLine(r.code, job.Format->IsMusifile != 0));
      return false;
    }
    if (r.musifile_notice) {
      std::string line1, line2;
      MusifileNoticeLines(language_, &line1, &line2);
      PrintLine(line1);
    }
    // The sample width as the load check of the window sets it.
    job.Format->SampleWidthCode = SampleWidthCodeFor(*job.Format);
    return true;
  }

  ReplaceOutcome FreeCopyName(RunJob& job) override {
    ReplaceResult r = ReplaceOldCopy(job.CopyPath, job.OutputFormat > 1, ops_);
    ShowMessages(r.messages);
    return r.outcome;
  }

  bool EncodeMp3(RunJob& job) override {
    ClearProgress();
    job.CopyPath = Mp3CopyPathFor(job.CopyPath);
    const ReplaceResult freed = ReplaceOldCopy(job.CopyPath, true, ops_);
    ShowMessages(freed.messages);
    if (freed.outcome == ReplaceOutcome::kNoFreeName) {
      reason_ = Plain(Lang(language_, "Kein Ersatz-Name frei.", "No alternative filename free."));
      return false;
    }
    Mp3EncodeJob encode;
    encode.encoder = encoder_;
    encode.wav_path = job.BufferPath;
    encode.source_path = job.SourcePath;
    encode.mp3_path = job.CopyPath;
    encode.bit_rate = Mp3BitRate(job.OutputFormat, job.Format->Channels);
    int detail = 0;
    std::string working;
    EncoderRun lame(progress_, "LAME");
    const Mp3EncodeOutcome outcome =
        EncodeToMp3(encode, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr,
                    &detail, &working);
    switch (outcome) {
      case Mp3EncodeOutcome::kDone:
        return true;
      case Mp3EncodeOutcome::kNotStarted:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: lame startet nicht.",
                             "Failure: MP3-output not successful: lame does not start."));
        break;
      case Mp3EncodeOutcome::kFailed:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: lame endete mit Code ",
                             "Failure: MP3-output not successful: lame ended with code")) +
                  " " + std::to_string(detail);
        break;
      case Mp3EncodeOutcome::kNoWorkFile:
        reason_ = FileFailureText(FileFailure(FileAction::kCreate, job.CopyPath + ".buf", detail),
                                  language_);
        break;
      case Mp3EncodeOutcome::kRenameFailed:
        reason_ = Plain(Lang(language_, "Zieldatei konnte nicht umbenannt werden; sie heisst ",
                             "target file couldn't be renamed; it is named")) +
                  " " + working + " (" + SystemReason(detail, language_) + ")";
        break;
    }
    return false;
  }

  void OutputReady(const RunJob& job) override {
    started_ = Now();
    last_drawn_ = -1;
  }

  void BlockProcessed(const RunJob& job, const BlockMeters&, int64_t read_position) override {
    if (!progress_) return;
    const double now = Now();
    if (now - last_drawn_ < kProgressEverySeconds) return;
    last_drawn_ = now;
    const AudioFormat& f = *job.Format;
    double share = f.DataLength > 0
                       ? static_cast<double>(read_position - f.FirstSampleByte) / f.DataLength
                       : 0;
    share = share < 0 ? 0 : (share > 1 ? 1 : share);
    const double elapsed = now - started_;
    const double left = share > 0.01 ? elapsed / share - elapsed : -1;
    const int filled = static_cast<int>(share * kProgressBarWidth);
    std::string bar(static_cast<size_t>(filled), '=');
    bar.resize(kProgressBarWidth, ' ');
    std::fprintf(stderr, "\r%3d%% [%s] %s %s, %s %s ", static_cast<int>(share * 100), bar.c_str(),
                 Clock(elapsed).c_str(), Plain(Lang(language_, "vergangen", "elapsed")).c_str(),
                 left < 0 ? "--:--" : Clock(left).c_str(),
                 Plain(Lang(language_, "verbleibend", "left")).c_str());
    std::fflush(stderr);
    shown_ = true;
  }

  bool StopRequested() override { return plat::TerminationSignal() != 0; }

  void LoopEnded(const RunJob& job) override { ClearProgress(); }

  void Aborted(const RunJob& job) override {
    ClearProgress();
    ShowMessages(DeleteBufferFile(job.BufferPath));
  }

  void ClearProgress() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", kProgressBarWidth + 50, "");
    std::fflush(stderr);
    shown_ = false;
  }

  const std::string& reason() const { return reason_; }

 private:
  int language_;
  bool progress_;
  std::string encoder_;
  FileOps ops_;
  bool shown_ = false;
  double started_ = 0, last_drawn_ = -1;
  std::string reason_;
};

// A working file of this process that goes on every way out.
struct OwnedFile {
  std::FILE* file = nullptr;
  std::string path;
  ~OwnedFile() {
    if (!file) return;
    std::fclose(file);
    plat::RemoveName(path);
  }
};

// The name rules of the open flow and what the system says of the path. "" when the file
// may be taken.
std::string RefusalOf(const std::string& file, int language) {
  const bool mp3 = EndsWithIgnoringCase(file, ".mp3");
  if (!mp3 && !EndsWithIgnoringCase(file, ".wav"))
    return Plain(Lang(language, "keine WAV- oder MP3-Datei (die Endung .wav oder .mp3 fehlt)",
                      "not a WAV or MP3 file (the name does not end in .wav or .mp3)"));
  const std::string upper = Upper(file);
  if (upper.find("COPY.") != std::string::npos || upper.find("COPY3.") != std::string::npos)
    return Plain(Lang(language, "Datei wurde vermutlich bereits bearbeitet.",
                      "File has probably been processed already.")) +
           Plain(Lang(language, " (<copy> im Namen)", " (<copy> in the name)"));
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (ec || !fs::exists(st)) return SystemReason(ENOENT, language);
  if (fs::is_directory(st)) return SystemReason(EISDIR, language);
  if (!fs::is_regular_file(st))
    return Plain(Lang(language, "keine gewöhnliche Datei", "not a regular file"));
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return SystemReason(errno, language);
  std::fclose(f);
  return std::string();
}

// The load check of the open flow on the file the run will read. "" when accepted.
std::string LoadCheckOf(const std::string& path, int language) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return SystemReason(errno, language);
  const SourceHeader h = SourceLoadCheck(f);
  std::fclose(f);
  if (h.failure != LoadFailure::kNone)
    return Plain(LoadFailureReason(h.failure, language, h.sample_rate));
  if (h.extended_fmt)
    PrintLine(Lang(language, " Datei enthält erweiterte Format-Infos. Das ist eventuell problematisch.",
                   " File contains extended format-infos. That's potentially problematic."));
  return std::string();
}

// One file through the checks and the run; true when its result is complete.
bool ProcessFile(const std::string& file, const ProcessOptions& o, ProcessingSettings& settings,
                 EngineState& engine, RunState& run, int language, const std::string& encoder,
                 std::set<std::string>& produced) {
  const bool progress = !o.quiet && plat::StandardErrorIsTerminal();
  const std::string refusal = RefusalOf(file, language);
  if (!refusal.empty()) {
    FileError(file, refusal);
    return false;
  }
  const bool mp3_source = EndsWithIgnoringCase(file, ".mp3");
  if ((mp3_source || o.output_format > 1) && !EncoderUsable(encoder)) {
    std::string line1, line2;
    EncoderMissingMessage(language, encoder, &line1, &line2);
    FileError(file, Plain(line1));
    return false;
  }

  // An MP3 source: decoded into a buffer of this process's own beside it.
  OwnedFile mp3_buffer;
  std::string read_path = file;
  if (mp3_source) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    int error = 0;
    mp3_buffer.file = CreateOwnWorkingFile(
        [&](int n) { return folder + "000-VOLUMARIZER-MP3-BUFFER-" + std::to_string(n) + ".WAV"; },
        kMp3BufferNames, &mp3_buffer.path, &error);
    if (!mp3_buffer.file) {
      FileError(file, FileFailureText(FileFailure(FileAction::kCreate, folder + kMp3BufferName, error),
                                      language));
      return false;
    }
    EncoderRun lame(progress, Plain(Lang(language, "Decoder", "Decoder")).c_str());
    const int code = lame(Mp3DecodeArguments(encoder, file, mp3_buffer.path));
    if (plat::TerminationSignal() != 0) {
      FileError(file, Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")));
      return false;
    }
    if (code != 0) {
      FileError(file, Plain(Lang(language, "Fehler beim decodieren von MP3.", "Failure: decoding MP3.")) +
                          " (lame: " + std::to_string(code) + ")");
      return false;
    }
    read_path = mp3_buffer.path;
  }
  const std::string load_refusal = LoadCheckOf(read_path, language);
  if (!load_refusal.empty()) {
    FileError(file, load_refusal);
    return false;
  }

  AudioFormat format;
  double title_timer = 0;
  RunJob job;
  job.Settings = &settings;
  job.Engine = &engine;
  job.Format = &format;
  job.Run = &run;
  job.TitleTimer = &title_timer;
  job.ReadPath = read_path;
  job.SourcePath = file;
  job.OutputFormat = o.output_format;
  HeadlessRun observer(language, progress, encoder, &produced);
  RunOutcome outcome;
  try {
    outcome = RunFile(job, observer);
  } catch (const FileFailure& failure) {
    observer.ClearProgress();
    FileError(file, FileFailureText(failure, language));
    return false;
  }
  observer.ClearProgress();
  switch (outcome) {
    case RunOutcome::kFinished:
      produced.insert(job.CopyPath);
      std::printf("%s -> %s\n", file.c_str(), job.CopyPath.c_str());
      std::fflush(stdout);
      return true;
    case RunOutcome::kNotStarted:
      FileError(file, observer.reason());
      return false;
    case RunOutcome::kLeftOverStays:
      FileError(file, Plain(Lang(language, "Fehler beim Löschen der WAV Zwischenspeicherung: ",
                                 "Failure: WAV buffer-file couldn't be deleted:")) +
                          " " + job.BufferPath);
      return false;
    case RunOutcome::kAborted:
      FileError(file, Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")));
      return false;
    case RunOutcome::kNoFreeName:
      FileError(file, Plain(Lang(language, "Kein Ersatz-Name frei. Das Ergebnis heisst ",
                                 "No alternative filename free. The result is named")) +
                          " " + job.BufferPath);
      return false;
    case RunOutcome::kRenameFailed:
      FileError(file, Plain(Lang(language, "Zieldatei konnte nicht umbenannt werden; sie heisst ",
                                 "target file couldn't be renamed; it is named")) +
                          " " + job.BufferPath + " (" + SystemReason(job.RenameError, language) + ")");
      return false;
    case RunOutcome::kMp3Failed:
      FileError(file, observer.reason());
      return false;
  }
  return false;
}

bool ParseInt(const std::string& text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::atoi(text.c_str());
  return true;
}

}  // namespace

int ProcessCommand(const std::vector<std::string>& args) {
  ProcessOptions o;
  bool builtin_given = false;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || !IsOption(a)) {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (a != "--setup" && a != "--user-setup" && a != "--setup-file" && a != "--output-format" &&
        a != "--lang")
      return UsageError("unknown option '" + a + "'");
    if (i + 1 >= args.size()) return UsageError("option '" + a + "' needs an argument");
    const std::string v = args[++i];
    if (a == "--setup") {
      o.builtin_setup = FindBuiltinSetup(Cp437(v));
      if (o.builtin_setup < 0) return UsageError("no built-in setup named '" + v + "' (see --list-setups)");
      builtin_given = true;
    } else if (a == "--user-setup") {
      if (!ParseInt(v, &o.user_slot) || o.user_slot < 1 || o.user_slot > kUserSlotCount)
        return UsageError("--user-setup takes a slot from 1 to 14, not '" + v + "'");
    } else if (a == "--setup-file") {
      o.setup_file = v;
    } else if (a == "--output-format") {
      if (v == "wav" || v == "WAV") o.output_format = 1;
      else if (!ParseInt(v, &o.output_format) || o.output_format < 1 || o.output_format > kOutputFormatMax)
        return UsageError("--output-format takes 1 to 9 or wav, not '" + v + "'");
    } else if (a == "--lang") {
      if (v == "de") o.language = kUiLanguageGerman;
      else if (v == "en") o.language = kUiLanguageEnglish;
      else return UsageError("--lang takes de or en, not '" + v + "'");
    }
  }
  if (builtin_given && o.user_slot != 0)
    return UsageError("--setup and --user-setup exclude each other");
  if (o.files.empty()) return UsageError("--process needs at least one FILE");

  const std::string setup_path =
      o.setup_file.empty() ? DefaultUserSetupPath(plat::ProgramFolder()) : o.setup_file;
  int language = o.language;
  if (language == 0) {
    ProcessingSettings untouched;
    const UserSetupRead read = ReadUserSetup(setup_path, 1, true, untouched);
    language = read.has_data ? read.UiLanguage : kUiLanguageGerman;
  }

  ProcessingSettings settings;
  EngineState engine;
  StartupSettingsForCommandLine(settings, engine);
  NormaliseAsPanelDraws(settings);
  if (o.builtin_setup >= 0) {
    ApplyBuiltinSetupToEngine(settings, engine, o.builtin_setup, VocalAttributes(), 0);
    NormaliseAsPanelDraws(settings);
  } else if (o.user_slot != 0) {
    const UserSetupRead read = ApplyUserSetupToEngine(settings, engine, setup_path, o.user_slot, 0);
    if (!read.applied)
      return UsageError("user setup " + std::to_string(o.user_slot) + " does not exist in '" +
                        setup_path + "'");
    NormaliseAsPanelDraws(settings);
  }

  // Ctrl-C, SIGTERM and SIGHUP end the current file as STOP does; its temporary files go.
  plat::CatchTerminationSignals();
  const std::string encoder = ChooseEncoder(plat::ProgramFolder(), plat::FindOnPath(kEncoderName));
  std::set<std::string> produced;
  RunState run;
  bool all = true;
  for (const std::string& file : o.files) {
    if (plat::TerminationSignal() != 0) {
      all = false;
      break;
    }
    if (!ProcessFile(file, o, settings, engine, run, language, encoder, produced)) all = false;
  }
  return all ? 0 : kExitFailed;
}

}  // namespace vol
