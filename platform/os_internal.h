// Shared by the files of the system services without a window (os_files*.cpp,
// os_working_files*.cpp, working_files.cpp, background_sync.cpp): the system's part of the
// background sync and of the working files. Nothing outside platform/ includes this.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace plat::detail {

// A second handle of the stream's file for the syncing thread; false when there is none.
bool SyncHandleOf(std::FILE* file, intptr_t* handle);
// Makes the data written through the handle durable: 0, or the errno value of a failure (a
// file system that cannot sync answers 0).
int SyncData(intptr_t handle);
void CloseSyncHandle(intptr_t handle);
// Whether syncs reach the medium (SetSyncToMedium; background_sync.cpp).
bool SyncToMedium();

// Starts argv (Linux: os_files.cpp) with standard input from /dev/null, so that the child never
// waits on the terminal; output_fd, when not -1, takes its standard output and error, else
// they are inherited. Returns the pid, or -1 when it could not be started.
int SpawnProgram(const std::vector<std::string>& argv, int output_fd);

// The programs RunWatched waits for now (a pid, or a process handle on Windows), for a
// shutdown that will not return to the waits. Any thread may add, remove or take.
template <typename Handle>
class WatchList {
 public:
  void Add(Handle h) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.push_back(h);
  }
  void Remove(Handle h) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
  }
  // Empties the list: the caller ends what it returns.
  std::vector<Handle> TakeAll() {
    std::vector<Handle> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(handles_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<Handle> handles_;
};

// Keeps a program on a WatchList while it lives (the length of one RunWatched wait).
template <typename Handle>
class Watched {
 public:
  Watched(WatchList<Handle>& list, Handle h) : list_(list), handle_(h) { list_.Add(h); }
  ~Watched() { list_.Remove(handle_); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

 private:
  WatchList<Handle>& list_;
  Handle handle_;
};

// ---- working files: the list (working_files.cpp) and the system's part ----
// A file's identity: its device (volume) and its number (index) there.
struct FileIdentity {
  uint64_t device = 0, index = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && index == o.index; }
};
// The identity of what the name holds now, never through a link; false when nothing.
bool IdentityOfName(const std::string& path, FileIdentity* id);
void CloseHeld(intptr_t held);                 // a held handle of a listed file
void UnlinkName(const std::string& path);      // removes the name, nothing else
// The list of this process's working files.
void ListWorkingFile(const std::string& path, const FileIdentity& id, intptr_t held);
bool ForgetWorkingFile(const std::string& path, const FileIdentity* known);
bool Listed(const std::string& path, const FileIdentity& id);

}  // namespace plat::detail
