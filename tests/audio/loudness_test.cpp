// The loudness meter against signals whose loudness the broadcast standard's test cases
// fix: a 1 kHz sine at -20 dBFS is -23.0 LUFS in mono; stereo at -23 dBFS is -23.0 LUFS;
// the relative gate ignores quiet stretches; a sine at an eighth of the sample rate whose
// samples miss its crests has a true peak 0.69 dB above its sample peak. Fed whole, in odd
// pieces, on the caller's thread and on threads of its own: the same figures. And the
// meter's figures are libebur128's to the last bit, for every format, rate window and
// combination of parts, on programme material, bursts that die into digital silence (the
// filter's denormals) and full-scale square waves.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "audio/loudness.h"

#include <ebur128.h>

namespace {

constexpr double kLoudnessTolerance = 0.1;   // LU
constexpr double kPeakTolerance = 0.1;       // dB

// Interleaved little-endian samples of `bytes_per_sample` bytes.
struct Signal {
  int channels = 1;
  int32_t rate = 48000;
  int bytes_per_sample = 2;
  std::vector<uint8_t> bytes;
  void Add(double value) {   // one sample, full scale 1.0
    const double full = bytes_per_sample == 3 ? 8388607.0 : 32767.0;
    const int32_t v = static_cast<int32_t>(std::lround(value * full));
    for (int k = 0; k < bytes_per_sample; ++k) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  }
  // A sine of `dbfs` on every channel for `seconds`, with a phase in radians.
  void Sine(double hz, double dbfs, double seconds, double phase = 0) {
    const double a = std::pow(10.0, dbfs / 20.0);
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    for (int64_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) Add(a * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate + phase));
  }
};

vol::LoudnessFigures Measure(const Signal& s, bool threaded, size_t piece) {
  vol::LoudnessMeter meter(s.channels, s.rate, s.bytes_per_sample, vol::kMeasureAll, threaded);
  for (size_t at = 0; at < s.bytes.size(); at += piece)
    meter.Add(s.bytes.data() + at, std::min(piece, s.bytes.size() - at));
  return meter.Finish();
}

struct Case {
  const char* name;
  Signal signal;
  double lufs, true_peak, sample_peak;
  double range = 0;   // steady tones have no loudness range; NAN: not checked
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Case c{"Mono1kAtMinus20", {}, -23.0, -20.0, -20.0};
    c.signal.Sine(1000, -20, 10);
    cases.push_back(c);
  }
  {
    Case c{"Stereo1kAtMinus23", {}, -23.0, -23.0, -23.0};
    c.signal.channels = 2;
    c.signal.Sine(1000, -23, 10);
    cases.push_back(c);
  }
  {
    Case c{"Stereo24Bit1kAtMinus33", {}, -33.0, -33.0, -33.0};
    c.signal.channels = 2;
    c.signal.bytes_per_sample = 3;
    c.signal.Sine(1000, -33, 10);
    cases.push_back(c);
  }
  {
    // Quiet stretches 13 dB below fall under the relative gate.
    Case c{"RelativeGate", {}, -23.0, -23.0, -23.0, NAN};
    c.signal.channels = 2;
    c.signal.Sine(1000, -36, 10);
    c.signal.Sine(1000, -23, 60);
    c.signal.Sine(1000, -36, 10);
    cases.push_back(c);
  }
  {
    // fs/8 with its samples at 22.5 degrees off the crests: the highest sample is at
    // sin(67.5 degrees) = 0.924 of the crest, 0.69 dB below it.
    Case c{"EighthRateTruePeak", {}, 0, -6.0, -6.69};
    c.signal.rate = 48000;
    c.signal.Sine(6000, -6.0, 5, M_PI / 8);
    c.lufs = NAN;
    cases.push_back(c);
  }
  {
    Case c{"At44100", {}, -23.0, -20.0, -20.0};
    c.signal.rate = 44100;
    c.signal.Sine(1000, -20, 10);
    cases.push_back(c);
  }
  return cases;
}

class Loudness : public ::testing::TestWithParam<Case> {};

