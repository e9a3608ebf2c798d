// Folders, free memory, other programs started with an argument vector, and files made
// durable while they grow.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os.h"
#include "platform/platform.h"

namespace {

// Sets or removes an environment variable for one test and restores it afterwards.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~EnvGuard() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(RunProgram, ReturnsTheExitCodeOrMinusOne) {
  struct Case { std::vector<std::string> argv; int code; } cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"no-such-program-volumarizer"}, -1},
      {{"/nonexistent/folder/program"}, -1},
      {{}, -1},
      // Arguments travel one by one: the blank inside stays part of the argument.
      {{"test", "a b", "=", "a b"}, 0},
      {{"test", "a b", "=", "a"}, 1},
      {{"test", "$HOME", "=", "$" "HOME"}, 0},   // no shell expands anything
      {{"cat"}, 0},                             // standard input is empty, not the terminal
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.argv) shown += "[" + a + "]";
    EXPECT_EQ(plat::RunProgram(c.argv), c.code) << shown;
  }
}

// True when this process has no child at all, running or ended; looks without collecting.
bool NoChildLeft() {
  siginfo_t info{};
  errno = 0;
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

TEST(StartProgram, StartsWithoutWaitingAndLeavesNoZombie) {
  EXPECT_FALSE(plat::StartProgram({"no-such-program-volumarizer"}));
  ASSERT_TRUE(plat::StartProgram({"true"}));
  EXPECT_FALSE(NoChildLeft());
  constexpr int kGraceMs = 2000;   // time for the child to end and be collected
  for (int waited = 0; waited < kGraceMs && !NoChildLeft(); waited += 10) {
    usleep(10000);
    plat::PumpEvents();
  }
  EXPECT_TRUE(NoChildLeft());
}

TEST(Folders, TempFolderFallsBackFromTempToTmpdirToTmp) {
  EnvGuard temp("TEMP"), tmpdir("TMPDIR");
  struct Case { const char* temp; const char* tmpdir; std::string folder; } cases[] = {
      {"/x/temp", "/y", "/x/temp/"},
      {"/x/temp/", nullptr, "/x/temp/"},
      {nullptr, "/y", "/y/"},
      {"", "/y/", "/y/"},
      {nullptr, nullptr, "/tmp/"},
  };
  for (const Case& c : cases) {
    if (c.temp) setenv("TEMP", c.temp, 1); else unsetenv("TEMP");
    if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1); else unsetenv("TMPDIR");
    EXPECT_EQ(plat::TempFolder(), c.folder);
  }
}

TEST(Folders, ProgramAndHomeFolders) {
  std::string folder = plat::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  struct stat st;
  EXPECT_EQ(stat((folder + "test_platform").c_str(), &st), 0) << folder;
  EnvGuard home("HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(plat::HomeFolder(), "/home/someone/");
}

TEST(System, MemoryAndPath) {
  EXPECT_GT(plat::MemAvailableBytes(), 1 << 20);
  std::string sh = plat::FindOnPath("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(sh.front(), '/');
  EXPECT_EQ(plat::FindOnPath("no-such-program-volumarizer"), "");
  EXPECT_EQ(plat::FindOnPath(sh), sh);
}

// A file synced piece by piece on the background thread while it grows: every request
// is answered, Finish reports no error, and the stream may be closed (and the name
// removed) before the sync object goes; a descriptor that cannot be synced (a pipe) is
// no error, as SyncFile treats it.
TEST(BackgroundSync, SyncsWhileTheFileGrowsAndOutlivesTheStream) {
  char name[] = "/tmp/volumarizer-sync-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::FILE* file = fdopen(fd, "wb");
  ASSERT_NE(file, nullptr);
  {
    plat::BackgroundSync sync(file);
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), file), piece.size());
      ASSERT_EQ(std::fflush(file), 0);
      sync.Request();
    }
    EXPECT_EQ(sync.Finish(), 0);
    EXPECT_EQ(plat::SyncFile(file), 0);
    sync.Request();   // still working when the stream is closed and the name removed
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(unlink(name), 0);
  }
  struct stat st;
  EXPECT_NE(stat(name, &st), 0);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* pipe_file = fdopen(ends[1], "wb");
  ASSERT_NE(pipe_file, nullptr);
  {
    plat::BackgroundSync sync(pipe_file);
    sync.Request();
    EXPECT_EQ(sync.Finish(), 0);
  }
  std::fclose(pipe_file);
  close(ends[0]);
}

}  // namespace
