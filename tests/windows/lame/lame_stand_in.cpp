// A stand-in for lame.exe in the Windows build's tests (Debian ships no Windows lame): it
// takes exactly the two forms of command line the program gives lame, checks them, and
// copies its input to its output as lame would write its result there; an encode's output
// begins with silent MP3 frames as long as the WAV (the program checks that a result holds
// its run's length), the WAV's bytes behind them. Any other command
// line is refused with exit code 2 and the arguments it got on standard error. Every call
// appends its arguments, one a line, to the file VOLUMARIZER_STAND_IN_LOG names.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

bool EndsWith(const std::wstring& s, const std::wstring& end) {
  if (s.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::towlower(s[s.size() - end.size() + i]) != std::towlower(end[i])) return false;
  return true;
}

// A name with the extension, or a working name made from one ("X.MP3.buf", "X.WAV.2.buf").
bool IsNamed(const std::wstring& path, const std::wstring& extension) {
  if (EndsWith(path, extension)) return true;
  if (!EndsWith(path, L".buf")) return false;
  std::wstring low;
  for (wchar_t c : path) low += static_cast<wchar_t>(std::towlower(c));
  return low.find(extension + L".") != std::wstring::npos;
}

bool IsFile(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The frames and rate a WAV's header gives (0 when it has none).
void WavLength(std::FILE* in, unsigned long long* frames, unsigned long* rate) {
  *frames = 0;
  *rate = 0;
  unsigned char h[12];
  if (std::fread(h, 1, 12, in) != 12) return;
  unsigned block = 0;
  for (;;) {
    unsigned char c[8];
    if (std::fread(c, 1, 8, in) != 8) break;
    const unsigned long size = c[4] | c[5] << 8 | c[6] << 16 | static_cast<unsigned long>(c[7]) << 24;
    if (std::memcmp(c, "fmt ", 4) == 0 && size >= 16) {
      unsigned char f[16];
      if (std::fread(f, 1, 16, in) != 16) break;
      *rate = f[4] | f[5] << 8 | f[6] << 16 | static_cast<unsigned long>(f[7]) << 24;
      block = f[12] | f[13] << 8;
      std::fseek(in, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (block > 0) *frames = size / block;
      break;
    } else if (std::fseek(in, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
      break;
    }
  }
  std::rewind(in);
}

// Silent MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz (417 bytes, 1152 samples each)
// for `frames` frames of a WAV at `rate`.
bool PutFrames(std::FILE* out, unsigned long long frames, unsigned long rate) {
  if (rate == 0) return true;
  const unsigned long long samples = frames * 44100ULL / rate;
  const unsigned long long count = (samples + 1151) / 1152 + 1;
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x40';
  bool ok = true;
  for (unsigned long long i = 0; i < count; ++i) ok = std::fwrite(frame.data(), 1, frame.size(), out) == frame.size() && ok;
  return ok;
}

// Copies as lame writes: the output opened for writing as the C runtime opens it.
bool Copy(const std::wstring& from, const std::wstring& to, bool encode) {
  std::FILE* in = _wfopen(from.c_str(), L"rb");
  if (!in) return false;
  std::FILE* out = _wfopen(to.c_str(), L"wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char buffer[65536];
  size_t n;
  bool ok = true;
  if (encode) {
    unsigned long long frames = 0;
    unsigned long rate = 0;
    WavLength(in, &frames, &rate);
    ok = PutFrames(out, frames, rate);
  }
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = std::fwrite(buffer, 1, n, out) == n && ok;
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(wide + 1, wide + argc);
  LocalFree(wide);

  if (const char* log = std::getenv("VOLUMARIZER_STAND_IN_LOG"); log && *log) {
    if (std::FILE* f = std::fopen(log, "ab")) {
      for (const std::wstring& a : args) std::fprintf(f, "%s\n", Utf8(a).c_str());
      std::fprintf(f, "--\n");
      std::fclose(f);
    }
  }

  const std::set<std::wstring> rates = {L"48", L"56", L"64", L"80", L"96", L"112", L"128",
                                        L"160", L"192", L"224", L"256", L"320"};
  bool decode = args.size() == 4 && args[0] == L"--decode" && args[1] == L"--nohist" &&
                EndsWith(args[2], L".mp3") && IsFile(args[2]) && EndsWith(args[3], L".wav");
  bool encode = args.size() == 7 && IsNamed(args[0], L".wav") && IsFile(args[0]) &&
                args[1] == L"-h" && args[2] == L"-b" && rates.count(args[3]) && args[4] == L"-p" &&
                args[5] == L"-o" && IsNamed(args[6], L".mp3");
  if (!decode && !encode) {
    std::fprintf(stderr, "lame stand-in: unexpected arguments:");
    for (const std::wstring& a : args) std::fprintf(stderr, " [%s]", Utf8(a).c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::wstring& from = decode ? args[2] : args[0];
  const std::wstring& to = decode ? args[3] : args[6];
  std::printf("lame stand-in: %s %s -> %s\n", decode ? "decoding" : "encoding",
              Utf8(from).c_str(), Utf8(to).c_str());
  return Copy(from, to, encode) ? 0 : 1;
}
