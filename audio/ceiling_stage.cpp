// The true-peak ceiling of a run, inline or on threads of its own (see the header).
#include "audio/ceiling_stage.h"

#include <system_error>

#include "engine/engine.h"

namespace vol {

CeilingStage::CeilingStage(double ceilingDbtp, const EngineState& e, int threads) {
  prepareTruePeak(state_, ceilingDbtp, e.Run.SampleRate, e.Run.Channels, e.Run.BitsPerSample);
  if (threads <= 0) return;
  prepareTruePeak(limit_, ceilingDbtp, e.Run.SampleRate, e.Run.Channels, e.Run.BitsPerSample);
  for (Slot& slot : slots_)
    for (std::vector<int32_t>& row : slot.Rows) row.assign(static_cast<size_t>(kMaxPositions), 0);
  try {
    one_thread_ = threads == 1;
    detect_thread_ = std::thread([this] { DetectWork(); });
    if (!one_thread_) limit_thread_ = std::thread([this] { LimitWork(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    Stop();   // no threads to be had: the stage runs inline (nothing was published)
  }
}

CeilingStage::~CeilingStage() { Stop(); }

void CeilingStage::Stop() {
  stopping_.store(true);
  detect_wakes_.Notify();
  limit_wakes_.Notify();
  if (detect_thread_.joinable()) detect_thread_.join();
  if (limit_thread_.joinable()) limit_thread_.join();
}

void CeilingStage::DetectWork() {
  for (;;) {
    const uint64_t k = detected_.load();
    detect_wakes_.Wait([&] { return stopping_.load() || published_.load() > k; });
    if (published_.load() == k) return;   // stopping with nothing left
    Slot& slot = slots_[k % kSlots];
    const int32_t* rows[2] = {slot.Rows[0].data(), slot.Rows[1].data()};
    detectTruePeak(state_, rows, slot.Frames, slot.Detected);
    if (one_thread_) {
      slot.Bytes.clear();
      limitDetectedTruePeak(limit_, slot.Detected, -1, slot.Bytes);
      detected_.store(k + 1);
      limited_.store(k + 1);
      run_wakes_.Notify();
      continue;
    }
    detected_.store(k + 1);
    limit_wakes_.Notify();
  }
}

void CeilingStage::LimitWork() {
  for (;;) {
    const uint64_t k = limited_.load();
    limit_wakes_.Wait([&] { return detected_.load() > k || (stopping_.load() && detected_.load() == published_.load()); });
    if (detected_.load() == k) return;   // stopping with nothing left
    Slot& slot = slots_[k % kSlots];
    slot.Bytes.clear();
    limitDetectedTruePeak(limit_, slot.Detected, -1, slot.Bytes);
    limited_.store(k + 1);
    run_wakes_.Notify();
  }
}

// Appends the bytes of the finished slots not taken yet; with wait_for_one, waits until
// at least one is finished first. A single slot's bytes trade places with an empty out.
void CeilingStage::Collect(std::vector<uint8_t>& out, bool wait_for_one) {
  if (wait_for_one) run_wakes_.Wait([&] { return limited_.load() > taken_; });
  const uint64_t limited = limited_.load();
  for (; taken_ < limited; ++taken_) {
    std::vector<uint8_t>& bytes = slots_[taken_ % kSlots].Bytes;
    if (out.empty()) out.swap(bytes);
    else out.insert(out.end(), bytes.begin(), bytes.end());
  }
}

void CeilingStage::Block(const EngineState& e, std::vector<uint8_t>& out) {
  frames_ += e.Meters.Frames;
  if (!threaded_) return limitBlockTruePeaks(state_, e, out);
  out.clear();
  const uint64_t k = published_.load();
  Collect(out, k - taken_ == kSlots);   // all slots in use: the oldest is needed
  Slot& slot = slots_[k % kSlots];
  slot.Frames = e.Meters.Frames;
  int32_t* rows[2] = {slot.Rows[0].data(), slot.Rows[1].data()};
  outputBeforeClamp(e, rows);
  published_.store(k + 1);
  detect_wakes_.Notify();
}

void CeilingStage::Finish(std::vector<uint8_t>& out) {
  if (!threaded_) return flushTruePeak(state_, out);
  while (taken_ < published_) Collect(out, true);
  Stop();
  // the stage's end on this thread, through both halves
  flushTruePeakHalves(state_, limit_, out);
}

}  // namespace vol
