// processBlock throughput of the four variants at 44.1 kHz, with the factory setup
// (no filter stage) and with HPF 100 plus all twelve EQ bands. Reports samples (frames
// of the source) per second as "items_per_second"; also the literal float arithmetic
// (exact), each build of the inner loops (the label names it), the two filter stages
// alone and the true-peak limiter alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/split_fft.h"
#include "engine/true_peak.h"
#include "setups/builtin.h"

namespace {

using namespace vol;

// VOC_soft, the factory setup, as the setups table gives it.
ProcessingSettings factory() {
  ProcessingSettings s;
  ApplyBuiltinSetupValues(s, kFactorySetup);
  return s;
}

ProcessingSettings fullEq() {
  ProcessingSettings s = factory();
  s.HpfFrequency = 100;
  const float gains[12] = {2, -1.5f, 3, -2, 1, -3, 2.5f, -1, 1.5f, -2.5f, 3, -4};
  for (int i = 0; i < 12; ++i) s.EqGain[static_cast<size_t>(i)] = gains[i];
  return s;
}

const char* const kBuilds[4] = {"", "plain", "avx2", "avx512"};

// A block of music-like material as the run reads it.
std::vector<uint8_t> musicBytes(const BlockGeometry& g, int channels, int bits) {
  std::vector<uint8_t> bytes(static_cast<size_t>(g.BlockBytes));
  const int width = bits / 8;
  uint32_t r = 1;
  for (int i = 0; i < g.L; ++i) {
    r = r * 1664525u + 1013904223u;
    double t = (i / channels) / 44100.0;
    double x = 0.4 * std::sin(6.2831853 * 220 * t) + 0.2 * std::sin(6.2831853 * 3100 * t) +
               0.05 * (static_cast<double>(r >> 8) / 16777216.0 - 0.5);
    int32_t v = static_cast<int32_t>(x * (bits == 24 ? 8388607 : 32767));
    for (int k = 0; k < width; ++k) bytes[static_cast<size_t>(i * width + k)] = static_cast<uint8_t>(v >> (8 * k));
  }
  return bytes;
}

// args: channels, bits, eq (0/1), exact (0/1), build (0 best, 1 plain, 2 avx2, 3 avx512)
void BM_processBlock(benchmark::State& state) {
  if (!selectEngineBuild(kBuilds[state.range(4)])) {
    state.SkipWithError("build not supported here");
    return;
  }
  const int channels = static_cast<int>(state.range(0));
  const int bits = static_cast<int>(state.range(1));
  const ProcessingSettings s = state.range(2) ? fullEq() : factory();
  EngineState e;
  e.ExactArithmetic = state.range(3) != 0;
  AudioFormat f;
  f.SampleRate = 44100;
  f.Channels = static_cast<int16_t>(channels);
  f.BitsPerSample = static_cast<int16_t>(bits);
  prepareRun(e, s, f);
  rebuildLimiterTable(e, s);
  const BlockGeometry g = blockGeometry(e);
  const std::vector<uint8_t> bytes = musicBytes(g, channels, bits);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(g.OutputBytes));
  for (auto _ : state) {
    loadBlock(e, bytes.data(), bytes.size(), 0);
    out.clear();
    processBlock(e, out);
    benchmark::DoNotOptimize(out.data());
  }
  // source frames advanced per block
  state.SetItemsProcessed(state.iterations() * g.OutputFrames);
  state.SetLabel(std::string(engineBuildName()) + (state.range(3) ? " exact" : ""));
  selectEngineBuild("");
}

void variants(benchmark::internal::Benchmark* b) {
  b->ArgNames({"ch", "bits", "eq", "exact", "build"});
  for (int eq : {0, 1})
    for (int ch : {1, 2})
      for (int bits : {16, 24}) b->Args({ch, bits, eq, 0, 0});
  b->Args({2, 16, 0, 1, 0});
  b->Args({2, 16, 1, 1, 0});
  for (int build : {1, 2, 3}) {
    b->Args({2, 16, 0, 0, build});
    b->Args({2, 16, 1, 0, build});
  }
}

