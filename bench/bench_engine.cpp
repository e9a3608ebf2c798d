// processBlock throughput of the four variants at 44.1 kHz, with the factory setup
// (no filter stage) and with HPF 100 plus all twelve EQ bands. Reports samples (frames
// of the source) per second as "items_per_second"; also the exact-arithmetic path and
// the per-sample stages in their plain and AVX2 builds (the label names the builds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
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

// args: channels, bits, eq (0/1), exact (0/1), block build (0 best, 1 scalar, 2 avx2)
void BM_processBlock(benchmark::State& state) {
  const char* builds[3] = {"", "scalar", "avx2"};
  if (!selectBlockKernel(builds[state.range(4)])) {
    state.SkipWithError("block build not supported here");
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
  // a block of music-like material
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
  state.SetLabel(std::string(filterKernelName()) + (state.range(3) ? " exact" : "") +
                 " block:" + blockKernelName());
  selectBlockKernel("");
}

void variants(benchmark::internal::Benchmark* b) {
  b->ArgNames({"ch", "bits", "eq", "exact", "blk"});
  for (int eq : {0, 1})
    for (int ch : {1, 2})
      for (int bits : {16, 24}) b->Args({ch, bits, eq, 0, 0});
  b->Args({2, 16, 0, 1, 0});
  b->Args({2, 16, 1, 1, 0});
  b->Args({2, 16, 0, 0, 1});
  b->Args({2, 16, 0, 0, 2});
}

BENCHMARK(BM_processBlock)->Apply(variants)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
