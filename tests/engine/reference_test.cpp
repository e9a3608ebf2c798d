// The block processor against the plain reference of the chain (reference_chain.h), over
// a table of settings from the factory setup to the harshest the panel allows, in every
// format and at 44.1, 48 and 96 kHz: identical output bytes in every build this
// processor runs. The same table measures how far the engine lies from the literal
// 32-bit float arithmetic of the band split (ExactArithmetic), and holds it there.
// Then: the builds agree on long harsh runs, and gains far outside their ranges (as a
// damaged setups file could carry) stay defined and agree with the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "reference_chain.h"

namespace vol {
namespace {

using namespace vol::test;

// The distance to the literal float arithmetic, in units of the output word, held at
// what the table measures. A band that differs by one unit in 16-bit units moves a
// detector state by at most one and a gain by a few 1e-5: at unity gain after the split
// the 16-bit output stays within one unit (measured: 1) and the 24-bit output within 256
// units (measured: up to 91, with IN GAIN +12 dB at 96 kHz). Band OUT and LIMITER OUT
// magnify the difference by their product (measured: up to 15 units in 16-bit and 804 in
// 24-bit at band OUT +16 dB and LIMITER OUT +13.5 dB).
constexpr int32_t kLiteralDistance16 = 1;
constexpr int32_t kLiteralDistance24 = 256;

int32_t allowedLiteralDistance(const ProcessingSettings& s, int bits) {
  float out = 0.0f;
  for (const BandSettings& b : s.Bands) out = std::max(out, b.OutputGain);
  const double gain = std::max(1.0, static_cast<double>(out) * s.LimiterOutput);
  return static_cast<int32_t>(std::ceil((bits == 24 ? kLiteralDistance24 : kLiteralDistance16) * gain));
}

float db(double d) { return static_cast<float>(std::pow(10.0, d / 20.0)); }

struct SettingsCase {
  const char* name;
  ProcessingSettings settings;
};

std::vector<SettingsCase> settingsTable() {
  std::vector<SettingsCase> t;
  t.push_back({"factory", factorySettings()});

  // Every knob at the end that works the chain hardest: IN GAIN +20 dB, leveler FAST,
  // thresholds -36 dBFS at ratio 6 with the fastest times, band OUT +16 dB, all gates
  // fast and most sensitive, limiter threshold -15 dBFS with LIMITER OUT at its
  // interlocked top.
  ProcessingSettings harsh = factorySettings();
  harsh.InputGain = db(20);
  harsh.LevelerMode = 1;
  for (int b = 0; b < 3; ++b) {
    BandSettings& band = harsh.Bands[b];
    band.Threshold = amplitudeForDb(-36);
    band.Ratio = 6.0f;
    band.AttackTime = b == kLow ? kLowAttack[0] : b == kMid ? kMidAttack[0] : kHighAttack[0];
    band.ReleaseTime = b == kLow ? kLowRelease[0] : b == kMid ? kMidRelease[0] : kHighRelease[0];
    band.OutputGain = db(16);
    band.GatePreset = 6;
  }
  harsh.LimiterThreshold = amplitudeForDb(-15);
  harsh.LimiterOutput = 0.849f * 32767.0f / static_cast<float>(harsh.LimiterThreshold);
  harsh.LimiterAttackTime = kMidAttack[0];
  harsh.LimiterReleaseTime = kMidRelease[0];
  t.push_back({"harsh", harsh});

  // Gates of every speed and sensitivity, leveler SLOW, slowest times.
  ProcessingSettings gates = factorySettings();
  gates.LevelerMode = 2;
  gates.LevelerAttack = 8000;
  gates.LevelerRelease = 100000;
  const int16_t presets[3] = {1, 5, 3};
  for (int b = 0; b < 3; ++b) {
    gates.Bands[b].GatePreset = presets[b];
    gates.Bands[b].AttackTime = b == kLow ? kLowAttack[15] : b == kMid ? kMidAttack[15] : kHighAttack[15];
    gates.Bands[b].ReleaseTime = b == kLow ? kLowRelease[15] : b == kMid ? kMidRelease[15] : kHighRelease[15];
  }
  t.push_back({"gates", gates});

  // BYPASS with band OUT at +16 dB, MUTE and -18 dB, IN GAIN +20 dB.
  ProcessingSettings bypass = harsh;
  bypass.Bypass = 1;
  bypass.Bands[kLow].OutputGain = db(16);
  bypass.Bands[kMid].OutputGain = 0.0f;
  bypass.Bands[kHigh].OutputGain = db(-18);
  t.push_back({"bypass", bypass});

  // The other two crossovers, with the other two high-pass filters and some bands.
  ProcessingSettings xo450 = factorySettings();
  xo450.Crossover = 1;
  xo450.HpfFrequency = 120;
  xo450.EqGain[0] = 9.0f;
  xo450.EqGain[1] = 9.0f;
  xo450.EqGain[2] = 4.5f;
  xo450.EqGain[11] = -9.0f;
  xo450.InputGain = db(12);
  t.push_back({"xo450_hpf120", xo450});
  ProcessingSettings xo690 = factorySettings();
  xo690.Crossover = 2;
  xo690.HpfFrequency = 150;
  xo690.EqGain[0] = -9.0f;
  xo690.EqGain[1] = -9.0f;
  xo690.EqGain[2] = -6.0f;
  xo690.Bands[kMid].GatePreset = 2;
  t.push_back({"xo690_hpf150", xo690});

  // HPF 100 with all twelve bands at their extremes, leveler FAST, IN GAIN +20 dB.
  ProcessingSettings eq = factorySettings();
  eq.HpfFrequency = 100;
  for (int b = 0; b < 12; ++b) eq.EqGain[static_cast<size_t>(b)] = b % 2 ? -9.0f : 9.0f;
  eq.LevelerMode = 1;
  eq.InputGain = db(20);
  t.push_back({"hpf100_eq12", eq});
  return t;
}

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

struct Format {
  int channels, bits;
  int32_t rate;
};

void PrintTo(const Format& f, std::ostream* os) {
  *os << f.channels << "ch " << f.bits << " bit " << f.rate << " Hz";
}

std::vector<Format> formatTable() {
  std::vector<Format> t;
  for (int32_t rate : {44100, 48000, 96000})
    for (int channels : {1, 2})
      for (int bits : {16, 24}) t.push_back({channels, bits, rate});
  return t;
}

// Programme-like material: music-like passages, a near-silent stretch (gates close), true
// silence, a full-scale square (clipping), a single-channel passage, then music again.
// 24-bit material has its own lower bits.
std::vector<int32_t> programme(int frames, int channels, int32_t rate, int bits, uint32_t seed) {
  const double full = bits == 24 ? 8388607.0 : 32767.0;
  std::vector<int32_t> music = material(frames, channels, rate, 0.9 * full, seed);
  std::vector<int32_t> v(music.size());
  uint32_t r = seed * 7919u + 1u;
  const int piece = std::max(frames / 7, 1);
  for (int i = 0; i < frames; ++i) {
    const int part = i / piece;
    for (int c = 0; c < channels; ++c) {
      const size_t k = static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c);
      r = r * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(r >> 8) / 16777216.0 - 0.5) * full * 0.0005;
      double x;
      switch (part) {
        case 1: x = noise; break;                                   // about -66 dBFS
        case 2: x = 0; break;
        case 3: x = ((i / 40) % 2 ? -1.0 : 1.0) * (full + 1); break;   // full scale
        case 4: x = c == 0 ? music[k] * 0.5 : 0.0; break;
        default: x = music[k]; break;
      }
      v[k] = static_cast<int32_t>(std::nearbyint(std::min(std::max(x, -full - 1), full)));
    }
  }
  return v;
}