// Prepares e for a 16-bit 44.1 kHz run of s with the given channels.
void prepare16Bit(EngineState& e, const ProcessingSettings& s, int channels) {
  AudioFormat f;
  f.SampleRate = 44100;
  f.Channels = static_cast<int16_t>(channels);
  f.BitsPerSample = 16;
  prepareRun(e, s, f);
}

// Selects the build that range(0) names and prepares e for 16-bit 44.1 kHz with the given
// channels; false, with the benchmark marked, when this processor lacks the build.
bool prepareForBuild(benchmark::State& state, EngineState& e, const ProcessingSettings& s,
                     int channels) {
  if (!selectEngineBuild(kBuilds[state.range(0)])) {
    state.SkipWithError("build not supported here");
    return false;
  }
  prepare16Bit(e, s, channels);
  return true;
}

// The filter stages alone on a stereo block of HPF 100 + 12 EQ bands (N = 350): the EQ/HPF
// filter over both channels, the split of one channel. Items: frames.
void BM_eqFilter(benchmark::State& state) {
  EngineState e;
  if (!prepareForBuild(state, e, fullEq(), 2)) return;
  const BlockGeometry g = blockGeometry(e);
  const std::vector<uint8_t> bytes = musicBytes(g, 2, 16);
  loadBlock(e, bytes.data(), bytes.size(), 0);
  int32_t* outs[2] = {e.Filtered.F[0].data() + 1, e.Filtered.F[1].data() + 1};
  for (auto _ : state) {
    eqFilter(e.Eq, e.X.data(), g.FirstElement, g.LastElement, 2, 2, outs, false, e.Filtered.Scratch);
    benchmark::DoNotOptimize(outs[0]);
  }
  state.SetItemsProcessed(state.iterations() * g.J);
  state.SetLabel(std::string(engineBuildName()) + " N=" + std::to_string(g.N));
  selectEngineBuild("");
}

// Why the EQ/HPF filter keeps its direct form: how many of a block's positions a fast
// convolution could not decide. A sum from fast convolution (in doubles, exact here:
// long double) is as good as the literal float sum only where the distance the float sum
// may lie from the exact one is provably smaller than the distance to the next change of
// the floor; elsewhere the position must be computed again the literal way. The bound
// for the literal sum of 2T terms (each product and each addition rounded to float, unit
// roundoff u = 2^-24) is u (1 + u)^(2T+1) times the sum over the terms of |term| times
// one more than the additions after it. Counters: the share of positions left undecided
// (each would be filtered a second time), the largest bound and the largest distance the
// float sums actually had, over a stereo block of music-like material peaking at -4 dBFS
// and at -24 dBFS (args: 0, 1), HPF 100 + 12 EQ bands.
void BM_eqFastConvolutionBound(benchmark::State& state) {
  EngineState e;
  prepare16Bit(e, fullEq(), 2);
  const BlockGeometry g = blockGeometry(e);
  std::vector<uint8_t> bytes = musicBytes(g, 2, 16);
  if (state.range(0)) {   // 20 dB down
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const int16_t v = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
      const int16_t w = static_cast<int16_t>(v / 10);
      bytes[i] = static_cast<uint8_t>(w);
      bytes[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8);
    }
  }
  loadBlock(e, bytes.data(), bytes.size(), 0);
  const int taps = std::min(e.Eq.N, kEqDesignTaps - 1) + 1;
  const double u = std::ldexp(1.0, -24);
  const double grow = std::pow(1.0 + u, 2 * taps + 1);
  int64_t undecided = 0, positions = 0;
  double widest = 0, farthest = 0;
  for (auto _ : state) {
    undecided = positions = 0;
    widest = farthest = 0;
    for (int32_t i = g.FirstElement; i <= g.LastElement + 1; ++i) {   // both channels
      const int32_t* x = e.X.data() + i;
      float sum = 0.0f;
      long double exact = 0;
      double weighted = 0;
      for (int t = 0; t < taps; ++t) {
        const float h = e.Eq.H[static_cast<size_t>(t)];
        const float lo = static_cast<float>(x[-2 * t]), hi = static_cast<float>(x[2 * t]);
        sum = sum + h * lo;
        sum = sum + h * hi;
        exact += static_cast<long double>(h) * lo + static_cast<long double>(h) * hi;
        weighted += std::fabs(static_cast<double>(h)) *
                    ((2.0 * (taps - t) + 1) * std::fabs(lo) + 2.0 * (taps - t) * std::fabs(hi));
      }
      const double bound = u * grow * weighted + 2 * taps * std::ldexp(1.0, -149) + 1e-9;
      const double s = static_cast<double>(exact);
      undecided += std::floor(s - bound) != std::floor(s + bound);
      ++positions;
      widest = std::max(widest, bound);
      farthest = std::max(farthest, std::fabs(static_cast<double>(sum) - s));
    }
  }
  state.counters["undecided_share"] = static_cast<double>(undecided) / static_cast<double>(positions);
  state.counters["largest_bound"] = widest;
  state.counters["largest_distance"] = farthest;
  state.SetLabel(state.range(0) ? "peaks at -24 dBFS" : "peaks at -4 dBFS");
}

