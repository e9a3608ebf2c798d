// Shared by the files of the system services without a window (os_files*.cpp,
// background_sync.cpp): the system's part of the background sync. Nothing outside
// platform/ includes this.
#pragma once
#include <cstdint>
#include <cstdio>

namespace plat::detail {

// A second handle of the stream's file for the syncing thread; false when there is none.
bool SyncHandleOf(std::FILE* file, intptr_t* handle);
// Makes the data written through the handle durable: 0, or the errno value of a failure (a
// file system that cannot sync answers 0).
int SyncData(intptr_t handle);
void CloseSyncHandle(intptr_t handle);
// Whether syncs reach the medium (SetSyncToMedium; background_sync.cpp).
bool SyncToMedium();

}  // namespace plat::detail
