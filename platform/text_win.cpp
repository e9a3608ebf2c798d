// UTF-8 and UTF-16, the Windows quoting of command lines, programs on PATH, and errno
// values of Windows errors.
#include "platform/text_win.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>

#include "platform/os.h"

namespace plat::win {

// The first call gets no buffer and only returns how many UTF-16 units are needed; the second
// fills a string of that size. The length is passed explicitly, so no terminator is counted and
// embedded zeros survive. Empty text returns early because the system call rejects a length of 0.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

// The same two calls as in Wide, in the other direction. The last two arguments must stay null:
// for CP_UTF8 the system refuses a default character.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                      nullptr, nullptr);
  return out;
}

std::string Utf8(const wchar_t* wide) { return wide ? Utf8(std::wstring(wide)) : std::string(); }

std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  // Backslashes are only counted until the next character is known, since they are special only
  // before a quote. For example, x\"y becomes "x\\\"y", while the single backslash in a b\c stays
  // single.
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(2 * backslashes + 1, L'\\');   // each doubled, the quote escaped
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');   // before the closing quote they all double
  out += L'"';
  return out;
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& a : argv) {
    // Even an empty argument adds two quotes, so the line is empty only before the first argument
    // and no separator gets lost.
    if (!line.empty()) line += L' ';
    line += QuoteArgument(Wide(a));
  }
  return line;
}

namespace {

// Tests only that the name exists and is no folder, not that the file can be run.
bool IsProgramFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string ResolveProgram(const std::string& name) {
  if (name.empty()) return "";
  std::wstring wide = Wide(name);
  const size_t last = wide.find_last_of(L"\\/");
  const size_t dot = wide.rfind(L'.');
  // A dot counts only after the last separator: C:\v1.2\tool still gets ".exe".
  const bool has_extension = dot != std::wstring::npos && (last == std::wstring::npos || dot > last);
  if (!has_extension) wide += L".exe";
  // A drive prefix such as C:tool.exe makes a path even without a separator, so PATH is not
  // searched.
  if (last != std::wstring::npos || (wide.size() > 1 && wide[1] == L':'))
    return IsProgramFile(wide) ? Utf8(wide) : "";
  // A bare name: the folders of PATH only (never the current folder).
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  // The first call's size includes the terminating zero, the second call's result does not; the
  // resize cuts it off.
  std::wstring dirs(size, L'\0');
  dirs.resize(GetEnvironmentVariableW(L"PATH", &dirs[0], size));
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(L';', start);
    if (end == std::wstring::npos) end = dirs.size();
    std::wstring dir = dirs.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    // An empty entry is skipped, as it would leave the bare name, which the system looks up in the
    // current folder.
    if (!dir.empty()) {
      if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
      if (IsProgramFile(dir + wide)) return Utf8(dir + wide);
    }
    // After the last folder this becomes size + 1, which ends the loop.
    start = end + 1;
  }
  return "";
}

// Codes that callers need not tell apart share one errno value; a code not listed becomes EIO.
int ErrnoOf(unsigned long windows_error) {
  switch (windows_error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_QUOTA: return EDQUOT;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
  }
}

}  // namespace plat::win
