// The passes of the command line: the run without a window (no drawing, no pauses; a
// progress line on a terminal; the loudness meters when the call measures) and one pass
// through it.
#include "cli/run_pass.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/file_failure.h"
#include "audio/metadata.h"
#include "audio/mp3.h"
#include "audio/output.h"
#include "audio/run.h"
#include "audio/source_reader.h"
#include "audio/wavfile.h"
#include "cli/command_line.h"
#include "cli/progress.h"
#include "platform/os.h"
#include "settings/settings_text.h"

namespace vol::cli {

namespace {

// The file operations of the old-copy rules without the waits that give the window's
// user time to see the files go (an unlink is complete when it returns), and where a name
// that this call has already given to a result counts as taken: it is neither deleted nor
// reused.
FileOps OpsKeeping(Shared* shared) {
  FileOps ops = RealFileOps();
  ops.Pause = [](int) {};
  // The set of produced names is shared, so each lookup takes its mutex. The lambda holds a bare
  // pointer: shared must outlive every copy of these operations.
  ops.Kept = [shared](const std::string& path) {
    std::lock_guard<std::mutex> lock(shared->produced_mutex);
    return shared->produced.count(path) != 0;
  };
  return ops;
}

// The run without a window: no drawing, no pauses; a progress line on a terminal; the
// loudness meters when the call measures.
class HeadlessRun : public RunObserver {
 public:
  // The observer owns neither shared, report and progress nor the meters set afterwards; they must
  // all outlive the run.
  HeadlessRun(Shared* shared, FileReport* report, size_t index, std::string source)
      : shared_(shared), report_(report), language_(shared->language),
        progress_(shared->progress), index_(index), source_(std::move(source)),
        ops_(OpsKeeping(shared)) {}

  // A null meter means that side is not measured, and its samples are passed over.
  LoudnessMeter* source_meter = nullptr;
  LoudnessMeter* result_meter = nullptr;
  std::function<bool()> accept;   // a measured result is taken or turned down

  // The qualifier is needed: a plain Now() would call this method again without end.
  double Now() override { return cli::Now(); }
  void ShowMessages(const std::vector<Message>& messages) override {
    for (const Message& m : messages) {
      Say(m.Line1(language_));
      Say(m.Line2(language_));
    }
  }
  // A message line of the program (code page 437) for stderr.
  void Say(const std::string& cp437) {
    // The line is tested after conversion, so a message that converts to nothing leaves no blank
    // line. The text is collected in the file's report, not printed here.
    const std::string line = Plain(cp437);
    if (!line.empty()) report_->err += line + "\n";
  }

  bool StartCheck(RunJob& job) override {
    // The check also fills job.Format, which the failure text below and the sample width code rely
    // on.
    const SourceCheck c = CheckAnySource(job.ReadPath, job.Format);
    const StartCheckResult& r = c.check;
    if (r.non_pcm_notice) {
      for (const std::string& line : NonPcmNoticeLines()) Say(line);
    }
    if (r.code != kCheckOk) {
      // The reason is kept in the observer because the run only learns true or false; RunPass
      // copies it to the pass afterwards.
      reason_ = Plain(SourceProblemCodeLine(r.code, job.Format->IsMusifile != 0) +
                      ProblemDetail(c.info.get(), language_));
      return false;
    }
    if (r.musifile_notice) {
      std::string line1, line2;
      MusifileNoticeLines(language_, &line1, &line2);
      Say(line1);
    }
    // EncodeMp3 later takes the ID3 data from job.Source, so it has to be set before the run goes
    // on.
    job.Source = c.info;
    job.Conversion = c.plan;
    // The sample width as the load check of the window sets it.
    job.Format->SampleWidthCode = SampleWidthCodeFor(*job.Format);
    return true;
  }

  OutputFile CreateOutput(RunJob& job, const std::string& header) override {
    int16_t marker = 0;
    // The qualifier picks the free function, which this method's own name hides. The names chosen
    // for the copy and its buffer come back through the two pointers into job.
    return vol::CreateOutput(job.SourcePath, job.OutputFormat, header, marker, &job.CopyPath,
                             &job.BufferPath,
                             [this](const std::vector<Message>& m) { ShowMessages(m); }, ops_);
  }

  ReplaceOutcome FreeCopyName(RunJob& job) override {
    // An output format above 1 means MP3, the same test by which PrepareSource asks for a usable
    // encoder.
    ReplaceResult r = ReplaceOldCopy(job.CopyPath, job.OutputFormat > 1, ops_);
    ShowMessages(r.messages);
    return r.outcome;
  }

  bool AcceptResult(RunJob& job) override { return !accept || accept(); }

