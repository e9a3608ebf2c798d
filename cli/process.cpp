// The --process command: its options, the chain every file starts from, the output
// folder and the jobs, then the file loop.
#include "cli/process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/mp3.h"
#include "audio/output.h"
#include "audio/run.h"
#include "cli/command_line.h"
#include "cli/file_loop.h"
#include "cli/job.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_text.h"
#include "setups/apply.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"

namespace vol {

namespace cli {
namespace {

namespace fs = std::filesystem;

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
    const std::string name = taken.entry->name;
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

}  // namespace
}  // namespace cli

int ProcessCommand(const std::vector<std::string>& args) {
  using namespace cli;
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
