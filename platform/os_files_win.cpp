// Files a run owns, the environment, termination requests and watched programs on
// Windows (no window). Every call to the system is a wide one: names are UTF-8 in the
// program and UTF-16 towards Windows, so that any name opens.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os.h"
#include "platform/os_internal.h"
#include "platform/text_win.h"

namespace plat {

using win::Wide;

// ---- files a run owns (working files: os_working_files_win.cpp) ------------------------

namespace {

// A file's identity: its volume and its index there.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

int DuplicateForUpdate(std::FILE* file, const std::string& path) {
  HANDLE ours = HandleOf(_fileno(file));
  if (ours == INVALID_HANDLE_VALUE) return -1;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = win::ErrnoOf(GetLastError());
    return -1;
  }
  if (!SameFile(ours, h)) {   // the name holds another file (or a link) now
    CloseHandle(h);
    errno = EEXIST;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

namespace {

// Reads or writes at a position through the descriptor's handle, its own position kept.
long long Transfer(int fd, long long at, void* data, long long count, bool write) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  long long done = 0;
  while (done < count) {
    OVERLAPPED where{};
    const unsigned long long position = static_cast<unsigned long long>(at + done);
    where.Offset = static_cast<DWORD>(position);
    where.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD piece = static_cast<DWORD>(std::min<long long>(count - done, 1 << 30));
    DWORD n = 0;
    char* p = static_cast<char*>(data) + done;
    const BOOL ok = write ? WriteFile(h, p, piece, &n, &where) : ReadFile(h, p, piece, &n, &where);
    if (!ok) {
      const DWORD e = GetLastError();
      if (!write && e == ERROR_HANDLE_EOF) break;
      errno = win::ErrnoOf(e);
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

long long ReadAt(int fd, long long at, void* data, long long count) {
  return Transfer(fd, at, data, count, false);
}

long long WriteAt(int fd, long long at, const void* data, long long count) {
  return Transfer(fd, at, const_cast<void*>(data), count, true);
}

long long DescriptorLength(int fd) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(HandleOf(fd), &size)) {
    errno = win::ErrnoOf(GetLastError());
    return -1;
  }
  return size.QuadPart;
}

int TruncateDescriptor(int fd, long long length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : win::ErrnoOf(GetLastError());
}

void CloseDescriptor(int fd) { _close(fd); }

int SyncFile(std::FILE* file) {
  if (std::fflush(file) != 0) return errno;
  if (!detail::SyncToMedium()) return 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (h != INVALID_HANDLE_VALUE && !FlushFileBuffers(h)) {
    const DWORD e = GetLastError();
    if (e != ERROR_INVALID_HANDLE && e != ERROR_INVALID_FUNCTION) return win::ErrnoOf(e);
  }
  return 0;
}

bool detail::SyncHandleOf(std::FILE* file, intptr_t* handle) {
  HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (own == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return false;
  *handle = reinterpret_cast<intptr_t>(copy);
  return true;
}

int detail::SyncData(intptr_t handle) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return 0;
  const DWORD e = GetLastError();
  return e == ERROR_INVALID_FUNCTION ? 0 : win::ErrnoOf(e);
}

void detail::CloseSyncHandle(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

std::string SystemErrorText(int error) {
  const char* text = std::strerror(error);
  return text ? text : "unknown error";
}

bool IsExecutableFile(const std::string& path) {
  if (path.size() < 5) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".exe" && ext != ".com") return false;
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- processors ------------------------------------------------------------------------

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return __builtin_popcountll(static_cast<unsigned long long>(process));
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// ---- memory ---------------------------------------------------------------------------

// The Windows heap needs no preparation: it keeps freed blocks for the next run itself.
void PrepareHeap() {}

// ---- environment ----------------------------------------------------------------------

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // The wide command line, not the narrow argv: names beyond the code page survive.
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  for (int i = 1; i < n; ++i) args.push_back(win::Utf8(wide[i]));
  LocalFree(wide);
  return args;
}


std::string EnvironmentValue(const char* name) {
  const std::wstring wide = Wide(name);
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide.c_str(), &value[0], size));
  return win::Utf8(value);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// ---- termination requests -------------------------------------------------------------

namespace {
volatile LONG g_signal = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: g_signal = SIGINT; return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: g_signal = SIGTERM; return TRUE;
    default: return FALSE;
  }
}
}  // namespace

// Ctrl+C, Ctrl+Break and the console's close only set a flag; the program ends in its own
// time and removes its temporary files.
void CatchTerminationSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int TerminationSignal() { return static_cast<int>(g_signal); }
void ClearTerminationSignal() { g_signal = 0; }

// ---- other programs -------------------------------------------------------------------

namespace {

constexpr DWORD kTickMs = 50;

// Reads what waits in the pipe without blocking; false when the pipe has closed.
bool Drain(HANDLE reader, const std::function<void(const std::string&)>& output) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[4096];
    DWORD n = 0;
    if (!ReadFile(reader, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0)
      return false;
    if (output) output(std::string(buffer, n));
  }
}

}  // namespace

namespace {

detail::WatchList<HANDLE> g_watched;   // the programs RunWatched waits for now

}  // namespace

void EndWatchedPrograms() {
  for (HANDLE process : g_watched.TakeAll()) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
  }
}

int RunWatched(const std::vector<std::string>& argv,
               const std::function<void(const std::string&)>& output,
               const std::function<bool()>& tick) {
  if (argv.empty() || argv[0].empty()) return -1;
  const std::string program = win::ResolveProgram(argv[0]);
  if (program.empty()) return -1;

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  if (!CreatePipe(&reader, &writer, &inherit, 0)) return -1;
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);

  // Only the three standard handles go to the child, none of the program's open files.
  HANDLE handles[2] = {writer, nul};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_memory(size);
  auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                nul != INVALID_HANDLE_VALUE ? 2 * sizeof(HANDLE)
                                                                            : sizeof(HANDLE),
                                                nullptr, nullptr);
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
  start.StartupInfo.hStdOutput = writer;
  start.StartupInfo.hStdError = writer;
  if (listed) start.lpAttributeList = list;

  std::wstring line = win::CommandLine(argv);
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(
      Wide(program).c_str(), &line[0], nullptr, nullptr, TRUE,
      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
      nullptr, nullptr, &start.StartupInfo, &child);
  if (listed) DeleteProcThreadAttributeList(list);
  CloseHandle(writer);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(reader);
    return -1;
  }
  CloseHandle(child.hThread);
  const detail::Watched<HANDLE> watched(g_watched, child.hProcess);

  bool open_pipe = true;
  for (;;) {
    if (open_pipe) open_pipe = Drain(reader, output);
    if (WaitForSingleObject(child.hProcess, kTickMs) == WAIT_OBJECT_0) {
      if (open_pipe) Drain(reader, output);   // what it wrote last
      break;
    }
    if (g_signal != 0 || (tick && !tick())) {
      TerminateProcess(child.hProcess, 1);
      WaitForSingleObject(child.hProcess, INFINITE);
      CloseHandle(child.hProcess);
      CloseHandle(reader);
      return -2;
    }
  }
  DWORD code = 0;
  const bool known = GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  CloseHandle(reader);
  return known ? static_cast<int>(code) : -1;
}

}  // namespace plat
