// Block geometry of the four variants, with and without the EQ/HPF filter, and the
// alignment of a block's output with its input.
#include <gtest/gtest.h>

#include "engine_test_util.h"

namespace vol {
namespace {

using namespace vol::test;

ProcessingSettings withFifteenKilohertz(ProcessingSettings s) {
  s.EqGain[11] = 0.5f;   // 15 kHz band alone: N = 4 (44.1, 48 kHz)
  return s;
}
ProcessingSettings withHpf100(ProcessingSettings s) {
  s.HpfFrequency = 100;  // N = 275 at 44.1 kHz
  return s;
}

struct GeometryCase {
  const char* name;
  int32_t rate;
  int channels, bits;
  ProcessingSettings settings;
  int32_t L, N, J, E1, E2, E3, frames, firstSample, shift, outputBytes;
};

TEST(BlockGeometry, Table) {
  const ProcessingSettings f = factorySettings();
  const GeometryCase cases[] = {
      {"mono16 44.1", 44100, 1, 16, f, 4900, 0, 4897, 4811, 4648, 4602, 4517, 85, 85, 9034},
      {"mono24 44.1", 44100, 1, 24, f, 4900, 0, 4896, 4810, 4647, 4601, 4516, 85, 85, 13548},
      {"stereo16 44.1", 44100, 2, 16, f, 9800, 0, 4899, 4813, 4650, 4604, 4519, 85, 170, 18076},
      {"stereo24 44.1", 44100, 2, 24, f, 9800, 0, 4898, 4812, 4649, 4603, 4518, 85, 170, 27108},
      {"mono16 44.1 HPF", 44100, 1, 16, withHpf100(f), 5175, 275, 4622, 4536, 4373, 4327, 4242, 360, 360, 8484},
      {"mono24 44.1 HPF", 44100, 1, 24, withHpf100(f), 5175, 275, 4621, 4535, 4372, 4326, 4241, 360, 360, 12723},
      {"stereo16 44.1 HPF", 44100, 2, 16, withHpf100(f), 10350, 275, 4624, 4538, 4375, 4329, 4244, 360, 720, 16976},
      {"stereo24 48 EQ", 48000, 2, 24, withFifteenKilohertz(f), 10675, 4, 5328, 5234, 5056, 5006, 4913, 97, 194, 29478},
      {"mono16 48", 48000, 1, 16, f, 5333, 0, 5330, 5236, 5058, 5008, 4915, 93, 93, 9830},
  };
  for (const GeometryCase& c : cases) {
    EngineState e;
    prepareRun(e, c.settings, format(c.rate, c.channels, c.bits));
    const BlockGeometry g = blockGeometry(e);
    EXPECT_EQ(g.L, c.L) << c.name;
    EXPECT_EQ(g.N, c.N) << c.name;
    EXPECT_EQ(g.J, c.J) << c.name;
    EXPECT_EQ(g.E1, c.E1) << c.name;
    EXPECT_EQ(g.E2, c.E2) << c.name;
    EXPECT_EQ(g.E3, c.E3) << c.name;
    EXPECT_EQ(g.OutputFrames, c.frames) << c.name;
    EXPECT_EQ(g.FirstOutputSample, c.firstSample) << c.name;
    EXPECT_EQ(g.FirstShift, c.shift) << c.name;
    EXPECT_EQ(g.OutputBytes, c.outputBytes) << c.name;
    // the processor appends exactly that many bytes
    std::vector<uint8_t> out;
    processBlock(e, out);
    EXPECT_EQ(static_cast<int32_t>(out.size()), c.outputBytes) << c.name;
  }
}

// Output frame 0 of a block is block sample (frame) N + M: a pass-through chain gives back
// the input from there on, within the rounding of the three bands.
TEST(BlockGeometry, FirstOutputIsSampleNPlusM) {
  constexpr int32_t kBandRounding = 2;
  constexpr double kEqDcChange = 0.001;   // the 15 kHz term passes a ramp 0.05 % higher
  struct Case { int channels, bits; bool eq; };
  const Case cases[] = {{1, 16, false}, {1, 24, false}, {2, 16, false}, {2, 24, false},
                        {1, 16, true},  {2, 24, true}};
  for (const Case& c : cases) {
    ProcessingSettings s = passSettings();
    if (c.eq) s.EqGain[11] = 0.5f;   // a short kernel that barely changes a ramp
    EngineState e;
    prepareRun(e, s, format(44100, c.channels, c.bits));
    const BlockGeometry g = blockGeometry(e);
    // a slow ramp per channel, distinct in each channel
    const int32_t scale = c.bits == 24 ? 256 : 1;
    std::vector<int32_t> in(static_cast<size_t>(g.L));
    for (int32_t i = 0; i < g.L; ++i) {
      int32_t frame = i / c.channels, ch = i % c.channels;
      in[static_cast<size_t>(i)] = (frame * 3 + ch * 1000) * scale;
    }
    std::vector<uint8_t> bytes = toBytes(in, c.bits);
    loadBlock(e, bytes.data(), bytes.size(), 0);
    std::vector<uint8_t> out;
    processBlock(e, out);
    std::vector<int32_t> o = fromBytes(out, c.bits);
    ASSERT_EQ(static_cast<int32_t>(o.size()), g.OutputFrames * c.channels);
    for (int32_t n = 0; n < g.OutputFrames; n += 97)
      for (int ch = 0; ch < c.channels; ++ch) {
        int32_t expected = in[static_cast<size_t>((g.FirstOutputSample + n) * c.channels + ch)];
        EXPECT_NEAR(o[static_cast<size_t>(n * c.channels + ch)], expected, kBandRounding * scale + (c.eq ? kEqDcChange * std::abs(expected) : 0))
            << c.channels << "ch " << c.bits << "bit frame " << n;
      }
  }
}

TEST(LoadBlock, ShiftAndByteLayout) {
  EngineState e;
  prepareRun(e, factorySettings(), format(44100, 1, 24));
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80};
  loadBlock(e, bytes, sizeof bytes, 0);
  EXPECT_EQ(e.X[0], 0);
  EXPECT_EQ(e.X[1], 0x030201);
  EXPECT_EQ(e.X[2], -1);
  EXPECT_EQ(e.X[3], -8388608);
  EXPECT_EQ(e.X[4], 0);
  loadBlock(e, bytes, sizeof bytes, 85);
  for (int i = 0; i <= 85; ++i) EXPECT_EQ(e.X[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(e.X[86], 0x030201);

  prepareRun(e, factorySettings(), format(44100, 2, 16));
  const uint8_t b16[] = {0x34, 0x12, 0x00, 0x80};
  loadBlock(e, b16, sizeof b16, 170);
  EXPECT_EQ(e.X[169], 0);
  EXPECT_EQ(e.X[170], 0x1234);
  EXPECT_EQ(e.X[171], -32768);
  clearBlockFrom(e, 171);
  EXPECT_EQ(e.X[171], 0);
  EXPECT_EQ(e.X[170], 0x1234);
}

// Through the whole block loop (first-block shift, overlap, advance by the output bytes)
// output sample k is source sample k, for every rate, layout and sample width.
TEST(BlockGeometry, StreamIsSampleAligned) {
  struct Case { int32_t rate; int channels, bits; bool hpf; };
  const Case cases[] = {{44100, 1, 16, false}, {48000, 2, 16, false}, {64000, 1, 24, false},
                        {88200, 2, 24, false}, {96000, 1, 16, true},  {44100, 2, 24, true}};
  for (const Case& c : cases) {
    ProcessingSettings s = passSettings();
    if (c.hpf) s.HpfFrequency = 100;
    const int frames = c.rate / 2;
    const int32_t scale = c.bits == 24 ? 256 : 1;
    // a 3 kHz tone, well above the HPF, so the filter leaves it (almost) unchanged
    std::vector<int32_t> in(static_cast<size_t>(frames) * c.channels);
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        in[static_cast<size_t>(i * c.channels + ch)] =
            static_cast<int32_t>(std::nearbyint(8000.0 * scale * std::sin(2 * 3.141592653589793 * 3000.0 * i / c.rate + ch)));
    EngineState e;
    std::vector<int32_t> out = runStream(e, s, format(c.rate, c.channels, c.bits), in);
    ASSERT_GT(out.size(), in.size() * 9 / 10);
    ASSERT_LE(out.size(), in.size());
    const int32_t tolerance = (c.hpf ? 120 : 3) * scale;   // HPF ripple at 3 kHz < 0.15 dB; one sample of shift would be ~3400
    size_t checked = 0;
    for (size_t k = 0; k + 1000 < out.size(); k += 37) {
      EXPECT_NEAR(out[k], in[k], tolerance) << c.rate << " " << c.channels << "ch " << c.bits << " k=" << k;
      ++checked;
    }
    EXPECT_GT(checked, 100u);
  }
}

}  // namespace
}  // namespace vol