  bool EncodeMp3(RunJob& job) override {
    // The name changes to its MP3 form first, so that the next step frees the name lame's result
    // will really take.
    job.CopyPath = Mp3CopyPathFor(job.CopyPath);
    const ReplaceResult freed = ReplaceOldCopy(job.CopyPath, true, ops_);
    ShowMessages(freed.messages);
    if (freed.outcome == ReplaceOutcome::kNoFreeName) {
      reason_ = Plain(Lang(language_, "Kein Ersatz-Name frei.", "No alternative filename free."));
      return false;
    }
    Mp3EncodeJob encode;
    encode.encoder = shared_->encoder;
    encode.wav_path = job.BufferPath;
    // the tags come from the source itself (SourcePath may lie in the output folder)
    encode.source_path = job.StripMetadata ? std::string() : source_;
    if (!job.StripMetadata) encode.id3v2 = Id3v2ForResult(source_, job.Source.get());
    encode.mp3_path = job.CopyPath;
    encode.bit_rate = Mp3BitRate(job.OutputFormat, job.Format->Channels);
    EncoderRun lame(progress_, index_, "LAME");
    const Mp3EncodeResult made =
        EncodeToMp3(encode, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr);
    ShowMessages(made.messages);
    // The name is taken back before the outcome is looked at, because the failure texts below
    // quote job.CopyPath.
    job.CopyPath = made.mp3_path;
    // What detail holds depends on the outcome: lame's exit code for kFailed, a system error for
    // kIncomplete, kNoWorkFile and kRenameFailed. For kIncomplete it may be 0, and then no system
    // reason is added.
    const int detail = made.detail;
    switch (made.outcome) {
      case Mp3EncodeOutcome::kDone:
        return true;
      case Mp3EncodeOutcome::kNotStarted:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: lame startet nicht.",
                             "Failure: MP3-output not successful: lame does not start."));
        break;
      case Mp3EncodeOutcome::kFailed:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: lame endete mit Code",
                             "Failure: MP3-output not successful: lame ended with code")) +
                  " " + std::to_string(detail);
        break;
      case Mp3EncodeOutcome::kInterrupted:
        reason_ = Plain(Lang(language_, "Abbruch durch Nutzer.", "Interrupt by user."));
        break;
      case Mp3EncodeOutcome::kIncomplete:
        reason_ = Plain(Lang(language_, "Fehler beim Speichern in MP3: das Ergebnis von lame ist unvollständig",
                             "Failure: MP3-output not successful: lame's result is incomplete")) +
                  (detail != 0 ? " (" + SystemReason(detail, language_) + ")" : std::string());
        break;
      case Mp3EncodeOutcome::kNoWorkFile:
        reason_ = FileFailureText(FileFailure(FileAction::kCreate, Mp3WorkingName(job.CopyPath, 1), detail),
                                  language_);
        break;
      case Mp3EncodeOutcome::kRenameFailed:
        reason_ = Plain(Lang(language_, "Das Ergebnis konnte seinen Namen nicht bekommen:",
                             "the result could not take its name:")) +
                  " " + job.CopyPath + " (" + SystemReason(detail, language_) + ")";
        break;
    }
    return false;
  }

  void OutputReady(const RunJob& job) override {
    // Elapsed time counts from here, so the checks before the output was ready do not distort the
    // estimate of the time left.
    started_ = Now();
    last_drawn_ = -1;
  }

  void SourceSamples(const RunJob&, const uint8_t* bytes, size_t count) override {
    if (source_meter) source_meter->Add(bytes, count);
  }
  void ResultSamples(const RunJob&, const uint8_t* bytes, size_t count) override {
    if (result_meter) result_meter->Add(bytes, count);
  }

  void BlockProcessed(const RunJob& job, const BlockMeters&, int64_t read_position) override {
    if (!progress_->on()) return;
    const double now = Now();
    // Blocks come far more often than a terminal line needs redrawing, so updates in between are
    // dropped.
    if (now - last_drawn_ < kProgressEverySeconds) return;
    last_drawn_ = now;
    const AudioFormat& f = *job.Format;
    // With samples from byte 44 and a DataLength of 1000, read position 544 gives a share of 0.5.
    // An empty file counts as 0 instead of dividing by zero, and the clamp holds positions outside
    // the data within 0 to 1.
    double share = f.DataLength > 0
                       ? static_cast<double>(read_position - f.FirstSampleByte) / f.DataLength
                       : 0;
    share = std::clamp(share, 0.0, 1.0);
    const double elapsed = now - started_;
    // The time left assumes a steady pace: 10 s for a share of 0.25 means 40 s in all, so 30 s
    // remain. Up to 1 % the guess would be too rough, and -1 is passed in its place.
    progress_->Update(index_, share, elapsed, share > 0.01 ? elapsed / share - elapsed : -1);
  }

  bool StopRequested() override { return plat::TerminationSignal() != 0; }

  void Aborted(const RunJob& job) override { ShowMessages(DeleteBufferFile(job.BufferPath, ops_)); }

  const std::string& reason() const { return reason_; }

 private:
  Shared* shared_;
  FileReport* report_;
  int language_;
  ProgressLine* progress_;
  size_t index_;             // the file's place in the argument list
  std::string source_;       // the source file itself (SourcePath may lie in the output folder)
  FileOps ops_;
  double started_ = 0, last_drawn_ = -1;
  std::string reason_;
};

}  // namespace