TEST_P(Loudness, KnownFigures) {
  const Case& c = GetParam();
  for (const bool threaded : {false, true}) {
    for (const size_t piece : {c.signal.bytes.size(), size_t{4999}}) {   // whole, and frames cut apart
      SCOPED_TRACE(std::string(threaded ? "threaded" : "direct") + " piece " + std::to_string(piece));
      const vol::LoudnessFigures f = Measure(c.signal, threaded, piece);
      ASSERT_TRUE(f.valid);
      if (!std::isnan(c.lufs)) {
        EXPECT_NEAR(f.integrated_lufs, c.lufs, kLoudnessTolerance);
      }
      EXPECT_NEAR(f.true_peak_dbtp, c.true_peak, kPeakTolerance);
      EXPECT_NEAR(f.sample_peak_dbfs, c.sample_peak, kPeakTolerance);
      if (!std::isnan(c.range)) {
        EXPECT_NEAR(f.range_lu, c.range, kLoudnessTolerance);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Loudness, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(LoudnessRange, TwoLevelsTenLuApart) {
  // 20 s at -30 and 20 s at -20 LUFS: the range is the spread of the short-term loudness.
  Signal s;
  s.channels = 2;
  s.Sine(1000, -33, 20);
  s.Sine(1000, -23, 20);
  const vol::LoudnessFigures f = Measure(s, true, 1 << 16);
  EXPECT_NEAR(f.range_lu, 10.0, 0.5);
}

TEST(LoudnessSilence, HasNoLoudnessAndNoPeak) {
  Signal s;
  s.Sine(1000, -200, 5);   // rounds to digital silence
  const vol::LoudnessFigures f = Measure(s, false, s.bytes.size());
  ASSERT_TRUE(f.valid);
  EXPECT_TRUE(std::isinf(f.integrated_lufs) && f.integrated_lufs < 0);
  EXPECT_TRUE(std::isinf(f.sample_peak_dbfs));
  EXPECT_EQ(vol::JsonNumber(f.integrated_lufs), "null");
  EXPECT_EQ(vol::LoudnessLine(f, 2).substr(0, 9), "-inf LUFS");
  // Nothing fed: nothing measured.
  vol::LoudnessMeter unfed(2, 44100, 2, vol::kMeasureAll, true);
  EXPECT_FALSE(unfed.Finish().valid);
}

// libebur128's figures for the same bytes (the 24-bit samples as its int samples).
vol::LoudnessFigures Library(const Signal& s, int parts) {
  int mode = 0;
  if (parts & vol::kMeasureIntegrated) mode |= EBUR128_MODE_I;
  if (parts & vol::kMeasureRange) mode |= EBUR128_MODE_LRA;
  if (parts & vol::kMeasureTruePeak) mode |= EBUR128_MODE_TRUE_PEAK;
  if (parts & vol::kMeasureSamplePeak) mode |= EBUR128_MODE_SAMPLE_PEAK;
  ebur128_state* st = ebur128_init(static_cast<unsigned>(s.channels), static_cast<unsigned long>(s.rate), mode);
  const size_t frames = s.bytes.size() / static_cast<size_t>(s.channels * s.bytes_per_sample);
  if (s.bytes_per_sample == 2) {
    std::vector<int16_t> v(frames * static_cast<size_t>(s.channels));
    std::memcpy(v.data(), s.bytes.data(), v.size() * 2);
    ebur128_add_frames_short(st, v.data(), frames);
  } else {
    std::vector<int32_t> v(frames * static_cast<size_t>(s.channels));
    for (size_t i = 0; i < v.size(); ++i) {
      const uint8_t* p = &s.bytes[3 * i];
      v[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                  static_cast<uint32_t>(p[2]) << 24);
    }
    ebur128_add_frames_int(st, v.data(), frames);
  }
  vol::LoudnessFigures f;
  const double none = -std::numeric_limits<double>::infinity();
  f.valid = true;
  f.integrated_lufs = f.true_peak_dbtp = f.sample_peak_dbfs = none;
  double value = 0, tp = 0, sp = 0;
  if ((parts & vol::kMeasureIntegrated) && ebur128_loudness_global(st, &value) == EBUR128_SUCCESS)
    f.integrated_lufs = value;
  if ((parts & vol::kMeasureRange) && ebur128_loudness_range(st, &value) == EBUR128_SUCCESS)
    f.range_lu = value;
  for (unsigned c = 0; c < static_cast<unsigned>(s.channels); ++c) {
    if ((parts & vol::kMeasureTruePeak) && ebur128_true_peak(st, c, &value) == EBUR128_SUCCESS)
      tp = std::max(tp, value);
    if ((parts & vol::kMeasureSamplePeak) && ebur128_sample_peak(st, c, &value) == EBUR128_SUCCESS)
      sp = std::max(sp, value);
  }
  if (parts & vol::kMeasureTruePeak) f.true_peak_dbtp = tp > 0 ? 20 * std::log10(tp) : none;
  if (parts & vol::kMeasureSamplePeak) f.sample_peak_dbfs = sp > 0 ? 20 * std::log10(sp) : none;
  ebur128_destroy(&st);
  return f;
}

// Programme-like material: tones and noise whose level jumps every 0.7 s, then a loud
// burst and ten seconds of digital silence, then a full-scale square wave.
Signal Programme(int channels, int32_t rate, int bytes_per_sample, double seconds) {
  Signal s;
  s.channels = channels;
  s.rate = rate;
  s.bytes_per_sample = bytes_per_sample;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  double level = 0.3;
  for (int64_t i = 0; i < frames; ++i) {
    if (i % (rate * 7 / 10) == 0) level = std::pow(10.0, -(random() % 50) / 20.0);
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c)
      s.Add(level * (0.5 * std::sin(2 * M_PI * (c ? 97.0 : 230.0) * t) +
                     0.3 * std::sin(2 * M_PI * 5100.0 * t) + 0.2 * noise(random)));
  }
  for (int64_t i = 0; i < rate / 2; ++i)
    for (int c = 0; c < channels; ++c) s.Add(0.9 * noise(random));
  for (int64_t i = 0; i < rate * 10; ++i)
    for (int c = 0; c < channels; ++c) s.Add(0);
  for (int64_t i = 0; i < rate * 4; ++i)
    for (int c = 0; c < channels; ++c) s.Add((i / 37) % 2 ? 1.0 : -1.0);
  return s;
}

void ExpectIdentical(const vol::LoudnessFigures& a, const vol::LoudnessFigures& b) {
  EXPECT_EQ(a.valid, b.valid);
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  EXPECT_TRUE(same(a.integrated_lufs, b.integrated_lufs)) << a.integrated_lufs << " " << b.integrated_lufs;
  EXPECT_TRUE(same(a.range_lu, b.range_lu)) << a.range_lu << " " << b.range_lu;
  EXPECT_TRUE(same(a.true_peak_dbtp, b.true_peak_dbtp)) << a.true_peak_dbtp << " " << b.true_peak_dbtp;
  EXPECT_TRUE(same(a.sample_peak_dbfs, b.sample_peak_dbfs)) << a.sample_peak_dbfs << " " << b.sample_peak_dbfs;
}

TEST(LoudnessAsTheLibrary, SameFiguresToTheLastBit) {
  struct Format {
    int channels;
    int32_t rate;
    int bytes;
  };
  // 44.1 and 48 kHz interpolate 4x, 96 kHz 2x, 192 kHz not at all
  const Format formats[] = {{2, 44100, 2}, {1, 44100, 2}, {2, 48000, 3}, {1, 88200, 3},
                            {2, 96000, 2}, {1, 192000, 2}};
  const int parts[] = {vol::kMeasureAll, vol::kMeasureIntegrated | vol::kMeasureSamplePeak,
                       vol::kMeasureTruePeak, vol::kMeasureRange};
  for (const Format& fm : formats) {
    const Signal s = Programme(fm.channels, fm.rate, fm.bytes, fm.rate >= 96000 ? 8 : 21);
    for (int p : parts) {
      SCOPED_TRACE(std::to_string(fm.channels) + " ch " + std::to_string(fm.rate) + " Hz " +
                   std::to_string(8 * fm.bytes) + " bit, parts " + std::to_string(p));
      const vol::LoudnessFigures library = Library(s, p);
      for (const bool threaded : {false, true}) {
        for (const size_t piece : {s.bytes.size(), size_t{18071}}) {
          vol::LoudnessMeter meter(s.channels, s.rate, s.bytes_per_sample, p, threaded);
          for (size_t at = 0; at < s.bytes.size(); at += piece)
            meter.Add(s.bytes.data() + at, std::min(piece, s.bytes.size() - at));
          ExpectIdentical(meter.Finish(), library);
        }
      }
    }
  }
}

TEST(LoudnessText, BothLanguages) {
  vol::LoudnessFigures f;
  f.valid = true;
  f.integrated_lufs = -16.04;
  f.range_lu = 4.25;
  f.true_peak_dbtp = -1.06;
  f.sample_peak_dbfs = -1.31;
  EXPECT_EQ(vol::LoudnessLine(f, 2), "-16.0 LUFS, range 4.2 LU, true peak -1.1 dBTP, sample peak -1.3 dBFS");
  EXPECT_EQ(vol::LoudnessLine(f, 1), "-16,0 LUFS, Bereich 4,2 LU, True Peak -1,1 dBTP, Sample Peak -1,3 dBFS");
  EXPECT_EQ(vol::JsonNumber(-16.04), "-16.04");
}

}  // namespace

namespace {

// The gating blocks a meter records give the integrated loudness it measures, through
// the same gates, on material whose relative gate drops quiet stretches; pooled, the
// blocks of two streams give their loudness as one programme.
TEST(LoudnessBlocks, GiveTheIntegratedLoudnessAndTheProgramme) {
  Signal a, b;
  a.channels = b.channels = 2;
  a.rate = b.rate = 44100;
  a.Sine(1000, -40, 3.3);
  a.Sine(440, -18, 7.1);
  a.Sine(1000, -75, 2);   // under the absolute gate
  b.Sine(220, -30, 5.05);
  const int parts = vol::kMeasureIntegrated;
  vol::LoudnessMeter ma(2, 44100, 2, parts, true), mb(2, 44100, 2, parts, false);
  for (size_t at = 0; at < a.bytes.size(); at += 4999) ma.Add(a.bytes.data() + at, std::min<size_t>(4999, a.bytes.size() - at));
  mb.Add(b.bytes.data(), b.bytes.size());
  const vol::LoudnessFigures fa = ma.Finish(), fb = mb.Finish();
  EXPECT_EQ(ma.BlockEnergies().size(), static_cast<size_t>((12.4 - 0.4) * 10 + 1));
  EXPECT_NEAR(vol::GatedLoudness(ma.BlockEnergies()), fa.integrated_lufs, 1e-9);
  EXPECT_NEAR(vol::GatedLoudness(mb.BlockEnergies()), fb.integrated_lufs, 1e-9);
  std::vector<double> both = ma.BlockEnergies();
  both.insert(both.end(), mb.BlockEnergies().begin(), mb.BlockEnergies().end());
  EXPECT_NEAR(vol::GatedLoudness(both), vol::LoudnessMeter::Programme({&ma, &mb}), 1e-9);
  EXPECT_GT(vol::LoudnessMeter::Programme({&ma, &mb}), fb.integrated_lufs);
  EXPECT_LT(vol::LoudnessMeter::Programme({&ma, &mb}), fa.integrated_lufs);
  EXPECT_TRUE(std::isinf(vol::GatedLoudness({0.0, 1e-12})));
}

}  // namespace

namespace {

// The true peak of the meter is libebur128's own figure (its interpolator, measured in
// vectors with the near values again exactly): noise, clicks, a tone near the band's top,
// at 44.1, 48, 96 and 192 kHz, 16 and 24 bits, fed whole and in odd pieces, on threads.
TEST(LoudnessTruePeak, IsTheReferenceFigure) {
  for (const int32_t rate : {44100, 48000, 96000, 192000}) {
    for (const int bps : {2, 3}) {
      Signal s;
      s.channels = 2;
      s.rate = rate;
      s.bytes_per_sample = bps;
      uint32_t r = 7;
      for (int i = 0; i < rate; ++i)
        for (int c = 0; c < 2; ++c) {
          r = r * 1664525u + 1013904223u;
          const double noise = (static_cast<double>(r >> 8) / 16777216.0 - 0.5) * 0.6;
          const double high = 0.4 * std::sin(2 * M_PI * 0.45 * i + c);
          s.Add((i % 1999 == 0 ? 0.95 : 0.0) + (i < rate / 2 ? noise : high));
        }
      ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
      std::vector<int32_t> ints;
      for (size_t at = 0; at + bps <= s.bytes.size(); at += static_cast<size_t>(bps)) {
        uint32_t u = 0;
        for (int k = 0; k < bps; ++k) u |= static_cast<uint32_t>(s.bytes[at + static_cast<size_t>(k)]) << (8 * (k + 4 - bps));
        ints.push_back(static_cast<int32_t>(u));
      }
      ebur128_add_frames_int(st, ints.data(), ints.size() / 2);
      double want = 0, v = 0;
      for (unsigned c = 0; c < 2; ++c) {
        ebur128_true_peak(st, c, &v);
        want = std::max(want, v);
      }
      ebur128_destroy(&st);
      for (const bool threaded : {false, true}) {
        const vol::LoudnessFigures f = Measure(s, threaded, 4999);
        EXPECT_NEAR(f.true_peak_dbtp, 20 * std::log10(want), 1e-6) << rate << " Hz, " << 8 * bps << " bit";
      }
    }
  }
}

}  // namespace
