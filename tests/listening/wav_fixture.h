// Small generated WAV files for the listening tests: a header with chosen fields and
// foreign chunks, and sample data from a function of the frame and channel (the fields
// from tests/common/wav_builder.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/wav_builder.h"
#include "common/wav_bytes.h"

namespace vol::test {

struct WavLayout {
  int channels = 2;
  int rate = 44100;
  int bits = 16;
  int format_tag = 1;
  int fmt_length = 16;                          // 16, 18, 40 ...
  bool pcm_extension = false;                   // fmt bytes 17 to 40 name the PCM sub-format
                                                // (WAVE_FORMAT_EXTENSIBLE); else zeros
  std::vector<std::string> chunks_before_fmt;   // tags of foreign chunks, 4 bytes each
  std::vector<std::string> chunks_before_data;
  std::string musifile_prefix;                  // "" or bytes before the RIFF header
};

inline void ForeignChunk(std::vector<uint8_t>& v, const std::string& tag) {
  v.insert(v.end(), tag.begin(), tag.begin() + 4);
  AppendLe(v, 6, 4);
  for (int i = 0; i < 6; ++i) v.push_back('x');
}

// Header bytes up to and including the data chunk's length field.
inline std::vector<uint8_t> WavHeader(const WavLayout& s, uint32_t data_bytes) {
  std::vector<uint8_t> v(s.musifile_prefix.begin(), s.musifile_prefix.end());
  const char* riff = "RIFF";
  v.insert(v.end(), riff, riff + 4);
  AppendLe(v, 0, 4);
  const char* wave = "WAVEfmt ";
  v.insert(v.end(), wave, wave + 4);
  for (const std::string& t : s.chunks_before_fmt) ForeignChunk(v, t);
  v.insert(v.end(), wave + 4, wave + 8);
  AppendLe(v, static_cast<uint32_t>(s.fmt_length), 4);
  const int bytes = s.bits / 8;
  AppendLe(v, static_cast<uint32_t>(s.format_tag), 2);
  AppendLe(v, static_cast<uint32_t>(s.channels), 2);
  AppendLe(v, static_cast<uint32_t>(s.rate), 4);
  AppendLe(v, static_cast<uint32_t>(s.rate * s.channels * bytes), 4);
  AppendLe(v, static_cast<uint32_t>(s.channels * bytes), 2);
  AppendLe(v, static_cast<uint32_t>(s.bits), 2);
  int written = 16;
  if (s.pcm_extension && s.fmt_length >= 40) {
    const std::string extension = wavtest::ExtensibleExtension(
        static_cast<uint16_t>(s.bits), static_cast<uint16_t>(s.channels), wavtest::PcmGuid());
    v.insert(v.end(), extension.begin(), extension.end());
    written = 16 + static_cast<int>(extension.size());
  }
  for (int i = written; i < s.fmt_length; ++i) v.push_back(0);
  for (const std::string& t : s.chunks_before_data) ForeignChunk(v, t);
  const char* data = "data";
  v.insert(v.end(), data, data + 4);
  AppendLe(v, data_bytes, 4);
  const uint32_t riff_size = static_cast<uint32_t>(v.size() - s.musifile_prefix.size() - 8 + data_bytes);
  for (int i = 0; i < 4; ++i) v[s.musifile_prefix.size() + 4 + i] = static_cast<uint8_t>(riff_size >> (8 * i));
  return v;
}

// Writes a WAV with `frames` frames; sample(frame, channel) gives a value in the file's
// own width (16 or 24 bit, signed).
inline void WriteWav(const std::string& path, const WavLayout& s, int64_t frames,
                     const std::function<int32_t(int64_t, int)>& sample) {
  const int bytes = s.bits / 8;
  std::vector<uint8_t> v = WavHeader(s, static_cast<uint32_t>(frames * s.channels * bytes));
  for (int64_t n = 0; n < frames; ++n)
    for (int c = 0; c < s.channels; ++c) AppendLe(v, static_cast<uint32_t>(sample(n, c)), bytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(v.data(), 1, v.size(), f);
  std::fclose(f);
}

}  // namespace vol::test
