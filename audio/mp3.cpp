// MP3 through lame: arguments, bit rates, progress text, tags and the encode.
#include "audio/mp3.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "audio/wavfile.h"
#include "platform/os.h"

namespace vol {

namespace fs = std::filesystem;

namespace {

// The code runs lame through a runner the caller gives and judges the outcome by the bytes lame
// left, not by its exit code alone. EncodeToMp3 is the main path: it creates a working file, keeps
// it open while lame writes to that name, measures the MP3 by its frame headers against the WAV's
// length, puts the ID3v2 tag in front, appends the source's tail tags and only then gives the file
// its final name. The other functions choose the encoder, build its arguments, shorten its
// progress text and check a decoded WAV.
constexpr int kMp3Formats = 9;
// Both tables are indexed by output format minus 1, and entry 0 belongs to format 1, which has no
// rate. Format 2 gives 160 mono or 320 stereo, format 9 gives 48 or 96.
constexpr int kMonoRates[kMp3Formats] = {0, 160, 128, 112, 96, 80, 64, 56, 48};
constexpr int kStereoRates[kMp3Formats] = {0, 320, 256, 224, 192, 160, 128, 112, 96};
constexpr int kApeSearchBack = 133;    // "APETAGEX" this close to the end hides the ID3v1 tag
constexpr int kTagAppendPauseMs = 30;

// Puts bytes in front of what the open file holds.
bool PrependBytes(std::FILE* f, const std::string& bytes) {
  // The old content is held in memory whole, because writing the new bytes at offset 0 overwrites
  // it.
  std::string body;
  char piece[1 << 16];
  size_t n;
  bool ok = std::fseek(f, 0, SEEK_SET) == 0;
  while (ok && (n = std::fread(piece, 1, sizeof piece, f)) > 0) body.append(piece, n);
  // fread returns 0 for an error as well as for the end, so ferror must pass before anything is
  // overwritten; a half-read body would otherwise be written back. The seek is also what C demands
  // between reading and writing one stream.
  ok = ok && !std::ferror(f) && std::fseek(f, 0, SEEK_SET) == 0 &&
       std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
       std::fwrite(body.data(), 1, body.size(), f) == body.size();
  // The flush stands first so that it runs even after a failure; buffered write errors may show
  // only here.
  return std::fflush(f) == 0 && ok;
}

}  // namespace

int Mp3BitRate(int output_format, int channels) {
  // Keeps the table index within 1 to 8.
  if (output_format < 2 || output_format > kMp3Formats) return 0;
  // A channel count other than 2 takes the mono column.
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
  // The two are joined without a separator, so program_folder must end with one.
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
  // Works backwards, one line per round. With "10%\r20%\r\n" the first two rounds find empty text
  // between the line ends, and the third returns "20%".
  size_t end = output.size();
  while (end > 0) {
    const size_t start = output.find_last_of("\r\n", end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    line = output.substr(from, end - from);
    // Backspaces are dropped, not carried out: the characters they would have stepped over stay.
    line.erase(std::remove(line.begin(), line.end(), '\b'), line.end());
    // Escape sequences (erase to the end of the line) and other control bytes go.
    std::string clean;
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      // Skips up to and including the next letter, so ESC "[K" vanishes whole. A sequence without
      // a letter swallows the rest of the line.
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
    // The separator itself is left out of the next round, so end shrinks each time and the loop
    // must finish.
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
    // A tail of 1024 bytes is searched from offset 891; one of 133 bytes or fewer is searched from
    // its start.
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
      // Keeps the seek from going before the start: a file of 300 bytes with n = 1024 is read from
      // offset 0.
      const long count = std::min<long>(size, static_cast<long>(n));
      if (std::fseek(f, size - count, SEEK_SET) == 0) {
        tail.resize(static_cast<size_t>(count));
        // The second resize cuts the string to what was really read, so a short read leaves no
        // zero bytes at the end.
        tail.resize(std::fread(&tail[0], 1, tail.size(), f));
      }
    }
  }
  std::fclose(f);
  return tail;
}

// ---- checking what lame wrote ---------------------------------------------------------

namespace {

// The column is the header's 4-bit rate index. The zeros at both ends make ParseFrameHeader refuse
// the free-format and the invalid index.
constexpr int kMp3BitRates[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // MPEG 2, 2.5
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};  // MPEG 1
// The row is the header's 2-bit version: 0 is MPEG 2.5, 1 is reserved, 2 is MPEG 2, 3 is MPEG 1.
constexpr int kMp3Rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                 {44100, 48000, 32000}};
constexpr int kMp3SlackFrames = 8;   // lame's delay, padding and Info frame, and room

// A file read forward in pieces through its descriptor (the caller's stream position
// stays as it was).
class Reader {
 public:
  explicit Reader(std::FILE* f) : fd_(f ? fileno(f) : -1) {}
  // n bytes at offset `at` into out; false when the file ends before.
  bool Read(int64_t at, uint8_t* out, size_t n) {
    // Refills only when the request is not wholly inside the buffer, and then from `at` itself, so
    // a header across the old buffer's end is read in one piece. n must not exceed the buffer's
    // size.
    if (at < start_ || at + static_cast<int64_t>(n) > start_ + static_cast<int64_t>(have_)) {
      start_ = at;
      have_ = 0;
      const long long got = fd_ < 0 ? -1 : plat::ReadAt(fd_, at, buffer_, sizeof buffer_);
      if (got > 0) have_ = static_cast<size_t>(got);
    }
    if (at + static_cast<int64_t>(n) > start_ + static_cast<int64_t>(have_)) return false;
    std::memcpy(out, buffer_ + (at - start_), n);
    return true;
  }

