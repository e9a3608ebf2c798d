// The window around the run driver: the sweep of the source envelope into the progress
// bar, the strips and meters, the STOP caption and button, the run hint, the title
// progress, listening with P, the finishing and the abort messages.
#include "audio/run_ui.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "batch/batch_ui.h"
#include "audio/mp3_ui.h"
#include "audio/output_ui.h"
#include "audio/run.h"
#include "audio/run_listening_ui.h"
#include "audio/source_check_ui.h"
#include "engine/meters_ui.h"
#include "engine/rounding.h"
#include "listening/envelope_data.h"
#include "listening/listening.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// The STOP button on the START button's place.
constexpr int kStopX0 = 735, kStopX1 = 792, kStopY0 = 73, kStopY1 = 96;
constexpr double kStopPulseSeconds = 0.2;
// The output-format field blinks: 0.7 s in colour 28, 0.3 s in colour 2.
constexpr int kFormatBoxX0 = 747, kFormatBoxY0 = 309, kFormatBoxX1 = 779, kFormatBoxY1 = 322;
constexpr int kFormatRow = 40, kFormatColumn = 95;
constexpr int kFormatDark = 28, kFormatBright = 2;
constexpr double kFormatDarkSeconds = 0.7, kFormatBrightSeconds = 0.3;
// The sweep of the source envelope into the progress bar.
constexpr int kSweepFrom = 456, kSweepTo = 412, kSweepStepMs = 24;
constexpr int kBackdrop = 210, kSweepArea = 29;
constexpr double kEnvelopeScale = 32770.0;
constexpr int kMaxMessagePath = 67;   // the finishing message shows at most 67 characters

bool InStopArea(int x, int y) { return x >= kStopX0 && x <= kStopX1 && y >= kStopY0 && y <= kStopY1; }

void SetHint(const std::string& line1, const std::string& line2) {
  g.HintLine1 = line1;
  g.HintLine2 = line2;
  DrawHintLine(g.HintLine1, g.HintLine2);
}

void CloseRunListening() {
  if (g.PlayerOpen != 0) {
    MediaVerb("close", kAliasRunListen);
    g.PlayerOpen = 0;
  }
}

// The run's pauses of the window (after every sixth block, at a wrap of the strips) keep
// the window alive without holding the run back: the events are taken and the page shown,
// and the run goes on at once. While a run goes on, its drawing is shown at most every
// kRunPresentSeconds (as often as anyone can look) and the window system is asked for
// events at most every kRunPollSeconds (STOP is held for far longer than that); the
// blocks come far faster. The engine never waits for the window.
constexpr double kRunPresentSeconds = 0.02;
constexpr double kRunPollSeconds = 0.004;
void RunPause(int) { plat::PumpEvents(); }

// The pacing of the window during a run; afterwards (on every way out of the run) every
// drawing is shown and every event taken at once again.
void EndRunPacing() {
  plat::SetPresentInterval(0);
  plat::SetPollInterval(0);
}
struct RunPresenting {
  RunPresenting() {
    plat::SetPresentInterval(kRunPresentSeconds);
    plat::SetPollInterval(kRunPollSeconds);
  }
  ~RunPresenting() {
    EndRunPacing();
    if (g.LockOwner == kLockNone) plat::Present();
  }
  RunPresenting(const RunPresenting&) = delete;
  RunPresenting& operator=(const RunPresenting&) = delete;
};

