// Files a run owns, the environment, termination signals and watched programs on Linux
// (no window).
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os.h"
#include "platform/os_internal.h"

extern char** environ;

namespace plat {

// ---- files a run owns -----------------------------------------------------------------

long long ReadAt(int fd, long long at, void* data, long long count) {
  return pread(fd, data, static_cast<size_t>(count), static_cast<off_t>(at));
}

long long WriteAt(int fd, long long at, const void* data, long long count) {
  return pwrite(fd, data, static_cast<size_t>(count), static_cast<off_t>(at));
}

long long DescriptorLength(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int TruncateDescriptor(int fd, long long length) {
  return ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

void CloseDescriptor(int fd) { close(fd); }

int SyncFile(std::FILE* file) {
  if (std::fflush(file) != 0) return errno;
  if (!detail::SyncToMedium()) return 0;
  if (fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

bool detail::SyncHandleOf(std::FILE* file, intptr_t* handle) {
  const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  *handle = fd;
  return fd >= 0;
}

int detail::SyncData(intptr_t handle) {
  if (fdatasync(static_cast<int>(handle)) == 0) return 0;
  return errno == EINVAL || errno == EROFS ? 0 : errno;
}

void detail::CloseSyncHandle(intptr_t handle) { close(static_cast<int>(handle)); }

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU form answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "unknown error";
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// ---- memory ---------------------------------------------------------------------------

namespace {
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kHeapStep = size_t{64} << 20;   // the heap grows by at least this much
constexpr int kHeapMmapThreshold = 32 << 20;    // glibc's largest: bigger blocks are mapped
}  // namespace

void PrepareHeap() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, kHeapMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapStep));
  mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
  // A block just under the mapping threshold grows the heap by it and the step; large
  // pages are asked for over the aligned inside of the block, which nothing has touched
  // yet (a large page replaces only a range without small pages), and the block is given
  // back for the runs' arrays to fill.
  const size_t size = static_cast<size_t>(kHeapMmapThreshold) - kLargePage;
  void* block = std::malloc(size);
  if (!block) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (start + size) & ~(kLargePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(block);
}

// ---- processors ------------------------------------------------------------------------

int UsableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return n;
  }
  // more processors than the set holds, or no answer: those the system has
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// ---- environment ----------------------------------------------------------------------

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// ---- termination signals --------------------------------------------------------------

namespace {
volatile sig_atomic_t g_signal = 0;
void OnTerminationSignal(int signal_number) { g_signal = signal_number; }
}  // namespace

void CatchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocking wait returns and looks at the flag
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int TerminationSignal() { return g_signal; }
void ClearTerminationSignal() { g_signal = 0; }

// ---- other programs -------------------------------------------------------------------

namespace {

constexpr int kTickMs = 50;
constexpr int kEndGraceMs = 2000;   // an ended program gets this long before SIGKILL

// Ends the child: SIGTERM, then SIGKILL when it does not go. Reaps it.
void EndChild(pid_t pid) {
  kill(pid, SIGTERM);
  for (int waited = 0; waited < kEndGraceMs; waited += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

detail::WatchList<pid_t> g_watched;   // the programs RunWatched waits for now

}  // namespace

void EndWatchedPrograms() {
  for (const pid_t pid : g_watched.TakeAll()) EndChild(pid);
}

int detail::SpawnProgram(const std::vector<std::string>& argv, int output_fd) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int RunWatched(const std::vector<std::string>& argv,
               const std::function<void(const std::string&)>& output,
               const std::function<bool()>& tick) {
  if (argv.empty() || argv[0].empty()) return -1;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = detail::SpawnProgram(argv, pipe_fds[1]);
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return -1;
  }

  const detail::Watched<pid_t> watched(g_watched, pid);
  const int reader = pipe_fds[0];
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
  bool open_pipe = true;
  int status = 0;
  for (;;) {
    if (open_pipe) {
      pollfd p{reader, POLLIN, 0};
      if (poll(&p, 1, kTickMs) > 0) {
        char buffer[4096];
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) {
          if (output) output(std::string(buffer, static_cast<size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          open_pipe = false;
        }
      }
    } else {
      usleep(kTickMs * 1000);
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid && !open_pipe) break;
    if (done == pid) {
      // The program has ended: what it wrote last is still in the pipe.
      char buffer[4096];
      ssize_t n;
      while ((n = read(reader, buffer, sizeof buffer)) > 0)
        if (output) output(std::string(buffer, static_cast<size_t>(n)));
      break;
    }
    if (g_signal != 0 || (tick && !tick())) {
      close(reader);
      EndChild(pid);
      return -2;
    }
  }
  close(reader);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace plat
