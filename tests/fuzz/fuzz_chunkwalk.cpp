// libFuzzer target: the header chunk walk and the start check on arbitrary bytes. Every
// input must end in a result without reading outside the bytes and without looping, and
// an accepted header must describe itself consistently.
#include <cstddef>
#include <cstdint>

#include "audio/wavfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vol::HeaderSource src = vol::HeaderFromBytes(data, static_cast<int64_t>(size));

  for (int fmt_skips = 0; fmt_skips <= vol::kMaxSkippedChunks; ++fmt_skips) {
    const vol::ChunkWalk walk = vol::WalkChunks(src, fmt_skips, fmt_skips == 0 ? 3 : fmt_skips - 1);
    if (walk.stage == vol::WalkStage::kComplete &&
        (walk.data_pos <= walk.fmt_pos || walk.fmt_pos <= walk.riff_pos))
      __builtin_trap();  // positions only ever move forwards
  }

  vol::AudioFormat fmt;
  const vol::StartCheckResult r = vol::CheckSourceHeader(src, fmt);
  if (r.code < vol::kCheckOk || r.code > vol::kCheckNotFound) __builtin_trap();
  if (r.code == vol::kCheckOk) {
    const bool consistent =
        (fmt.Channels == 1 || fmt.Channels == 2) &&
        (fmt.BitsPerSample == 16 || fmt.BitsPerSample == 24) &&
        vol::SampleRateAccepted(fmt.SampleRate) && fmt.DataLength <= vol::kMaxDataLength &&
        fmt.DataLength >= int64_t{5} * fmt.Channels * fmt.SampleRate &&
        fmt.FirstSampleByte == fmt.DataEnd - fmt.DataLength + 8 && fmt.FirstSampleByte >= 45 &&
        fmt.IsMusifile == 0;
    if (!consistent) __builtin_trap();
  }
  return 0;
}
