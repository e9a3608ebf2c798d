// Shared helpers of the engine tests: settings, generated signals, a minimal block loop
// that feeds a whole source through processBlock as a run does, and tone measurement.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace vol::test {

// Time tables of the knobs (0.1 ms units), index 1..16 at [0..15].
constexpr int32_t kLowAttack[16] = {20, 30, 50, 70, 100, 140, 200, 280, 400, 600, 850, 1300, 1800, 2600, 3800, 5500};
constexpr int32_t kLowRelease[16] = {600, 800, 1300, 1800, 2600, 3800, 5500, 8000, 11000, 16000, 25000, 36000, 51000, 74000, 100000, 150000};
constexpr int32_t kMidAttack[16] = {8, 11, 15, 20, 30, 45, 60, 90, 130, 200, 280, 400, 600, 850, 1300, 1800};
constexpr int32_t kMidRelease[16] = {280, 400, 600, 800, 1300, 1800, 2600, 3800, 5500, 8000, 11000, 16000, 25000, 36000, 51000, 74000};
constexpr int32_t kHighAttack[16] = {2, 3, 5, 8, 11, 15, 20, 30, 45, 60, 90, 130, 200, 280, 400, 600};
constexpr int32_t kHighRelease[16] = {100, 140, 200, 280, 400, 600, 800, 1300, 1800, 2600, 3800, 5500, 8000, 11000, 16000, 25000};

inline int32_t amplitudeForDb(double db) {
  return static_cast<int32_t>(std::nearbyint(32767.0 * std::pow(10.0, db / 20.0)));
}

// The factory setup VOC_soft as the settings model leaves it.
inline ProcessingSettings factorySettings() {
  ProcessingSettings s;
  s.InputGain = 1.6f;
  s.LevelerMode = 0;
  const double thre[3] = {-10, -9, -14};
  const int att[3] = {6, 6, 3}, rel[3] = {10, 10, 11};
  const int32_t* attT[3] = {kLowAttack, kMidAttack, kHighAttack};
  const int32_t* relT[3] = {kLowRelease, kMidRelease, kHighRelease};
  for (int b = 0; b < 3; ++b) {
    BandSettings& band = s.Bands[b];
    band.Threshold = amplitudeForDb(thre[b]);
    band.Ratio = 2.5f;
    band.AttackIndex = att[b];
    band.ReleaseIndex = rel[b];
    band.AttackTime = attT[b][att[b] - 1];
    band.ReleaseTime = relT[b][rel[b] - 1];
    band.OutputGain = 1.0f;
    band.GatePreset = 0;
  }
  s.LimiterThreshold = 29152;
  s.LimiterAttackIndex = 8;
  s.LimiterReleaseIndex = 5;
  s.LimiterAttackTime = kMidAttack[7];
  s.LimiterReleaseTime = kMidRelease[4];
  s.LimiterOutput = 1.0f;
  s.HpfFrequency = 0;
  s.EqGain.fill(0.0f);
  s.Crossover = 0;
  s.Bypass = 0;
  s.LevelerAttack = 4000;
  s.LevelerRelease = 60000;
  s.LevelerThreshold = 13003;
  return s;
}

// HPF 100 Hz with all twelve EQ bands active.
inline ProcessingSettings fullEqSettings() {
  ProcessingSettings s = factorySettings();
  s.HpfFrequency = 100;
  const float gains[12] = {2, -1.5f, 3, -2, 1, -3, 2.5f, -1, 1.5f, -2.5f, 3, -4};
  for (int i = 0; i < 12; ++i) s.EqGain[static_cast<size_t>(i)] = gains[i];
  return s;
}

// A chain that passes the signal: BYPASS, OUT 1, limiter at the top, IN GAIN 1.
inline ProcessingSettings passSettings() {
  ProcessingSettings s = factorySettings();
  s.InputGain = 1.0f;
  s.Bypass = 1;
  s.LimiterThreshold = 32767;
  s.LimiterOutput = 1.0f;
  return s;
}

inline AudioFormat format(int32_t rate, int channels, int bits) {
  AudioFormat f;
  f.SampleRate = rate;
  f.Channels = static_cast<int16_t>(channels);
  f.BitsPerSample = static_cast<int16_t>(bits);
  f.SampleWidthCode = static_cast<int16_t>(bits / 8);
  return f;
}

