// Behaviour of the chain: pass-through, clipping, stereo symmetry, ratio 1, gates,
// leveler speed, limiter look-ahead, and the builds of the filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine_test_util.h"

namespace vol {
namespace {

using namespace vol::test;

constexpr double kTwoPi = 6.283185307179586;

TEST(FilterStage, FlatSettingsPassTheInputBitForBit) {
  EngineState e;
  prepareRun(e, factorySettings(), format(44100, 1, 16));
  ASSERT_EQ(e.Eq.N, 0);
  std::vector<int32_t> x = material(6000, 1, 44100, 30000, 7);
  std::vector<int32_t> f(x.size());
  int32_t* outs[1] = {f.data()};
  for (bool exact : {true, false}) {
    std::fill(f.begin(), f.end(), 12345);
    eqFilter(e.Eq, x.data(), 0, static_cast<int32_t>(x.size()) - 1, 1, 1, outs, exact, e.Filtered.Scratch);
    EXPECT_EQ(f, x) << (exact ? "exact" : "fast");
  }
  // and through processBlock: F of the block equals X
  std::vector<uint8_t> bytes = toBytes(x, 16);
  loadBlock(e, bytes.data(), bytes.size(), 0);
  std::vector<uint8_t> out;
  processBlock(e, out);
  const BlockGeometry g = blockGeometry(e);
  for (int32_t p = 1; p <= g.J; ++p) ASSERT_EQ(e.Filtered.F[0][static_cast<size_t>(p)], x[static_cast<size_t>(p - 1)]) << p;
}

TEST(Chain, BypassPassesTheLeveledInputWithinTwo) {
  constexpr int32_t kBandRounding = 2;
  for (int bits : {16, 24}) {
    const int32_t scale = bits == 24 ? 256 : 1;
    std::vector<int32_t> in = material(44100, 1, 44100, 20000.0 * scale, 3);
    EngineState e;
    std::vector<int32_t> out = runStream(e, passSettings(), format(44100, 1, bits), in);
    ASSERT_GT(out.size(), 40000u);
    int32_t worst = 0;
    for (size_t k = 0; k < out.size(); ++k) worst = std::max(worst, std::abs(out[k] - in[k]));
    EXPECT_LE(worst, kBandRounding) << bits;
  }
}

TEST(Chain, FullScaleSquareIsClippedAtTheWordLimits) {
  struct Case { int bits; int32_t top, bottom; };
  for (const Case& c : {Case{16, 32767, -32768}, Case{24, 8388607, -8388608}}) {
    ProcessingSettings s = passSettings();
    s.LimiterOutput = 1.5f;
    const int frames = 20000;
    std::vector<int32_t> in(frames);
    for (int i = 0; i < frames; ++i) in[static_cast<size_t>(i)] = (i / 50) % 2 ? c.bottom : c.top;
    EngineState e;
    std::vector<int32_t> out = runStream(e, s, format(44100, 1, c.bits), in);
    ASSERT_GT(out.size(), 15000u);
    int top = 0, bottom = 0;
    for (int32_t v : out) {
      ASSERT_LE(v, c.top);
      ASSERT_GE(v, c.bottom);
      top += v == c.top;
      bottom += v == c.bottom;
    }
    EXPECT_GT(top, 5000) << c.bits;
    EXPECT_GT(bottom, 5000) << c.bits;
  }
}

TEST(Chain, IdenticalStereoChannelsStayIdentical) {
  for (const ProcessingSettings& s : {factorySettings(), fullEqSettings()})
    for (int bits : {16, 24}) {
      const int32_t scale = bits == 24 ? 256 : 1;
      std::vector<int32_t> mono = material(30000, 1, 44100, 28000.0 * scale, 11);
      std::vector<int32_t> stereo(mono.size() * 2);
      for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
      EngineState e;
      std::vector<int32_t> out = runStream(e, s, format(44100, 2, bits), stereo);
      ASSERT_GT(out.size(), 50000u);
      for (size_t i = 0; i + 1 < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << "frame " << i / 2;
    }
}

TEST(Chain, RatioOneNeverReduces) {
  ProcessingSettings s = factorySettings();
  for (BandSettings& b : s.Bands) { b.Ratio = 1.0f; b.Threshold = amplitudeForDb(-36); }
  EngineState e;
  prepareRun(e, s, format(44100, 1, 16));
  for (int b = 0; b < 3; ++b)
    for (int32_t i = kBandTableMin; i <= kBandTableMax; i += 7) ASSERT_EQ(e.BandTables[b].at(i), 1.0f);
  std::vector<int32_t> in = material(44100, 1, 44100, 32000, 5);
  std::vector<uint8_t> bytes = toBytes(in, 16), out;
  const BlockGeometry g = blockGeometry(e);
  for (int block = 0; block < 8; ++block) {
    loadBlock(e, bytes.data() + block * g.OutputBytes, static_cast<size_t>(g.BlockBytes), 0);
    out.clear();
    processBlock(e, out);
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(e.BandGain[b].MinGain, 1.0f) << "band " << b;
      EXPECT_GT(e.BandDetector[b], 0) << "detector runs, band " << b;
    }
  }
}

// Gate gain in dB after n blocks of silence, against the closing speed per compressor
// position (each block runs E2 - M positions of the compressor stage).
TEST(Gates, CloseOnSilenceAtTheirSpeedToTheFloor) {
  struct Case { int16_t preset; int band; double dbPerSecond; };
  const Case cases[] = {{1, kMid, -25.0}, {1, kHigh, -34.9}, {4, kLow, -70.5}};
  for (const Case& c : cases) {
    ProcessingSettings s = factorySettings();
    s.Bands[c.band].GatePreset = c.preset;
    EngineState e;
    prepareRun(e, s, format(44100, 1, 16));
    const BlockGeometry g = blockGeometry(e);
    const double secondsPerBlock = (g.E2 - g.M) / 44100.0;
    std::vector<uint8_t> silence(static_cast<size_t>(g.BlockBytes), 0), out;
    for (int block = 1; block <= 12; ++block) {
      loadBlock(e, silence.data(), silence.size(), 0);
      out.clear();
      processBlock(e, out);
      const double expected = std::max(c.dbPerSecond * secondsPerBlock * block, 20 * std::log10(0.177));
      EXPECT_NEAR(20 * std::log10(e.Gates[c.band].Gain), expected, 0.05) << "preset " << c.preset << " block " << block;
      EXPECT_EQ(e.BandGain[c.band].Gain, 1.0f);   // the compressor gain is unaffected
    }
    EXPECT_FLOAT_EQ(e.Gates[c.band].Gain, 0.177f);
  }
}

// A closed MID gate is open again before a tone reaches the output: the first output
// samples of the tone equal those of a run without gate.
TEST(Gates, OpenAheadOfTheSignalByTheLookAhead) {
  const int frames = 20000, onset = 12000;
  std::vector<int32_t> in(frames, 0);
  for (int i = onset; i < frames; ++i)
    in[static_cast<size_t>(i)] = static_cast<int32_t>(std::nearbyint(6000 * std::sin(kTwoPi * 1000.0 * (i - onset) / 44100)));
  ProcessingSettings s = factorySettings();
  for (BandSettings& b : s.Bands) b.Ratio = 1.0f;
  EngineState plain;
  std::vector<int32_t> reference = runStream(plain, s, format(44100, 1, 16), in);
  s.Bands[kMid].GatePreset = 4;   // fast: closed (0.177) long before the onset
  EngineState gated;
  std::vector<int32_t> out = runStream(gated, s, format(44100, 1, 16), in);
  ASSERT_EQ(out.size(), reference.size());
  // well before the onset the gate is closed: the pre-ringing of the split is damped
  EXPECT_FLOAT_EQ(gated.Gates[kMid].Gain, 1.0f);
  for (int k = onset; k < onset + 200; ++k)
    EXPECT_NEAR(out[static_cast<size_t>(k)], reference[static_cast<size_t>(k)], 1) << "sample " << k - onset;
  // without look-ahead (tone judged only when it arrives) the first samples would be damped
  // to 0.177: the look-ahead of MID (44 samples) exceeds its opening time (29 samples)
  EXPECT_GT(lookAheadMid(44100), 29);
}

// Leveler FAST on a tone 10 dB above -8 dBFS: the gain falls 20 dB per 0.4 s, read from
// the leveled signal Y of the first block, then rests at the table target.
TEST(Leveler, FastFallsTwentyDbPerPointFourSeconds) {
  ProcessingSettings s = factorySettings();
  s.LevelerMode = 1;
  s.InputGain = static_cast<float>(std::pow(10.0, 10.0 / 20.0));
  EngineState e;
  prepareRun(e, s, format(44100, 1, 16));
  const BlockGeometry g = blockGeometry(e);
  // 2205 Hz: a period of exactly 20 samples
  std::vector<int32_t> tone = sine(g.L * 3, kTwoPi / 20.0, 13003);
  std::vector<uint8_t> bytes = toBytes(tone, 16), out;
  loadBlock(e, bytes.data(), static_cast<size_t>(g.BlockBytes), 0);
  processBlock(e, out);
  const ChannelBuffers& c = e.Channel[0];
  auto gainDbAt = [&](int32_t p) {   // envelope of Y over F*IN GAIN, one period
    double y = 0, f = 0;
    for (int32_t q = p; q < p + 20; ++q) {
      y = std::max(y, std::fabs(static_cast<double>(c.Y[static_cast<size_t>(q)])));
      f = std::max(f, std::fabs(e.Filtered.F[0][static_cast<size_t>(q)] * static_cast<double>(s.InputGain)));
    }
    return 20 * std::log10(y / f);
  };
  const double perSample = -20.0 / (0.4 * 44100);
  EXPECT_NEAR(gainDbAt(1000) - gainDbAt(200), perSample * 800, 0.05);
  EXPECT_NEAR(gainDbAt(3500) - gainDbAt(500), perSample * 3000, 0.05);
  // target for the detected level: ratio 3 above T (linear), reached at the end
  const int32_t idx = e.LevelerDetector >> 2;
  const double target = 20 * std::log10(e.LevelerTable.at(idx));
  for (int block = 0; block < 2; ++block) {
    loadBlock(e, bytes.data() + g.OutputBytes * (block + 1), static_cast<size_t>(g.BlockBytes), 0);
    out.clear();
    processBlock(e, out);
    EXPECT_NEAR(20 * std::log10(e.Leveler.Gain), target, 0.05);
  }
  EXPECT_LT(target, -5.0);
}

// An isolated full-scale peak over a quiet constant: the limiter gain (seen on the
// constant) starts falling 44 samples before the peak reaches the output.
TEST(Limiter, StartsFallingFortyFourSamplesBeforeAnIsolatedPeak) {
  ProcessingSettings s = passSettings();
  s.LimiterThreshold = 29152;   // -1 dBFS
  const int frames = 30000, peak = 20000;
  std::vector<int32_t> in(frames, 1000);
  in[peak] = 32767;
  EngineState e;
  prepareRun(e, s, format(44100, 1, 16));
  rebuildLimiterTable(e, s);
  std::vector<int32_t> out = runStream(e, s, format(44100, 1, 16), in);
  ASSERT_GT(out.size(), static_cast<size_t>(peak + 100));
  for (int k = peak - 200; k < peak - 44; ++k) EXPECT_GE(out[static_cast<size_t>(k)], 998) << k - peak;
  EXPECT_LE(out[static_cast<size_t>(peak - 44)], 996);
  // by the time the peak arrives the gain is well down (the target follows the decaying
  // detector, so the peak comes out between the threshold and full scale)
  EXPECT_LT(out[static_cast<size_t>(peak)], 31000);
  EXPECT_GT(out[static_cast<size_t>(peak)], 29152 - 300);
}

// Every build of the EQ/HPF filter computes the same float operations in the same order
// per output as the plain loop: bit for bit equal on real material, mono and stereo.
TEST(FilterBuilds, EqFilterIsBitExact) {
  for (const std::string& build : runnableEngineBuilds()) {
    ASSERT_TRUE(selectEngineBuild(build.c_str()));
    for (int32_t rate : {44100, 96000}) {
      EqKernel k;
      designEqKernel(k, fullEqSettings(), rate);
      for (int lanes : {1, 2}) {
        std::vector<int32_t> x = material(20000, lanes, rate, 30000.0 * 256, 9);
        const int32_t first = lanes * k.N, last = static_cast<int32_t>(x.size()) - lanes * k.N - 4;
        const int32_t steps = (last - first) / lanes + 1;
        std::vector<int32_t> a0(static_cast<size_t>(steps)), a1(a0), b0(a0), b1(a0);
        int32_t* fast[2] = {a0.data(), a1.data()};
        int32_t* plain[2] = {b0.data(), b1.data()};
        std::vector<float> scratch;
        eqFilter(k, x.data(), first, first + (steps - 1) * lanes, lanes, lanes, fast, false, scratch);
        eqFilter(k, x.data(), first, first + (steps - 1) * lanes, lanes, lanes, plain, true, scratch);
        EXPECT_EQ(a0, b0) << build << " " << rate << " lanes " << lanes;
        if (lanes == 2) {
          EXPECT_EQ(a1, b1) << build << " " << rate;
        }
      }
    }
  }
  selectEngineBuild("");
}

// The split of every build gives the bands of the plain build, also where a fused sum
// lies next to a rounding change and the position is computed again (signals near the
// int32 limits, where the bound is widest, make that happen). The double sums lie within
// one unit of the literal 32-bit float sums on 16-bit material, within what the float's
// precision allows on larger values.
TEST(FilterBuilds, SplitGivesThePlainBandsInEveryBuild) {
  // per signal: 16-bit material, 24-bit material, constants, alternating, near the limits
  constexpr int32_t kLiteralDistance[6] = {1, 2, 0, 0, 0, 400};
  uint64_t recomputed = 0;
  for (int32_t rate : {44100, 48000, 96000}) {
    for (int choice : {0, 1, 2}) {
      CrossoverKernels k;
      designCrossover(k, rate, choice);
      std::vector<std::vector<int32_t>> signals = {
          material(6000, 1, rate, 30000.0, 13), material(6000, 1, rate, 30000.0 * 256, 14),
          std::vector<int32_t>(6000, 1), std::vector<int32_t>(6000, -3)};
      std::vector<int32_t> alternating(6000);
      for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 1 : -1;
      signals.push_back(alternating);
      // near the int32 limits the bound is widest: some positions are computed again
      signals.push_back(material(6000, 1, rate, 2.0e9, 15));
      for (size_t sig = 0; sig < signals.size(); ++sig) {
        const std::vector<int32_t>& y = signals[sig];
        const size_t n = y.size();
        const int32_t last = static_cast<int32_t>(n) - k.M - 2;
        std::vector<double> scratch;
        std::vector<int32_t> l0(n), m0(n), h0(n), lit(n), litM(n), litH(n);
        ASSERT_TRUE(selectEngineBuild("plain"));
        splitBands(k, y.data(), k.M + 1, last, l0.data(), m0.data(), h0.data(), false, scratch);
        splitBands(k, y.data(), k.M + 1, last, lit.data(), litM.data(), litH.data(), true, scratch);
        int32_t worst = 0;
        for (int32_t p = k.M + 1; p <= last; ++p) {
          const size_t i = static_cast<size_t>(p);
          worst = std::max({worst, std::abs(l0[i] - lit[i]), std::abs(m0[i] - litM[i]),
                            std::abs(h0[i] - litH[i])});
        }
        EXPECT_LE(worst, kLiteralDistance[sig]) << rate << " choice " << choice << " signal " << sig;
        for (const std::string& build : runnableEngineBuilds()) {
          ASSERT_TRUE(selectEngineBuild(build.c_str()));
          std::vector<int32_t> l(n), m(n), h(n);
          const uint64_t before = splitRecomputations();
          splitBands(k, y.data(), k.M + 1, last, l.data(), m.data(), h.data(), false, scratch);
          if (build != "plain") recomputed += splitRecomputations() - before;
          EXPECT_EQ(l, l0) << build << " " << rate << " choice " << choice;
          EXPECT_EQ(m, m0) << build << " " << rate << " choice " << choice;
          EXPECT_EQ(h, h0) << build << " " << rate << " choice " << choice;
        }
      }
    }
  }
  if (runnableEngineBuilds().size() > 1) {
    EXPECT_GT(recomputed, 0u);
  }
  selectEngineBuild("");
}

TEST(FilterBuilds, NamesAndChoice) {
  const std::vector<std::string> builds = runnableEngineBuilds();
  ASSERT_FALSE(builds.empty());
  EXPECT_EQ(builds.front(), "plain");
  for (const std::string& b : builds) {
    ASSERT_TRUE(selectEngineBuild(b.c_str()));
    EXPECT_EQ(engineBuildName(), b);
  }
  EXPECT_FALSE(selectEngineBuild("sse9"));
  EXPECT_EQ(engineBuildName(), builds.back());   // a refused name keeps the build in use
  ASSERT_TRUE(selectEngineBuild(""));
  EXPECT_EQ(engineBuildName(), builds.back());   // the best one here
}

}  // namespace
}  // namespace vol