void BM_split(benchmark::State& state) {
  EngineState e;
  if (!prepareForBuild(state, e, factory(), 1)) return;
  e.ExactArithmetic = state.range(1) != 0;
  const BlockGeometry g = blockGeometry(e);
  ChannelBuffers& c = e.Channel[0];
  for (int32_t p = 1; p <= g.J; ++p)
    c.Y[static_cast<size_t>(p)] = static_cast<int32_t>(20000 * std::sin(p * 0.031) + 3000 * std::sin(p * 0.9));
  for (auto _ : state) {
    splitBands(e.Crossover, c.Y.data(), g.M + 1, g.E1, c.Low.data(), c.Mid.data(), c.High.data(),
               e.ExactArithmetic, e.SplitScratch);
    benchmark::DoNotOptimize(c.Low.data());
  }
  state.SetItemsProcessed(state.iterations() * (g.E1 - g.M));
  state.SetLabel(std::string(engineBuildName()) + (state.range(1) ? " exact" : ""));
  selectEngineBuild("");
}

// The band split's transforms alone (one channel of a block's positions, 44.1 kHz) for
// each build and transform size: what the builds' cost models in engine/split_fft.cpp
// are measured with (per L*log2(L) and pair of stretches, against BM_split's direct form
// per position and tap). args: build (1 plain, 2 avx2, 3 avx512), size
void BM_splitTransform(benchmark::State& state) {
  const int builds[] = {0, 0, 1, 2};
  const auto build = static_cast<detail::FftBuild>(builds[state.range(0)]);
  if (!selectEngineBuild(kBuilds[state.range(0)])) {
    state.SkipWithError("build not supported here");
    return;
  }
  CrossoverKernels k;
  designCrossover(k, 44100, 0);
  const int m = k.M, count = 4726;
  const detail::FftSplitPlan plan = detail::planFftSplitOfSize(count, m, static_cast<int>(state.range(1)), build);
  std::vector<double> y(static_cast<size_t>(m) + plan.Reads + 64, 0.0);
  for (size_t i = 0; i < y.size(); ++i) y[i] = 20000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.9);
  std::vector<double> low(plan.Sums), high(plan.Sums);
  for (auto _ : state) {
    detail::splitSumsByFft(plan, y.data() + m, k.Low.data(), k.High.data(), m, 32767, low.data(), high.data());
    benchmark::DoNotOptimize(low.data());
  }
  state.counters["pairs"] = plan.Stretches / 2;
  state.counters["ns_per_LlogL_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * plan.Stretches / 2 * plan.Size * std::log2(plan.Size) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  selectEngineBuild("");
}

