// What the headless run (`volumarizer --process`) shares between its parts: the options
// of the call, the state its files and jobs share, a job's chain and a file's lines.
#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/run.h"
#include "engine/state.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol::cli {

constexpr int kExitFailed = 1;   // a file was not processed
constexpr int kMaxJobs = 64;

enum class Report { kNone, kText, kJson };

// The options of a --process call (the table in cli/options.cpp names them).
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

// A monotonic clock in seconds.
double Now();
// `v` with `decimals` digits after the point ("%.*f").
std::string Fixed(double v, int decimals);

}  // namespace vol::cli
