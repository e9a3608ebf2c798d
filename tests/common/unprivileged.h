// Runs a piece of a test without the superuser's rights, so that file permissions bind
// even when the tests run as root (as they do in CI).
#pragma once
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testutil {

constexpr uid_t kNobody = 65534;

// Gives a folder tree to the unprivileged user so that it can create files there.
inline void GiveToNobody(const std::filesystem::path& root) {
  std::error_code ec;
  if (geteuid() != 0) return;
  if (chown(root.c_str(), kNobody, kNobody) != 0) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
    if (lchown(e.path().c_str(), kNobody, kNobody) != 0) return;
}

// Drops root to the unprivileged user for the rest of this process. Call it only inside
// a forked child (for example in an EXPECT_EXIT statement). Returns false when that fails.
inline bool DropPrivileges() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
         geteuid() == kNobody;
}

}  // namespace testutil
