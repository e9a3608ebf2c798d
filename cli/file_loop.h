// The command line's file loop: the files of a call on several threads (jobs), each
// taking the next file in argument order, and their lines printed in argument order.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/job.h"

namespace vol::cli {

// Runs work(i, worker) for the files i = 0..n-1 on `jobs` threads (this one among them),
// each thread with its own copy of the prepared worker and taking the next file in
// argument order; a file waits while an earlier unfinished one shares its copy name
// (wait_for[i], -1 for none). done(i) follows each file, under the lock of `mutex`, which
// `changed` signals.
void ForEachFile(size_t n, int jobs, const Worker& prepared, const std::vector<int>& wait_for,
                 std::mutex& mutex, std::condition_variable& changed,
                 const std::function<void(size_t, Worker&)>& work,
                 const std::function<void(size_t)>& done);

// For each file the index of the last earlier file whose copy would have the same name
// (-1 for none): those are processed one after another in argument order, so that the
// letter names come as in a single job.
std::vector<int> SameNameBefore(const std::vector<std::string>& files, int output_format);

// A file's lines: its stderr lines, then its stdout lines (the progress line cleared).
void PrintReport(Shared& shared, const FileReport& r);
// True when every file was processed.
bool AllProcessed(const std::vector<FileReport>& reports);

// Processes the files of the call with `jobs` threads (an album through ProcessAlbum) and
// prints every file's lines in argument order once it is done. True when every file was
// processed.
bool ProcessFiles(const ProcessOptions& o, const Worker& prepared, Shared& shared, int jobs);

}  // namespace vol::cli
