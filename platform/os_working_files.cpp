// Working files on Linux: created exclusively and locked (flock) like lockfiles (their list
// and names are in working_files.cpp); renames that never replace, or replace a name
// without following it; the checks around links and full media.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/os.h"
#include "platform/os_internal.h"

namespace plat {

namespace {

constexpr int kCreateTries = 4;    // tries when a left-over cleaner removed a fresh file
constexpr int kLockWaitMs = 1000;  // how long a fresh file waits for its own lock
constexpr int kReleaseWaitMs = 50; // how long a removal waits for a lock to be let go

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

detail::FileIdentity IdentityOf(const struct stat& st) {
  return detail::FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Takes the entry of `path` off the list (closing its descriptor and so its lock); with
// `known`, only when it is that file.
void Forget(const std::string& path, const struct stat* known = nullptr) {
  const detail::FileIdentity id = known ? IdentityOf(*known) : detail::FileIdentity{};
  detail::ForgetWorkingFile(path, known ? &id : nullptr);
}

bool Listed(const std::string& path, const struct stat& st) {
  return detail::Listed(path, IdentityOf(st));
}

}  // namespace

std::FILE* CreateExclusive(const std::string& path, int* error) {
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    // The lock tells other processes that the file lives; a file system without locks
    // (some network shares) still gets an exclusive file. Between the creation and the
    // lock another process may have found the file unlocked: one that only looks lets
    // go at once; a cleaner that took it for a left-over removes the name, and the file
    // is made again.
    for (int waited = 0; waited < kLockWaitMs; ++waited) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) break;
      usleep(1000);
    }
    struct stat mine, named;
    if (fstat(fd, &mine) != 0 || lstat(path.c_str(), &named) != 0 || !Same(mine, named)) {
      close(fd);
      continue;
    }
    const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::FILE* f = held >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!f) {
      *error = held >= 0 ? errno : EMFILE;
      if (held >= 0) close(held);
      close(fd);
      unlink(path.c_str());
      return nullptr;
    }
    detail::ListWorkingFile(path, IdentityOf(mine), held);
    *error = 0;
    return f;
  }
  *error = EEXIST;
  return nullptr;
}

bool detail::IdentityOfName(const std::string& path, FileIdentity* id) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  *id = IdentityOf(st);
  return true;
}

void detail::CloseHeld(intptr_t held) { close(static_cast<int>(held)); }

void detail::UnlinkName(const std::string& path) { unlink(path.c_str()); }

bool OwnLeftOver(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (Listed(path, st)) return true;
  return st.st_uid == geteuid() && !LockedByAnother(path);
}

bool StillNames(std::FILE* file, const std::string& path) {
  struct stat mine, named;
  return file && fstat(fileno(file), &mine) == 0 && lstat(path.c_str(), &named) == 0 &&
         Same(mine, named);
}

int DuplicateForUpdate(std::FILE* file, const std::string& path) {
  struct stat ours, named;
  if (fstat(fileno(file), &ours) != 0) return -1;
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &named) != 0 || !Same(named, ours)) {
    close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

bool LockedByAnother(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool locked = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) locked = errno == EWOULDBLOCK;
    else flock(fd, LOCK_UN);
  }
  close(fd);
  return locked;
}

int RemoveUnheld(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return RemoveName(path);
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EPERM;
  if (Listed(path, st)) return RemoveName(path);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != EACCES) return errno;   // gone meanwhile (ENOENT), or replaced by a link
    // Unreadable: nobody can be told from it whether it lives; the folder decides.
    return unlink(path.c_str()) == 0 ? 0 : errno;
  }
  int result = 0;
  struct stat opened, named;
  // A run that has just given its finished file its name lets go of the lock a moment
  // later: a short wait tells that file from one that is being written.
  bool held = true;
  for (int waited = 0; held && waited < kReleaseWaitMs; ++waited) {
    held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (held) usleep(1000);
  }
  if (held) {
    result = EBUSY;
  } else if (fstat(fd, &opened) != 0 || lstat(path.c_str(), &named) != 0 || !Same(opened, named)) {
    result = ENOENT;   // that file is gone; what the name holds now is somebody else's
  } else if (unlink(path.c_str()) != 0) {
    result = errno;
  }
  close(fd);
  return result;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  struct stat st;
  const bool known = lstat(from.c_str(), &st) == 0;
  int result = 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    result = 0;
  } else if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  } else if (link(from.c_str(), to.c_str()) == 0) {
    // The file system cannot rename without replacing: a hard link fails on an existing
    // name just as well.
    unlink(from.c_str());
  } else if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) {
    return errno;
  } else {
    struct stat there;
    if (lstat(to.c_str(), &there) == 0) return EEXIST;
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  }
  // The file has its final name: it is no working file any more.
  if (known) Forget(from, &st);
  return result;
}

int RenameOver(const std::string& from, const std::string& to) {
  struct stat st;
  const bool known = lstat(from.c_str(), &st) == 0;
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  if (known) Forget(from, &st);
  return 0;
}

int RemoveName(const std::string& path) {
  struct stat st;
  const bool known = lstat(path.c_str(), &st) == 0;
  if (unlink(path.c_str()) != 0) return errno;
  if (known) Forget(path, &st);
  return 0;
}

std::FILE* OpenForUpdate(const std::string& path, int* error) {
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = EINVAL;
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "r+b");
  if (!f) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  *error = 0;
  return f;
}

int CopyAccessRights(std::FILE* file, const std::string& like_path) {
  struct stat st;
  if (!file || stat(like_path.c_str(), &st) != 0) return errno ? errno : EBADF;
  return fchmod(fileno(file), st.st_mode & 07777) == 0 ? 0 : errno;
}

bool LinkOfOwnFolder(const std::string& path) {
  struct stat link_st, folder_st, target_st;
  if (lstat(path.c_str(), &link_st) != 0 || !S_ISLNK(link_st.st_mode)) return false;
  const uid_t me = geteuid();
  if (link_st.st_uid != me) return false;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &folder_st) != 0) return false;
  if (folder_st.st_uid != me && folder_st.st_uid != 0) return false;
  if ((folder_st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return stat(path.c_str(), &target_st) == 0 && S_ISREG(target_st.st_mode) && target_st.st_uid == me;
}

int NoRoomError(const std::string& path) {
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) != 0) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || statvfs(path.substr(0, slash + 1).c_str(), &fs) != 0) return 0;
  }
  return fs.f_bavail == 0 ? ENOSPC : 0;
}

}  // namespace plat
