// MP3 through lame: arguments, bit rates, progress text, tags and the encode.
#include "audio/mp3.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/os.h"

namespace vol {

namespace fs = std::filesystem;

namespace {

constexpr int kMp3Formats = 9;
constexpr int kMonoRates[kMp3Formats] = {0, 160, 128, 112, 96, 80, 64, 56, 48};
constexpr int kStereoRates[kMp3Formats] = {0, 320, 256, 224, 192, 160, 128, 112, 96};
constexpr int kApeSearchBack = 133;    // "APETAGEX" this close to the end hides the ID3v1 tag
constexpr int kTagAppendPauseMs = 30;
constexpr int kWorkingFileNames = 9;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool AppendBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Puts bytes in front of what a file holds.
bool PrependBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::string body;
  char piece[1 << 16];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) body.append(piece, n);
  bool ok = !std::ferror(f) && std::fseek(f, 0, SEEK_SET) == 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
            std::fwrite(body.data(), 1, body.size(), f) == body.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int Mp3BitRate(int output_format, int channels) {
  if (output_format < 2 || output_format > kMp3Formats) return 0;
  return channels == 2 ? kStereoRates[output_format - 1] : kMonoRates[output_format - 1];
}

bool EncoderUsable(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const fs::path p = fs::u8path(path);
  if (!fs::is_regular_file(p, ec)) return false;
  const std::string name = Lower(p.filename().u8string());
  if (name != "lame" && name != "lame.exe") return false;
  const fs::perms perms = fs::status(p, ec).permissions();
  return (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
         fs::perms::none;
}

std::string ChooseEncoder(const std::string& program_folder, const std::string& on_path) {
  const std::string beside = program_folder + kEncoderName;
  if (EncoderUsable(beside)) return beside;
  return on_path.empty() ? beside : on_path;
}

std::string EncoderPathArgument(const std::string& path) {
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}

std::vector<std::string> Mp3DecodeArguments(const std::string& encoder, const std::string& mp3,
                                            const std::string& wav) {
  return {encoder, "--decode", "--nohist", EncoderPathArgument(mp3), EncoderPathArgument(wav)};
}

std::vector<std::string> Mp3EncodeArguments(const std::string& encoder, const std::string& wav,
                                            int bit_rate, const std::string& mp3) {
  return {encoder, EncoderPathArgument(wav), "-h", "-b", std::to_string(bit_rate),
          "-p", "-o", EncoderPathArgument(mp3)};
}

std::string EncoderProgressLine(const std::string& output, size_t width) {
  // The text after the last line break or carriage return that holds something.
  std::string line;
  size_t end = output.size();
  while (end > 0) {
    const size_t start = output.find_last_of("\r\n", end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    line = output.substr(from, end - from);
    line.erase(std::remove(line.begin(), line.end(), '\b'), line.end());
    // Escape sequences (erase to the end of the line) and other control bytes go.
    std::string clean;
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0x1b) {
        while (i + 1 < line.size() && !std::isalpha(static_cast<unsigned char>(line[i + 1]))) ++i;
        ++i;
        continue;
      }
      if (c >= 32 && c < 127) clean += static_cast<char>(c);
    }
    const size_t first = clean.find_first_not_of(' ');
    if (first != std::string::npos) {
      line = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
      return line.size() > width ? line.substr(0, width) : line;
    }
    if (start == std::string::npos) break;
    end = start;
  }
  return std::string();
}

Mp3Tags TagsOfTail(const std::string& tail) {
  Mp3Tags tags;
  const size_t t = tail.size();
  const size_t ape = tail.find("APETAGEX");
  if (t >= static_cast<size_t>(kId3v1Bytes)) {
    const std::string last = tail.substr(t - kId3v1Bytes);
    const size_t from = t > static_cast<size_t>(kApeSearchBack) ? t - kApeSearchBack : 0;
    if (last.compare(0, 3, "TAG") == 0 && tail.find("APETAGEX", from) == std::string::npos)
      tags.id3v1 = last;
  }
  if (ape != std::string::npos && tail.find("GAIN") == std::string::npos)
    tags.ape = tail.substr(ape);
  return tags;
}

std::string ReadFileTail(const std::string& path, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string();
  std::string tail;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 0) {
      const long count = std::min<long>(size, static_cast<long>(n));
      if (std::fseek(f, size - count, SEEK_SET) == 0) {
        tail.resize(static_cast<size_t>(count));
        tail.resize(std::fread(&tail[0], 1, tail.size(), f));
      }
    }
  }
  std::fclose(f);
  return tail;
}

std::FILE* CreateOwnWorkingFile(const std::function<std::string(int)>& name, int tries,
                                std::string* path, int* error) {
  *error = EEXIST;
  for (int n = 1; n <= tries; ++n) {
    const std::string candidate = name(n);
    if (plat::LockedByAnother(candidate)) continue;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(fs::u8path(candidate), ec);
    // A stale working file (or a link of that name) nobody holds: it goes.
    if (fs::exists(st) && (fs::is_regular_file(st) || fs::is_symlink(st)))
      plat::RemoveName(candidate);
    std::FILE* f = plat::CreateExclusive(candidate, error);
    if (f) {
      *path = candidate;
      return f;
    }
    if (*error != EEXIST) return nullptr;
  }
  return nullptr;
}

Mp3EncodeOutcome EncodeToMp3(const Mp3EncodeJob& job, const ProgramRunner& run,
                             const std::function<void(int ms)>& pause, int* exit_code,
                             std::string* working_path) {
  *exit_code = 0;
  working_path->clear();
  int error = 0;
  std::FILE* own = CreateOwnWorkingFile(
      [&](int n) { return job.mp3_path + (n == 1 ? std::string() : "." + std::to_string(n)) + ".buf"; },
      kWorkingFileNames, working_path, &error);
  if (!own) {
    *exit_code = error;
    return Mp3EncodeOutcome::kNoWorkFile;
  }
  auto drop = [&] {
    std::fclose(own);
    plat::RemoveName(*working_path);
  };
  const int code = run(Mp3EncodeArguments(job.encoder, job.wav_path, job.bit_rate, *working_path));
  *exit_code = code;
  if (code == -1) {
    drop();
    return Mp3EncodeOutcome::kNotStarted;
  }
  if (code != 0) {
    drop();
    return Mp3EncodeOutcome::kFailed;
  }
  if (!job.id3v2.empty() && !PrependBytes(*working_path, job.id3v2)) {
    *exit_code = errno;
    drop();
    return Mp3EncodeOutcome::kNoWorkFile;
  }
  if (!job.source_path.empty()) {
    const Mp3Tags tags = TagsOfTail(ReadFileTail(job.source_path, kTagTailBytes));
    if (!tags.id3v1.empty()) {
      AppendBytes(*working_path, tags.id3v1);
      if (pause) pause(kTagAppendPauseMs);
    }
    if (!tags.ape.empty()) {
      AppendBytes(*working_path, tags.ape);
      if (pause) pause(kTagAppendPauseMs);
    }
  }
  const int renamed = plat::RenameNoReplace(*working_path, job.mp3_path);
  std::fclose(own);
  if (renamed != 0) {
    *exit_code = renamed;
    return Mp3EncodeOutcome::kRenameFailed;
  }
  return Mp3EncodeOutcome::kDone;
}

}  // namespace vol
