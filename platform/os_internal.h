// Shared by the files of the system services without a window (os_files*.cpp,
// os_working_files*.cpp, working_files.cpp, background_sync.cpp): the system's part of the
// background sync and of the working files. Nothing outside platform/ includes this.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace plat::detail {

// A second handle of the stream's file for the syncing thread; false when there is none.
bool SyncHandleOf(std::FILE* file, intptr_t* handle);
// Makes the data written through the handle durable: 0, or the errno value of a failure (a
// file system that cannot sync answers 0).
int SyncData(intptr_t handle);
void CloseSyncHandle(intptr_t handle);
// Whether syncs reach the medium (SetSyncToMedium; background_sync.cpp).
bool SyncToMedium();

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
