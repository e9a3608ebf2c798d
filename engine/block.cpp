// The block processor: run preparation, block geometry, block loading, and the entry
// points of each build (plain, AVX2, AVX-512) that put the chain together for a block,
// processBlock and the phases helper threads work ahead, each in its four variants
// (mono/stereo x 16/24 bit). The chain's processors are one header each, included below
// in the chain's order (their shared helpers in passes.h):
//
//   stage 1  F = X - floor(EQ/HPF sum)             elements -> 1..J   input_stage.h
//   stage 2  Y = round(F * IN GAIN), leveler       positions 1..J     input_stage.h, leveler.h
//   stage 3  LOW, MID, HIGH = split(Y)             M+1 .. E1          band_split.h
//   stage 5  S = sum of bands * gain * OUT * gate  M+1 .. E2 (detectors look ahead)
//                                                                     compressor.h
//   stage 6  out = clamp(round(S * G_LIM * OUT))   M+1 .. E3 (limiter looks ahead)
//                                                                     limiter.h, output_stage.h
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/builds.h"
#include "engine/engine.h"
// the chain's processors, in its order
#include "engine/passes.h"
#include "engine/input_stage.h"
#include "engine/leveler.h"
#include "engine/band_split.h"
#include "engine/compressor.h"
#include "engine/limiter.h"
#include "engine/output_stage.h"

