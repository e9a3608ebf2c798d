// One run of a prepared source through the chain, as START runs it, without a window:
// what the pass is to do (IN GAIN, write or only measure, what the meters measure) and
// what it gave (the run's outcome, the job, the loudness figures).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "audio/format.h"
#include "audio/loudness.h"
#include "audio/run.h"
#include "cli/job.h"
#include "cli/source.h"

namespace vol::cli {

struct Pass {
  // the plan
  double gain_db = 0;          // IN GAIN (a loudness target's); ignored without one
  bool set_gain = false;
  bool write = true;           // false: measure only, no file
  int source_parts = 0;        // what the meters measure (0: nothing; kMeasure* of audio/loudness.h)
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

// Runs one pass of src with w's chain (its settings copied, IN GAIN set where the pass
// says). False when the run threw (the pass's reason says why); the run's own messages go
// to r's stderr lines.
bool RunPass(PreparedSource& src, Worker& w, Shared& shared, FileReport& r, Pass& pass);

// What the meters of a pass measure: the source once (for the report); the result for the
// report where the pass writes the copy, and always its integrated loudness with the
// gating blocks for the search (true peaks, the costly part, only for the report: the
// ceiling holds them).
int ReportParts(const ProcessOptions& o);
int ResultParts(const ProcessOptions& o, bool writes);

// The IN GAIN of w's setup in dB.
double SetupGainDb(const Worker& w);

}  // namespace vol::cli