// Step 6 before the first block: the source envelope sweeps down into the progress bar.
void SweepSourceEnvelope() {
  const auto& e = g.Listening.SourceEnvelope.Column;
  auto peak = [&](int channel, int k) { return static_cast<double>(e[static_cast<size_t>(channel)][static_cast<size_t>(k)]); };
  BeginDraw();
  gfx::FillBox(8, 398, 792, 524, kBackdrop);
  EndDraw();
  for (int y = kSweepFrom; y >= kSweepTo; y -= 2) {
    const double began = plat::Timer();
    BeginDraw();
    for (int k = 1; k <= kEnvelopeColumns; ++k) {
      gfx::Line(k + 9, y - 1, k + 9, 399, kSweepArea);
      gfx::Line(k + 9, y, k + 9, y - roundToInt((y - 399) * peak(0, k) / kEnvelopeScale), 0);
    }
    gfx::Box(9, 398, 790, y, 0);
    gfx::FillBox(9, y + 1, 790, y + 4, kBackdrop);
    EndDraw();
    const int spent = static_cast<int>((plat::Timer() - began) * 1000.0);
    if (spent < kSweepStepMs) plat::Pause(kSweepStepMs - spent);
  }
  BeginDraw();
  for (int channel = g.Format.Channels == 2 ? 1 : 0; channel >= 0; --channel) {
    for (int k = 1; k <= kEnvelopeColumns; ++k)
      gfx::Line(k + 9, 412, k + 9, 412 - roundToInt(13 * peak(channel, k) / kEnvelopeScale), 0);
  }
  EndDraw();
}

// The output-format field's text: "WAV" or the bit rate, right-aligned in 3 characters.
std::string OutputFormatLabel() {
  std::string label = OutputFormatText(g.OutputFormat, g.Format.Channels);
  while (label.size() < 3) label.insert(label.begin(), ' ');
  return label;
}

class WindowRun : public InteractiveRun {
 public:
  WindowRun() : InteractiveRun(&g.TitleTimer) {}
  double Now() override { return plat::Timer(); }
  void Pause(int ms) override { RunPause(ms); }
  void ShowMessages(const std::vector<Message>& messages) override { vol::ShowMessages(messages); }

  bool StartCheck(RunJob& job) override {
    if (!vol::StartCheck()) return false;
    job.Source = g.Source;
    job.Conversion = g.Conversion;
    return true;
  }

  OutputFile CreateOutput(RunJob& job, const std::string& header) override {
    OutputFile out = vol::CreateOutput(header);
    job.CopyPath = g.CopyPath;
    job.BufferPath = g.BufferPath;
    return out;
  }

  ReplaceOutcome FreeCopyName(RunJob& job) override {
    g.CopyPath = job.CopyPath;
    if (!vol::ReplaceOldCopy()) return ReplaceOutcome::kNoFreeName;
    job.CopyPath = g.CopyPath;
    return ReplaceOutcome::kFree;
  }

  bool EncodeMp3(RunJob& job) override {
    bool no_free_name = false;
    const bool made = EncodeMp3InWindow(job, &no_free_name);
    if (no_free_name) no_free_name_ = true;
    return made;
  }
  // No name was free for the result: the program ends after the run.
  bool NoFreeName() const { return no_free_name_; }

  void OutputReady(const RunJob& job) override {
    PrepareRunStrips();
    // The loudness of both sides, measured beside the run.
    const int bytes = g.Run.BytesPerSample;
    source_meter_.reset(new LoudnessMeter(g.Format.Channels, g.Format.SampleRate, bytes, kMeasureAll, true));
    result_meter_.reset(new LoudnessMeter(g.Format.Channels, g.Format.SampleRate, bytes, kMeasureAll, true));
    // The result's envelope, from the bytes as they are written: the finished file need
    // not be read back (it is, should the run write another length than it will).
    result_bytes_ = 0;
    result_envelope_.reset();
    if (!job.BatchActive)
      result_envelope_.reset(new EnvelopeOfWrittenData(
          RunResultBytes(*job.Format, blockGeometry(*job.Engine)), g.Format.Channels, bytes == 3));
  }
  void SourceSamples(const RunJob&, const uint8_t* bytes, size_t count) override {
    if (source_meter_) source_meter_->Add(bytes, count);
  }
  void ResultSamples(const RunJob& job, const uint8_t* bytes, size_t count) override {
    InteractiveRun::ResultSamples(job, bytes, count);
    if (result_meter_) result_meter_->Add(bytes, count);
    if (result_envelope_) result_envelope_->Take(bytes, count);
    result_bytes_ += static_cast<int64_t>(count);
  }