// First differing sample, or -1.
long firstDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return static_cast<long>(k);
  return -1;
}

int32_t distance(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  int32_t worst = 0;
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    worst = std::max(worst, std::abs(a[k] - b[k]));
  return worst;
}

// The dynamic states after a run, engine against reference.
void expectSameStates(const EngineState& a, const EngineState& b, const std::string& what) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a.BandDetector[k], b.BandDetector[k]) << what << " band " << k;
    EXPECT_EQ(a.BandGain[k].Gain, b.BandGain[k].Gain) << what << " band " << k;
    EXPECT_EQ(a.BandGain[k].MinGain, b.BandGain[k].MinGain) << what << " band " << k;
    EXPECT_EQ(a.Gates[k].Gain, b.Gates[k].Gain) << what << " gate " << k;
  }
  EXPECT_EQ(a.LevelerDetector, b.LevelerDetector) << what;
  EXPECT_EQ(a.LimiterDetector, b.LimiterDetector) << what;
  EXPECT_EQ(a.Leveler.Gain, b.Leveler.Gain) << what;
  EXPECT_EQ(a.Limiter.Gain, b.Limiter.Gain) << what;
  EXPECT_EQ(a.Limiter.MinGain, b.Limiter.MinGain) << what;
  EXPECT_EQ(a.Meters.InputPeak, b.Meters.InputPeak) << what;
  EXPECT_EQ(a.Meters.OutputPeak, b.Meters.OutputPeak) << what;
  EXPECT_EQ(a.Meters.Frames, b.Meters.Frames) << what;
}

