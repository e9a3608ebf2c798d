// Operating-system services on Windows: folders, free memory, starting other programs
// (CreateProcess with a command line quoted by the Windows rules, never through cmd), the
// web link, exit.
#include <SDL.h>
#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/os.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/text_win.h"

namespace plat {
namespace {

constexpr DWORD kChildPollMs = 10;   // how often a waiting RunProgram handles window events

std::vector<HANDLE> g_started;       // programs started without waiting, closed later

// Starts argv as a new process (no window of its own for console programs is asked for:
// a player or a browser opens its own). The process handle, or nullptr.
HANDLE Spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return nullptr;
  const std::string program = win::ResolveProgram(argv[0]);
  if (program.empty()) return nullptr;
  std::wstring line = win::CommandLine(argv);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(win::Wide(program).c_str(), &line[0], nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &start, &child))
    return nullptr;
  CloseHandle(child.hThread);
  return child.hProcess;
}

std::string FolderOfVariable(const char* name) {
  const std::string value = EnvironmentValue(name);
  return value.empty() ? "" : WithSeparator(value);
}

}  // namespace

void detail::ReapStartedPrograms() {
  for (size_t i = 0; i < g_started.size();) {
    if (WaitForSingleObject(g_started[i], 0) == WAIT_OBJECT_0) {
      CloseHandle(g_started[i]);
      g_started.erase(g_started.begin() + i);
    } else {
      ++i;
    }
  }
}

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::string utf8 = win::Utf8(path);
  const size_t slash = LastSeparator(utf8);
  return slash == std::string::npos ? "" : utf8.substr(0, slash + 1);
}

std::string TempFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    const std::string folder = FolderOfVariable(name);
    if (!folder.empty()) return folder;
  }
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return n > 0 && n <= MAX_PATH ? WithSeparator(win::Utf8(std::wstring(buffer, n))) : "\\";
}

std::string HomeFolder() {
  const std::string home = FolderOfVariable("USERPROFILE");
  return home.empty() ? FirstFolder() : home;
}

std::string FirstFolder() {
  const std::string program = ProgramFolder();
  const unsigned char drive = program.empty() ? 0 : static_cast<unsigned char>(program[0]);
  if (program.size() >= 2 && program[1] == ':' && std::isalpha(drive))
    return std::string(1, static_cast<char>(std::toupper(drive))) + ":\\";
  return "C:\\";
}

long long MemAvailableBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return -1;
  return static_cast<long long>(status.ullAvailPhys);
}

int RunProgram(const std::vector<std::string>& argv) {
  HANDLE child = Spawn(argv);
  if (!child) return -1;
  // Wait for the child while the window keeps answering the desktop.
  while (WaitForSingleObject(child, 0) == WAIT_TIMEOUT) {
    detail::PumpSdlEvents();
    WaitForSingleObject(child, kChildPollMs);
  }
  DWORD code = 0;
  const bool known = GetExitCodeProcess(child, &code);
  CloseHandle(child);
  detail::ReapStartedPrograms();
  return known ? static_cast<int>(code) : -1;
}

bool StartProgram(const std::vector<std::string>& argv) {
  detail::ReapStartedPrograms();
  HANDLE child = Spawn(argv);
  if (!child) return false;
  g_started.push_back(child);
  return true;
}

bool OpenWebAddress(const std::string& address) {
  // The system's own handler for the address (the default browser), without cmd.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", win::Wide(address).c_str(), nullptr, nullptr, SW_SHOWMINNOACTIVE));
  return result > 32;
}

std::string FindOnPath(const std::string& name) { return win::ResolveProgram(name); }

void Exit(int code) {
  if (TestMode()) throw ProgramExit{code};
  CloseWindow();
  SDL_Quit();
  std::exit(code);
}

namespace detail {
std::string FontFolder() { return ProgramFolder() + "fonts\\"; }
std::string FontAdvice() {
  return "Please put the font file (Uni2-VGA8.psf.gz of Debian's console-setup-linux package) "
         "into that folder.";
}
std::string NoDisplayReason() { return ""; }
void LeaveOwnConsole() {
  // Started from the desktop, the console program got a console of its own, which only
  // this process uses; started from a command line, the console is shared and stays.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}
}  // namespace detail

}  // namespace plat
