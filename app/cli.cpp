// The command line of the program: the window with a file list, or one of the headless
// modes (usage, version, test signals, processing, setup names).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "audio/output.h"
#include "audio/run.h"
#include "audio/wavfile.h"
#include "engine/engine.h"
#include "panel/settings.h"
#include "panel/settings_text.h"
#include "platform/platform.h"
#include "setups/apply.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"
#include "testgen/testgen.h"

namespace vol {

// The settings as the window has them after start-up and the first drawing of the
// panel: the factory setup (start-up applies it, sets LOW ratio 3.0 and builds the
// tables, then applies it again), snapped as the panel drawing snaps.
void StartupSettingsForCommandLine(ProcessingSettings& s, EngineState& e) {
  ApplyBuiltinSetupToEngine(s, e, kFactorySetup, VocalAttributes(), 0);
  s.Bands[kLow].Ratio = 3.0f;
  rebuildBandTables(e, s, 0);
  rebuildLevelerTable(e, s, 0);
  rebuildLimiterTable(e, s);
  resetRun(e);
  ApplyBuiltinSetupToEngine(s, e, kFactorySetup, VocalAttributes(), 0);
}

void NormaliseAsPanelDraws(ProcessingSettings& s) {
  NormaliseInputGain(s);
  for (BandSettings& b : s.Bands) NormaliseBandThreshold(b);
  NormaliseLimiterThreshold(s);
}

namespace {

constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage:\n"
    "  volumarizer [FILE...]                     open the window; the FILEs become the batch list\n"
    "                                            (one file is simply loaded)\n"
    "  volumarizer --process [OPTIONS] FILE...   process each FILE headless, one after another\n"
    "  volumarizer --generate-tests [FOLDER]     write the twenty sine test files without the\n"
    "                                            dialogue (default FOLDER: the current folder)\n"
    "  volumarizer --list-setups                 print the names of the built-in setups, one a line\n"
    "  volumarizer --help                        this text\n"
    "  volumarizer --version                     the version\n"
    "\n"
    "options of --process:\n"
    "  --setup NAME          apply the built-in setup of that name (default VOC_soft)\n"
    "  --user-setup N        apply user setup slot N (1 to 14) of the user setups file\n"
    "  --setup-file PATH     the user setups file to read\n"
    "  --output-format N     1 or wav = WAV copy, 2 to 9 = MP3 at that field's bit rate\n"
    "  --lang de|en          language of the messages\n"
    "  --quiet               no progress display\n"
    "\n"
    "exit status: 0 every file processed, 1 a file failed, 2 usage error\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "volumarizer: %s\nTry 'volumarizer --help'.\n", message.c_str());
  return kExitUsage;
}

bool IsOption(const std::string& arg) { return arg.rfind("--", 0) == 0; }

// The language stored in the user setups file, else German.
int StoredLanguage() {
  ProcessingSettings untouched;
  const UserSetupRead read =
      ReadUserSetup(DefaultUserSetupPath(plat::ProgramFolder()), 1, true, untouched);
  return read.has_data ? read.UiLanguage : kUiLanguageGerman;
}

// The twenty sine test files, each path on stdout as it is written.
int GenerateTests(const std::string& folder) {
  std::string error;
  const bool written = WriteTestSignals(folder, StoredLanguage(), &error,
                                        [](const std::string& path) {
                                          std::printf("%s\n", path.c_str());
                                          std::fflush(stdout);
                                        });
  if (written) return 0;
  std::fprintf(stderr, "volumarizer: %s\n", error.c_str());
  return 1;
}


// ---- --process ------------------------------------------------------------------------

constexpr int kExitFailed = 1;
constexpr double kProgressEverySeconds = 0.1;
constexpr int kProgressBarWidth = 30;

volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

struct ProcessOptions {
  int builtin_setup = -1;       // -1: none
  int user_slot = 0;            // 0: none
  std::string setup_file;       // "" = the program's own
  int output_format = 1;
  int language = 0;             // 0: the stored language
  bool quiet = false;
  std::vector<std::string> files;
};

// Trimmed UTF-8 text of a code-page line, for the terminal.
std::string Plain(const std::string& cp437) {
  std::string s = Utf8(cp437);
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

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

// The run without a window: no drawing, no pauses; a progress line on a terminal.
class HeadlessRun : public RunObserver {
 public:
  HeadlessRun(int language, bool progress) : language_(language), progress_(progress) {}

  double Now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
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

  bool StopRequested() override { return g_interrupted != 0; }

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
  bool shown_ = false;
  double started_ = 0, last_drawn_ = -1;
  std::string reason_;
};

void FileError(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "volumarizer: %s: %s\n", file.c_str(), reason.c_str());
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

// One file through the run; true when its result is complete.
bool ProcessFile(const std::string& file, const ProcessOptions& o, ProcessingSettings& settings,
                 EngineState& engine, RunState& run, int language) {
  const bool progress = !o.quiet && isatty(STDERR_FILENO) == 1;
  if (o.output_format > 1) {
    FileError(file, Plain(Lang(language, "MP3-Ausgabe ist nicht verfügbar (MP3 output is not available)",
                               "MP3 output is not available")));
    return false;
  }
  if (EndsWithIgnoringCase(file, ".mp3")) {
    FileError(file, Plain(Lang(language, "MP3-Quellen sind nicht verfügbar", "MP3 sources are not available")));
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
  job.ReadPath = file;
  job.SourcePath = file;
  job.OutputFormat = o.output_format;
  HeadlessRun observer(language, progress);
  RunOutcome outcome;
  try {
    outcome = RunFile(job, observer);
  } catch (const FileFailure& failure) {
    observer.ClearProgress();
    if (!job.BufferPath.empty()) RemoveUnlessWriteProtected(job.BufferPath);
    FileError(file, failure.what());
    return false;
  }
  observer.ClearProgress();
  switch (outcome) {
    case RunOutcome::kFinished:
      std::printf("%s -> %s\n", file.c_str(), job.CopyPath.c_str());
      std::fflush(stdout);
      return true;
    case RunOutcome::kNotStarted:
      FileError(file, observer.reason());
      return false;
    case RunOutcome::kAborted:
      FileError(file, Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")));
      return false;
    case RunOutcome::kNoFreeName:
      RemoveUnlessWriteProtected(job.BufferPath);
      FileError(file, Plain(Lang(language, "Kein Ersatz-Name frei.", "No alternative filename free.")));
      return false;
    case RunOutcome::kRenameFailed:
      RemoveUnlessWriteProtected(job.BufferPath);
      FileError(file, Plain(Lang(language, "Zieldatei konnte nicht umbenannt werden: ",
                                 "target file couldn't be renamed:")) + " " + job.CopyPath);
      return false;
    case RunOutcome::kMp3Failed:
      RemoveUnlessWriteProtected(job.BufferPath);
      FileError(file, "MP3 output is not available");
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

int ProcessCommand(const std::vector<std::string>& args) {
  ProcessOptions o;
  bool builtin_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!IsOption(a)) {
      o.files.push_back(a);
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

  struct sigaction action {}, previous {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);
  g_interrupted = 0;
  RunState run;
  bool all = true;
  for (const std::string& file : o.files) {
    if (g_interrupted) {
      all = false;
      break;
    }
    if (!ProcessFile(file, o, settings, engine, run, language)) all = false;
  }
  sigaction(SIGINT, &previous, nullptr);
  return all ? 0 : kExitFailed;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, bool* handled) {
  *handled = false;
  bool any_option = false;
  for (const std::string& arg : args) any_option = any_option || IsOption(arg);
  if (!any_option) return 0;  // a file list (or nothing): the window program
  *handled = true;

  const std::string& mode = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (mode == "--help") {
    if (!rest.empty()) return UsageError("--help takes no arguments");
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (mode == "--version") {
    if (!rest.empty()) return UsageError("--version takes no arguments");
    std::printf("volumarizer %s\nengine build: %s\n", kVersion, engineBuildName());
    return 0;
  }
  if (mode == "--generate-tests") {
    if (rest.size() > 1) return UsageError("--generate-tests takes at most one FOLDER");
    if (!rest.empty() && IsOption(rest[0])) return UsageError("unknown option '" + rest[0] + "'");
    return GenerateTests(rest.empty() ? std::string() : rest[0]);
  }
  if (mode == "--process") return ProcessCommand(rest);
  if (mode == "--list-setups") {
    if (!rest.empty()) return UsageError("--list-setups takes no arguments");
    for (const std::string& name : BuiltinSetupNames()) {
      std::printf("%s\n", Utf8(name).c_str());
    }
    return 0;
  }
  if (IsOption(mode)) return UsageError("unknown option '" + mode + "'");
  return UsageError("options must come first: '" + mode + "' is followed by an option");
}

}  // namespace vol