 private:
  int fd_;
  // buffer_ holds the file's bytes from start_ up to, but not including, start_ + have_.
  int64_t start_ = 0;
  size_t have_ = 0;
  uint8_t buffer_[1 << 16];
};

// A layer III frame header: its length in bytes, samples, rate and channel mode; false
// for anything else.
struct FrameHeader {
  // side_info is the size of the block after the 4 header bytes; an Info or Xing tag stands right
  // behind it.
  int bytes = 0, samples = 0, rate = 0, side_info = 0;
};
bool ParseFrameHeader(const uint8_t* h, FrameHeader* f) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
  const int rate_index = (h[2] >> 2) & 3, bit_index = h[2] >> 4, padding = (h[2] >> 1) & 1;
  // Layer bits of 1 mean layer III; version 1 and rate index 3 are reserved.
  if (version == 1 || layer != 1 || rate_index == 3) return false;
  const bool mpeg1 = version == 3;
  const int kbits = kMp3BitRates[mpeg1 ? 1 : 0][bit_index];
  f->rate = kMp3Rates[version][rate_index];
  if (kbits == 0 || f->rate == 0) return false;
  f->samples = mpeg1 ? 1152 : 576;
  // The factor is samples / 8. MPEG 1 at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417
  // bytes, or 418 with padding.
  f->bytes = (mpeg1 ? 144 : 72) * kbits * 1000 / f->rate + padding;
  const bool mono = (h[3] >> 6) == 3;
  f->side_info = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return true;
}

}  // namespace

Mp3Length Mp3AudioLength(std::FILE* file) {
  Mp3Length length;
  Reader in(file);
  // Moved past an ID3v2 tag when there is one. Its size has seven bits per byte and leaves out the
  // 10 header bytes: 00 00 02 01 means 257, so the first frame is sought at 267.
  int64_t at = 0;
  uint8_t h[10];
  // An ID3v2 tag in front: "ID3", version, flags, a 28-bit size.
  if (in.Read(0, h, 10) && std::memcmp(h, "ID3", 3) == 0)
    at = 10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F));
  FrameHeader f;
  while (in.Read(at, h, 4) && ParseFrameHeader(h, &f)) {
    uint8_t last;
    if (!in.Read(at + f.bytes - 1, &last, 1)) break;   // a frame cut short is no frame
    if (length.frames == 0) {
      length.sample_rate = f.rate;
      // Four bytes of name, four of flags, then the frame count, high byte first; the count is
      // there only when the lowest flag bit is set.
      uint8_t tag[12];
      if (in.Read(at + 4 + f.side_info, tag, sizeof tag) &&
          (std::memcmp(tag, "Info", 4) == 0 || std::memcmp(tag, "Xing", 4) == 0) && (tag[7] & 1))
        length.tag_frames = int64_t(tag[8]) << 24 | tag[9] << 16 | tag[10] << 8 | tag[11];
    }
    // The Info frame is counted here too, which is why Mp3LengthMatches compares its count with
    // frames - 1.
    ++length.frames;
    length.samples += f.samples;
    at += f.bytes;
  }
  return length;
}

bool Mp3LengthMatches(const Mp3Length& mp3, int64_t wav_frames, int64_t wav_rate) {
  if (mp3.frames == 0 || mp3.sample_rate == 0 || wav_rate <= 0) return false;
  if (mp3.tag_frames >= 0 && mp3.tag_frames != mp3.frames - 1) return false;
  // lame resamples what MP3 cannot carry (96 kHz to 48 kHz or lower)
  const int64_t needed = wav_frames * mp3.sample_rate / wav_rate;
  // A WAV of 96000 frames at 96 kHz, encoded at 48 kHz, needs 48000 samples; with 1152 per frame,
  // up to 48000 + 8 * 1152 = 57216 are accepted.
  const int64_t per_frame = mp3.samples / mp3.frames;
  return mp3.samples >= needed && mp3.samples <= needed + kMp3SlackFrames * per_frame;
}

