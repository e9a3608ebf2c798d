// The program's share-out of its usable processors.
#include "audio/processors.h"

#include <algorithm>
#include <atomic>

#include "platform/os.h"

namespace vol {

namespace {
std::atomic<int> g_taken{0};
}  // namespace

int ProcessorsTaken() { return g_taken.load(); }

int TakeFreeProcessors(int wanted, int reserve) {
  const int usable = plat::UsableProcessors();
  int taken = g_taken.load();
  int take = 0;
  do {
    // A failed exchange reloads taken, so the share is worked out afresh each time: 8 usable,
    // reserve 1, 5 taken and wanted 4 give 2.
    take = std::min(wanted, usable - reserve - taken);
    // Below zero when TakeProcessors, which checks no limit, has counted more than are usable.
    if (take <= 0) return 0;
  } while (!g_taken.compare_exchange_weak(taken, taken + take));
  return take;
}

void TakeProcessors(int n) { g_taken.fetch_add(n); }

}  // namespace vol