namespace vol {

namespace {

// Stands in for a sample rate of 0 in both blockLength and prepareRun, so that the two agree on
// the length of a block.
constexpr int32_t kDefaultRate = 48000;

// The passes of stages 2 and 3 worked ahead, into the block's own rows, in up to three
// phases (kAheadGain, kAheadLevel, kAheadSplit), each after the ones before:
//   gain   IN GAIN and the leveler detector's row (Y is then the block after IN GAIN);
//   level  the whole leveler, from the state the caller carries from block to block (Y
//          is then the block after the leveler); blocks of a run in their order;
//   split  with the leveler worked ahead, or off at gain 1.0, the split of positions
//          M+1..splitEnd (the run's thread splitting the rest into the same rows) and the
//          band detectors' inputs of the positions whose look-ahead that covers.
//   detect the band detectors' inputs of M+1..E2, with the whole split done (splitDone).
enum AheadPhase { kAheadGain = 1, kAheadLevel = 2, kAheadSplit = 4, kAheadDetect = 8 };

// The engine is only read here; results go to f and to the caller's carry. The phases asked for
// run in the order gain, level, then detect or split, and detect returns before the split is
// reached, so those two do not combine.
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void aheadStage(const EngineState& e, FilteredBlock& f, int32_t splitEnd,
                                  LevelerCarry* carry, int phases) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  // Positions count from 1 to J, so a row needs J + 1 entries, and one more is kept behind them: J
  // = 299 gives 301.
  const size_t positions = static_cast<size_t>(std::max(g.J, 0)) + 2;
  auto fit = [&](std::vector<int32_t>& v) {
    if (v.size() < positions) v.resize(positions, 0);   // new positions hold 0
  };
  const int32_t* F[kCh];
  int32_t* Y[kCh];
  for (int c = 0; c < kCh; ++c) {
    const size_t k = static_cast<size_t>(c);
    // Growing a row can move it, so its pointer is taken after the fit.
    fit(f.Y[k]);
    F[c] = f.F[k].data();
    Y[c] = f.Y[k].data();
  }
  // A FilteredBlock may still carry the marks of the block it held before. The gain phase
  // therefore clears them all; otherwise runBlock would take old band rows or sums for this
  // block's. Later phases set their own marks again.
  if (phases & kAheadGain) {
    fit(f.LevelerInput);
    f.Gained = g.J > 0;
    f.Split = false;
    f.SplitEnd = 0;
    f.DetectedEnd = 0;
    f.Leveled = false;
    f.Compressed = false;
    if (g.J > 0) {
      gainPass<Simd, Stereo>(F, Y, g.J, e.Run.InputGain);
      levelerInputs<Simd, Stereo, Bits24>(Y, f.LevelerInput.data(), g.J, e.Coefficients.DecayMid);
    }
  }
  // Without a carry the leveler is skipped even if its phase is asked for, as there is no state to
  // start from. It needs LevelerInput and Y from the gain phase.
  if ((phases & kAheadLevel) && carry) {
    f.Leveled = g.J > 0;
    if (g.J > 0) {
      // the leveler in place on Y; its smallest gain of this block alone
      if (f.LevelerGains.size() < positions) f.LevelerGains.resize(positions);
      f.LevelerMinGain = 1.0f;
      levelerPass<Simd, Stereo>(e, f.LevelerInput.data(), f.LevelerInput.data(),
                                f.LevelerGains.data(), Y, Y, g.J, carry->Gain,
                                f.LevelerMinGain, carry->Detector);
      // The state after this block is kept with the block, since the caller's carry moves on to
      // the next one.
      f.LevelerGain = carry->Gain;
      f.LevelerDetector = carry->Detector;
    }
  }
  if (phases & kAheadDetect) {
    // The band rows must already be filled up to E1 by splitPositions; this phase marks them as
    // valid and works out the detectors' inputs from them.
    f.Split = g.J > 0 && g.E1 > g.M;
    f.SplitEnd = g.E1;
    f.DetectedEnd = 0;
    // With bypass, or with no position up to E2, DetectedEnd stays 0, which says that no detector
    // input was made.
    if (!f.Split || e.Run.Bypass || g.E2 <= g.M) return;
    for (std::vector<int32_t>& row : f.Detector) fit(row);
    int32_t* LOW[kCh];
    int32_t* MID[kCh];
    int32_t* HIGH[kCh];
    for (int c = 0; c < kCh; ++c) {
      const size_t k = static_cast<size_t>(c);
      LOW[c] = f.Low[k].data();
      MID[c] = f.Mid[k].data();
      HIGH[c] = f.High[k].data();
    }
    bandInputs<Simd, Stereo, Bits24>(LOW, MID, HIGH, f.Detector[0].data(), f.Detector[1].data(),
                                     f.Detector[2].data(), g.M + 1, g.E2, e.Run, e.Coefficients);
    f.DetectedEnd = g.E2;
    return;
  }
  if (!(phases & kAheadSplit)) return;
  // Callers may pass the largest int32 to mean everything, which is cut to E1 here. An end at or
  // below M splits nothing.
  splitEnd = std::min(splitEnd, g.E1);
  const bool bands = splitEnd > g.M;
  int32_t* LOW[kCh] = {};
  int32_t* MID[kCh] = {};
  int32_t* HIGH[kCh] = {};
  if (bands) {
    for (int c = 0; c < kCh; ++c) {
      const size_t k = static_cast<size_t>(c);
      fit(f.Low[k]);
      fit(f.Mid[k]);
      fit(f.High[k]);
      LOW[c] = f.Low[k].data();
      MID[c] = f.Mid[k].data();
      HIGH[c] = f.High[k].data();
    }
  }
  // Set in either case, so a block with nothing split here is marked so and its own band rows are
  // not used.
  f.Split = bands && g.J > 0;
  f.SplitEnd = splitEnd;
  f.DetectedEnd = 0;
  if (!f.Split) return;
  for (int c = 0; c < kCh; ++c)
    splitBands(e.Crossover, Y[c], g.M + 1, splitEnd, LOW[c], MID[c], HIGH[c], e.ExactArithmetic,
               f.SplitScratch, BandStores::kStreamed);   // the run's thread reads them
  // the band detectors' inputs of the positions whose look-ahead reaches no further than
  // what was split here
  const RunParameters& run = e.Run;
  // A detector input at position p can need bands up to p + reach. With a split up to 1000 and
  // look-aheads of at most 200, the inputs can be made up to 800, or up to E2 if that is less.
  const int32_t reach = std::max({run.LookAheadLow, run.LookAheadMid, run.LookAheadHigh});
  const int32_t detectedEnd = std::min(g.E2, splitEnd - reach);
  if (run.Bypass || detectedEnd <= g.M) return;
  for (std::vector<int32_t>& row : f.Detector) fit(row);
  bandInputs<Simd, Stereo, Bits24>(LOW, MID, HIGH, f.Detector[0].data(), f.Detector[1].data(),
                                   f.Detector[2].data(), g.M + 1, detectedEnd, run,
                                   e.Coefficients);
  // Set after the inputs are written, and to the last position that has one, which may lie well
  // before SplitEnd.
  f.DetectedEnd = detectedEnd;
}

// The rows one block reads and writes, per channel. A block worked ahead (aheadStage)
// brings Y after IN GAIN and the leveler detector's row, when leveled ahead Y after the
// leveler, and when split ahead its band rows, of which the positions after SplitEnd are
// split on this thread.
template <int kCh>
struct ChannelRows {
  const int32_t* F[kCh];
  const int32_t* Y0[kCh];   // after IN GAIN
  int32_t* Y[kCh];          // after the leveler
  const int32_t* Ysplit[kCh];   // what the split reads
  int32_t* LOW[kCh];
  int32_t* MID[kCh];
  int32_t* HIGH[kCh];
  int32_t* S[kCh];
  // Takes bare pointers, so the rows must have their full size by now and must not be resized
  // while the block runs. The marks in filtered decide, row by row, between the block's own rows
  // and the engine's.
  ChannelRows(EngineState& e, FilteredBlock& filtered) {
    for (int c = 0; c < kCh; ++c) {
      const size_t k = static_cast<size_t>(c);
      ChannelBuffers& b = e.Channel[k];
      F[c] = filtered.F[k].data();
      Y[c] = b.Y.data();
      Y0[c] = filtered.Gained ? filtered.Y[k].data() : b.Y.data();
      // Starts as the rows after IN GAIN; stage 2 gets these rows before splitStage reads them.
      Ysplit[c] = Y0[c];
      // A block split in part ahead uses its own rows for the whole range, so the positions after
      // SplitEnd join those already there.
      LOW[c] = filtered.Split ? filtered.Low[k].data() : b.Low.data();
      MID[c] = filtered.Split ? filtered.Mid[k].data() : b.Mid.data();
      HIGH[c] = filtered.Split ? filtered.High[k].data() : b.High.data();
      S[c] = filtered.Compressed ? filtered.S[k].data() : b.S.data();
    }
  }
};

// Stages 2 to 6 of a filtered block.
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void runBlock(EngineState& e, FilteredBlock& filtered,
                                std::vector<uint8_t>& out) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  ChannelRows<kCh> ch(e, filtered);
  const BlockRows rows(e, g.J);
  // Remembers where the sums lie for outputBeforeClamp, since they may be in the block's rows and
  // not the engine's. In mono both entries point to channel 0. The pointers last only as long as
  // those rows are neither resized nor freed.
  for (int c = 0; c < 2; ++c) e.BlockSum[static_cast<size_t>(c)] = ch.S[c < kCh ? c : 0];
  e.Meters.InputPeak = filtered.InputPeak;
  // Each stage reads what the one before left in the rows, so the order is fixed: the split needs
  // the levelled Y, the compressor the bands, and the output the sums and the limiter's gains.
  gainAndLevelerStage<Simd, Stereo, Bits24>(e, filtered, ch, rows, g.J);
  splitStage<Stereo>(e, filtered, ch, g);
  restartHolds(e);
  compressorAndLimiterStage<Simd, Stereo, Bits24>(e, filtered, ch, rows, g);
  outputStage<Simd, Stereo, Bits24>(e, ch, rows, g, out);
}