class ReferenceTable : public ::testing::TestWithParam<std::tuple<SettingsCase, Format>> {};

TEST_P(ReferenceTable, SameBytesInEveryBuildAndHeldDistanceToTheLiteralArithmetic) {
  const SettingsCase& c = std::get<0>(GetParam());
  const Format& fm = std::get<1>(GetParam());
  const AudioFormat f = format(fm.rate, fm.channels, fm.bits);
  const int frames = fm.rate * 6 / 10;
  const std::vector<int32_t> in = programme(frames, fm.channels, fm.rate, fm.bits, 17);

  EngineState ref;
  const std::vector<int32_t> want = runStream(ref, c.settings, f, in, referenceBlockDouble);
  ASSERT_GT(want.size(), in.size() * 9 / 10);
  for (const std::string& build : runnableEngineBuilds()) {
    ASSERT_TRUE(selectEngineBuild(build.c_str()));
    EngineState e;
    const std::vector<int32_t> got = runStream(e, c.settings, f, in);
    EXPECT_EQ(firstDifference(got, want), -1) << build << ": engine and reference differ";
    expectSameStates(e, ref, build);
  }
  selectEngineBuild("");

  // the literal float split, in the engine and in the reference
  EngineState literal, refLiteral;
  literal.ExactArithmetic = true;
  const std::vector<int32_t> lit = runStream(literal, c.settings, f, in);
  const std::vector<int32_t> refLit = runStream(refLiteral, c.settings, f, in, referenceBlockLiteral);
  EXPECT_EQ(firstDifference(lit, refLit), -1) << "literal arithmetic: engine and reference differ";
  const int32_t d = distance(want, lit);
  RecordProperty("distance_to_literal", d);
  std::printf("distance to the literal float arithmetic: %d units\n", d);
  EXPECT_LE(d, allowedLiteralDistance(c.settings, fm.bits));
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<SettingsCase, Format>>& info) {
  const SettingsCase& c = std::get<0>(info.param);
  const Format& f = std::get<1>(info.param);
  return std::string(c.name) + "_" + (f.channels == 2 ? "stereo" : "mono") + "_" +
         std::to_string(f.bits) + "bit_" + std::to_string(f.rate);
}

INSTANTIATE_TEST_SUITE_P(Chain, ReferenceTable,
                         ::testing::Combine(::testing::ValuesIn(settingsTable()),
                                            ::testing::ValuesIn(formatTable())),
                         caseName);