// Little-endian bytes of interleaved samples.
inline std::vector<uint8_t> toBytes(const std::vector<int32_t>& samples, int bits) {
  std::vector<uint8_t> b;
  const int w = bits / 8;
  b.reserve(samples.size() * static_cast<size_t>(w));
  for (int32_t v : samples)
    for (int i = 0; i < w; ++i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
  return b;
}

inline std::vector<int32_t> fromBytes(const std::vector<uint8_t>& b, int bits) {
  const size_t w = static_cast<size_t>(bits / 8);
  std::vector<int32_t> s(b.size() / w);
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t u = 0;
    for (size_t k = 0; k < w; ++k) u |= static_cast<uint32_t>(b[i * w + k]) << (8 * (k + 4 - w));
    s[i] = static_cast<int32_t>(u) >> (8 * (4 - w));
  }
  return s;
}

// Feeds interleaved samples through the engine block by block, the way a run does:
// first-block shift, zeros past the end, read position advancing by the output bytes.
// Returns the interleaved output samples (at most as many as the source has).
// process: the block processor (the engine's, or the tests' plain reference).
using BlockFunction = void (*)(EngineState&, std::vector<uint8_t>&);
inline std::vector<int32_t> runStream(EngineState& e, const ProcessingSettings& s,
                                      const AudioFormat& f,
                                      const std::vector<int32_t>& samples,
                                      BlockFunction process = processBlock) {
  prepareRun(e, s, f);
  const BlockGeometry g = blockGeometry(e);
  const std::vector<uint8_t> src = toBytes(samples, f.BitsPerSample);
  std::vector<uint8_t> result, out;
  int64_t read = 0;   // byte offset of the next block
  bool first = true;
  const int64_t end = static_cast<int64_t>(src.size());
  while (read + 400LL * f.Channels < end || first) {
    size_t avail = read < end ? static_cast<size_t>(end - read) : 0;
    size_t n = std::min<size_t>(avail, static_cast<size_t>(g.BlockBytes));
    loadBlock(e, src.data() + read, n, first ? g.FirstShift : 0);
    out.clear();
    process(e, out);
    result.insert(result.end(), out.begin(), out.end());
    read += static_cast<int64_t>(out.size());
    if (first) read -= static_cast<int64_t>(g.FirstShift) * g.BytesPerSample;
    first = false;
  }
  if (result.size() > src.size()) result.resize(src.size());
  return fromBytes(result, f.BitsPerSample);
}

// Amplitude of the tone of angular frequency w (radians per sample) in v[from..to).
inline double toneAmplitude(const std::vector<int32_t>& v, int from, int to, double w) {
  double sc = 0, cc = 0, ss = 0, s1 = 0, c1 = 0;
  for (int i = from; i < to; ++i) {
    double sn = std::sin(w * i), cs = std::cos(w * i);
    sc += v[static_cast<size_t>(i)] * sn;
    cc += v[static_cast<size_t>(i)] * cs;
    ss += sn * sn;
    s1 += cs * cs;
    (void)c1;
  }
  double a = sc / ss, b = cc / s1;
  return std::sqrt(a * a + b * b);
}

inline std::vector<int32_t> sine(int length, double w, double amplitude) {
  std::vector<int32_t> v(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i)
    v[static_cast<size_t>(i)] = static_cast<int32_t>(std::nearbyint(amplitude * std::sin(w * i)));
  return v;
}

// Music-like material: a few tones with moving envelopes, a kick-like low burst, noise.
inline std::vector<int32_t> material(int frames, int channels, int32_t rate, double scale,
                                     uint32_t seed) {
  std::vector<int32_t> v(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  uint32_t r = seed;
  const double twoPi = 6.283185307179586;
  for (int i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double env = 0.5 + 0.5 * std::sin(twoPi * 0.7 * t);
    double kick = std::exp(-std::fmod(t, 0.5) * 12.0) * std::sin(twoPi * 55.0 * t);
    for (int c = 0; c < channels; ++c) {
      r = r * 1664525u + 1013904223u;
      double noise = (static_cast<double>(r >> 8) / 16777216.0 - 0.5) * 0.05;
      double x = 0.35 * env * std::sin(twoPi * (220.0 + 3 * c) * t) +
                 0.2 * std::sin(twoPi * 1375.0 * t + c) * (1 - env) +
                 0.1 * std::sin(twoPi * 7300.0 * t) + 0.3 * kick + noise;
      v[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<int32_t>(std::nearbyint(x * scale));
    }
  }
  return v;
}

}  // namespace vol::test