// Turns the run's channel count and sample width into template arguments, so the passes are
// compiled for each case and need no test per sample. prepareRun admits just 1 or 2 channels and
// 16 or 24 bits, so the else branches mean mono and 16 bit.
template <int Simd>
VOL_ALWAYS_INLINE void runVariant(EngineState& e, FilteredBlock& f,
                                  std::vector<uint8_t>& out) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) runBlock<Simd, true, true>(e, f, out);
    else runBlock<Simd, true, false>(e, f, out);
  } else {
    if (b24) runBlock<Simd, false, true>(e, f, out);
    else runBlock<Simd, false, false>(e, f, out);
  }
}

// The same choice of four for stage 1, with the engine read-only so that the result goes to f
// alone.
template <int Simd>
VOL_ALWAYS_INLINE void filterVariant(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                     const FilteredBlock* previous, int32_t leave) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) filterStage<Simd, true, true>(e, x, f, previous, leave);
    else filterStage<Simd, true, false>(e, x, f, previous, leave);
  } else {
    if (b24) filterStage<Simd, false, true>(e, x, f, previous, leave);
    else filterStage<Simd, false, false>(e, x, f, previous, leave);
  }
}

void blockPlain(EngineState& e, FilteredBlock& f, std::vector<uint8_t>& out) {
  runVariant<kPlainPasses>(e, f, out);
}
// The variant is inlined into this function and so compiled for its instruction set. It may be
// called only on a processor that has AVX2; anywhere else it would stop on an illegal instruction.
__attribute__((target("avx2"))) void blockAvx2(EngineState& e, FilteredBlock& f,
                                               std::vector<uint8_t>& out) {
  runVariant<kAvx2Passes>(e, f, out);
}
VOL_AVX512_PASS void blockAvx512(EngineState& e, FilteredBlock& f, std::vector<uint8_t>& out) {
  runVariant<kAvx512Passes>(e, f, out);
}