// Long runs with the harsh settings: every build gives the bytes of the plain build.
TEST(EngineBuilds, IdenticalBytesForHarshSettings) {
  const std::vector<SettingsCase> table = settingsTable();
  for (const SettingsCase& c : table) {
    if (std::string(c.name) != "harsh" && std::string(c.name) != "hpf100_eq12" &&
        std::string(c.name) != "bypass")
      continue;
    for (const Format& fm : {Format{2, 24, 44100}, Format{1, 16, 96000}}) {
      const AudioFormat f = format(fm.rate, fm.channels, fm.bits);
      const std::vector<int32_t> in = programme(fm.rate * 3, fm.channels, fm.rate, fm.bits, 29);
      ASSERT_TRUE(selectEngineBuild("plain"));
      EngineState plain;
      const std::vector<int32_t> want = runStream(plain, c.settings, f, in);
      for (const std::string& build : runnableEngineBuilds()) {
        ASSERT_TRUE(selectEngineBuild(build.c_str()));
        EngineState e;
        EXPECT_EQ(firstDifference(runStream(e, c.settings, f, in), want), -1)
            << build << " " << c.name << " " << fm.channels << "ch " << fm.bits << " bit";
      }
    }
  }
  selectEngineBuild("");
}

// The read positions of a run over the source bytes: they follow from the output sizes,
// which every block knows in advance (the first block less its shift).
std::vector<int64_t> readPositions(const BlockGeometry& g, const std::vector<uint8_t>& src, int channels) {
  const int64_t end = static_cast<int64_t>(src.size());
  std::vector<int64_t> reads;
  for (int64_t read = 0; read + 400LL * channels < end || reads.empty();) {
    reads.push_back(read);
    read += g.OutputBytes - (reads.size() == 1 ? static_cast<int64_t>(g.FirstShift) * g.BytesPerSample : 0);
  }
  return reads;
}

// Block k of a run over src loaded into its own array (the first block shifted); answers
// how many source bytes it got.
size_t loadRead(const EngineState& e, const BlockGeometry& g, const std::vector<uint8_t>& src,
                const std::vector<int64_t>& reads, size_t k, std::vector<int32_t>& block) {
  const int64_t read = reads[k];
  const int64_t end = static_cast<int64_t>(src.size());
  const size_t avail = read < end ? static_cast<size_t>(end - read) : 0;
  const size_t n = std::min<size_t>(avail, static_cast<size_t>(g.BlockBytes));
  loadBlockInto(e, block, src.data() + read, n, k == 0 ? g.FirstShift : 0);
  return n;
}

