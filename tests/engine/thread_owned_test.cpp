// Objects kept per thread: one per thread, the same one at every call on that thread, and
// deleted when the thread ends (not left behind, not deleted twice).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/thread_owned.h"

namespace vol {
namespace {

std::atomic<int> alive{0};
std::atomic<int> deleted{0};

struct Counted {
  Counted() { ++alive; }
  ~Counted() {
    --alive;
    ++deleted;
  }
  std::vector<double> memory = std::vector<double>(4096, 1.0);
};

Counted& mine() {
  thread_local Counted* slot = nullptr;
  return ThreadOwned(slot);
}

TEST(ThreadOwned, OnePerThreadDeletedWhenTheThreadEnds) {
  const int base = alive.load();
  const int deletedBefore = deleted.load();
  constexpr int kThreads = 8;
  std::vector<const Counted*> seen(kThreads);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    std::atomic<int> taken{0};
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&seen, &taken, i] {
        Counted& first = mine();
        first.memory.resize(8192, 2.0);
        EXPECT_EQ(&first, &mine());
        seen[static_cast<size_t>(i)] = &first;
        // every thread alive at once, so that no object's memory is reused
        ++taken;
        while (taken.load() < kThreads) std::this_thread::yield();
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::set<const Counted*>(seen.begin(), seen.end()).size(), size_t{kThreads});
    EXPECT_EQ(alive.load(), base);
    EXPECT_EQ(deleted.load(), deletedBefore + kThreads * (round + 1));
  }
  // this thread's own stays until this thread ends
  Counted& here = mine();
  EXPECT_EQ(&here, &mine());
  EXPECT_EQ(alive.load(), base + 1);
}

}  // namespace
}  // namespace vol