// Picks among the four variants as runVariant does; the phases stay a run-time value, so one entry
// point serves every combination of them.
template <int Simd>
VOL_ALWAYS_INLINE void aheadVariant(const EngineState& e, FilteredBlock& f, int32_t splitEnd,
                                    LevelerCarry* carry, int phases) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) aheadStage<Simd, true, true>(e, f, splitEnd, carry, phases);
    else aheadStage<Simd, true, false>(e, f, splitEnd, carry, phases);
  } else {
    if (b24) aheadStage<Simd, false, true>(e, f, splitEnd, carry, phases);
    else aheadStage<Simd, false, false>(e, f, splitEnd, carry, phases);
  }
}

void aheadPlain(const EngineState& e, FilteredBlock& f, int32_t splitEnd, LevelerCarry* carry,
                int phases) {
  aheadVariant<kPlainPasses>(e, f, splitEnd, carry, phases);
}
__attribute__((target("avx2"))) void aheadAvx2(const EngineState& e, FilteredBlock& f,
                                               int32_t splitEnd, LevelerCarry* carry,
                                               int phases) {
  aheadVariant<kAvx2Passes>(e, f, splitEnd, carry, phases);
}
VOL_AVX512_PASS void aheadAvx512(const EngineState& e, FilteredBlock& f, int32_t splitEnd,
                                 LevelerCarry* carry, int phases) {
  aheadVariant<kAvx512Passes>(e, f, splitEnd, carry, phases);
}

// As aheadVariant, for the compressor's phases; work is the caller's, so each thread can bring its
// own.
template <int Simd>
VOL_ALWAYS_INLINE void compressVariant(const EngineState& e, FilteredBlock& f,
                                       CompressorCarry* carry, CompressorWork& work, int phases) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) compressAheadStage<Simd, true, true>(e, f, carry, work, phases);
    else compressAheadStage<Simd, true, false>(e, f, carry, work, phases);
  } else {
    if (b24) compressAheadStage<Simd, false, true>(e, f, carry, work, phases);
    else compressAheadStage<Simd, false, false>(e, f, carry, work, phases);
  }
}

void compressPlain(const EngineState& e, FilteredBlock& f, CompressorCarry* carry,
                   CompressorWork& work, int phases) {
  compressVariant<kPlainPasses>(e, f, carry, work, phases);
}
__attribute__((target("avx2"))) void compressAvx2(const EngineState& e, FilteredBlock& f,
                                                  CompressorCarry* carry, CompressorWork& work,
                                                  int phases) {
  compressVariant<kAvx2Passes>(e, f, carry, work, phases);
}
VOL_AVX512_PASS void compressAvx512(const EngineState& e, FilteredBlock& f,
                                    CompressorCarry* carry, CompressorWork& work, int phases) {
  compressVariant<kAvx512Passes>(e, f, carry, work, phases);
}

void filterPlain(const EngineState& e, const int32_t* x, FilteredBlock& f,
                 const FilteredBlock* previous, int32_t leave) {
  filterVariant<kPlainPasses>(e, x, f, previous, leave);
}
__attribute__((target("avx2"))) void filterAvx2(const EngineState& e, const int32_t* x,
                                                FilteredBlock& f, const FilteredBlock* previous,
                                                int32_t leave) {
  filterVariant<kAvx2Passes>(e, x, f, previous, leave);
}
VOL_AVX512_PASS void filterAvx512(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                  const FilteredBlock* previous, int32_t leave) {
  filterVariant<kAvx512Passes>(e, x, f, previous, leave);
}

// The entry points of one build, kept together so that all phases of a block come from the same
// build and a change of build swaps them at once.
struct BlockBuild {
  void (*Filter)(const EngineState&, const int32_t*, FilteredBlock&, const FilteredBlock*,
                 int32_t);
  void (*Ahead)(const EngineState&, FilteredBlock&, int32_t, LevelerCarry*, int);
  void (*Run)(EngineState&, FilteredBlock&, std::vector<uint8_t>&);
  void (*Compress)(const EngineState&, FilteredBlock&, CompressorCarry*, CompressorWork&, int);
};

// Does not ask whether the processor can run b; that is up to the caller. Plain leaves the switch
// and gets the return at the end.
BlockBuild buildFor(detail::Build b) {
  switch (b) {
    case detail::Build::kAvx512: return {filterAvx512, aheadAvx512, blockAvx512, compressAvx512};
    case detail::Build::kAvx2: return {filterAvx2, aheadAvx2, blockAvx2, compressAvx2};
    case detail::Build::kPlain: break;
  }
  return {filterPlain, aheadPlain, blockPlain, compressPlain};
}

// The first call picks the widest build the processor runs, and C++ makes that first
// initialisation happen once even with several threads. The reference lets useBlockBuild put
// another set in its place.
BlockBuild& blockBuild() {
  static BlockBuild build =
      buildFor(detail::processorRuns(detail::Build::kAvx512) ? detail::Build::kAvx512
               : detail::processorRuns(detail::Build::kAvx2) ? detail::Build::kAvx2
                                                             : detail::Build::kPlain);
  return build;
}

}  // namespace