// The stages that need nothing from earlier blocks, run ahead: every block is loaded
// into its own array, filtered (with ahead: the overlap copied from the block before)
// and (with ahead) worked by prepareAhead before the
// dynamics of the block before it run (two blocks in flight, as a helper thread holds
// them). Same bytes and meters as processBlock, in every build, for every setting (the
// leveler off: the split too runs ahead). Leaving: the filter leaves none, some or as
// many positions as it may to finishFilter, which works them only after the next block
// has been filtered from this one (as the run's thread does); prepareAhead is skipped
// for such a block, as the helper skips it.
TEST(EngineBuilds, StagesRunAheadGiveTheSameBytes) {
  for (const std::string& build : runnableEngineBuilds()) {
    ASSERT_TRUE(selectEngineBuild(build.c_str()));
    for (const SettingsCase& c : settingsTable()) {
      for (const Format& fm : {Format{2, 16, 44100}, Format{1, 24, 48000}, Format{2, 24, 96000}}) {
        if (fm.rate == 96000 && std::string(c.name) != "hpf100_eq12") continue;
        const AudioFormat f = format(fm.rate, fm.channels, fm.bits);
        const std::vector<int32_t> in = programme(fm.rate * 2, fm.channels, fm.rate, fm.bits, 41);
        EngineState whole;
        const std::vector<int32_t> want = runStream(whole, c.settings, f, in);
        for (int mode : {0, 1, 2}) {
          const bool ahead = mode >= 1, leaving = mode == 2;
          SCOPED_TRACE(build + " " + c.name + " " + std::to_string(fm.channels) + "ch " +
                       std::to_string(fm.bits) + " bit" + (ahead ? " ahead" : "") +
                       (leaving ? " leaving" : ""));
          // the same stream with the block boundaries of runStream
          EngineState e;
          prepareRun(e, c.settings, f);
          const bool bands = bandsNeedNoState(e);
          const BlockGeometry g = blockGeometry(e);
          const std::vector<uint8_t> src = toBytes(in, fm.bits);
          const std::vector<int64_t> reads = readPositions(g, src, fm.channels);
          std::vector<int32_t> blocks[2];
          FilteredBlock filtered[2];
          bool wholeBefore = false;   // the block before had every sample
          auto filterAt = [&](size_t k) {
            const size_t n = loadRead(e, g, src, reads, k, blocks[k % 2]);
            // ahead, the overlap with a whole block before is copied from it
            const bool whole = n == static_cast<size_t>(g.BlockBytes);
            const FilteredBlock* before = ahead && whole && wholeBefore ? &filtered[(k + 1) % 2] : nullptr;
            const int32_t leaves[3] = {0, 100, 1 << 20};
            const int32_t leave = leaving ? leaves[k % 3] : 0;
            filterBlock(e, blocks[k % 2].data(), filtered[k % 2], before, leave);
            if (leaving && g.N > 0 && leave > 0 && k > 0) {
              EXPECT_LE(filtered[k % 2].LeftLast, g.OutputFrames);
            }
            if (ahead && filtered[k % 2].LeftLast < filtered[k % 2].LeftFirst)
              prepareAhead(e, filtered[k % 2], bands);
            wholeBefore = whole;
          };
          std::vector<uint8_t> result, out;
          filterAt(0);
          for (size_t k = 0; k < reads.size(); ++k) {
            if (k + 1 < reads.size()) filterAt(k + 1);   // ahead of the dynamics of block k
            finishFilter(e, blocks[k % 2].data(), filtered[k % 2]);
            out.clear();
            processFiltered(e, filtered[k % 2], out);
            ASSERT_EQ(static_cast<int32_t>(out.size()), g.OutputBytes);
            result.insert(result.end(), out.begin(), out.end());
          }
          if (result.size() > src.size()) result.resize(src.size());
          EXPECT_EQ(firstDifference(fromBytes(result, fm.bits), want), -1);
          EXPECT_EQ(e.Meters.InputPeak, whole.Meters.InputPeak);
          EXPECT_EQ(e.Meters.OutputPeak, whole.Meters.OutputPeak);
          EXPECT_EQ(e.LevelerDetector, whole.LevelerDetector);
          EXPECT_EQ(e.BandDetector, whole.BandDetector);
          EXPECT_EQ(e.Leveler.Gain, whole.Leveler.Gain);
        }
      }
    }
  }
  selectEngineBuild("");
}

// The leveler's smallest gain of every block, as the meters read it (processBlock, then
// the minimum gains reset as a run does after each block).
std::vector<float> g_blockMinGains;
void processBlockReadingMinimum(EngineState& e, std::vector<uint8_t>& out) {
  processBlock(e, out);
  g_blockMinGains.push_back(e.Leveler.MinGain);
  resetMinimumGains(e);
}

