// The window's side of a run: hint and pause counts, listening, keys and the title.
#include "audio/run_listening_ui.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/rounding.h"

namespace vol {

// Turns the run's reports into hints, pauses, title progress and rehearsals, with the counters
// kept in the shared RunState. For a rehearsal, BetweenBlocks accepts P while the offer stands,
// ResultSamples gathers the written output, and RingFlushed plays it. LoopBegins must come first,
// since collecting needs in_loop_.
void UpdateListenOffer(RunState& run, double e) {
  if (!run.ListenPlaying && run.EstimatedRunSeconds > kListenMinRunSeconds &&
      e > kListenOfferAfter && e < run.EstimatedRunSeconds - kListenOfferUntil &&
      !run.ListenRequested)
    run.ListenOffered = 1;
  // With an estimate of 30 s the offer can rise between 1.3 and 12 s and falls after 23 s; in
  // between it keeps its state.
  if (e > run.EstimatedRunSeconds - kListenWithdraw) run.ListenOffered = 0;
}

void InteractiveRun::LoopBegins(const RunJob& job) {
  RunState& run = *job.Run;
  if (title_timer_) *title_timer_ = run.LoopStart + kTitleFirstSeconds;
  run.HintCounter = 0;
  run.PauseCounter = 0;
  in_loop_ = true;
}

void InteractiveRun::BlockBegins(const RunJob& job) {
  RunState& run = *job.Run;
  if (++run.HintCounter == kRunHintBlocks) {
    RunHint(run.ListenOffered != 0);
    run.HintCounter = 0;
  }
}

void InteractiveRun::BlockProcessed(const RunJob& job, const BlockMeters&, int64_t) {
  RunState& run = *job.Run;
  // Tested before the increment, so the first pause comes in the seventh block's call, the next in
  // the thirteenth.
  if (run.PauseCounter == kRunPauseBlocks) {
    Pause(kRunPauseMs);
    run.PauseCounter = 0;
  }
  ++run.PauseCounter;
}

void InteractiveRun::ResultSamples(const RunJob& job, const uint8_t* bytes, size_t count) {
  RunState& run = *job.Run;
  if (in_loop_ && run.ListenRequested) run.RehearsalBytes.insert(run.RehearsalBytes.end(), bytes, bytes + count);
}

void InteractiveRun::RingFlushed(const RunJob& job) {
  RunState& run = *job.Run;
  if (!in_loop_ || !run.ListenRequested) return;
  if (++run.CollectedFlushes < kRehearsalFlushes) return;
  // The rehearsal: written and played by the window.
  const std::vector<uint8_t> audio = RunRehearsalAudio(
      run.RehearsalBytes, job.Format->Channels, run.BytesPerSample == 3);
  run.RehearsalBytes.clear();
  const double seconds = PlayRehearsal(job, audio);
  run.ListenPlaying = 1;
  run.ListenEnd = Now() + seconds + kListenEndExtra;
  run.ListenRequested = 0;
  run.CollectedFlushes = 0;
}

void InteractiveRun::BetweenBlocks(const RunJob& job, double now) {
  RunState& run = *job.Run;
  const AudioFormat& fmt = *job.Format;
  // Holds on every pass once the time is over, so ListeningOver must bear repeated calls. Clearing
  // ListenPlaying first lets the offer return in this same pass.
  if (now > run.ListenEnd) {
    run.ListenPlaying = 0;
    ListeningOver();
  }
  UpdateListenOffer(run, now - run.LoopStart);
  PointerCheck();
  const std::string key = TakeLastKey();
  // No new key keeps the earlier one, so an early P waits until the offer comes or another key
  // replaces it.
  if (!key.empty()) run.LastRunKey = key;
  for (char& c : run.LastRunKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (run.LastRunKey == "P" && !run.ListenRequested && run.ListenOffered) {
    run.ListenRequested = 1;
    run.LastRunKey.clear();
  }
  if (run.EstimatedRunSeconds > kTitleMinRunSeconds && title_timer_ && now > *title_timer_ &&
      !job.BatchActive) {
    *title_timer_ = now + kTitleEverySeconds;
    // Halfway through the data gives 0.5 * 98 = 49; a zero length gives 0 and avoids the division.
    const int percent =
        fmt.DataLength > 0
            ? roundToInt(static_cast<double>(run.ReadPosition - fmt.FirstSampleByte) /
                         static_cast<double>(fmt.DataLength) * kTitleScale)
            : 0;
    TitleProgress(percent);
  }
}

void InteractiveRun::LoopEnded(const RunJob&) { in_loop_ = false; }

void InteractiveRun::Aborted(const RunJob& job) {
  in_loop_ = false;
  job.Run->ListenRequested = 0;
}

}  // namespace vol
