// A file's passes and the album's passes of the command line.
#include "cli/file_passes.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/loudness.h"
#include "audio/loudness_target.h"
#include "audio/run.h"
#include "cli/command_line.h"
#include "cli/file_loop.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/run_pass.h"
#include "cli/source.h"
#include "platform/os.h"
#include "settings/settings_text.h"

namespace vol::cli {

// The source is prepared once and serves every pass. Without a target a single pass settles the
// file; with one, each turn of the loop asks the search for a gain, runs the chain with it and
// either feeds the measured loudness back or concludes.
void ProcessFile(size_t index, Worker& w, Shared& shared, FileReport& r) {
  const ProcessOptions& o = *shared.options;
  const std::string& file = o.files[index];
  PreparedSource src;
  if (!PrepareSource(index, shared, r, &src)) return;
  if (!o.target) {
    Pass pass;
    pass.source_parts = ReportParts(o);
    pass.result_parts = ReportParts(o);
    if (!RunPass(src, w, shared, r, pass)) return Fail(file, pass.reason, shared, r);
    return Conclude(src, pass, pass.source_figures, nullptr, shared, r);
  }
  LoudnessSearch search(o.target_lufs, SetupGainDb(w));
  LoudnessFigures source_figures;
  TargetAccount account;
  for (int pass_number = 1;; ++pass_number) {
    Pass pass;
    // Read before the pass runs, because accept may feed the search during the pass and so change
    // Done(). The tests below mean the state in which this pass began.
    const bool searched = search.Done();
    pass.set_gain = true;
    pass.gain_db = searched ? search.FinalGain() : search.Gain();
    pass.write = searched || search.LikelyLast();
    // The source is the same in every pass, so its figures are taken in the first one only and
    // kept in source_figures for the conclusion.
    pass.source_parts = pass_number == 1 ? ReportParts(o) : 0;
    pass.result_parts = ResultParts(o, pass.write);
    const double gain = pass.gain_db;
    if (!searched) {
      // a pass that writes while it measures: kept when the search ends on it
      pass.accept = [&]() {
        search.Measured(pass.result_figures.integrated_lufs, pass.result_meter->BlockEnergies());
        // kept when it reached the target, or when the search ends on its gain anyway
        return search.Within(pass.result_figures.integrated_lufs) ||
               (search.Done() && search.FinalGain() == gain);
      };
    }
    if (!RunPass(src, w, shared, r, pass)) return Fail(file, pass.reason, shared, r);
    if (pass_number == 1) source_figures = pass.source_figures;
    if (!searched && pass.outcome == RunOutcome::kMeasured)
      search.Measured(pass.result_figures.integrated_lufs, pass.result_meter->BlockEnergies());
    // (the pass that writes ends the file; in a dry run it only measures)
    if (!searched && (pass.outcome == RunOutcome::kMeasured || pass.outcome == RunOutcome::kNotAccepted))
      continue;
    account.passes = pass_number;
    account.gain_db = gain;
    // Judged on the figures of the pass that is kept. A miss does not fail the file here: it is
    // concluded all the same, with reached false.
    account.reached = search.Within(pass.result_figures.integrated_lufs);
    account.passes = pass_number;
    return Conclude(src, pass, source_figures, &account, shared, r);
  }
}

// Prepares all sources, searches the gain with measuring passes, then writes. ForEachFile joins
// its threads before it returns, so between these stages this thread reads sources, results and
// reports without a lock. A file leaves the album when its source is marked failed, and its report
// keeps the reason.
bool ProcessAlbum(const ProcessOptions& o, const Worker& prepared, Shared& shared, int jobs) {
  const size_t n = o.files.size();
  std::vector<FileReport> reports(n);
  std::vector<std::unique_ptr<PreparedSource>> sources(n);
  std::vector<LoudnessFigures> source_figures(n);
  std::mutex mutex;
  std::condition_variable changed;
  const std::vector<int> in_any_order(n, -1);
  const auto nothing = [](size_t) {};
  // Needs every sources[i] to exist, so it may be called only after the preparation. It marks the
  // files it fails, so a second call adds no second message.
  const auto interrupted = [&]() {
    if (plat::TerminationSignal() == 0) return false;
    for (size_t i = 0; i < n; ++i)
      if (!sources[i]->failed && !reports[i].ok) {
        Fail(o.files[i], Plain(Lang(shared.language, "Abbruch durch Nutzer.", "Interrupt by user.")), shared, reports[i]);
        sources[i]->failed = true;
      }
    return true;
  };
  ForEachFile(n, jobs, prepared, in_any_order, mutex, changed, [&](size_t i, Worker&) {
    // The object is created even when preparing fails, since every later step looks at
    // sources[i]->failed without testing the pointer.
    sources[i] = std::make_unique<PreparedSource>();
    if (!PrepareSource(i, shared, reports[i], sources[i].get())) sources[i]->failed = true;
  }, nothing);

  // One pass over every file still in the album at `gain`; false when none is left.
  int passes = 0;
  std::vector<Pass> results;
  const auto pass_over_all = [&](double gain, bool write) {
    ++passes;
    // Gives every file a fresh Pass and destroys the previous ones with their meters. The pointers
    // returned by one call are therefore valid only until the next.
    results.clear();
    results.resize(n);
    // Only a writing pass gives out copy names, so only there must files with the same name keep
    // their order.
    const std::vector<int> order = write ? SameNameBefore(o.files, o.output_format) : in_any_order;
    ForEachFile(n, jobs, prepared, order, mutex, changed, [&](size_t i, Worker&) {
      if (sources[i]->failed) return;
      Worker w = prepared;
      Pass& p = results[i];
      p.set_gain = true;
      p.gain_db = gain;
      p.write = write;
      p.source_parts = passes == 1 ? ReportParts(o) : 0;
      p.result_parts = ResultParts(o, write);
      const bool ran = RunPass(*sources[i], w, shared, reports[i], p);
      // In a measuring pass any outcome but kMeasured takes the file out, so that the following
      // passes and the common loudness cover only the files that are left.
      if (!write && (!ran || p.outcome != RunOutcome::kMeasured)) {
        // the file leaves the album with its reason
        if (ran) Conclude(*sources[i], p, source_figures[i], nullptr, shared, reports[i]);
        else Fail(o.files[i], p.reason, shared, reports[i]);
        sources[i]->failed = true;
        return;
      }
      if (!ran) {
        Fail(o.files[i], p.reason, shared, reports[i]);
        sources[i]->failed = true;
        return;
      }
      // A file that fails in the first pass is out of the album, so every file still in it later
      // has its source figures.
      if (passes == 1) source_figures[i] = p.source_figures;
    }, nothing);
    std::vector<LoudnessMeter*> meters;
    for (size_t i = 0; i < n; ++i)
      if (!sources[i]->failed && results[i].result_meter) meters.push_back(results[i].result_meter.get());
    return meters;
  };

  LoudnessSearch search(o.target_lufs, SetupGainDb(prepared));
  while (!search.Done() && !interrupted()) {
    const std::vector<LoudnessMeter*> meters = pass_over_all(search.Gain(), false);
    // With no file left there is nothing to measure, and the search would not advance.
    if (meters.empty()) break;
    std::vector<double> blocks;   // the album's blocks, file after file
    for (LoudnessMeter* m : meters) blocks.insert(blocks.end(), m->BlockEnergies().begin(), m->BlockEnergies().end());
    search.Measured(LoudnessMeter::Programme(meters), blocks);
  }
  // Asked again, so that a signal during the last measuring pass stops the album before any copy
  // is written.
  if (!interrupted()) {
    const std::vector<LoudnessMeter*> meters = pass_over_all(search.FinalGain(), true);
    TargetAccount account;
    account.passes = passes;
    account.gain_db = search.FinalGain();
    account.album = true;
    // Taken afresh from the writing pass: a file that failed in it no longer counts, so the figure
    // can differ from the one the search ended on.
    account.album_lufs = LoudnessMeter::Programme(meters);
    account.reached = search.Within(account.album_lufs);
    for (size_t i = 0; i < n; ++i)
      if (!sources[i]->failed) Conclude(*sources[i], results[i], source_figures[i], &account, shared, reports[i]);
  }
  shared.progress->Clear();
  for (const FileReport& r : reports) PrintReport(shared, r);
  return AllProcessed(reports);
}

}  // namespace vol::cli
