// WAV files for the tests: little-endian fields, the canonical 44-byte header as the
// program itself writes it (audio/wav_header.h), generated sine sources and whole files
// read and written as bytes. Richer layouts (foreign chunks, MUSIFILE prefixes, damaged
// fields) are assembled from these fields by tests/common/wav_bytes.h and
// tests/listening/wav_fixture.h.
#pragma once
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/wav_header.h"

namespace vol::test {

// ---- little-endian fields -------------------------------------------------------------
// The lowest `bytes` bytes of x, lowest first.
inline void AppendLe(std::vector<uint8_t>& to, uint32_t x, int bytes) {
  uint8_t b[4];
  PutLe32(b, x);
  to.insert(to.end(), b, b + bytes);
}
inline std::string LeString(uint32_t x, int bytes) {
  uint8_t b[4];
  PutLe32(b, x);
  return std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(bytes));
}
inline uint32_t U32(const std::vector<uint8_t>& w, size_t at) { return GetLe32(&w[at]); }
inline uint16_t U16(const std::vector<uint8_t>& w, size_t at) { return GetLe16(&w[at]); }

// ---- canonical files ------------------------------------------------------------------
// The header of a PCM file whose data chunk holds data_bytes (RIFF size 36 + data_bytes).
inline std::vector<uint8_t> CanonicalHeader(int channels, int32_t rate, int bits, uint32_t data_bytes) {
  vol::WavHeader h;
  h.riff_size = kWavHeaderBytes - 8 + data_bytes;
  h.channels = static_cast<uint16_t>(channels);
  h.sample_rate = static_cast<uint32_t>(rate);
  h.bits_per_sample = static_cast<uint16_t>(bits);
  h.data_size = data_bytes;
  const auto bytes = EncodeWavHeader(h);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A sine source: `channels` interleaved sines (1 kHz left, 1.25 kHz right) of peak
// `amplitude` in the sample's own units, `frames` frames.
struct SourceTone {
  int channels = 1;
  int32_t rate = 44100;
  int bits = 16;
  int64_t frames = 44100 * 3;
  double amplitude = 1000;
};

// The sine source of these channels, rate, bits, frames and peak.
inline SourceTone ToneOf(int channels, int32_t rate, int bits, int64_t frames, double amplitude) {
  SourceTone s;
  s.channels = channels;
  s.rate = rate;
  s.bits = bits;
  s.frames = frames;
  s.amplitude = amplitude;
  return s;
}

inline std::vector<uint8_t> MakeWav(const SourceTone& s) {
  const int b = s.bits / 8;
  std::vector<uint8_t> w =
      CanonicalHeader(s.channels, s.rate, s.bits, static_cast<uint32_t>(s.frames * s.channels * b));
  for (int64_t i = 0; i < s.frames; ++i) {
    for (int c = 0; c < s.channels; ++c) {
      const double f = c == 0 ? 1000.0 : 1250.0;
      const int32_t v = static_cast<int32_t>(std::lround(s.amplitude * std::sin(2 * M_PI * f * i / s.rate)));
      AppendLe(w, static_cast<uint32_t>(v), b);
    }
  }
  return w;
}

// Sample i (all channels interleaved) of the data after a 44-byte header.
inline int32_t Sample(const std::vector<uint8_t>& w, int bits, int64_t i) {
  const size_t at = kWavHeaderBytes + static_cast<size_t>(i) * static_cast<size_t>(bits / 8);
  if (bits == 16) return static_cast<int16_t>(U16(w, at));
  const uint32_t u = (w[at] << 8) | (w[at + 1] << 16) | (static_cast<uint32_t>(w[at + 2]) << 24);
  return static_cast<int32_t>(u) >> 8;
}

// ---- whole files ----------------------------------------------------------------------
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vol::test
