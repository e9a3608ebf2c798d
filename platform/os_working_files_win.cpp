// Working files on Windows: created with CREATE_NEW (never an existing name, never
// through a link) and locked (one byte far past any end of file) like lockfiles (their
// list and names are in working_files.cpp); renames that never replace, or replace a name
// without following it; the checks around links and full media. Names are UTF-8 in the
// program and UTF-16 towards the system.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "platform/os.h"
#include "platform/os_internal.h"
#include "platform/text_win.h"

namespace plat {

using win::Wide;

namespace {

constexpr int kReleaseWaitMs = 50;   // how long a removal waits for a lock to be let go

// The lock that tells other processes a file lives: one byte far past any real end of
// file, locked exclusively for as long as the file lives (a lock there never stands in
// the way of reading or writing the file's bytes).
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool LockByte(HANDLE h) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void UnlockByte(HANDLE h) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(h, 0, 1, 0, &at);
}

using detail::FileIdentity;

// A file's identity: its volume and its index there.
bool IdentityOf(HANDLE h, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  *id = FileIdentity{info.dwVolumeSerialNumber,
                     static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return true;
}

// What the name holds now, never through a link: its handle (INVALID_HANDLE_VALUE when
// nothing is there) and whether it is a link.
HANDLE OpenName(const std::string& path, DWORD access, bool* link) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  *link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

bool Forget(const std::string& path, const FileIdentity* known = nullptr) {
  return detail::ForgetWorkingFile(path, known);
}

}  // namespace

std::FILE* CreateExclusive(const std::string& path, int* error) {
  // CREATE_NEW fails on any existing name, a link (reparse point) included, dangling or
  // not, so nothing is ever opened through one. The file may be read, written (the
  // encoder fills it), renamed and deleted while it is open, as on Linux.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = win::ErrnoOf(GetLastError());
    return nullptr;
  }
  // A file system without locks (some network shares) still gets an exclusive file.
  LockByte(h);
  FileIdentity id;
  HANDLE held = INVALID_HANDLE_VALUE;
  const bool listed = IdentityOf(h, &id) &&
                      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &held, 0,
                                      FALSE, DUPLICATE_SAME_ACCESS);
  const int fd = listed ? _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY) : -1;
  std::FILE* f = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
  if (!f) {
    *error = errno ? errno : EIO;
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (fd >= 0) _close(fd);
    else CloseHandle(h);
    DeleteFileW(Wide(path).c_str());
    return nullptr;
  }
  detail::ListWorkingFile(path, id, reinterpret_cast<intptr_t>(held));
  *error = 0;
  return f;
}

bool detail::IdentityOfName(const std::string& path, FileIdentity* id) {
  bool link = false;
  HANDLE h = OpenName(path, 0, &link);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdentityOf(h, id);
  CloseHandle(h);
  return ok;
}

void detail::CloseHeld(intptr_t held) { CloseHandle(reinterpret_cast<HANDLE>(held)); }

