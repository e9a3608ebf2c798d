// The header chunk walk and the start check on arbitrary bytes. Every input must end in a
// result without reading outside the bytes and without looping, and an accepted header
// must describe itself consistently and never promise more data than the file holds. The
// bytes are checked as they stand and as the start of longer files (zero bytes after
// them): one as long as the data chunk claims, one a byte shorter, and one of a length
// that the last three bytes choose.
#include <unistd.h>

#include "audio/source_reader.h"
#include "audio/wavfile.h"
#include "fuzz/targets.h"

namespace vol::fuzz {
namespace {

// The smallest legal header: "RIFF", its length and "WAVE" (12 bytes), a fmt chunk whose
// length field is 0 (8 bytes), the data chunk's tag and length (8 bytes).
constexpr int64_t kSmallestHeaderBytes = 28;
constexpr int64_t kChosenLengthUnit = 16;   // bytes per step of the chosen length

void CheckResult(const StartCheckResult& r, const AudioFormat& fmt, int64_t file_size) {
  FUZZ_CHECK(r.code >= kCheckOk && r.code <= kLastCheckCode);
  if (r.code != kCheckOk) return;
  const int64_t minimum = int64_t{kMinSourceSeconds} * fmt.Channels * fmt.SampleRate;
  FUZZ_CHECK(fmt.Channels == 1 || fmt.Channels == 2);
  FUZZ_CHECK(fmt.BitsPerSample == 16 || fmt.BitsPerSample == 24);
  FUZZ_CHECK(SampleRateAccepted(fmt.SampleRate));
  FUZZ_CHECK(fmt.DataLength <= kMaxDataLength && fmt.DataLength >= minimum);
  FUZZ_CHECK(fmt.FirstSampleByte == fmt.DataEnd - fmt.DataLength + 8);
  FUZZ_CHECK(fmt.FirstSampleByte >= 1 + kSmallestHeaderBytes);
  FUZZ_CHECK(fmt.IsMusifile == 0);
  // never more data than the file holds
  FUZZ_CHECK(fmt.FirstSampleByte - 1 + fmt.DataLength <= file_size);
  if (r.data_cut) {
    const int frame = fmt.Channels * fmt.BitsPerSample / 8;
    FUZZ_CHECK(r.claimed_length > fmt.DataLength && fmt.DataLength % frame == 0);
    FUZZ_CHECK(fmt.FirstSampleByte - 1 + fmt.DataLength + frame > file_size);
  }
}

// The bytes followed by zero bytes up to `length` as a (sparse) file through the start
// check. A length the folder cannot take is skipped (code -1).
StartCheckResult CheckAsFile(const uint8_t* data, size_t size, int64_t length, AudioFormat& fmt) {
  static const std::string path = ScratchFolder() + "chunkwalk.wav";
  StartCheckResult r;
  r.code = -1;
  FUZZ_CHECK(WriteBytes(path, data, size));
  if (truncate(path.c_str(), static_cast<off_t>(length)) != 0) return r;
  r = StartCheckFile(path, fmt);
  CheckResult(r, fmt, length);
  return r;
}

}  // namespace

// The full walk of every valid layout (RF64, streamed sizes, odd chunks, any number of
// chunks): a readable result describes whole frames inside the bytes, and the chunks it
// keeps are whole chunks of the bytes, none of those that describe the old layout.
void CheckFullWalk(const uint8_t* data, size_t size) {
  const SourceInfo info = ProbeWavBytes(data, static_cast<int64_t>(size));
  int64_t kept = 0;
  for (const std::string& c : info.kept_chunks) {
    FUZZ_CHECK(c.size() >= 8 && c.size() % 2 == 0);
    const std::string tag = c.substr(0, 4);
    FUZZ_CHECK(tag != "fmt " && tag != "data" && tag != "fact" && tag != "ds64" && tag != "JUNK");
    kept += static_cast<int64_t>(c.size());
  }
  FUZZ_CHECK(kept <= static_cast<int64_t>(size) + static_cast<int64_t>(info.kept_chunks.size()));
  if (!info.readable) return;
  const int64_t frame = int64_t{info.channels} * info.container_bytes;
  FUZZ_CHECK(info.channels == 1 || info.channels == 2);
  FUZZ_CHECK(info.container_bytes >= 1 && info.container_bytes <= 8);
  FUZZ_CHECK(info.sample_rate >= kMinSourceRate && info.sample_rate <= kMaxSourceRate);
  FUZZ_CHECK(info.frames >= 1 && info.data_bytes == info.frames * frame);
  FUZZ_CHECK(info.data_offset >= 12 && info.data_offset + info.data_bytes <= static_cast<int64_t>(size));
}

int ChunkWalkTarget(const uint8_t* data, size_t size) {
  const HeaderSource src = HeaderFromBytes(data, static_cast<int64_t>(size));
  CheckFullWalk(data, size);

  for (int fmt_skips = 0; fmt_skips <= kMaxSkippedChunks; ++fmt_skips) {
    const ChunkWalk walk = WalkChunks(src, fmt_skips, fmt_skips == 0 ? 3 : fmt_skips - 1);
    if (walk.stage == WalkStage::kComplete) {
      // positions only ever move forwards
      FUZZ_CHECK(walk.fmt_pos > walk.riff_pos && walk.data_pos > walk.fmt_pos);
      FUZZ_CHECK(walk.data_pos + 8 >= walk.riff_pos + kSmallestHeaderBytes);
    }
    FUZZ_CHECK(!walk.pcm_sub_format || walk.format_tag == kFormatTagExtensible);
  }

  AudioFormat fmt;
  const StartCheckResult r = CheckSourceHeader(src, fmt);
  FUZZ_CHECK(r.code != kCheckNotFound);  // only a missing file gives 9
  CheckResult(r, fmt, static_cast<int64_t>(size));

  // Longer files behind the same bytes.
  const ChunkWalk walk = WalkChunks(src);
  if (walk.stage == WalkStage::kComplete) {
    const int64_t claimed_end = walk.data_pos + 8 - 1 + walk.data_length;
    if (claimed_end >= static_cast<int64_t>(size)) {
      AudioFormat whole, short_by_one;
      const StartCheckResult a = CheckAsFile(data, size, claimed_end, whole);
      if (a.code == kCheckOk) FUZZ_CHECK(!a.data_cut && whole.DataLength == walk.data_length);
      if (claimed_end > static_cast<int64_t>(size)) {
        const StartCheckResult b = CheckAsFile(data, size, claimed_end - 1, short_by_one);
        if (b.code == kCheckOk) FUZZ_CHECK(b.data_cut && short_by_one.DataLength < walk.data_length);
      }
    }
  }
  if (size >= 3) {
    const int64_t chosen = (int64_t{data[size - 1]} << 16 | data[size - 2] << 8 | data[size - 3]) *
                           kChosenLengthUnit;
    AudioFormat longer;
    CheckAsFile(data, size, static_cast<int64_t>(size) + chosen, longer);
  }
  return 0;
}

}  // namespace vol::fuzz