// A plain assignment without a lock, so no other thread may be processing a block meanwhile, and b
// must be a build this processor can run.
void detail::useBlockBuild(Build b) { blockBuild() = buildFor(b); }

// ---------------------------------------------------------------------------------------

int32_t blockLength(int32_t sampleRate, int channels, int32_t eqHalfLength) {
  double rate = sampleRate == 0 ? kDefaultRate : sampleRate;
  // Counted in elements, with both channels interleaved, hence twice the mono length before
  // rounding: 48000 Hz and a half length of 100 give 10666.67 + 200, rounded to 10867. In mono it
  // is 5333.33 + 100, rounded to 5433.
  if (channels == 2) return static_cast<int32_t>(std::nearbyint(2.0 * rate / 9.0 + 2.0 * eqHalfLength));
  return static_cast<int32_t>(std::nearbyint(rate / 9.0 + eqHalfLength));
}

void resetRun(EngineState& e) {
  for (GainSmoother& s : e.BandGain) s = GainSmoother{};
  e.Limiter = GainSmoother{};
  e.Leveler = GainSmoother{};
  for (GateState& gate : e.Gates) gate.Gain = 1.0f;
  // assign sets the size as well as the zeros, so rows that an earlier run made longer come back
  // to kMaxPositions. prepareRun therefore calls this before it enlarges them.
  for (ChannelBuffers& b : e.Channel) {
    for (std::vector<int32_t>* v : {&b.Y, &b.Low, &b.Mid, &b.High, &b.S})
      v->assign(kMaxPositions, 0);
  }
  for (std::vector<int32_t>& f : e.Filtered.F) f.assign(kMaxPositions, 0);
  // X is made long enough but not cleared if it already is; loading a block writes its elements
  // anew, zeros included.
  if (e.X.size() < static_cast<size_t>(kMaxBlockElements)) e.X.assign(kMaxBlockElements, 0);
  e.Meters = BlockMeters{};
}

void prepareRun(EngineState& e, const ProcessingSettings& s, const AudioFormat& f) {
  RunParameters& run = e.Run;
  // The format is brought to what the chain handles before anything is derived from it: rate 0
  // becomes the default, and any channel count but 2 mono, any width but 24 becomes 16 bit.
  run.SampleRate = f.SampleRate == 0 ? kDefaultRate : f.SampleRate;
  run.Channels = f.Channels == 2 ? 2 : 1;
  run.BitsPerSample = f.BitsPerSample == 24 ? 24 : 16;

  designEqKernel(e.Eq, s, run.SampleRate);
  designCrossover(e.Crossover, run.SampleRate, s.Crossover);
  rebuildBandTables(e, s, run.Channels);
  rebuildLevelerTable(e, s, run.Channels);
  // Built when empty and then kept, so a later prepareRun leaves a filled table as it is, whatever
  // s holds.
  if (e.LimiterTable.empty()) rebuildLimiterTable(e, s);
  resetRun(e);
  computeTimeCoefficients(e.Coefficients, s, run.SampleRate);
  run.LookAheadLow = lookAheadLow(run.SampleRate);
  run.LookAheadMid = lookAheadMid(run.SampleRate);
  run.LookAheadHigh = lookAheadHigh(run.SampleRate);
  prepareGates(e, s, run.SampleRate);

  run.InputGain = s.InputGain;
  for (int b = 0; b < kBandCount; ++b) run.BandOutput[static_cast<size_t>(b)] = s.Bands[b].OutputGain;
  run.LimiterOutput = s.LimiterOutput;
  run.LevelerMode = s.LevelerMode;
  run.Bypass = s.Bypass;
  // Needs the half length that designEqKernel has just set, so it cannot move above that call.
  run.BlockLength = blockLength(run.SampleRate, run.Channels, e.Eq.N);
  if (e.X.size() < static_cast<size_t>(run.BlockLength) + 2)
    e.X.assign(static_cast<size_t>(run.BlockLength) + 2, 0);
  // J is smaller than the block length, so rows of this size hold the positions of any block in
  // the run. They grow after resetRun, and the new entries are 0 like the rest.
  size_t positions = static_cast<size_t>(run.BlockLength) + 2;
  for (ChannelBuffers& b : e.Channel)
    for (std::vector<int32_t>* v : {&b.Y, &b.Low, &b.Mid, &b.High, &b.S})
      if (v->size() < positions) v->resize(positions, 0);
  for (std::vector<int32_t>& f : e.Filtered.F)
    if (f.size() < positions) f.resize(positions, 0);
  // One vector holds all the float rows one behind the other; the next does the same for the
  // integer rows.
  if (e.BlockGains.size() < positions * kFloatRows) e.BlockGains.resize(positions * kFloatRows);
  if (e.BlockLevels.size() < positions * kIntRows) e.BlockLevels.resize(positions * kIntRows);
}

