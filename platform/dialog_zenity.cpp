// The file chooser through zenity: started with an argument vector (no shell), its
// answer read from a pipe, the window kept alive while it waits. The close button of the
// program's window closes the chooser and stays in the key buffer for the caller.
#include "platform/dialog.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"

extern char** environ;

namespace plat {
namespace {

constexpr int kPollMs = 50;          // pump the window this often while the chooser is open
constexpr int kZenityOk = 0;
constexpr int kZenityCancel = 1;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The pattern with its lower-case twin, so that "*.WAV" also finds "song.wav".
std::string Patterns(const std::string& pattern) {
  const std::string low = Lower(pattern);
  return low == pattern ? pattern : pattern + " " + low;
}

}  // namespace

std::vector<std::string> ZenityArguments(const std::string& title_utf8,
                                         const std::vector<FileFilter>& filters, int filter_index,
                                         const std::string& start_folder) {
  std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + title_utf8};
  std::string folder = start_folder;
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::current_path(ec).string();
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!folder.empty()) argv.push_back("--filename=" + folder);
  const int n = static_cast<int>(filters.size());
  const int first = (filter_index >= 1 && filter_index <= n) ? filter_index - 1 : 0;
  for (int i = 0; i < n; ++i) {
    const FileFilter& f = filters[(first + i) % n];
    argv.push_back("--file-filter=" + f.label + " | " + Patterns(f.pattern));
  }
  return argv;
}

bool DesktopDialogsPossible() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(w && *w)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
    return false;
  return true;
}

DialogOutcome ChooseFile(const std::string& title_utf8, const std::vector<FileFilter>& filters,
                         int filter_index, const std::string& start_folder, std::string* path) {
  path->clear();
  FlushKeys();
  if (!DesktopDialogsPossible()) return DialogOutcome::kUnavailable;

  const std::vector<std::string> args =
      ZenityArguments(title_utf8, filters, filter_index, start_folder);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return DialogOutcome::kUnavailable;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fd[1]);
  if (rc != 0) {
    close(pipe_fd[0]);
    return DialogOutcome::kUnavailable;
  }

  // Read the answer while keeping the window alive. Keys typed into the program's window
  // meanwhile stay in the buffer; its close button ends the chooser.
  std::string answer;
  bool open = true;
  bool closed_by_window = false;
  while (open) {
    pollfd p{pipe_fd[0], POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready > 0) {
      char chunk[4096];
      const ssize_t got = read(pipe_fd[0], chunk, sizeof chunk);
      if (got > 0) answer.append(chunk, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) open = false;
    } else if (ready < 0 && errno != EINTR) {
      open = false;
    }
    PumpEvents();
    if (open && ClosePending()) {
      kill(pid, SIGTERM);
      closed_by_window = true;
      open = false;
    }
  }
  close(pipe_fd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  TakeFocus();
  if (closed_by_window) return DialogOutcome::kCancelled;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kZenityCancel) return DialogOutcome::kCancelled;
  if (code != kZenityOk) return DialogOutcome::kUnavailable;  // no display, broken GTK
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  if (answer.empty()) return DialogOutcome::kCancelled;
  *path = answer;
  return DialogOutcome::kChosen;
}

}  // namespace plat
