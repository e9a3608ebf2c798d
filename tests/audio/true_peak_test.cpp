// The true-peak limiter against the loudness standard's reference measurement
// (libebur128): harsh material (noise far over full scale, a clipped master's flat tops,
// clicks, tones near the top of the band, drum hits) at every rate, width and channel
// count stays at or under the ceiling; material under the ceiling passes unchanged; the
// stream keeps its length and order whatever the pieces it comes in.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/true_peak.h"

namespace vol {
namespace {

constexpr double kMeasureSlackDb = 1e-6;   // the reference's own float rounding

struct Material {
  const char* name;
  int channels;
  int bits;
  int32_t rate;
};

double FullScale(int bits) { return bits == 24 ? 8388608.0 : 32768.0; }

// Unclamped samples of a kind, `level` times full scale at their loudest.
std::vector<int32_t> Make(const std::string& kind, int channels, int bits, int32_t rate,
                          double seconds, double level, unsigned seed = 5) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  const double full = FullScale(bits);
  std::vector<int32_t> x;
  x.reserve(static_cast<size_t>(frames * channels));
  double lp = 0;
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      double v = 0;
      if (kind == "noise") {
        v = noise(random);
      } else if (kind == "square") {          // a clipped master: flat tops at full scale
        v = std::sin(2 * M_PI * 110 * t + c) + 0.4 * std::sin(2 * M_PI * 1870 * t);
        v = std::max(-0.8, std::min(0.8, v)) / 0.8;
      } else if (kind == "clicks") {          // single samples, alternating sign
        v = (i % 997 == 0) ? ((i / 997) % 2 ? 1.0 : -1.0) : 0.0;
      } else if (kind == "high") {            // a tone near the top of the band
        v = std::sin(2 * M_PI * 0.45 * rate * t + 0.3 * c);
      } else if (kind == "drums") {           // hits with soft stretches between them
        const double beat = std::fmod(t, 0.5);
        lp += 0.3 * (noise(random) - lp);
        v = std::exp(-beat * 40) * (std::sin(2 * M_PI * 60 * beat) + 0.6 * lp) +
            0.05 * std::sin(2 * M_PI * 440 * t);
      }
      x.push_back(static_cast<int32_t>(std::lround(v * level * full)));
    }
  }
  return x;
}

struct Limited {
  std::vector<int32_t> samples;
  TruePeakState state;
};

// Through the stage in pieces of `piece` frames, then flushed.
Limited Limit(const std::vector<int32_t>& x, int channels, int bits, int32_t rate,
              double ceiling, int32_t piece) {
  Limited r;
  prepareTruePeak(r.state, ceiling, rate, channels, bits);
  const int64_t frames = static_cast<int64_t>(x.size()) / channels;
  std::vector<int32_t> rows[2];
  std::vector<uint8_t> bytes;
  for (int64_t at = 0; at < frames; at += piece) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(piece, frames - at));
    for (int c = 0; c < channels; ++c) {
      rows[c].resize(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) rows[c][static_cast<size_t>(i)] = x[static_cast<size_t>((at + i) * channels + c)];
    }
    const int32_t* in[2] = {rows[0].data(), rows[channels - 1].data()};
    processTruePeak(r.state, in, n, bytes);
  }
  flushTruePeak(r.state, bytes);
  const int width = bits == 24 ? 3 : 2;
  for (size_t i = 0; i + width <= bytes.size(); i += static_cast<size_t>(width)) {
    uint32_t u = static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (width == 3) u |= static_cast<uint32_t>(bytes[i + 2]) << 16;
    const int shift = 32 - 8 * width;
    r.samples.push_back(static_cast<int32_t>(u << shift) >> shift);
  }
  return r;
}

// The reference's true peak in dBTP, over every channel.
double ReferenceTruePeakDb(const std::vector<int32_t>& y, int channels, int bits, int32_t rate) {
  ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                   EBUR128_MODE_TRUE_PEAK);
  std::vector<int32_t> scaled(y.size());
  const int shift = bits == 24 ? 8 : 16;
  for (size_t i = 0; i < y.size(); ++i) scaled[i] = static_cast<int32_t>(static_cast<uint32_t>(y[i]) << shift);
  ebur128_add_frames_int(st, scaled.data(), y.size() / static_cast<size_t>(channels));
  double peak = 0;
  for (int c = 0; c < channels; ++c) {
    double v = 0;
    ebur128_true_peak(st, static_cast<unsigned>(c), &v);
    peak = std::max(peak, v);
  }
  ebur128_destroy(&st);
  return 20 * std::log10(peak);
}

