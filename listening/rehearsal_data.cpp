// The zoom rehearsal's file work: check, area, 16-bit audio with fades, rehearsal WAV.
#include "listening/rehearsal_data.h"

#include <algorithm>
#include <cmath>

#include "audio/wav_header.h"
#include "audio/wavfile.h"

namespace vol {
namespace {

// Both rate limits are inclusive: 44100, 48000 and 96000 Hz pass, 32000 and 192000 Hz do not.
constexpr int64_t kRehearsalMinRate = 44000;
constexpr int64_t kRehearsalMaxRate = 97000;
constexpr uint32_t kRehearsalMaxFmt = 18;
constexpr int kAreaHalfColumns = 12;   // the area spans 24 of the 780 columns

}  // namespace

// An incomplete chunk walk leaves the header untouched. After a complete walk the fields are
// filled before the tests, so they hold values even when the result is kUnsuitable or kTooBig.
RehearsalCheck CheckRehearsalSource(std::FILE* f, SourceHeader* h) {
  const HeaderSource src = HeaderFromFile(f);
  const ChunkWalk walk = WalkChunks(src);
  if (walk.stage != WalkStage::kComplete) return RehearsalCheck::kUnsuitable;
  h->musifile = walk.is_musifile;
  h->format_tag = walk.format_tag;
  h->channels = static_cast<int16_t>(walk.channels);
  h->sample_rate = static_cast<int32_t>(walk.sample_rate);
  h->bits = static_cast<int16_t>(walk.bits_per_sample);
  // Doubles as flag and channel count: 24-bit stereo gives 2, 24-bit mono 1, 16-bit 0.
  h->wide_flag = h->bits == 24 ? h->channels : 0;
  h->fmt_length = static_cast<int32_t>(walk.fmt_length);
  h->data_header_pos = walk.data_pos;
  h->data_length = walk.data_length;
  const bool plainFmt = walk.format_tag == kFormatTagPcm && walk.fmt_length <= kRehearsalMaxFmt;
  const bool extensiblePcm = walk.format_tag == kFormatTagExtensible && IsPcmFormat(walk);
  if (!(plainFmt || extensiblePcm) || (h->channels != 1 && h->channels != 2) ||
      (h->bits != 16 && h->bits != 24) || walk.sample_rate < kRehearsalMinRate ||
      walk.sample_rate > kRehearsalMaxRate)
    return RehearsalCheck::kUnsuitable;
  // Tests the length the chunk states, before it is cut to the bytes present.
  if (h->data_length > kMaxDataLength) return RehearsalCheck::kTooBig;
  // A file cut short: the area is taken from the data that is there, as the envelope is.
  h->data_length = DataBytesPresent(src, walk.data_pos, h->data_length, h->frame_bytes());
  return RehearsalCheck::kOk;
}

// Example with 780 columns: 7,800,000 bytes of 16-bit stereo at 44100 Hz and centre 399 give c =
// 390 and 10,000 bytes per column, so start is 3,780,000 and length 239,996.
ZoomArea ComputeZoomArea(int64_t data_length, int channels, int bytes_per_sample,
                         int64_t sample_rate, int zoom_centre) {
  ZoomArea a;
  const int64_t frame = int64_t(channels) * bytes_per_sample;
  const int c = zoom_centre - 9;
  const double per_column = static_cast<double>(data_length) / kEnvelopeColumns;
  int64_t s = static_cast<int64_t>(std::nearbyint(per_column * (c - kAreaHalfColumns)));
  int64_t e = static_cast<int64_t>(std::nearbyint(per_column * (c + kAreaHalfColumns)));
  s = std::max<int64_t>(s, 1);
  e = std::min<int64_t>(e, data_length);
  // Rounding down to a whole frame keeps channels and sample bytes aligned; it also turns the
  // lower limit of 1 into 0.
  s = s / frame * frame;
  // One frame less than the span, so n goes negative when the span holds no whole frame; length is
  // then 0 and too_short is set.
  int64_t n = (e - s) / frame * frame - frame;
  a.start = s;
  a.length = std::max<int64_t>(n, 0);
  a.too_short = n < int64_t(channels) * sample_rate * bytes_per_sample / 4;
  return a;
}

std::vector<uint8_t> RehearsalAudio(const std::vector<uint8_t>& raw, int channels, bool wide) {
  std::vector<int16_t> s;
  if (wide) {
    s.reserve(raw.size() / 3);
    // Skips the lowest of the three little-endian bytes; an incomplete last sample is dropped.
    for (size_t i = 0; i + 3 <= raw.size(); i += 3)
      s.push_back(static_cast<int16_t>(raw[i + 1] | (raw[i + 2] << 8)));
  } else {
    s.reserve(raw.size() / 2);
    for (size_t i = 0; i + 2 <= raw.size(); i += 2)
      s.push_back(static_cast<int16_t>(raw[i] | (raw[i + 1] << 8)));
  }
  const int64_t frames = static_cast<int64_t>(s.size()) / channels;
  // The outermost frame gets factor 0 and n = 1999 gets 0.9995. Floor rounds negative samples away
  // from zero.
  auto scale = [&](int64_t frame, int64_t n) {
    const double factor = n * kFadeStep;
    for (int c = 0; c < channels; ++c) {
      int16_t& v = s[static_cast<size_t>(frame * channels + c)];
      v = static_cast<int16_t>(std::floor(v * factor));
    }
  };
  for (int64_t n = 0; n < kFadeFrames && n < frames; ++n) scale(n, n);
  // Below 4000 frames the fades overlap and their factors multiply.
  for (int64_t n = 0; n < kFadeFrames && n < frames; ++n) scale(frames - 1 - n, n);
  std::vector<uint8_t> out(s.size() * 2);
  for (size_t i = 0; i < s.size(); ++i) PutLe16(&out[2 * i], static_cast<uint16_t>(s[i]));
  if (out.size() % 2 == 1) out.push_back(0);
  return out;
}

// The file stays open for the caller; empty audio still writes the header.
bool WriteRehearsalFile(std::FILE* file, const std::vector<uint8_t>& audio, int channels,
                        int64_t sample_rate) {
  if (!file) return false;
  const auto header = EncodeWavHeader(
      CompleteWavHeader(channels, sample_rate, 16, static_cast<int64_t>(audio.size())));
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
            std::fwrite(audio.data(), 1, audio.size(), file) == audio.size();
  if (ok && audio.size() % 2 == 1) ok = std::fputc(0, file) != EOF;
  // The flush comes first so that it runs even after a failed write, and it reports errors that
  // buffering had held back.
  return std::fflush(file) == 0 && ok;
}

}  // namespace vol
