// The true-peak ceiling of a run (engine/true_peak.h) as the run drives it: each block's
// samples before the clamp go in, the bytes the stage has given out come back in order,
// and the end flushes what the stage still holds. Where processors are free the stage
// works on threads of its own while the run's thread goes on with the next blocks: on one
// (both halves, the gains and then the check and the bytes) or on two (a half each); the
// bytes are those of the stage on the run's thread.
//
//   run thread:    block k -> outputBeforeClamp into slot k % 6 -> published = k + 1
//                  <- the bytes of every slot the check has finished, in order
//   gain thread:   slot k rows -> gainTruePeak -> slot k gained frames -> gained = k + 1
//   check thread:  slot k gained frames -> checkTruePeak -> slot k bytes -> checked = k + 1
//   (one thread: the gain thread checks each slot too)
//
// A slot is the run's again once it has taken its bytes (taken = k + 1); neither thread
// waits for the other, so no slot is ever held by two.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/run_signal.h"
#include "engine/state.h"
#include "engine/true_peak.h"

namespace vol {

class CeilingStage {
 public:
  // ceiling in dBTP; the format of the run (the engine's rate, channels and bits);
  // threads: 0 inline, 1 or 2 threads of its own (inline when they cannot start).
  CeilingStage(double ceilingDbtp, const EngineState& e, int threads);
  ~CeilingStage();
  CeilingStage(const CeilingStage&) = delete;
  CeilingStage& operator=(const CeilingStage&) = delete;

  // The engine's last block in; appends to out the bytes the stage has given out since.
  void Block(const EngineState& e, std::vector<uint8_t>& out);
  // Appends every byte still held: the blocks in the stage, then its flush.
  void Finish(std::vector<uint8_t>& out);

 private:
  static constexpr size_t kSlots = 6;
  struct Slot {
    std::array<std::vector<int32_t>, 2> Rows;
    int32_t Frames = 0;
    TruePeakFrames Gained;
    std::vector<uint8_t> Bytes;
  };
  void GainWork();
  void CheckWork();
  void Collect(std::vector<uint8_t>& out, bool wait_for_one);
  void Stop();

  TruePeakState state_;         // inline: the whole stage; threaded: the gain half
  TruePeakState check_;         // threaded: the check half
  int64_t frames_ = 0;          // frames taken
  bool threaded_ = false;
  bool one_thread_ = false;     // the gain thread checks too
  std::array<Slot, kSlots> slots_;
  // published >= gained >= checked >= taken; each moves on one thread only
  std::atomic<uint64_t> published_{0}, gained_{0}, checked_{0};
  uint64_t taken_ = 0;
  std::atomic<bool> stopping_{false};
  RunSignal gain_wakes_, check_wakes_, run_wakes_;
  std::thread gain_thread_, check_thread_;
};

}  // namespace vol
