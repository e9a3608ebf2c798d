// A signal between the threads of one run (the run's helpers, the ceiling's threads): a
// waiter spins a little before it sleeps, a notifier wakes only those who sleep.
#pragma once
#include <immintrin.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vol {

// Wakes the threads of one run waiting for one kind of progress. A waiter whose wait is
// near its end (near(): what it waits for has begun and takes microseconds) spins: waking
// a sleeper takes tens of microseconds, as long as a stage of a block, and would hold up
// every block after it. Otherwise it spins a little (the next block is often a few
// microseconds away) and then sleeps until its wait is near (to spin again) or over. A
// wait spins for a bounded time in all and then sleeps until it is over. The fences on
// both sides (after a waiter counts itself, before a notifier looks for sleepers) make
// sure that a waiter about to sleep and a notifier that finds no sleeper cannot miss each
// other, whatever the order of the counter's own store.
class RunSignal {
 public:
  template <class Ready, class Near>
  void Wait(Ready ready, Near near) {
    int spins = 0;
    for (;;) {
      while (spins < kMostSpins && (spins < kSpins || near())) {
        if (ready()) return;
        _mm_pause();
        // now and then the processor goes to a thread that waits for one (the one this
        // waiter waits for, when the machine has more threads to run than processors)
        if (++spins % kSpinsPerYield == 0) std::this_thread::yield();
      }
      if (ready()) return;
      const bool spunOut = spins >= kMostSpins;
      std::unique_lock<std::mutex> lock(mutex_);
      sleepers_.fetch_add(1);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      changed_.wait(lock, [&] { return ready() || (!spunOut && near()); });
      sleepers_.fetch_sub(1);
      if (spunOut) return;
      spins = kSpins;   // near now: spin again
    }
  }
  template <class Ready>
  void Wait(Ready ready) {
    Wait(ready, [] { return false; });
  }
  void Notify() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_relaxed) == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }

 private:
  static constexpr int kSpins = 1500;        // about 40 microseconds
  static constexpr int kMostSpins = 8000;    // about 250 microseconds
  static constexpr int kSpinsPerYield = 100;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> sleepers_{0};
};

}  // namespace vol