// Worked out afresh from the run's values at each call, so all stages and threads agree on the
// ranges without sharing a copy. prepareRun must have set the run, the EQ kernel and the crossover
// first.
BlockGeometry blockGeometry(const EngineState& e) {
  BlockGeometry g;
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  const int ch = stereo ? 2 : 1;
  g.L = e.Run.BlockLength;
  g.N = e.Eq.N;
  g.M = e.Crossover.M;
  // In 24 bit the samples start at element 1, as loadBlockInto places them, so the first element
  // filtered lies one further on.
  g.FirstElement = ch * g.N + (b24 ? 1 : 0);
  int32_t lastAllowed = g.L - ch * g.N - 4;
  // Stereo 16 bit with L = 1000 and N = 100: the first element is 200, the last allowed 796, so J
  // = 596 / 2 + 1 = 299. A block too short for one position gets J = 0.
  g.J = lastAllowed >= g.FirstElement ? (lastAllowed - g.FirstElement) / ch + 1 : 0;
  g.LastElement = g.FirstElement + (g.J - 1) * ch;
  // Each end lies before the last one by what the next stage looks ahead. With J = 299, M = 20 and
  // look-aheads of 30 (low) and 10 (mid), E1 = 278, E2 = 250 and E3 = 238. They can fall below M
  // in a short block, so users compare them with M first.
  g.E1 = g.J - g.M - 1;
  g.E2 = g.E1 - e.Run.LookAheadLow + 2;
  g.E3 = g.E2 - e.Run.LookAheadMid - 2;
  // Positions M+1..E3 come out, here 238 - 20 = 218 frames; a negative count becomes 0.
  g.OutputFrames = std::max(g.E3 - g.M, 0);
  g.FirstOutputSample = g.N + g.M;
  g.FirstShift = ch * (g.M + g.N);
  g.BytesPerSample = b24 ? 3 : 2;
  g.BlockBytes = g.L * g.BytesPerSample;
  g.OutputBytes = g.OutputFrames * ch * g.BytesPerSample;
  return g;
}

void loadBlock(EngineState& e, const uint8_t* bytes, size_t byteCount, int32_t shift) {
  loadBlockInto(e, e.X, bytes, byteCount, shift);
}

void loadBlockInto(const EngineState& e, std::vector<int32_t>& block, const uint8_t* bytes,
                   size_t byteCount, int32_t shift) {
  const bool b24 = e.Run.BitsPerSample == 24;
  const int32_t l = e.Run.BlockLength;
  const size_t width = b24 ? 3 : 2;
  // 24-bit samples fill elements 1..l and 16-bit ones 0..l-1, so both hold l samples.
  const int32_t base = b24 ? 1 : 0;
  const int32_t lastElement = b24 ? l : l - 1;
  if (block.size() < static_cast<size_t>(l) + 2) block.assign(static_cast<size_t>(l) + 2, 0);
  // samples that land on elements start .. lastElement; every other element is 0
  const int64_t start = static_cast<int64_t>(base) + shift;
  const int64_t room = std::max<int64_t>(lastElement - start + 1, 0);
  // The division drops an incomplete sample at the end of the bytes, and room cuts off what would
  // go past the block. With l = 1000 in 16 bit, a shift of 990 and 60 bytes, 10 of the 30 samples
  // fit.
  const int64_t count = std::min<int64_t>(static_cast<int64_t>(byteCount / width), room);
  int32_t* __restrict x = block.data();
  const int64_t end = start + count;   // first element after the samples
  // Zeros go before and after the samples, up to and including element l, so nothing of the block
  // loaded earlier remains.
  std::fill(x, x + std::min<int64_t>(std::max<int64_t>(start, 0), l + 1), 0);
  if (end <= l) std::fill(x + std::max<int64_t>(end, 0), x + l + 1, 0);
  // With no samples the zeros above were all there was to do; start may lie behind the row, so no
  // pointer is made from it.
  if (count <= 0) return;
  int32_t* __restrict to = x + start;
  if (b24) {
    for (int64_t s = 0; s < count; ++s) {
      const uint8_t* b = bytes + s * 3;
      // The little-endian bytes go into the top three bytes, so that the shift back by 8 carries
      // the sign down: FF FF FF gives -1, and 00 00 80 gives -8388608.
      uint32_t u = (static_cast<uint32_t>(b[0]) << 8) | (static_cast<uint32_t>(b[1]) << 16) |
                   (static_cast<uint32_t>(b[2]) << 24);
      to[s] = static_cast<int32_t>(u) >> 8;   // sign-extended 24-bit value
    }
  } else {
    for (int64_t s = 0; s < count; ++s) {
      const uint8_t* b = bytes + s * 2;
      // The cast through 16 bits brings in the sign: bytes 00 80 give -32768.
      to[s] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    }
  }
}