// The two halves of a block when a run reads ahead on a helper thread (stereo 16-bit,
// 44.1 kHz), divided as the run divides them: what the helper does (decoding, the EQ/HPF
// filter, IN GAIN, and without EQ/HPF the leveler and the band split) and what stays on
// the run's thread (the rest of the chain). With two free processors a run takes about
// the longer of the two per block.
// args: eq (0 factory setup, 1 HPF 100 + 12 EQ bands), leveler (0 off, 2 SLOW),
// half (0 helper, 1 run's thread)
void BM_runHalves(benchmark::State& state) {
  ProcessingSettings s = state.range(0) ? fullEq() : factory();
  s.LevelerMode = static_cast<int>(state.range(1));
  EngineState e;
  prepare16Bit(e, s, 2);
  rebuildLimiterTable(e, s);
  const BlockGeometry g = blockGeometry(e);
  const std::vector<uint8_t> bytes = musicBytes(g, 2, 16);
  const bool split = g.N == 0;   // the leveler and the split ahead
  LevelerCarry carry = levelerCarry(e);
  std::vector<int32_t> x;
  FilteredBlock block, before;   // before: stands for the block before (its overlap is copied)
  loadBlockInto(e, x, bytes.data(), bytes.size(), 0);
  filterBlock(e, x.data(), before);
  auto ahead = [&] {
    loadBlockInto(e, x, bytes.data(), bytes.size(), 0);
    filterBlock(e, x.data(), block, &before);
    if (split) prepareAhead(e, block, carry, g.E1);
    else prepareAhead(e, block, false);
  };
  ahead();
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(g.OutputBytes));
  for (auto _ : state) {
    if (state.range(2) == 0) {
      ahead();
      benchmark::DoNotOptimize(block.F[0].data());
    } else {
      out.clear();
      processFiltered(e, block, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * g.OutputFrames);
  state.SetLabel(std::string(state.range(2) ? "run's thread" : "helper") +
                 (split ? ", leveler and split ahead" : ""));
}

// The three parts of a block when a run works its compressor ahead on its helpers
// (stereo 16-bit, 44.1 kHz, the leveler SLOW): what any helper does (decoding, filter,
// IN GAIN, the split), what the helpers do in block order (the leveler, the compressor)
// and what is left to the run's thread (the limiter and the output bytes).
// args: eq (0 factory setup, 1 HPF 100 + 12 EQ bands), part (0 any helper, 1 leveler,
// 2 compressor, 3 run's thread)
void BM_runParts(benchmark::State& state) {
  ProcessingSettings s = state.range(0) ? fullEq() : factory();
  s.LevelerMode = 2;
  EngineState e;
  prepare16Bit(e, s, 2);
  rebuildLimiterTable(e, s);
  const BlockGeometry g = blockGeometry(e);
  const std::vector<uint8_t> bytes = musicBytes(g, 2, 16);
  LevelerCarry leveler = levelerCarry(e);
  CompressorCarry compressor = compressorCarry(e);
  CompressorWork work;
  std::vector<int32_t> x;
  FilteredBlock block, before;
  loadBlockInto(e, x, bytes.data(), bytes.size(), 0);
  filterBlock(e, x.data(), before);
  auto parallel = [&] {
    loadBlockInto(e, x, bytes.data(), bytes.size(), 0);
    filterBlock(e, x.data(), block, &before);
    gainAhead(e, block);
  };
  parallel();
  levelAhead(e, block, leveler);
  splitAhead(e, block, g.E1);
  const FilteredBlock split = block;
  compressAhead(e, block, compressor, work);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(g.OutputBytes));
  for (auto _ : state) {
    switch (state.range(1)) {
      case 0:
        parallel();
        splitAhead(e, block, g.E1);
        break;
      case 1:
        gainAhead(e, block);
        levelAhead(e, block, leveler);
        break;
      case 2:
        compressAhead(e, block, compressor, work);
        break;
      default:
        out.clear();
        processFiltered(e, block, out);
        break;
    }
    benchmark::DoNotOptimize(block.F[0].data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * g.OutputFrames);
  const char* parts[] = {"any helper", "leveler (gain too)", "compressor", "run's thread"};
  state.SetLabel(parts[state.range(1)]);
}

// The true-peak limiter alone (a ceiling of -1 dBTP, 44.1 kHz 16-bit stereo, in blocks of
// 4096 frames as a run hands them on), over ten seconds of material as the chain leaves
// it before the clamp: a clipped loud master (flat tops just over full scale: the limiter
// works on nearly every sample) or drum hits with soft stretches. Items: frames.
// args: material (0 master, 1 drums), build (0 best, 1 plain, 2 avx2, 3 avx512)
void BM_truePeak(benchmark::State& state) {
  if (!selectEngineBuild(kBuilds[state.range(1)])) {
    state.SkipWithError("build not supported here");
    return;
  }
  const bool drums = state.range(0) == 1;
  constexpr int32_t kRate = 44100, kFrames = 10 * kRate, kBlock = 4096;
  std::array<std::vector<int32_t>, 2> x;
  uint32_t r = 7;
  double lp = 0;
  for (int32_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    r = r * 1664525u + 1013904223u;
    const double noise = static_cast<double>(r >> 8) / 8388608.0 - 1.0;
    lp += 0.3 * (noise - lp);
    for (int c = 0; c < 2; ++c) {
      double v;
      if (drums) {
        const double beat = std::fmod(t, 0.5);
        v = 1.1 * std::exp(-beat * 40) * (std::sin(6.2831853 * 60 * beat) + 0.6 * lp) +
            0.05 * std::sin(6.2831853 * 440 * t);
      } else {
        v = 1.8 * (0.5 * std::sin(6.2831853 * 110 * t + c) + 0.3 * std::sin(6.2831853 * 1870 * t) +
                   0.2 * lp);
        v = std::max(-1.02, std::min(1.02, v));
      }
      x[static_cast<size_t>(c)].push_back(static_cast<int32_t>(v * 32767));
    }
  }
  TruePeakState s;
  prepareTruePeak(s, -1.0, kRate, 2, 16);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(kBlock) * 8);
  for (auto _ : state) {
    resetTruePeak(s);
    for (int32_t at = 0; at < kFrames; at += kBlock) {
      const int32_t* rows[2] = {x[0].data() + at, x[1].data() + at};
      out.clear();
      processTruePeak(s, rows, std::min(kBlock, kFrames - at), out);
      benchmark::DoNotOptimize(out.data());
    }
    out.clear();
    flushTruePeak(s, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetLabel(std::string(engineBuildName()) + (drums ? " drums" : " clipped master"));
  selectEngineBuild("");
}

BENCHMARK(BM_processBlock)->Apply(variants)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_runParts)
    ->ArgNames({"eq", "part"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_runHalves)
    ->ArgNames({"eq", "leveler", "half"})
    ->Args({0, 0, 0})->Args({0, 0, 1})->Args({0, 2, 0})->Args({0, 2, 1})
    ->Args({1, 2, 0})->Args({1, 2, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_eqFilter)->ArgName("build")->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_eqFastConvolutionBound)->ArgName("quiet")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_splitTransform)->ArgNames({"build", "size"})->ArgsProduct({{1, 2, 3}, {512, 1024, 2048}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_truePeak)->ArgNames({"drums", "build"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split)->ArgNames({"build", "exact"})->Args({1, 0})->Args({2, 0})->Args({3, 0})->Args({3, 1})->Unit(benchmark::kMicrosecond);


}  // namespace

BENCHMARK_MAIN();
