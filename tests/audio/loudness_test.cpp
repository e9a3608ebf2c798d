// The loudness meter against signals whose loudness the broadcast standard's test cases
// fix: a 1 kHz sine at -20 dBFS is -23.0 LUFS in mono; stereo at -23 dBFS is -23.0 LUFS;
// the relative gate ignores quiet stretches; a sine at an eighth of the sample rate whose
// samples miss its crests has a true peak 0.69 dB above its sample peak. Fed whole, in odd
// pieces, on the caller's thread and on threads of its own: the same figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "audio/loudness.h"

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
      if (!std::isnan(c.lufs)) EXPECT_NEAR(f.integrated_lufs, c.lufs, kLoudnessTolerance);
      EXPECT_NEAR(f.true_peak_dbtp, c.true_peak, kPeakTolerance);
      EXPECT_NEAR(f.sample_peak_dbfs, c.sample_peak, kPeakTolerance);
      if (!std::isnan(c.range)) EXPECT_NEAR(f.range_lu, c.range, kLoudnessTolerance);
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
