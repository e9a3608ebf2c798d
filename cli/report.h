// The report writers of the command line: a processed file's result line (with --report
// its loudness figures as text lines, with --report=json all of it as one JSON line) and
// a failure's JSON line. Names keep their bytes (cli/report_names.h).
#pragma once
#include <string>

#include "audio/loudness.h"
#include "cli/job.h"

namespace vol::cli {

// A loudness target's account of a file (or of an album).
struct TargetAccount {
  int passes = 0;
  double gain_db = 0;
  bool reached = false;
  bool album = false;
  double album_lufs = 0;
};

// What the report of one processed file says.
struct ResultFacts {
  std::string source;              // the file as given
  std::string copy;                // the result's name (a dry run: the name it would have)
  double seconds = 0;              // of audio
  double processing_seconds = 0;
  LoudnessFigures source_figures, result_figures;
  const TargetAccount* target = nullptr;   // nullptr: no loudness target
};

// The JSON line of a file that was not processed, with its reason (newline included).
std::string JsonFailureLine(const std::string& file, const std::string& reason);
// The JSON line of a processed file (newline included): names, setup, durations, the
// figures of source and result, the ceiling and the target's account where given.
std::string JsonResultLine(const ResultFacts& facts, const Shared& shared);
// The result line "SOURCE -> COPY" and, with --report, the figures below it (each line
// with its newline).
std::string TextResultLines(const ResultFacts& facts, const Shared& shared);

}  // namespace vol::cli