  void RunHint(bool offered) override {
    SetHint(T(" Probehören der Bearbeitung an aktueller Stelle:   ",
              " Rehearsal of compressed track at current position:   ") +
                (offered ? T("Taste P  (und kurz warten).", "press P  (and wait 2 secs)")
                         : T("gesperrt, wegen Zeit.", "locked, because of time.")),
            T(" Abbruch:  Klick auf STOP-Button (siehe oben).", " Stop working: click STOP-button."));
  }

  void BlockBegins(const RunJob& job) override {
    InteractiveRun::BlockBegins(job);   // the run hint first, then the STOP caption
    RunDrawState& d = g.Run.Drawing;
    const double now = plat::Timer();
    if (now - d.LastStopPulse > kStopPulseSeconds) {
      d.LastStopPulse = now;
      PulseStop();
    }
  }

  void BlockProcessed(const RunJob& job, const BlockMeters& meters, int64_t read_position) override {
    drawRunProgress(g.Run.Drawing, meters, g.Format.Channels, g.Run.BytesPerSample == 3,
                    read_position, g.Format.DataEnd, g.Listening.SourceEnvelope,
                    g.Run.ListenRequested != 0, g.UiLanguage, &RunPause);
    InteractiveRun::BlockProcessed(job, meters, read_position);
  }

  void Meters(const RunJob& job, const EngineState& engine) override {
    updateMeters(g.Run.Drawing, engine, g.MeterThresholds.data(), plat::Timer());
  }

  void BlockAdvanced(const RunJob& job) override {
    RunDrawState& d = g.Run.Drawing;
    const double now = plat::Timer();
    if (now < d.NextFormatSwitch) return;
    d.FormatBright = !d.FormatBright;
    d.NextFormatSwitch = now + (d.FormatBright ? kFormatBrightSeconds : kFormatDarkSeconds);
    const int colour = d.FormatBright ? kFormatBright : kFormatDark;
    BeginDraw();
    gfx::FillBox(kFormatBoxX0, kFormatBoxY0, kFormatBoxX1, kFormatBoxY1, colour);
    gfx::Print(kFormatRow, kFormatColumn, OutputFormatLabel(), 0, colour);
    if (g.LockOwner == kLockGeneral) {
      plat::UnlockPage();
      g.LockOwner = kLockNone;
    }
  }

  bool StopRequested() override {
    int x = 0, y = 0, buttons = 0;
    plat::ReadMouse(&x, &y, &buttons);
    mouse_x_ = x;
    mouse_y_ = y;
    // A termination signal, or the window taken away, stops the run as STOP does; the
    // program then ends.
    if (plat::TerminationSignal() != 0 || plat::DisplayLost()) return true;
    return (buttons & 1) != 0 && InStopArea(x, y);
  }

  void ListeningOver() override { CloseRunListening(); }

  void PointerCheck() override {
    const bool inside = InStopArea(mouse_x_, mouse_y_);
    if (inside && g.CursorState == kHandOff) {
      g.CursorState = kHandWanted;
      InstallHandPointer();
    } else if (!inside && g.CursorState == kHandInstalled) {
      RemoveHandPointer();
    }
  }

  // The keys that arrived during the block; the close button has no effect in a run.
  std::string TakeLastKey() override {
    std::string last;
    for (std::string key = plat::TakeKey(); !key.empty(); key = plat::TakeKey()) {
      if (key != kCloseKey) last = key;
    }
    return last;
  }

  void TitleProgress(int percent) override {
    plat::SetTitle(std::to_string(percent) + "% VOLUMARIZER");
  }