void clearBlockFrom(EngineState& e, int32_t first) { clearBlockFrom(e, e.X, first); }

void clearBlockFrom(const EngineState& e, std::vector<int32_t>& block, int32_t first) {
  const int32_t l = e.Run.BlockLength;
  // Goes up to element l itself, which holds a sample in 24 bit.
  for (int32_t i = std::max(first, 0); i <= l && i < static_cast<int32_t>(block.size()); ++i)
    block[static_cast<size_t>(i)] = 0;
}

void processBlock(EngineState& e, std::vector<uint8_t>& out) {
  // The whole chain on one thread, from the block loaded into X: stage 1 into e.Filtered, with no
  // previous block and nothing left out, then the other stages from there.
  blockBuild().Filter(e, e.X.data(), e.Filtered, nullptr, 0);
  blockBuild().Run(e, e.Filtered, out);
}

void filterBlock(const EngineState& e, const int32_t* x, FilteredBlock& f,
                 const FilteredBlock* previous, int32_t leave) {
  blockBuild().Filter(e, x, f, previous, leave);
}

void finishFilter(const EngineState& e, const int32_t* x, FilteredBlock& f) {
  if (e.Run.Channels == 2) finishFilterStage<true>(e, x, f);
  else finishFilterStage<false>(e, x, f);
}

void filterPositions(const EngineState& e, const int32_t* x, FilteredBlock& f, int32_t first,
                     int32_t last, std::vector<float>& scratch) {
  if (e.Run.Channels == 2) filterRange<true>(e, x, f, first, last, scratch);
  else filterRange<false>(e, x, f, first, last, scratch);
}

void leftFiltered(FilteredBlock& f) {
  // First after last makes an empty range: no positions are left to filter.
  f.LeftFirst = 1;
  f.LeftLast = 0;
}

// First step of a split shared out in pieces: the rows are sized here because splitPositions does
// not resize them. The marks stay cleared until splitDone sets them.
void prepareSplit(const EngineState& e, FilteredBlock& f) {
  const BlockGeometry g = blockGeometry(e);
  const size_t positions = static_cast<size_t>(std::max(g.J, 0)) + 2;
  for (int c = 0; c < (e.Run.Channels == 2 ? 2 : 1); ++c)
    for (std::vector<int32_t>* v : {&f.Low[static_cast<size_t>(c)], &f.Mid[static_cast<size_t>(c)],
                                    &f.High[static_cast<size_t>(c)]})
      if (v->size() < positions) v->resize(positions, 0);   // new positions hold 0
  f.Split = false;
  f.SplitEnd = 0;
  f.DetectedEnd = 0;
}

void splitPositions(const EngineState& e, FilteredBlock& f, int32_t first, int32_t last,
                    std::vector<double>& scratch) {
  const BlockGeometry g = blockGeometry(e);
  // Cuts a piece to the positions that can be split, so callers may share out the range without
  // knowing its ends: with M = 20, a piece 1..100 becomes 21..100, and one wholly outside does
  // nothing.
  first = std::max(first, g.M + 1);
  last = std::min(last, g.E1);
  for (size_t c = 0; c < (e.Run.Channels == 2 ? 2u : 1u) && first <= last; ++c)
    splitBands(e.Crossover, f.Y[c].data(), first, last, f.Low[c].data(), f.Mid[c].data(),
               f.High[c].data(), e.ExactArithmetic, scratch);
}

void splitDone(const EngineState& e, FilteredBlock& f) {
  // To be called once all pieces up to E1 are finished, as it marks the whole range as split
  // without checking.
  blockBuild().Ahead(e, f, 0, nullptr, kAheadDetect);
}

bool bandsNeedNoState(const EngineState& e) {
  // With the leveler off and its gain at exactly 1.0, Y after IN GAIN is already what the split
  // reads, so a block can be split without waiting for the one before. A gain still away from 1.0
  // rules that out.
  return e.Run.LevelerMode == 0 && e.Leveler.Gain == 1.0f;
}

