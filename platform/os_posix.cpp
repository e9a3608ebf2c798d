// Operating-system services on Linux: folders, free memory, starting other programs, exit.
#include <SDL.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os_internal.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace plat {
namespace {

constexpr int kChildPollMs = 10;   // how often a waiting RunProgram handles window events

std::vector<pid_t> g_started;      // programs started without waiting, reaped later

std::string WithSlash(std::string folder) {
  // The empty test comes first because back() needs at least one character; an empty folder
  // becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// Reaps programs started by StartProgram that have ended (no zombies stay behind).
void detail::ReapStartedPrograms() {
  for (size_t i = 0; i < g_started.size();) {
    // waitpid gives 0 while the program runs, its pid once collected and -1 when there is no such
    // child; the last two drop the entry. After an erase the next pid moves into slot i, so i
    // stays.
    if (waitpid(g_started[i], nullptr, WNOHANG) != 0) g_started.erase(g_started.begin() + i);
    else ++i;
  }
}

std::string ProgramFolder() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the length comes from n. "/opt/app/run" gives
  // "/opt/app/".
  std::string path(buf.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string TempFolder() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) return WithSlash(value);
  }
  return "/tmp/";
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return WithSlash(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return WithSlash(pw->pw_dir);
  return "/";
}

long long MemAvailableBytes() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, unit;
    long long value;
    // Lines look like "MemAvailable: 2048 kB", which returns 2097152. A line that does not parse
    // is passed over.
    if (fields >> key >> value && key == "MemAvailable:") {
      fields >> unit;
      return unit == "kB" ? value * 1024 : value;
    }
  }
  return -1;
}

int RunProgram(const std::vector<std::string>& argv) {
  pid_t pid = detail::SpawnProgram(argv, -1);
  if (pid < 0) return -1;
  int status = 0;
  // Wait for the child while the window keeps answering the desktop.
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    detail::PumpSdlEvents();
    SDL_Delay(kChildPollMs);
  }
  detail::ReapStartedPrograms();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);   // as a shell reports it
  return -1;
}

bool StartProgram(const std::vector<std::string>& argv) {
  detail::ReapStartedPrograms();
  pid_t pid = detail::SpawnProgram(argv, -1);
  if (pid < 0) return false;
  g_started.push_back(pid);
  return true;
}

bool OpenWebAddress(const std::string& address) { return StartProgram({"xdg-open", address}); }

std::string FirstFolder() { return HomeFolder(); }

namespace detail {
std::string FontFolder() { return "/usr/share/consolefonts/"; }
std::string FontAdvice() {
  return "Please install the Debian package console-setup-linux (apt-get install "
         "console-setup-linux).";
}
std::string NoDisplayReason() {
  auto named = [](const char* value) { return value && *value; };
  if (!named(std::getenv("SDL_VIDEODRIVER")) && !named(std::getenv("DISPLAY")) &&
      !named(std::getenv("WAYLAND_DISPLAY")))
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return "";
}
void LeaveOwnConsole() {}
}  // namespace detail

std::string FindOnPath(const std::string& name) {
  auto executable = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    // An empty entry means the current folder: "/usr/bin::/bin" tries /usr/bin, then ".", then
    // /bin.
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = WithSlash(dir.empty() ? "." : dir) + name;
    if (executable(candidate)) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

void Exit(int code) {
  if (TestMode()) throw ProgramExit{code};
  if (!DisplayLost()) {   // a window taken away has nothing left to close
    CloseWindow();
    SDL_Quit();
  }
  std::exit(code);
}

}  // namespace plat
