// The working files' list and names, the same on every system: which files this process
// made for its work, under which names and with which identity, and the choice of a name
// of its own. The system's part (creating, locking, identities, removing) is in
// os_working_files.cpp and os_working_files_win.cpp.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os.h"
#include "platform/os_internal.h"

namespace plat {

namespace detail {
namespace {

struct Entry {
  std::string path;
  FileIdentity id;
  intptr_t held;   // a second handle of the file: its lock lives as long as the entry
};

struct WorkingList {
  std::mutex mutex;
  std::vector<Entry> entries;
};

// The list lives to the end of the program (never destroyed), and its removal runs at
// exit, after everything that may still hold a working file has ended.
WorkingList& List() {
  static WorkingList* list = [] {
    auto* made = new WorkingList;
    std::atexit(RemoveWorkingFiles);
    return made;
  }();
  return *list;
}

}  // namespace

void ListWorkingFile(const std::string& path, const FileIdentity& id, intptr_t held) {
  WorkingList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.entries.push_back(Entry{path, id, held});
}

bool ForgetWorkingFile(const std::string& path, const FileIdentity* known) {
  WorkingList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
    if (it->path != path || (known && !(it->id == *known))) continue;
    CloseHeld(it->held);
    list.entries.erase(it);
    return true;
  }
  return false;
}

bool Listed(const std::string& path, const FileIdentity& id) {
  WorkingList& list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const Entry& e : list.entries)
    if (e.path == path && e.id == id) return true;
  return false;
}

}  // namespace detail

std::string WorkingFileName(const std::string& fixed, int n) {
  if (n <= 1) return fixed;
  const size_t slash = fixed.find_last_of("/\\");
  const size_t dot = fixed.rfind('.');
  const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
                            dot == (slash == std::string::npos ? 0 : slash + 1)
                        ? fixed.size()
                        : dot;
  return fixed.substr(0, at) + "-" + std::to_string(n) + fixed.substr(at);
}

std::FILE* CreateWorkingFile(const std::function<std::string(int)>& name, int tries,
                             std::string* path, int* error) {
  *error = EEXIST;
  for (int n = 1; n <= tries; ++n) {
    const std::string candidate = name(n);
    detail::FileIdentity id;
    if (detail::IdentityOfName(candidate, &id)) {
      // Only a left-over of this user, a plain file that nobody holds, makes room.
      if (detail::Listed(candidate, id) || !OwnLeftOver(candidate)) continue;
      if (RemoveUnheld(candidate) != 0) continue;
    }
    std::FILE* f = CreateExclusive(candidate, error);
    if (f) {
      *path = candidate;
      return f;
    }
    if (*error != EEXIST) return nullptr;
  }
  return nullptr;
}

bool IsWorkingFile(const std::string& path) {
  detail::FileIdentity id;
  return detail::IdentityOfName(path, &id) && detail::Listed(path, id);
}

void ReleaseWorkingFile(const std::string& path) { detail::ForgetWorkingFile(path, nullptr); }

void RemoveWorkingFiles() {
  detail::WorkingList& list = detail::List();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const detail::Entry& e : list.entries) {
    detail::FileIdentity id;
    if (detail::IdentityOfName(e.path, &id) && id == e.id) detail::UnlinkName(e.path);
    detail::CloseHeld(e.held);
  }
  list.entries.clear();
}

}  // namespace plat
