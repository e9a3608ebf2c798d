// The background sync of a growing file, the same on every system: a thread that makes
// the data written so far durable while the writer goes on. The system's part (a second
// handle of the file, the sync itself) is in os_files.cpp and os_files_win.cpp.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os.h"
#include "platform/os_internal.h"

namespace plat {

struct BackgroundSync::Worker {
  intptr_t handle = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;   // data to sync has arrived since the last sync began
  bool busy = false;        // a sync runs
  bool stop = false;
  int error = 0;            // the first error a sync met
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return requested || stop; });
      if (stop) return;
      requested = false;
      busy = true;
      lock.unlock();
      const int result = detail::SyncData(handle);
      lock.lock();
      busy = false;
      if (result != 0 && error == 0) error = result;
      changed.notify_all();
    }
  }
};

namespace {
std::atomic<bool> g_sync_to_medium{true};
}  // namespace

void SetSyncToMedium(bool on) { g_sync_to_medium.store(on); }
bool detail::SyncToMedium() { return g_sync_to_medium.load(); }

BackgroundSync::BackgroundSync(std::FILE* file) {
  if (!detail::SyncToMedium()) return;   // requests do nothing, as without a thread
  auto w = std::make_unique<Worker>();
  if (!detail::SyncHandleOf(file, &w->handle)) return;
  try {
    w->thread = std::thread([p = w.get()] { p->Run(); });
  } catch (const std::system_error&) {
    detail::CloseSyncHandle(w->handle);
    return;
  }
  worker_ = std::move(w);
}

BackgroundSync::~BackgroundSync() {
  if (!worker_) return;
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->stop = true;
  }
  worker_->changed.notify_all();
  worker_->thread.join();
  detail::CloseSyncHandle(worker_->handle);
}

void BackgroundSync::Request() {
  if (!worker_) return;
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->requested = true;
  }
  worker_->changed.notify_all();
}

int BackgroundSync::Finish() {
  if (!worker_) return 0;
  std::unique_lock<std::mutex> lock(worker_->mutex);
  worker_->requested = false;   // the final sync follows; no need to begin another
  worker_->changed.wait(lock, [&] { return !worker_->busy; });
  return worker_->error;
}

}  // namespace plat