class Ceiling : public ::testing::TestWithParam<Material> {};

TEST_P(Ceiling, HeldOnHarshMaterial) {
  const Material m = GetParam();
  for (const char* kind : {"noise", "square", "clicks", "high", "drums"}) {
    for (const double ceiling : {-1.0, -6.0, 0.0}) {
      SCOPED_TRACE(std::string(kind) + " at ceiling " + std::to_string(ceiling));
      const double level = std::string(kind) == "clicks" ? 1.0 : 2.5;   // +8 dB over full scale
      const std::vector<int32_t> x = Make(kind, m.channels, m.bits, m.rate, 1.5, level);
      const Limited y = Limit(x, m.channels, m.bits, m.rate, ceiling, 4517);
      ASSERT_EQ(y.samples.size(), x.size());
      // a limiter lowers: never a sample raised or turned over
      const int32_t word = m.bits == 24 ? 8388607 : 32767;
      for (size_t i = 0; i < x.size(); ++i) {
        const int64_t clamped = std::max<int64_t>(-word - 1, std::min<int64_t>(word, x[i]));
        ASSERT_TRUE(y.samples[i] == 0 || (y.samples[i] > 0) == (clamped > 0)) << i;
        ASSERT_LE(std::llabs(y.samples[i]), std::llabs(clamped)) << i;
      }
      EXPECT_LE(ReferenceTruePeakDb(y.samples, m.channels, m.bits, m.rate), ceiling + kMeasureSlackDb);
      EXPECT_EQ(y.state.Unresolved, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Ceiling,
    ::testing::Values(Material{"mono16_44100", 1, 16, 44100}, Material{"stereo16_48000", 2, 16, 48000},
                      Material{"stereo24_44100", 2, 24, 44100}, Material{"mono24_88200", 1, 24, 88200},
                      Material{"stereo16_96000", 2, 16, 96000}),
    [](const ::testing::TestParamInfo<Material>& info) { return std::string(info.param.name); });

// The check on its own: with the smooth gain aiming 1 dB over the ceiling, the values the
// measurement would find over it are lowered before the frames leave.
TEST(TruePeakCheck, HoldsTheCeilingWhereTheSmoothGainMisses) {
  for (const int32_t rate : {44100, 96000}) {
    const std::vector<int32_t> x = Make("drums", 2, 16, rate, 1.5, 2.5);
    TruePeakState s;
    prepareTruePeak(s, -1.0, rate, 2, 16);
    s.Target = s.Ceiling * std::pow(10.0, 1.0 / 20);
    std::vector<int32_t> rows[2];
    for (size_t i = 0; i < x.size(); i += 2) {
      rows[0].push_back(x[i]);
      rows[1].push_back(x[i + 1]);
    }
    const int32_t* in[2] = {rows[0].data(), rows[1].data()};
    std::vector<uint8_t> bytes;
    processTruePeak(s, in, static_cast<int32_t>(rows[0].size()), bytes);
    flushTruePeak(s, bytes);
    std::vector<int32_t> y;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) y.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    ASSERT_EQ(y.size(), x.size());
    EXPECT_GT(s.Corrections, 0);
    EXPECT_EQ(s.Unresolved, 0);
    EXPECT_LE(ReferenceTruePeakDb(y, 2, 16, rate), -1.0 + kMeasureSlackDb) << rate;
  }
}

// Every build of the inner loops (plain, and the vector ones this processor runs) gives
// the same bytes.
TEST(TruePeakBuilds, SameBytesInEveryBuild) {
  for (const int32_t rate : {44100, 96000}) {
    const std::vector<int32_t> x = Make("noise", 2, 24, rate, 1.0, 2.5);
    ASSERT_TRUE(selectEngineBuild("plain"));
    const std::vector<int32_t> want = Limit(x, 2, 24, rate, -1.0, 4517).samples;
    for (const std::string& build : runnableEngineBuilds()) {
      ASSERT_TRUE(selectEngineBuild(build.c_str()));
      EXPECT_EQ(Limit(x, 2, 24, rate, -1.0, 4517).samples, want) << build << " at " << rate;
    }
  }
  selectEngineBuild("");
}

// The stage in two halves (two threads) gives the bytes of the stage in one.
TEST(TruePeakHalves, SameBytesAsTheWholeStage) {
  for (const int channels : {1, 2}) {
    const std::vector<int32_t> x = Make("drums", channels, 16, 48000, 2.0, 2.5);
    const Limited whole = Limit(x, channels, 16, 48000, -1.0, 4517);
    TruePeakState detector, limiter;
    prepareTruePeak(detector, -1.0, 48000, channels, 16);
    prepareTruePeak(limiter, -1.0, 48000, channels, 16);
    std::vector<int32_t> rows[2];
    std::vector<uint8_t> bytes;
    TruePeakDetected detected;
    const int64_t frames = static_cast<int64_t>(x.size()) / channels;
    for (int64_t at = 0; at < frames; at += 3001) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(3001, frames - at));
      for (int c = 0; c < channels; ++c) {
        rows[c].resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) rows[c][static_cast<size_t>(i)] = x[static_cast<size_t>((at + i) * channels + c)];
      }
      const int32_t* in[2] = {rows[0].data(), rows[1].data()};
      detectTruePeak(detector, in, n, detected);
      limitDetectedTruePeak(limiter, detected, -1, bytes);
    }
    flushTruePeakHalves(detector, limiter, bytes);
    std::vector<int32_t> y;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) y.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    EXPECT_EQ(y, whole.samples) << channels;
  }
}