  double PlayRehearsal(const RunJob& job, const std::vector<uint8_t>& audio) override {
    // 1. the old rehearsal file goes
    plat::Pause(15);
    if (FileExists(g.RehearsalPath)) {
      MediaVerb("close", kAliasRunListen);
      g.PlayerOpen = 0;
      plat::Pause(20);
    }
    if (!DeleteRehearsalFile()) return 0;
    plat::Pause(40);
    // 4. the file (the program's own, never through a link), its lengths
    std::FILE* file = CreateRehearsalFile();
    if (!file) return 0;
    bool written = WriteRunRehearsal(file, audio, g.Format.Channels, g.Format.SampleRate);
    if (written) {
      plat::Pause(140);
      written = PatchRunRehearsal(file);
    }
    std::fclose(file);
    if (!written) {
      RemoveRehearsalFile();
      return 0;
    }
    plat::Pause(130);
    // 5. play it
    MediaOpen(g.RehearsalPath, kAliasRunListen);
    const int32_t ms = MediaVerb("len", kAliasRunListen);
    MediaVerb("play", kAliasRunListen);
    g.PlayerOpen = 1;
    return ms / 1000.0;
  }

  void LoopEnded(const RunJob& job) override {
    InteractiveRun::LoopEnded(job);
    EndRunPacing();   // what follows is shown as it is drawn
    if (g.CursorState == kHandInstalled) RemoveHandPointer();
  }

  void FilesClosed(const RunJob& job) override {
    DrawProgressColumns(kEnvelopeColumns - 5, g.Format.Channels == 2 ? kEnvelopeColumns : kEnvelopeColumns - 1,
                        g.Listening.SourceEnvelope, g.Format.Channels);
  }

  void OutputFinished(const RunJob& job) override {
    if (source_meter_) g.Run.SourceLoudness = source_meter_->Finish();
    if (result_meter_) g.Run.ResultLoudness = result_meter_->Finish();
    CloseRunListening();
    g.ResultShown = 0;
    if (job.BatchActive) return;
    if (result_envelope_ && job.Run->BytesWritten == result_bytes_ + 1) {
      const uint8_t pad = 0;   // the padding byte of an odd length
      result_envelope_->Take(&pad, 1);
    }
    if (result_envelope_ && result_envelope_->Finish(g.Listening.ResultEnvelope)) g.ResultShown = 1;
    else if (BuildResultEnvelope(job.BufferPath)) g.ResultShown = 1;
  }

  void Finished(const RunJob& job) override {
    g.CopyPath = job.CopyPath;
    if (g.TitleTimer != 0 && !job.BatchActive) {
      plat::SetTitle(kWindowTitle);
      g.TitleTimer = 0;
    }
    if (job.BatchActive) return;
    const std::string shown = PathTail(g.CopyPath, kMaxMessagePath);
    const bool batch_list = g.Batch.BatchCount > 0;
    g.HintLine1 = T(" Fertig. Zieldatei ist  ... ", " Ready.  Targe file  is ... ") + shown;
    g.HintLine2 = T("             Neue Bearbeitungen (START) überschreiben diese Datei.",
                    "             New processing (START) will overwrite this file.") +
                  (batch_list ? T("  F12=Stapel.", "  F12=batch.") : std::string());
    g.NoticeLine = T(" Diese Version sichern: umbenennen oder Schreibschutz (Dateimanager).",
                     " Hold this version:  rename  or  write-protect (file manager).");
    g.NoticeRow = 63;
    g.NoticeColumn = 20;
    g.MessageMode = kMessageNotice;
    ShowMessage();
  }

  void Aborted(const RunJob& job) override {
    InteractiveRun::Aborted(job);   // a listening request lapses
    EndRunPacing();
    // 1. files are closed; the listening alias
    if (g.PlayerOpen != 0) {
      MediaVerb("close", kAliasRunListen);
      g.PlayerOpen = 0;
      plat::Pause(20);
    }
    // 2. the start request lapses; keys typed during the run are dropped
    plat::Pause(10);
    g.StartRequested = 0;
    plat::FlushKeys();
    // 3., 4. the hint says the run was broken off and the last copy stays
    g.HintLine1 = T(" Abbruch durch Nutzer.  Letzte Copy bleibt erhalten.",
                    " Interrupt by user.  Latest copy stays alive.");
    g.HintLine2 = " ";
    g.ResultShown = 0;
    if (FileExists(g.BufferPath)) RemoveUnlessWriteProtected(g.BufferPath);
    g.MessageMode = kMessageNotice;
    ShowMessage();
    // 5. again, with its failure report
    vol::DeleteBufferFile();
    // 6. a batch ends here
    if (g.Batch.BatchRunning != 0) AbandonBatch();
    // 7. (ListenRequested was cleared above)
    plat::Pause(200);
  }