// True means only that the run did not throw a FileFailure. A refused or failed run returns true
// as well, so callers must also look at pass.outcome and pass.reason.
bool RunPass(PreparedSource& src, Worker& w, Shared& shared, FileReport& r, Pass& pass) {
  const ProcessOptions& o = *shared.options;
  // The gain is set on a copy, so the worker's setup stays unchanged for its next pass.
  // pass.job.Settings points to this local and may be used only until RunPass returns.
  ProcessingSettings settings = w.settings;
  // The engine takes a linear factor: 6 dB becomes 10^0.3, about 1.995. SetupGainDb is the
  // reverse.
  if (pass.set_gain) settings.InputGain = static_cast<float>(std::pow(10.0, pass.gain_db / 20.0));
  std::unique_ptr<LoudnessMeter> source_meter;
  // A rate of 0 means PrepareSource found no format the meters can work with; the pass then runs
  // unmeasured.
  if (src.rate > 0 && pass.source_parts != 0)
    source_meter.reset(new LoudnessMeter(src.probe.Channels, src.rate, src.bytes_per_sample, pass.source_parts, true));
  if (src.rate > 0 && pass.result_parts != 0)
    pass.result_meter.reset(new LoudnessMeter(src.probe.Channels, src.rate, src.bytes_per_sample, pass.result_parts, true));
  HeadlessRun observer(&shared, &r, src.index, src.file);
  observer.source_meter = source_meter.get();
  observer.result_meter = pass.result_meter.get();
  // Called from within RunFile. The figures are finished first, so that pass.accept can judge this
  // pass's own result.
  observer.accept = [&]() {
    if (pass.result_meter) pass.result_figures = pass.result_meter->Finish();
    return !pass.accept || pass.accept();
  };
  // A Pass may be used again, so nothing of an earlier job or format may remain. job.Format points
  // into pass itself, so a moved Pass would leave it aimed at the old object.
  pass.job = RunJob{};
  pass.format = AudioFormat{};
  pass.job.Settings = &settings;
  pass.job.Engine = &w.engine;
  pass.job.Format = &pass.format;
  pass.job.Run = &w.run;
  // Two paths are needed: for in/a.mp3 with the output folder out/, the run reads the decoded WAV
  // buffer but derives the copy's name from out/a.mp3. The observer gets the original in/a.mp3 for
  // the tags.
  pass.job.ReadPath = src.read_path;
  pass.job.SourcePath = src.naming;
  pass.job.OutputFormat = o.output_format;
  // A dry run overrides the plan, so even a pass meant to write only measures.
  pass.job.MeasureOnly = !pass.write || o.dry_run;
  pass.job.StripMetadata = o.strip_metadata;
  pass.job.TruePeakCeiling = o.ceiling_given || o.target;
  pass.job.CeilingDbtp = o.ceiling_dbtp;
  try {
    pass.outcome = RunFile(pass.job, observer);
  } catch (const FileFailure& failure) {
    // The figures are not filled in on this path, and the outcome is not set by this run.
    pass.reason = FileFailureText(failure, shared.language);
    return false;
  }
  if (source_meter) pass.source_figures = source_meter->Finish();
  // This serves runs that ended without asking for acceptance; after one that did, Finish is
  // called again on the same meter.
  if (pass.result_meter) pass.result_figures = pass.result_meter->Finish();
  pass.reason = observer.reason();
  return true;
}

int ReportParts(const ProcessOptions& o) { return o.report != Report::kNone ? kMeasureAll : 0; }
int ResultParts(const ProcessOptions& o, bool writes) {
  // The parts are bit flags. A pass that only measures gets the integrated loudness alone, even
  // when a report is wanted.
  return (writes ? ReportParts(o) : 0) | kMeasureIntegrated;
}

// The gain must be above 0 for a finite result: 1.0 gives 0 dB, 0.5 about -6.02 dB.
double SetupGainDb(const Worker& w) { return 20.0 * std::log10(static_cast<double>(w.settings.InputGain)); }

}  // namespace vol::cli
