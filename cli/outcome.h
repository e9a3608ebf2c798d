// The end of a file of the command line: "volumarizer: FILE: reason" for a file that was
// not processed (a run's outcome put in the user's words), or the result line with the
// report, and the note of a loudness target out of reach.
#pragma once
#include <string>

#include "audio/loudness.h"
#include "cli/job.h"
#include "cli/report.h"
#include "cli/run_pass.h"
#include "cli/source.h"

namespace vol::cli {

// One file's failure: "volumarizer: FILE: reason" on stderr, and a JSON line for scripts.
void Fail(const std::string& file, const std::string& reason, const Shared& shared, FileReport& r);

// The end of a file after its last pass: a failure reported with its reason, or the
// result line (and the figures with --report; `target` is nullptr without a loudness
// target). A copy that was written counts as this call's (Shared::produced).
void Conclude(const PreparedSource& src, const Pass& pass, const LoudnessFigures& source_figures,
              const TargetAccount* target, Shared& shared, FileReport& r);

}  // namespace vol::cli
