// Loud first notes: with +6 dB of IN GAIN a chord that starts at the first sample reaches
// the clamp of the output word in its first milliseconds, and the same chord two seconds
// later does not. The plain model of the chain (reference_chain.h, every stage as it is
// described, position by position) does the same, byte for byte: it is the limiter as it
// is built to be (1 ms of look-ahead against an attack of 6 to 9 ms for 20 dB, from gains
// of 1.0 at the start), not a fault of the engine. Later notes meet band and limiter
// gains still down from the note before. And the samples before the clamp, which a stage
// after the chain limits instead of clipping, are those the output bytes were clamped
// from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine_test_util.h"
#include "reference_chain.h"

namespace vol::test {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFull = 32767;

// A stereo chord at 0.95 of full scale that starts at sample 0 and again every 2 s.
std::vector<int32_t> Chords(int seconds) {
  std::vector<int32_t> v;
  for (int i = 0; i < kRate * seconds; ++i) {
    const double t = (i % (2 * kRate)) / static_cast<double>(kRate);
    const double x = 0.95 * std::exp(-3 * t) *
                     (0.45 * std::sin(2 * M_PI * 220 * i / kRate) + 0.3 * std::sin(2 * M_PI * 330 * i / kRate) +
                      0.2 * std::sin(2 * M_PI * 440 * i / kRate));
    const int32_t s = static_cast<int32_t>(std::lround(x * kFull));
    v.push_back(s);
    v.push_back(s);
  }
  return v;
}

int AtTheLimits(const std::vector<int32_t>& out, int from_frame, int frames) {
  int n = 0;
  for (int i = from_frame * 2; i < (from_frame + frames) * 2 && i < static_cast<int>(out.size()); ++i)
    n += out[static_cast<size_t>(i)] >= kFull || out[static_cast<size_t>(i)] <= -kFull - 1;
  return n;
}

TEST(FirstNote, ReachesTheClampInTheChainAsDescribedToo) {
  ProcessingSettings s = factorySettings();
  s.InputGain = 2.0f;   // +6 dB, as the hard vocal and music setups have it
  const AudioFormat f = format(kRate, 2, 16);
  const std::vector<int32_t> in = Chords(6);
  EngineState engine, plain;
  const std::vector<int32_t> got = runStream(engine, s, f, in);
  const std::vector<int32_t> described = runStream(plain, s, f, in, referenceBlockDouble);
  ASSERT_EQ(got, described);
  const int first_ms = kRate / 20;   // the first 50 ms of a note
  EXPECT_GT(AtTheLimits(got, 0, first_ms), 0);
  EXPECT_EQ(AtTheLimits(got, 2 * kRate, first_ms), 0);
  EXPECT_EQ(AtTheLimits(got, 4 * kRate, first_ms), 0);
}

// In every build of the engine (the plain one works two at a time, the vector ones four).
TEST(OutputBeforeClamp, IsWhatTheBytesWereClampedFrom) {
  for (const std::string& build : runnableEngineBuilds())
  for (const int bits : {16, 24}) {
    ASSERT_TRUE(selectEngineBuild(build.c_str()));
    SCOPED_TRACE(build);
    ProcessingSettings s = factorySettings();
    s.InputGain = 3.0f;
    s.LimiterOutput = 1.4f;   // far over the word: many samples clamped
    const AudioFormat f = format(kRate, 2, bits);
    EngineState e;
    prepareRun(e, s, f);
    const BlockGeometry g = blockGeometry(e);
    const std::vector<int32_t> in = material(g.L, 2, kRate, bits == 24 ? 8000000.0 : 31000.0, 3);
    const std::vector<uint8_t> bytes = toBytes(in, bits);
    std::vector<int32_t> rows[2] = {std::vector<int32_t>(static_cast<size_t>(g.L)), std::vector<int32_t>(static_cast<size_t>(g.L))};
    int32_t* r[2] = {rows[0].data(), rows[1].data()};
    int clamped = 0;
    for (int block = 0; block < 3; ++block) {
      loadBlock(e, bytes.data(), bytes.size(), block == 0 ? g.FirstShift : 0);
      std::vector<uint8_t> out;
      processBlock(e, out);
      outputBeforeClamp(e, r);
      const std::vector<int32_t> written = fromBytes(out, bits);
      ASSERT_EQ(written.size(), static_cast<size_t>(2 * e.Meters.Frames));
      const int32_t hi = bits == 24 ? 8388607 : 32767, lo = -hi - 1;
      for (int32_t n = 0; n < e.Meters.Frames; ++n)
        for (int c = 0; c < 2; ++c) {
          const int32_t v = rows[c][static_cast<size_t>(n)];
          clamped += v > hi || v < lo;
          ASSERT_EQ(written[static_cast<size_t>(2 * n + c)], std::min(hi, std::max(lo, v))) << bits << " bit, frame " << n;
        }
    }
    EXPECT_GT(clamped, 100) << bits;
  }
  selectEngineBuild("");
}

}  // namespace
}  // namespace vol::test