bool DecodedWavComplete(std::FILE* file) {
  if (!file) return false;
  const HeaderSource src = HeaderFromFile(file);
  const ChunkWalk walk = WalkChunks(src);
  if (walk.stage != WalkStage::kComplete) return false;
  const int frame = walk.channels * (walk.bits_per_sample / 8);
  // A header with no channels or fewer than 8 bits gives 0 here and is refused.
  if (frame <= 0) return false;
  return DataBytesPresent(src, walk.data_pos, walk.data_length, frame) == walk.data_length;
}

// ---- encoding -------------------------------------------------------------------------

std::string Mp3WorkingName(const std::string& mp3_path, int n) {
  return mp3_path + (n <= 1 ? std::string() : "." + std::to_string(n)) + ".buf";
}

namespace {

// The frames and rate of a finished WAV by its header; false when it has none.
bool WavLength(const std::string& path, int64_t* frames, int64_t* rate) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const ChunkWalk walk = WalkChunks(HeaderFromFile(f));
  std::fclose(f);
  const int frame = walk.channels * (walk.bits_per_sample / 8);
  // Tested before the division below; on failure the caller's two values stay as they were.
  if (walk.stage != WalkStage::kComplete || frame <= 0) return false;
  *frames = walk.data_length / frame;
  *rate = walk.sample_rate;
  return true;
}

bool AppendBytes(std::FILE* f, const std::string& bytes) {
  return std::fseek(f, 0, SEEK_END) == 0 &&
         std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
}

}  // namespace

Mp3EncodeResult EncodeToMp3(const Mp3EncodeJob& job, const ProgramRunner& run,
                            const std::function<void(int ms)>& pause) {
  Mp3EncodeResult result;
  result.mp3_path = job.mp3_path;
  int error = 0;
  // The stream stays open while lame runs, so that StillNames can later tell whether the name
  // still leads to this file.
  std::FILE* own = plat::CreateWorkingFile(
      [&](int n) { return Mp3WorkingName(job.mp3_path, n); }, kMp3WorkingNames,
      &result.working_path, &error);
  if (!own) {
    result.detail = error;
    result.outcome = Mp3EncodeOutcome::kNoWorkFile;
    return result;
  }
  // Failures after the file's creation leave through here. The name must be compared before
  // fclose, and result.detail set before the call.
  auto end = [&](Mp3EncodeOutcome outcome) {
    // The working file goes; a name that no longer names it (somebody replaced it) is not
    // the program's to remove.
    if (plat::StillNames(own, result.working_path)) plat::RemoveName(result.working_path);
    else plat::ReleaseWorkingFile(result.working_path);
    std::fclose(own);
    result.outcome = outcome;
    return result;
  };
  const int code = run(Mp3EncodeArguments(job.encoder, job.wav_path, job.bit_rate, result.working_path));
  result.detail = code;
  if (code == -1) return end(Mp3EncodeOutcome::kNotStarted);
  if (code == -2 || plat::TerminationSignal() != 0) return end(Mp3EncodeOutcome::kInterrupted);
  if (code != 0) return end(Mp3EncodeOutcome::kFailed);
  // lame said it is done: the file must be ours, and hold all of the run.
  int64_t frames = 0, rate = 0;
  // The order counts: WavLength fills frames and rate before Mp3LengthMatches uses them.
  if (!plat::StillNames(own, result.working_path) || !WavLength(job.wav_path, &frames, &rate) ||
      !Mp3LengthMatches(Mp3AudioLength(own), frames, rate)) {
    // Replaces lame's exit code, which is 0 at this point.
    result.detail = plat::NoRoomError(result.working_path);
    return end(Mp3EncodeOutcome::kIncomplete);
  }
  // Comes after the length check, so that only a complete encode is rewritten, and errno is taken
  // at once, before the cleanup in end can change it.
  if (!job.id3v2.empty() && !PrependBytes(own, job.id3v2)) {
    result.detail = errno;
    return end(Mp3EncodeOutcome::kIncomplete);
  }
  if (!job.source_path.empty()) {
    const Mp3Tags tags = TagsOfTail(ReadFileTail(job.source_path, kTagTailBytes));
    for (const std::string* tag : {&tags.id3v1, &tags.ape}) {
      if (tag->empty()) continue;
      if (!AppendBytes(own, *tag)) {
        result.detail = errno;
        return end(Mp3EncodeOutcome::kIncomplete);
      }
      // Runs after each tag written, also the last; an empty `pause` is allowed.
      if (pause) pause(kTagAppendPauseMs);
    }
  }
  // mp3_path is passed to be changed: afterwards it holds the name the file really took.
  const int placed = PlaceFinishedFile(own, result.working_path, result.mp3_path, true, &result.messages);
  if (placed != 0) {
    result.detail = placed;
    return end(Mp3EncodeOutcome::kRenameFailed);
  }
  // Success does not go through `end`, which would remove the file, so the stream is closed here.
  std::fclose(own);
  result.outcome = Mp3EncodeOutcome::kDone;
  return result;
}

}  // namespace vol