// The leveler too run ahead, its state carried from block to block by the caller (as the
// helper thread of a run carries it), the split ahead for none, all or some of the
// positions, the rest split by processFiltered: the bytes, the leveler's gain, smallest
// gain of every block and detector state, and the meters of processBlock, in every
// build, for every setting (leveler off, SLOW and FAST among them).
TEST(EngineBuilds, LevelerCarriedAheadGivesTheSameBytes) {
  bool levelerActed = false;   // some block lowered the leveler's gain
  for (const std::string& build : runnableEngineBuilds()) {
    ASSERT_TRUE(selectEngineBuild(build.c_str()));
    for (const SettingsCase& c : settingsTable()) {
      for (const Format& fm : {Format{2, 16, 44100}, Format{1, 16, 44100}, Format{2, 24, 48000},
                               Format{1, 24, 96000}}) {
        if (fm.rate == 96000 && std::string(c.name) != "harsh") continue;
        SCOPED_TRACE(build + " " + c.name + " " + std::to_string(fm.channels) + "ch " +
                     std::to_string(fm.bits) + " bit " + std::to_string(fm.rate));
        const AudioFormat f = format(fm.rate, fm.channels, fm.bits);
        const std::vector<int32_t> in = programme(fm.rate * 2, fm.channels, fm.rate, fm.bits, 43);
        EngineState whole;
        g_blockMinGains.clear();
        const std::vector<int32_t> want = runStream(whole, c.settings, f, in, processBlockReadingMinimum);
        const std::vector<float> wantMinGains = g_blockMinGains;
        for (float m : wantMinGains) levelerActed = levelerActed || m < 1.0f;

        EngineState e;
        prepareRun(e, c.settings, f);
        LevelerCarry carry = levelerCarry(e);
        const BlockGeometry g = blockGeometry(e);
        const std::vector<uint8_t> src = toBytes(in, fm.bits);
        const std::vector<int64_t> reads = readPositions(g, src, fm.channels);
        std::vector<int32_t> blocks[2];
        FilteredBlock filtered[2];
        auto workAhead = [&](size_t k) {
          loadRead(e, g, src, reads, k, blocks[k % 2]);
          filterBlock(e, blocks[k % 2].data(), filtered[k % 2]);
          // the split: none, all, or up to a position in between, the rest by processFiltered
          const int32_t splitEnds[4] = {0, g.E1, g.M + 1 + (g.E1 - g.M) / 3, g.E1 - 1};
          prepareAhead(e, filtered[k % 2], carry, splitEnds[k % 4]);
        };
        std::vector<uint8_t> result, out;
        std::vector<float> minGains;
        workAhead(0);
        for (size_t k = 0; k < reads.size(); ++k) {
          if (k + 1 < reads.size()) workAhead(k + 1);   // ahead of the dynamics of block k
          out.clear();
          processFiltered(e, filtered[k % 2], out);
          minGains.push_back(e.Leveler.MinGain);
          resetMinimumGains(e);
          result.insert(result.end(), out.begin(), out.end());
        }
        if (result.size() > src.size()) result.resize(src.size());
        EXPECT_EQ(firstDifference(fromBytes(result, fm.bits), want), -1);
        EXPECT_EQ(minGains, wantMinGains);
        EXPECT_EQ(e.Meters.InputPeak, whole.Meters.InputPeak);
        EXPECT_EQ(e.Meters.OutputPeak, whole.Meters.OutputPeak);
        EXPECT_EQ(e.LevelerDetector, whole.LevelerDetector);
        EXPECT_EQ(e.BandDetector, whole.BandDetector);
        EXPECT_EQ(e.Leveler.Gain, whole.Leveler.Gain);
        EXPECT_EQ(e.Limiter.Gain, whole.Limiter.Gain);
      }
    }
  }
  EXPECT_TRUE(levelerActed);
  selectEngineBuild("");
}

// What the meters read after every block: the smallest gains of the bands, the leveler
// and the limiter, and the gate gains (processBlock or processFiltered, then the minimum
// gains reset as a run does after each block).
std::vector<float> meterReadings(EngineState& e) {
  std::vector<float> v;
  for (int b = 0; b < 3; ++b) {
    v.push_back(e.BandGain[b].MinGain);
    v.push_back(e.Gates[b].Gain);
  }
  v.push_back(e.Leveler.MinGain);
  v.push_back(e.Limiter.MinGain);
  resetMinimumGains(e);
  return v;
}
std::vector<float> g_blockMeters;
void processBlockReadingMeters(EngineState& e, std::vector<uint8_t>& out) {
  processBlock(e, out);
  const std::vector<float> m = meterReadings(e);
  g_blockMeters.insert(g_blockMeters.end(), m.begin(), m.end());
}

