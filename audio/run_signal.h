// A signal between the threads of one run (the run's helpers, the ceiling's threads): a
// waiter spins a little before it sleeps, a notifier wakes only those who sleep.
#pragma once
#include <immintrin.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vol {

// Wakes the threads of one run waiting for one kind of progress: a waiter first spins a
// little (the next block is usually a few microseconds away), then sleeps. The fences on
// both sides (after a waiter counts itself, before a notifier looks for sleepers) make
// sure that a waiter about to sleep and a notifier that finds no sleeper cannot miss each
// other, whatever the order of the counter's own store.
class RunSignal {
 public:
  template <class Ready>
  void Wait(Ready ready) {
    for (int i = 0; i < kSpins; ++i) {
      if (ready()) return;
      _mm_pause();
      // now and then the processor goes to a thread that waits for one (the one this
      // waiter waits for, when the machine has more threads to run than processors)
      if (i % kSpinsPerYield == kSpinsPerYield - 1) std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    changed_.wait(lock, ready);
    sleepers_.fetch_sub(1);
  }
  void Notify() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_relaxed) == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }

 private:
  static constexpr int kSpins = 1500;
  static constexpr int kSpinsPerYield = 100;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> sleepers_{0};
};

}  // namespace vol