 private:
  int mouse_x_ = 0, mouse_y_ = 0;
  bool no_free_name_ = false;
  std::unique_ptr<LoudnessMeter> source_meter_, result_meter_;
  std::unique_ptr<EnvelopeOfWrittenData> result_envelope_;
  int64_t result_bytes_ = 0;   // result sample bytes so far
};

}  // namespace

void RunProcessing() {
  // 1. a short pause; the hand pointer goes
  plat::Pause(50);
  if (g.CursorState == kHandInstalled) RemoveHandPointer();
  // 2. the envelope magnifier goes
  if (g.EnvelopeZoom) {
    EnvelopeZoomOff(false);
    DrawPanel();
    plat::Pause(20);
  }
  // 3. the batch number in the title
  const bool batch = g.Batch.BatchRunning != 0;
  if (batch) {
    g.TitleTimer = 1.0;
    plat::SetTitle("(" + std::to_string(g.Batch.BatchShownNumber) + "/" +
                   std::to_string(g.Batch.BatchCount) + ") VOLUMARIZER");
  }
  // 4. (the first shift and its correction start afresh in the run driver)
  plat::FlushKeys();
  // 5. (the kernels are designed by the engine's run preparation, for the checked rate)
  // 6. the source envelope sweeps into the progress bar
  SweepSourceEnvelope();
  // 7. keys typed meanwhile are dropped
  while (!plat::TakeKey().empty()) plat::Pause(10);
  // 8. listening: nothing collected, nothing playing
  CloseRunListening();
  // 9. in a running batch the current entry is the source
  if (batch && g.Batch.BatchCount > 0) {
    g.SourcePath = BatchEntryPath(g.Batch.BatchIndex);
    g.LoadedPath = g.SourcePath;
  }
  // 10. an MP3 source is decoded again when the buffer holds another file
  if (EndsWithIgnoringCase(g.SourcePath, ".MP3") && g.SourcePath != g.DecodedSourcePath) {
    Mp3Decode();
    if (g.LoadedPath.empty()) return;
  }
  // 11., 12. (gate gains, gains, tables, ring and wrap count: the run driver)
  g.LastMouseX = 0;
  DrawStartButton();
  // 13. the file the samples come from
  g.ReadPath = g.SourceIsMp3 ? g.Mp3BufferPath : g.SourcePath;

  RunJob job;
  job.Settings = &g.Settings;
  job.Engine = &g.Engine;
  job.Format = &g.Format;
  job.Run = &g.Run;
  job.ReadPath = g.ReadPath;
  job.SourcePath = g.SourcePath;
  job.OutputFormat = g.OutputFormat;
  job.BatchActive = batch;
  WindowRun window;
  RunOutcome outcome;
  {
    const RunPresenting presenting;
    outcome = RunFile(job, window);
  }
  if (outcome == RunOutcome::kNoFreeName || window.NoFreeName()) plat::Exit(0);
  switch (outcome) {
    case RunOutcome::kNotStarted:
    case RunOutcome::kAborted:
    case RunOutcome::kLeftOverStays:
      // Its messages were shown; a batch cannot go on past it.
      if (batch) AbandonBatch();
      return;
    case RunOutcome::kRenameFailed:
      // The finished file could not take its name: said plainly, it keeps the
      // temporary name.
      g.HintLine1 = T(" Fehler: Zieldatei konnte nicht umbenannt werden. Sie heisst:",
                      " Failure: target file couldn't be renamed. It is named:");
      g.HintLine2 = PathTail(job.BufferPath, 90);
      g.MessageMode = kMessageWarning;
      ShowMessage();
      break;
    default:
      break;
  }
  // 12. of the end
  plat::Pause(200);
  // The batch goes on or ends here (AfterRun; the batch arrives with its subsystem).
  AfterRun();
}

}  // namespace vol