// The compressor too worked ahead of the limiter, its state carried from block to block
// by the caller (as the helper threads of a run carry it), the leveler and the split
// before it carried or not, or the filter and the split in pieces and the compressor in
// its two steps: up to three blocks are through the compressor before the limiter of the
// first of them runs, so the engine's own compressor state is never what the carry starts
// from. The bytes, what the meters read after every block and the states
// after the run are those of processBlock, in every build, for every setting.
TEST(EngineBuilds, CompressorCarriedAheadGivesTheSameBytes) {
  for (const std::string& build : runnableEngineBuilds()) {
    ASSERT_TRUE(selectEngineBuild(build.c_str()));
    for (const SettingsCase& c : settingsTable()) {
      for (const Format& fm : {Format{2, 16, 44100}, Format{1, 16, 44100}, Format{2, 24, 48000},
                               Format{1, 24, 96000}}) {
        if (fm.rate == 96000 && std::string(c.name) != "gates") continue;
        SCOPED_TRACE(build + " " + c.name + " " + std::to_string(fm.channels) + "ch " +
                     std::to_string(fm.bits) + " bit " + std::to_string(fm.rate));
        const AudioFormat f = format(fm.rate, fm.channels, fm.bits);
        const std::vector<int32_t> in = programme(fm.rate * 2, fm.channels, fm.rate, fm.bits, 47);
        EngineState whole;
        g_blockMeters.clear();
        const std::vector<int32_t> want = runStream(whole, c.settings, f, in, processBlockReadingMeters);
        const std::vector<float> wantMeters = g_blockMeters;

        EngineState e;
        prepareRun(e, c.settings, f);
        LevelerCarry leveler = levelerCarry(e);
        CompressorCarry compressor = compressorCarry(e);
        const BlockGeometry g = blockGeometry(e);
        const std::vector<uint8_t> src = toBytes(in, fm.bits);
        const std::vector<int64_t> reads = readPositions(g, src, fm.channels);
        constexpr size_t kInFlight = 3;
        std::vector<int32_t> blocks[kInFlight];
        FilteredBlock filtered[kInFlight];
        CompressorWork work[kInFlight];
        std::vector<float> filterScratch;
        std::vector<double> splitScratch;
        size_t unsummed = reads.size();   // a block through bandsAhead, not sumAhead yet
        auto workAhead = [&](size_t k) {
          FilteredBlock& b = filtered[k % kInFlight];
          std::vector<int32_t>& x = blocks[k % kInFlight];
          loadRead(e, g, src, reads, k, x);
          const int mode = static_cast<int>(k % 4);
          if (mode < 3) {
            filterBlock(e, x.data(), b);
            // the split before: all, none or some (compressAhead splits the rest)
            const int32_t splitEnds[3] = {g.E1, 0, g.M + 1 + (g.E1 - g.M) / 3};
            prepareAhead(e, b, leveler, splitEnds[mode]);
            compressAhead(e, b, compressor, work[k % kInFlight]);
          } else {
            // the filter and the split in pieces, last piece first, as threads that share
            // them may finish them; the compressor in two steps, the sum after the next
            // block's serial step
            filterBlock(e, x.data(), b, nullptr, g.J);
            for (int32_t z = b.LeftLast; z >= b.LeftFirst; z -= 300)
              filterPositions(e, x.data(), b, std::max(b.LeftFirst, z - 299), z, filterScratch);
            leftFiltered(b);
            gainAhead(e, b);
            levelAhead(e, b, leveler);
            prepareSplit(e, b);
            for (int32_t z = g.E1; z > g.M; z -= 700)
              splitPositions(e, b, std::max(g.M + 1, z - 699), z, splitScratch);
            splitDone(e, b);
            bandsAhead(e, b, compressor, work[k % kInFlight]);
          }
          if (unsummed < reads.size()) {
            sumAhead(e, filtered[unsummed % kInFlight], work[unsummed % kInFlight]);
            unsummed = reads.size();
          }
          if (mode == 3) unsummed = k;
        };
        std::vector<uint8_t> result, out;
        std::vector<float> meters;
        for (size_t k = 0; k < std::min(kInFlight - 1, reads.size()); ++k) workAhead(k);
        for (size_t k = 0; k < reads.size(); ++k) {
          if (k + kInFlight - 1 < reads.size()) workAhead(k + kInFlight - 1);
          if (unsummed == k) {   // no later block came to sum it
            sumAhead(e, filtered[k % kInFlight], work[k % kInFlight]);
            unsummed = reads.size();
          }
          out.clear();
          processFiltered(e, filtered[k % kInFlight], out);
          const std::vector<float> m = meterReadings(e);
          meters.insert(meters.end(), m.begin(), m.end());
          result.insert(result.end(), out.begin(), out.end());
        }
        if (result.size() > src.size()) result.resize(src.size());
        EXPECT_EQ(firstDifference(fromBytes(result, fm.bits), want), -1);
        EXPECT_EQ(meters, wantMeters);
        expectSameStates(e, whole, "carried");
        for (int b = 0; b < 3; ++b) EXPECT_EQ(e.BandGain[b].HoldEnd, whole.BandGain[b].HoldEnd) << b;
      }
    }
  }
  selectEngineBuild("");
}

