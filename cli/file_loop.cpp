// The command line's file loop on its jobs.
#include "cli/file_loop.h"

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/output.h"
#include "cli/command_line.h"
#include "cli/file_passes.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/source.h"
#include "platform/os.h"
#include "settings/settings_text.h"

namespace vol::cli {

// Each thread claims an index under the mutex, runs work without it, then takes it again to mark
// the file finished. So work must guard whatever it shares between files, and done must not lock
// the mutex itself. With jobs at 1 or less no thread is started and the caller does everything.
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
          // The test of next >= n comes first and keeps wait_for[next] in range. Files are handed
          // out strictly in order, so one that has to wait holds back the later ones too: with
          // wait_for {-1, 0, -1} and file 0 running, file 2 does not overtake file 1.
          return next >= n || wait_for[next] < 0 || finished[static_cast<size_t>(wait_for[next])];
        });
        if (next >= n) return;
        i = next++;
      }
      work(i, w);
      // The flag changes under the lock, so a thread between testing its condition and going to
      // sleep cannot miss the wake-up.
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

std::vector<int> SameNameBefore(const std::vector<std::string>& files, int output_format) {
  std::vector<int> before(files.size(), -1);
  for (size_t i = 0; i < files.size(); ++i) {
    // Counts down from i - 1 to 0 without the unsigned index wrapping; for i = 0 the body is not
    // entered. Paths a, b, a give -1, -1, 0.
    for (size_t k = i; k-- > 0;) {
      if (CopyPathFor(files[k], output_format) == CopyPathFor(files[i], output_format)) {
        before[i] = static_cast<int>(k);
        break;
      }
    }
  }
  return before;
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

bool ProcessFiles(const ProcessOptions& o, const Worker& prepared, Shared& shared, int jobs) {
  if (o.album) return ProcessAlbum(o, prepared, shared, jobs);
  std::vector<FileReport> reports(o.files.size());
  std::vector<std::string> naming;
  for (const std::string& file : o.files) naming.push_back(NamingPath(shared, file));
  const std::vector<int> wait_for = SameNameBefore(naming, o.output_format);
  std::mutex mutex;
  std::condition_variable changed;
  // The printer reads a report without the lock once done is set, because the worker no longer
  // touches it then; a slow terminal does not hold up the workers.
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
        // After a signal the remaining files still pass through here and fail one by one. If they
        // were skipped, their done flags would stay false and printer.join() would not return.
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

}  // namespace vol::cli
