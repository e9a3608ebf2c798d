// The passes of the command line's files: a file run once, or through the passes of a
// loudness target (IN GAIN searched, audio/loudness_target.h), and the files of an album
// searched for one IN GAIN together.
#pragma once
#include <cstddef>

#include "cli/job.h"

namespace vol::cli {

// File `index` of the call through the checks and the run, or through the passes of a
// loudness target: measuring passes until the search has its gain, then the pass that
// writes the copy (a pass that will probably be the last writes while it measures, and is
// kept when it is). Its lines go to r.
void ProcessFile(size_t index, Worker& w, Shared& shared, FileReport& r);

// The files of an --album call on `jobs` threads: one IN GAIN for all of them, searched
// on their loudness taken together as one programme (measuring passes over every file),
// then every copy written with it. Quieter files stay quieter; each keeps the ceiling.
// Every file starts each pass from the prepared chain, so that a pass gives the same
// bytes in any order. Prints every file's lines in argument order at the end; true when
// every file was processed.
bool ProcessAlbum(const ProcessOptions& o, const Worker& prepared, Shared& shared, int jobs);

}  // namespace vol::cli