// Gains far outside their ranges, as a damaged setups file could carry: the chain stays
// defined (detector inputs and bands saturate instead of overflowing), every build gives
// the reference's bytes, and the output is a clipped word.
TEST(EngineBuilds, OutOfRangeGainsStayDefined) {
  struct Case {
    const char* name;
    float inGain, bandOut;
    int bits;
  };
  const Case cases[] = {{"in_gain_3e38", 3e38f, 1.0f, 16}, {"in_gain_3e38", 3e38f, 1.0f, 24},
                        {"band_out_3e38", 1.0f, 3e38f, 16}, {"band_out_3e38", 1.0f, 3e38f, 24},
                        {"in_gain_1e5", 1e5f, 1.0f, 24},   {"both", 3e38f, 3e38f, 24}};
  for (const Case& c : cases) {
    for (int channels : {1, 2}) {
      for (int leveler : {0, 1}) {
        ProcessingSettings s = factorySettings();
        s.InputGain = c.inGain;
        s.LevelerMode = leveler;
        for (BandSettings& b : s.Bands) b.OutputGain = c.bandOut;
        const AudioFormat f = format(44100, channels, c.bits);
        const std::vector<int32_t> in = programme(44100 / 2, channels, 44100, c.bits, 5);
        EngineState ref;
        const std::vector<int32_t> want = runStream(ref, s, f, in, referenceBlockDouble);
        const std::string what = std::string(c.name) + " " + std::to_string(c.bits) + " bit " +
                                 std::to_string(channels) + "ch leveler " + std::to_string(leveler);
        for (const std::string& build : runnableEngineBuilds()) {
          ASSERT_TRUE(selectEngineBuild(build.c_str()));
          EngineState e;
          EXPECT_EQ(firstDifference(runStream(e, s, f, in), want), -1) << build << " " << what;
          for (int k = 0; k < 3; ++k) EXPECT_GE(e.BandDetector[k], 0) << build << " " << what;
          EXPECT_GT(e.LevelerDetector, 0) << build << " " << what;
          EXPECT_GT(e.LimiterDetector, 0) << build << " " << what;
        }
        // the loud parts clip at the word's limits
        const int32_t top = c.bits == 24 ? 8388607 : 32767;
        EXPECT_EQ(*std::max_element(want.begin(), want.end()), top) << what;
        EXPECT_EQ(*std::min_element(want.begin(), want.end()), -top - 1) << what;
      }
    }
  }
  selectEngineBuild("");
}

}  // namespace
}  // namespace vol
