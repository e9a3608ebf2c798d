// The true-peak ceiling of a run, inline or on two threads of its own (see the header).
#include "audio/ceiling_stage.h"

#include <system_error>

#include "engine/engine.h"

namespace vol {

CeilingStage::CeilingStage(double ceilingDbtp, const EngineState& e, bool threaded) {
  prepareTruePeak(state_, ceilingDbtp, e.Run.SampleRate, e.Run.Channels, e.Run.BitsPerSample);
  if (!threaded) return;
  prepareTruePeak(check_, ceilingDbtp, e.Run.SampleRate, e.Run.Channels, e.Run.BitsPerSample);
  for (Slot& slot : slots_)
    for (std::vector<int32_t>& row : slot.Rows) row.assign(static_cast<size_t>(kMaxPositions), 0);
  try {
    gain_thread_ = std::thread([this] { GainWork(); });
    check_thread_ = std::thread([this] { CheckWork(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    Stop();   // no threads to be had: the stage runs inline (nothing was published)
  }
}

CeilingStage::~CeilingStage() { Stop(); }

void CeilingStage::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  gain_wakes_.notify_all();
  check_wakes_.notify_all();
  if (gain_thread_.joinable()) gain_thread_.join();
  if (check_thread_.joinable()) check_thread_.join();
}

void CeilingStage::GainWork() {
  for (;;) {
    uint64_t k;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      gain_wakes_.wait(lock, [&] { return stopping_ || published_ > gained_; });
      if (published_ == gained_) return;   // stopping with nothing left
      k = gained_;
    }
    Slot& slot = slots_[k % kSlots];
    const int32_t* rows[2] = {slot.Rows[0].data(), slot.Rows[1].data()};
    gainTruePeak(state_, rows, slot.Frames, slot.Gained);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gained_ = k + 1;
    }
    check_wakes_.notify_one();
  }
}

void CeilingStage::CheckWork() {
  for (;;) {
    uint64_t k;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      check_wakes_.wait(lock, [&] { return (stopping_ && gained_ == published_) || gained_ > checked_; });
      if (gained_ == checked_) return;   // stopping with nothing left
      k = checked_;
    }
    Slot& slot = slots_[k % kSlots];
    slot.Bytes.clear();
    checkTruePeak(check_, slot.Gained, -1, slot.Bytes);
    bool wanted;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      checked_ = k + 1;
      wanted = run_waits_;
    }
    if (wanted) run_wakes_.notify_one();
  }
}

// Appends the bytes of the checked slots not taken yet; with wait_for_one, waits until at
// least one is checked first.
void CeilingStage::Collect(std::vector<uint8_t>& out, bool wait_for_one) {
  uint64_t checked;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait_for_one) {
      run_waits_ = true;
      run_wakes_.wait(lock, [&] { return checked_ > taken_; });
      run_waits_ = false;
    }
    checked = checked_;
  }
  for (; taken_ < checked; ++taken_) {
    const std::vector<uint8_t>& bytes = slots_[taken_ % kSlots].Bytes;
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
}

void CeilingStage::Block(const EngineState& e, std::vector<uint8_t>& out) {
  frames_ += e.Meters.Frames;
  if (!threaded_) return limitBlockTruePeaks(state_, e, out);
  out.clear();
  Collect(out, published_ - taken_ == kSlots);   // all slots in use: the oldest is needed
  Slot& slot = slots_[published_ % kSlots];
  slot.Frames = e.Meters.Frames;
  int32_t* rows[2] = {slot.Rows[0].data(), slot.Rows[1].data()};
  outputBeforeClamp(e, rows);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++published_;
  }
  gain_wakes_.notify_one();
}

void CeilingStage::Finish(std::vector<uint8_t>& out) {
  if (!threaded_) return flushTruePeak(state_, out);
  while (taken_ < published_) Collect(out, true);
  Stop();
  // the stage's end on this thread: the gain half's flush through the check half
  TruePeakFrames rest;
  flushGainTruePeak(state_, rest);
  checkTruePeak(check_, rest, frames_, out);
}

}  // namespace vol