// Under the ceiling nothing changes, and the frames keep their order and count in any
// pieces; the first pieces come out later by the latency.
TEST(TruePeakStream, UnderTheCeilingUnchangedInAnyPieces) {
  const std::vector<int32_t> x = Make("drums", 2, 16, 44100, 2.0, 0.5);
  for (const int32_t piece : {1, 37, 4517, 100000}) {
    const Limited y = Limit(x, 2, 16, 44100, -1.0, piece);
    EXPECT_EQ(y.samples, x) << "piece " << piece;
  }
  TruePeakState s;
  prepareTruePeak(s, -1.0, 44100, 1, 16);
  std::vector<int32_t> row(1000, 100);
  const int32_t* in[2] = {row.data(), row.data()};
  std::vector<uint8_t> out;
  processTruePeak(s, in, 1000, out);
  EXPECT_EQ(out.size(), static_cast<size_t>(2 * (1000 - truePeakLatency(s))));
  EXPECT_LT(truePeakLatency(s), 44100 * 5 / 1000);   // a few milliseconds
}

// A single loud click: the gain starts falling before it arrives (look-ahead), is
// lowest at it and comes back afterwards; far from it the samples are untouched.
TEST(TruePeakStream, LooksAheadAndReleases) {
  const int32_t rate = 48000;
  std::vector<int32_t> x(static_cast<size_t>(rate), 0);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int32_t>(8000 * std::sin(2 * M_PI * 200 * i / rate));
  const size_t at = 10000;
  x[at] = 60000;
  const Limited y = Limit(x, 1, 16, rate, -1.0, 4517);
  ASSERT_EQ(y.samples.size(), x.size());
  const double ceiling = 32768 * std::pow(10.0, -1.0 / 20);
  EXPECT_LE(std::abs(y.samples[at]), ceiling);
  EXPECT_LT(std::abs(y.samples[at - 20]), std::abs(x[at - 20]));        // lowered ahead of it
  EXPECT_EQ(y.samples[at - 200], x[at - 200]);                           // untouched further off
  EXPECT_EQ(y.samples[at + 20000], x[at + 20000]);                       // released again
  EXPECT_LT(std::abs(y.samples[at + 400]), std::abs(x[at + 400]));      // still held after it
}

}  // namespace
}  // namespace vol
