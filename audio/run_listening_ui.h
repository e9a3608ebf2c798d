// The window's side of a run: the run hint every 25th block and a short pause after every
// sixth, the listening offer and the key P, the rehearsal collected from the output as it
// is written and played, and the run's progress in the title. The core run (audio/run.h)
// reports its blocks, flushes and the moments between blocks; this observer turns them
// into what the window shows and plays. The window's observer (audio/run_ui.cpp) is one;
// the tests of the run play the window's part through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/run.h"

namespace vol {

constexpr int kRunHintBlocks = 25;            // the run hint is drawn every 25th block
constexpr int kRunPauseBlocks = 6;            // a short pause after every sixth block
constexpr int kRunPauseMs = 15;
constexpr int kRehearsalFlushes = 5;          // ring flushes collected for listening
constexpr double kListenMinRunSeconds = 22;   // no offer for runs estimated this short
constexpr double kListenOfferAfter = 1.3;     // no offer in the first 1.3 s
constexpr double kListenOfferUntil = 18;      // ... nor in the last 18 s
constexpr double kListenWithdraw = 7;         // withdrawn in the last 7 s
constexpr double kListenEndExtra = 0.5;       // seconds added to the rehearsal's length
constexpr double kTitleFirstSeconds = 60;     // first title progress after a minute
constexpr double kTitleEverySeconds = 10;
constexpr int kTitleMinRunSeconds = 70;       // title progress only for longer runs
constexpr double kTitleScale = 98;            // the title's percentage runs to 98

// The listening offer after a block, with `elapsed` seconds since the loop start
// (RunState's ListenOffered from its ListenPlaying, ListenRequested and the estimate).
void UpdateListenOffer(RunState& run, double elapsed);

// A run observer with the window's listening, keys, title and pacing. The hooks of its
// first group are the window's, with quiet defaults; of the run's reports it takes those
// of the second group, and an observer that overrides one of these calls it here (at the
// start of BlockBegins and Aborted, at the end of BlockProcessed).
class InteractiveRun : public RunObserver {
 public:
  // title_timer: the window title's next progress time (nullptr: no title progress).
  explicit InteractiveRun(double* title_timer = nullptr) : title_timer_(title_timer) {}

  // A pause of the run, in milliseconds.
  virtual void Pause(int ms) {}
  // Every 25th block: the run hint, with the listening offer state.
  virtual void RunHint(bool listen_offered) {}
  // The rehearsal's playback time is over: the listening alias is closed.
  virtual void ListeningOver() {}
  // The hand pointer over the STOP button.
  virtual void PointerCheck() {}
  // Every key waiting now, the last one kept ("" when none).
  virtual std::string TakeLastKey() { return std::string(); }
  // The title shows the progress p (0..98) percent.
  virtual void TitleProgress(int percent) {}
  // 16-bit audio of the stretch to listen to: the observer writes the rehearsal file and
  // starts playing it; answers its length in seconds (0 when it cannot play).
  virtual double PlayRehearsal(const RunJob& job, const std::vector<uint8_t>& audio) { return 0; }

  // The counters start afresh, the first title progress a minute after the loop start.
  void LoopBegins(const RunJob& job) override;
  // The run hint on every 25th block.
  void BlockBegins(const RunJob& job) override;
  // The short pause after every sixth block.
  void BlockProcessed(const RunJob& job, const BlockMeters& meters, int64_t read_position) override;
  // While listening is asked for, the written output is collected ...
  void ResultSamples(const RunJob& job, const uint8_t* bytes, size_t count) override;
  // ... and after five flushes of the ring played as the rehearsal.
  void RingFlushed(const RunJob& job) override;
  // The end of a rehearsal's time, the listening offer, the hand pointer, the key P (also
  // one pressed while listening was not offered yet), the progress in the title.
  void BetweenBlocks(const RunJob& job, double now) override;
  void LoopEnded(const RunJob& job) override;
  // A listening request lapses.
  void Aborted(const RunJob& job) override;

 private:
  double* title_timer_;
  bool in_loop_ = false;   // from LoopBegins to LoopEnded (or Aborted)
};

}  // namespace vol
