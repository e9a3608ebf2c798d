// The true-peak ceiling of a run (engine/true_peak.h) as the run drives it: each block's
// samples before the clamp go in, the bytes the stage has given out come back in order,
// and the end flushes what the stage still holds. Where processors are free the stage
// works on threads of its own while the run's thread goes on with the next blocks: on one
// (both halves, the detection and then the limiting) or on two (a half each); the bytes
// are those of the stage on the run's thread.
//
//   run thread:     block k -> outputBeforeClamp into slot k % 6 -> published = k + 1
//                   <- the bytes of every slot the limiting has finished, in order
//   detect thread:  slot k rows -> detectTruePeak -> slot k detected -> detected = k + 1
//   limit thread:   slot k detected -> limitDetectedTruePeak -> slot k bytes -> limited = k + 1
//   (one thread: the detect thread limits each slot too)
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
    TruePeakDetected Detected;
    std::vector<uint8_t> Bytes;
  };
  void DetectWork();
  void LimitWork();
  void Collect(std::vector<uint8_t>& out, bool wait_for_one);
  void Stop();

  TruePeakState state_;         // inline: the whole stage; threaded: the detecting half
  TruePeakState limit_;         // threaded: the limiting half
  int64_t frames_ = 0;          // frames taken
  bool threaded_ = false;
  bool one_thread_ = false;     // the detect thread limits too
  std::array<Slot, kSlots> slots_;
  // published >= detected >= limited >= taken; each moves on one thread only
  std::atomic<uint64_t> published_{0}, detected_{0}, limited_{0};
  uint64_t taken_ = 0;
  std::atomic<bool> stopping_{false};
  RunSignal detect_wakes_, limit_wakes_, run_wakes_;
  std::thread detect_thread_, limit_thread_;
};

}  // namespace vol