// Leaves the leveler out, so bands should be true only where bandsNeedNoState holds; otherwise the
// split would read Y before levelling.
void prepareAhead(const EngineState& e, FilteredBlock& f, bool bands) {
  blockBuild().Ahead(e, f, bands ? std::numeric_limits<int32_t>::max() : 0, nullptr,
                     kAheadGain | kAheadSplit);
}

LevelerCarry levelerCarry(const EngineState& e) {
  LevelerCarry c;
  c.Gain = e.Leveler.Gain;
  c.Detector = e.LevelerDetector;
  return c;
}

// All three phases in one call. The carry goes from each block to the next, so the blocks must be
// passed in their order.
void prepareAhead(const EngineState& e, FilteredBlock& f, LevelerCarry& leveler,
                  int32_t splitEnd) {
  blockBuild().Ahead(e, f, splitEnd, &leveler, kAheadGain | kAheadLevel | kAheadSplit);
}

void gainAhead(const EngineState& e, FilteredBlock& f) {
  blockBuild().Ahead(e, f, 0, nullptr, kAheadGain);
}

// After gainAhead on the same block, and block after block in order, since the carry holds the
// leveler's state.
void levelAhead(const EngineState& e, FilteredBlock& f, LevelerCarry& leveler) {
  blockBuild().Ahead(e, f, 0, &leveler, kAheadLevel);
}

// Y must be final for the split by now: levelled by levelAhead, or not in need of it by
// bandsNeedNoState.
void splitAhead(const EngineState& e, FilteredBlock& f, int32_t splitEnd) {
  blockBuild().Ahead(e, f, splitEnd, nullptr, kAheadSplit);
}

CompressorCarry compressorCarry(const EngineState& e) { return carryOf(e); }

void compressAhead(const EngineState& e, FilteredBlock& f, CompressorCarry& carry,
                   CompressorWork& work) {
  blockBuild().Compress(e, f, &carry, work, kCompressSerial | kCompressSums);
}

// The part that depends on the carry, so blocks go through it in order; sumAhead then adds the
// part that takes no carry and need not wait for other blocks.
void bandsAhead(const EngineState& e, FilteredBlock& f, CompressorCarry& carry,
                CompressorWork& work) {
  blockBuild().Compress(e, f, &carry, work, kCompressSerial);
}

void sumAhead(const EngineState& e, FilteredBlock& f, CompressorWork& work) {
  blockBuild().Compress(e, f, nullptr, work, kCompressSums);
}

// Stages 2 to 6 for a block filtered elsewhere; the marks in f tell which of its rows were worked
// ahead.
void processFiltered(EngineState& e, FilteredBlock& f, std::vector<uint8_t>& out) {
  blockBuild().Run(e, f, out);
}

void outputBeforeClamp(const EngineState& e, int32_t* const* out) {
  const BlockGeometry g = blockGeometry(e);
  // the limiter's gains in the row the block left them in (BlockRows' layout)
  const size_t stride = static_cast<size_t>(std::max(g.J, 0)) + 2;
  // The offset has to match the layout of BlockRows, whose rows lie J + 2 apart, so the run's
  // values must be the same as when the block was processed.
  const float* gains = e.BlockGains.data() + stride * kRowStage;
  // Follows the build in use, so choosing the plain one gives plain arithmetic here too; the
  // AVX-512 build also takes the AVX2 routine.
  const bool avx2 = std::string(engineBuildName()) != "plain" && detail::processorRuns(detail::Build::kAvx2);
  for (int c = 0; c < (e.Run.Channels == 2 ? 2 : 1); ++c) {
    const size_t k = static_cast<size_t>(c);
    // The sums of the last block run, wherever they were; before any block the engine's own row
    // stands in.
    const int32_t* s = e.BlockSum[k] ? e.BlockSum[k] : e.Channel[k].S.data();
    // Shifted so that position M+1 lands at out[c][0]; each channel's buffer needs room for E3 - M
    // values.
    int32_t* o = out[c] - (g.M + 1);
    if (avx2) beforeClampAvx2(s, gains, e.Run.LimiterOutput, g.M + 1, g.E3, o);
    else beforeClampSse2(s, gains, e.Run.LimiterOutput, g.M + 1, g.E3, o);
  }
}

void resetMinimumGains(EngineState& e) {
  // Restarts the record of the smallest gains; the gains in force stay as they are, so the
  // smoothing goes on without a jump.
  for (GainSmoother& s : e.BandGain) s.MinGain = 1.0f;
  e.Limiter.MinGain = 1.0f;
  e.Leveler.MinGain = 1.0f;
}

}  // namespace vol
