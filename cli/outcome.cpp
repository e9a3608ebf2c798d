// The outcome messages of the command line.
#include "cli/outcome.h"

#include <mutex>
#include <string>

#include "audio/loudness_target.h"
#include "audio/output.h"
#include "audio/run.h"
#include "cli/command_line.h"
#include "cli/report_names.h"
#include "settings/settings_text.h"

namespace vol::cli {

namespace {

// The note on stderr that a loudness target was not reached, with what was reached.
std::string TargetNotReachedLine(const std::string& file, const TargetAccount* target,
                               const LoudnessFigures& result_figures, const ProcessOptions& o, int language) {
  // An album run is judged by the loudness of the whole album, so that figure is named; otherwise
  // it is the integrated loudness of this result. With -17.3 reached and -14.0 asked for, the line
  // reads "-17.3 LUFS instead of -14.0 LUFS". `target` must not be null here; Conclude checks it
  // before the call.
  return "volumarizer: " + ShownName(file) + ": " +
         Plain(Lang(language, "Lautheitsziel nicht erreicht", "loudness target not reached")) + ": " +
         Fixed(target->album ? target->album_lufs : result_figures.integrated_lufs, 1) + " LUFS " +
         Plain(Lang(language, "statt", "instead of")) + " " + Fixed(o.target_lufs, 1) + " LUFS " +
         Plain(Lang(language, "nach", "after")) + " " + std::to_string(target->passes) + " " +
         Plain(Lang(language, "Durchgängen mit IN GAIN", "passes with IN GAIN")) + " " +
         Fixed(target->gain_db, 1) + " dB (" + Plain(Lang(language, "Grenzen", "limits")) + " " +
         Fixed(kTargetGainMinDb, 0) + ".." + Fixed(kTargetGainMaxDb, 0) + " dB)" +
         Plain(Lang(language, "; das nächste Ergebnis ist geschrieben", "; the nearest result is written")) + "\n";
}

}  // namespace

// The message is only collected in the file's report, not printed here, so that parallel jobs
// don't mix their lines.
void Fail(const std::string& file, const std::string& reason, const Shared& shared, FileReport& r) {
  // Leading blanks of a reason are dropped, so that exactly one blank follows the colon. A reason
  // that is empty or all blanks gives an empty text instead of a substr from npos, which would
  // throw.
  const size_t from = reason.find_first_not_of(' ');
  const std::string text = from == std::string::npos ? std::string() : reason.substr(from);
  r.err += "volumarizer: " + ShownName(file) + ": " + text + "\n";
  // The JSON line goes to `out` beside the plain message in `err`, so a script reading the results
  // also finds the files that failed.
  if (shared.options->report == Report::kJson)
    r.out += JsonFailureLine(file, text);
  r.ok = false;
}

// Works in three steps: a dry run's outcome is mapped to a finished one, every outcome but
// kFinished leaves through Fail, and what remains is recorded and reported. Nothing after the
// switch runs for a failed file, so a failure never enters `produced`.
void Conclude(const PreparedSource& src, const Pass& pass, const LoudnessFigures& source_figures,
              const TargetAccount* target, Shared& shared, FileReport& r) {
  const ProcessOptions& o = *shared.options;
  const int language = shared.language;
  const std::string& file = src.file;
  // A copy, because a dry run fills in CopyPath below while the pass stays const.
  RunJob job = pass.job;
  RunOutcome outcome = pass.outcome;
  // Only a dry run may end as kMeasured and count as a success. Without --dry-run the same outcome
  // falls to the switch and is reported as a failure.
  if (o.dry_run && outcome == RunOutcome::kMeasured) {
    // a dry run ends where a run would have written its result: the copy's name it names
    job.CopyPath = CopyPathFor(src.naming, o.output_format);
    // Formats above 1 are the MP3 ones; 1 is wav, whose name is kept as CopyPathFor gives it.
    if (o.output_format > 1) job.CopyPath = Mp3CopyPathFor(job.CopyPath);
    outcome = RunOutcome::kFinished;
  }
  switch (outcome) {
    case RunOutcome::kFinished:
      break;
    case RunOutcome::kNotStarted:
      return Fail(file, pass.reason, shared, r);
    case RunOutcome::kLeftOverStays:
      return Fail(file, Plain(Lang(language, "Fehler beim Löschen der WAV Zwischenspeicherung:",
                                   "Failure: WAV buffer-file couldn't be deleted:")) + " " + job.BufferPath,
                  shared, r);
    case RunOutcome::kAborted:
      return Fail(file, Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")), shared, r);
    case RunOutcome::kNoFreeName:
      return Fail(file, Plain(Lang(language, "Kein Ersatz-Name frei. Das Ergebnis heisst",
                                   "No alternative filename free. The result is named")) + " " + job.BufferPath,
                  shared, r);
    case RunOutcome::kRenameFailed:
      return Fail(file, Plain(Lang(language, "Das Ergebnis konnte seinen Namen nicht bekommen:",
                                   "the result could not take its name:")) +
                            " " + job.CopyPath + " (" + SystemReason(job.RenameError, language) + ")",
                  shared, r);
    case RunOutcome::kMp3Failed:
    // These outcomes carry their explanation in the pass itself, so it is handed on unchanged.
    case RunOutcome::kMeasured:
    case RunOutcome::kNotAccepted:
      return Fail(file, pass.reason, shared, r);
  }

  if (!o.dry_run) {
    // The set is shared by the jobs' threads, hence the lock. A dry run stays out of it, since it
    // has written no copy.
    std::lock_guard<std::mutex> lock(shared.produced_mutex);
    shared.produced.insert(job.CopyPath);
  }
  // Set before the target is looked at: a missed loudness target adds a note to `err`, but the
  // file still counts as processed.
  r.ok = true;
  const LoudnessFigures& result_figures = pass.result_figures;
  // A target out of reach: the nearest result is the copy, and the run says so.
  if (target && !target->reached)
    r.err += TargetNotReachedLine(file, target, result_figures, o, language);
  const AudioFormat& format = pass.format;
  // Playing time in seconds. A converted source knows its frames and rate; otherwise the data
  // bytes are divided by the bytes per second. 10,584,000 bytes at 44100 Hz, 2 channels and 16
  // bits give 10,584,000 / 176,400 = 60 s. A rate or channel count of zero yields 0 instead of a
  // division by zero.
  const double seconds = job.Conversion ? static_cast<double>(job.Conversion->source->frames) /
                                             static_cast<double>(job.Conversion->source->sample_rate)
                         : format.SampleRate > 0 && format.Channels > 0
                             ? static_cast<double>(format.DataLength) /
                                   (static_cast<double>(format.SampleRate) * format.Channels *
                                    (format.BitsPerSample == 24 ? 3 : 2))
                             : 0;
  const ResultFacts facts{file, job.CopyPath, seconds, Now() - src.began, source_figures, result_figures, target};
  r.out += o.report == Report::kJson ? JsonResultLine(facts, shared) : TextResultLines(facts, shared);
}

}  // namespace vol::cli