void detail::UnlinkName(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

bool OwnLeftOver(const std::string& path) {
  bool link = false;
  HANDLE h = OpenName(path, 0, &link);
  if (h == INVALID_HANDLE_VALUE) return false;
  FileIdentity id;
  const bool regular = !link && GetFileType(h) == FILE_TYPE_DISK && IdentityOf(h, &id) &&
                       !(GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (!regular) return false;
  // A user's folders are the user's own here (TEMP, the source's folder): a regular file
  // nobody holds counts as a left-over of this user.
  return detail::Listed(path, id) || !LockedByAnother(path);
}

bool StillNames(std::FILE* file, const std::string& path) {
  if (!file) return false;
  HANDLE ours = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  FileIdentity mine, named;
  return ours != INVALID_HANDLE_VALUE && IdentityOf(ours, &mine) && detail::IdentityOfName(path, &named) &&
         mine == named;
}

bool LockedByAnother(const std::string& path) {
  bool link = false;
  HANDLE h = OpenName(path, GENERIC_READ, &link);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool locked = false;
  if (!link && GetFileType(h) == FILE_TYPE_DISK) {
    if (LockByte(h)) UnlockByte(h);
    else locked = GetLastError() == ERROR_LOCK_VIOLATION;
  }
  CloseHandle(h);
  return locked;
}

int RemoveUnheld(const std::string& path) {
  bool link = false;
  HANDLE h = OpenName(path, GENERIC_READ, &link);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = win::ErrnoOf(GetLastError());
    return error == EACCES ? (RemoveName(path) == 0 ? 0 : EACCES) : error;
  }
  FileIdentity id;
  const bool known = IdentityOf(h, &id);
  if (link) {
    CloseHandle(h);
    return RemoveName(path);
  }
  if (GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(h);
    return EISDIR;
  }
  if (known && detail::Listed(path, id)) {
    CloseHandle(h);
    return RemoveName(path);
  }
  // A run that has just given its finished file its name lets go of the lock a moment
  // later: a short wait tells that file from one that is being written.
  bool held = true;
  for (int waited = 0; held && waited < kReleaseWaitMs; ++waited) {
    held = !LockByte(h);
    if (held) Sleep(1);
  }
  int result = 0;
  FileIdentity now;
  if (held) result = EBUSY;
  else if (!known || !detail::IdentityOfName(path, &now) || !(now == id)) result = ENOENT;
  else if (!DeleteFileW(Wide(path).c_str())) result = win::ErrnoOf(GetLastError());
  if (!held) UnlockByte(h);
  CloseHandle(h);
  return result;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  FileIdentity id;
  const bool known = detail::IdentityOfName(from, &id);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name, atomically.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return win::ErrnoOf(GetLastError());
  if (known) Forget(from, &id);
  return 0;
}

int RenameOver(const std::string& from, const std::string& to) {
  FileIdentity id;
  const bool known = detail::IdentityOfName(from, &id);
  // A link named `to` is replaced itself: the move works on names.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win::ErrnoOf(GetLastError());
  if (known) Forget(from, &id);
  return 0;
}

int RemoveName(const std::string& path) {
  FileIdentity id;
  const bool known = detail::IdentityOfName(path, &id);
  // DeleteFileW removes a file link itself, never its target, and refuses folders.
  if (!DeleteFileW(Wide(path).c_str())) return win::ErrnoOf(GetLastError());
  if (known) Forget(path, &id);
  return 0;
}

std::FILE* OpenForUpdate(const std::string& path, int* error) {
  bool link = false;
  HANDLE h = OpenName(path, GENERIC_READ | GENERIC_WRITE, &link);
  if (h == INVALID_HANDLE_VALUE) {
    *error = win::ErrnoOf(GetLastError());
    return nullptr;
  }
  if (link || GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    *error = link ? ELOOP : EINVAL;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  std::FILE* f = fd >= 0 ? _fdopen(fd, "r+b") : nullptr;
  if (!f) {
    *error = errno ? errno : EIO;
    if (fd >= 0) _close(fd);
    else CloseHandle(h);
    return nullptr;
  }
  *error = 0;
  return f;
}

// The access rights of a new file come from its folder here, as the old file's did.
int CopyAccessRights(std::FILE*, const std::string&) { return 0; }

// Links are not followed for writing here: making one needs rights a user rarely has, and
// the tools that keep setups in one folder do not make them.
bool LinkOfOwnFolder(const std::string&) { return false; }

int NoRoomError(const std::string& path) {
  std::string folder = path;
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const size_t slash = path.find_last_of("/\\");
    folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  }
  ULARGE_INTEGER free_bytes{};
  if (!GetDiskFreeSpaceExW(Wide(folder).c_str(), &free_bytes, nullptr, nullptr)) return 0;
  return free_bytes.QuadPart == 0 ? ENOSPC : 0;
}

}  // namespace plat
