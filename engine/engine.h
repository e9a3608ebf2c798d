// The dynamics engine: gain tables and time coefficients, band-split and EQ/HPF kernels,
// gates, leveler and limiter, and the block processor (four variants: mono/stereo x
// 16/24 bit). Core code: no window, no keyboard, no files.
//
//   X (block bytes) -> EQ/HPF filter -> IN GAIN -> leveler -> split LOW|MID|HIGH
//        -> per band: look-ahead detector, table, smoother, gate, OUT -> sum
//        -> limiter (look-ahead) -> LIMITER OUT -> clamp -> output bytes
//        [with a true-peak ceiling: LIMITER OUT -> true-peak limiter -> output bytes,
//         engine/true_peak.h]
//
// A run, in the caller's order:
//   prepareRun(state, settings, format)          at START (designs, tables, coefficients)
//   g = blockGeometry(state)                     L, J, E1.., D, output frames
//   per block:
//     loadBlock(state, bytes, n, first ? g.FirstShift : 0)
//     if end of data: clearBlockFrom(state, L - c)
//     out.clear(); processBlock(state, out)      appends the block's output bytes
//     read state.Meters (peaks), minimum gains and gate gains; resetMinimumGains(state)
//     advance the read position by out.size() bytes (minus D*bytes after the first)
// The processor does not poll the keyboard: the caller takes the keys waiting after each
// block and keeps the last one as the run's last key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/format.h"
#include "engine/rounding.h"
#include "engine/state.h"
#include "settings/settings.h"

namespace vol {

// ---------------------------------------------------------------------------------------
// Sample counts and coefficients
// ---------------------------------------------------------------------------------------

// n(t): samples in t (0.1 ms units) at sampleRate Hz, rounded (ties to even).
int32_t samplesForTime(int32_t sampleRate, int32_t tenthsMs);
// A = 0.1^(1/n(t)): lowers a gain by 20 dB in t.
float attackFactor(int32_t sampleRate, int32_t tenthsMs);
// R = 1/0.1^(1/n(t)): raises a gain by 20 dB in t.
float releaseFactor(int32_t sampleRate, int32_t tenthsMs);
// 0.5^(1/n(t)) rounded to 5 decimals: a detector decay with half-life t.
float detectorDecay(int32_t sampleRate, int32_t tenthsMs);

// Every coefficient of the chain from the settings' derived times (0 rate -> 48000).
void computeTimeCoefficients(TimeCoefficients& c, const ProcessingSettings& s,
                             int32_t sampleRate);

// Look-ahead lengths in samples: round(sampleRate * n / 44100) for n = 165, 44, 9.
int32_t lookAheadLow(int32_t sampleRate);
int32_t lookAheadMid(int32_t sampleRate);   // also the limiter's
int32_t lookAheadHigh(int32_t sampleRate);

// ---------------------------------------------------------------------------------------
// Gain tables
// ---------------------------------------------------------------------------------------

// LOW, MID, HIGH tables with soft knee from THRE and RATIO; channels 2 lowers T by 1.15.
void rebuildBandTables(EngineState& e, const ProcessingSettings& s, int channels);
// Leveler table (threshold LevelerThreshold, ratio 3, no knee).
void rebuildLevelerTable(EngineState& e, const ProcessingSettings& s, int channels);
// Limiter table from LIMITER THRE (no stereo factor). Called when a setup is applied and
// when LIMITER THRE changes; not at START.
void rebuildLimiterTable(EngineState& e, const ProcessingSettings& s);

// ---------------------------------------------------------------------------------------
// Kernels
// ---------------------------------------------------------------------------------------

// M = round(sampleRate * 85 / 44100).
int32_t crossoverHalfLength(int32_t sampleRate);
// Designs both crossover kernels for the rate (0 -> 48000) and the lower crossover choice
// (0 = 250 Hz, 1 = 450 Hz, 2 = 690 Hz). Rates outside the five windows give zero kernels.
void designCrossover(CrossoverKernels& k, int32_t sampleRate, int choice);
// Designs the EQ/HPF kernel from HpfFrequency and EqGain (0 rate -> 48000); sets N.
void designEqKernel(EqKernel& k, const ProcessingSettings& s, int32_t sampleRate);

// ---------------------------------------------------------------------------------------
// Gates
// ---------------------------------------------------------------------------------------

// Factors and thresholds of the three gates from their presets (0 rate -> 48000). Gate
// gains are not touched (resetRun sets them to 1.0).
void prepareGates(EngineState& e, const ProcessingSettings& s, int32_t sampleRate);

// ---------------------------------------------------------------------------------------
// Run preparation and block geometry
// ---------------------------------------------------------------------------------------

// Block length L: round(rate/9 + N) mono, round(2*rate/9 + 2N) stereo (elements).
int32_t blockLength(int32_t sampleRate, int channels, int32_t eqHalfLength);

// Gains, minimum gains, gate gains 1.0; band buffers cleared. Detector states stay.
void resetRun(EngineState& e);

// Everything START does for the engine, for a source of the given format (a sample rate
// of 0 means 48000): EQ and crossover design, band and leveler tables, run reset, time
// coefficients, look-ahead lengths, gates, copies of IN GAIN, OUT, LIMITER OUT, leveler
// mode and BYPASS, block length and buffers. The limiter table is built from the
// settings only when it has never been built (normally the applied setup built it).
void prepareRun(EngineState& e, const ProcessingSettings& s, const AudioFormat& f);

struct BlockGeometry {
  int32_t L = 0;                // elements per block (samples of all channels)
  int32_t N = 0;                // EqKernel half length
  int32_t M = 0;                // crossover half length
  int32_t J = 0;                // positions (frames) after the filter stage
  int32_t E1 = 0;               // last position of the split
  int32_t E2 = 0;               // last position of the compressor stage
  int32_t E3 = 0;               // last position of the limiter and output stage
  int32_t OutputFrames = 0;     // E3 - M
  int32_t FirstOutputSample = 0;  // sample (frame) number of the block's first output, N+M
  int32_t FirstShift = 0;       // D, elements shifted in front of the first block
  int32_t BytesPerSample = 0;   // 2 or 3
  int32_t BlockBytes = 0;       // L * BytesPerSample, what the caller reads per block
  int32_t OutputBytes = 0;      // bytes appended per block: the read position's advance
  int32_t FirstElement = 0;     // first block-array element of the filter stage
  int32_t LastElement = 0;      // last (left-channel) element of the filter stage
};
BlockGeometry blockGeometry(const EngineState& e);

// ---------------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------------

// Fills the block array X from raw little-endian sample bytes of the data chunk (2 bytes
// per sample for 16-bit, 3 for 24-bit; stereo interleaved). 16-bit samples go to elements
// 0..L-1, 24-bit ones to 1..L (element 0 is 0). With shift D > 0 (first block of a run)
// every sample moves D elements up and the elements before it are 0. Elements for which
// byteCount has no complete sample are 0.
void loadBlock(EngineState& e, const uint8_t* bytes, size_t byteCount, int32_t shift);
// Sets elements first..L of the block array to 0 (end of the source data).
void clearBlockFrom(EngineState& e, int32_t first);
// The same for a block array of the caller's (x holds at least L + 2 elements after).
void loadBlockInto(const EngineState& e, std::vector<int32_t>& x, const uint8_t* bytes,
                   size_t byteCount, int32_t shift);
void clearBlockFrom(const EngineState& e, std::vector<int32_t>& x, int32_t first);

// Runs the whole chain over the block in X and appends E3 - M output frames as
// little-endian bytes (left before right) to out. Fills e.Meters. Variant from
// e.Run.Channels and e.Run.BitsPerSample. The same as filterBlock into e.Filtered
// followed by processFiltered.
void processBlock(EngineState& e, std::vector<uint8_t>& out);

// The EQ/HPF filter stage of a block on its own: from a block array x (as loadBlockInto
// fills it) and the prepared kernel to f. It reads no state that earlier blocks leave,
// so a caller may filter later blocks while processFiltered works on the current one,
// with one FilteredBlock (and block array) per block in flight. previous: the block
// before it in the run, filtered, when neither block has an element cleared at the end
// of the data or missing from the file: the positions both filter from the same samples
// (the first J - OutputFrames) are then copied from it instead of computed again.
// leave: up to this many of the positions the block filters anew, and that no later
// block takes over, are left unfiltered for finishFilter (another thread), at the front
// of those positions (f.LeftFirst..f.LeftLast; none left for leave 0).
void filterBlock(const EngineState& e, const int32_t* x, FilteredBlock& f,
                 const FilteredBlock* previous = nullptr, int32_t leave = 0);
// Filters the positions filterBlock left (if any) from the same block array x; the bytes
// are those of filterBlock alone. Before prepareAhead or processFiltered.
void finishFilter(const EngineState& e, const int32_t* x, FilteredBlock& f);
// For threads that share the positions filterBlock left (the one that filtered the
// block, and others while they wait): positions first..last of them, each by one thread,
// with that thread's scratch; leftFiltered then tells the block that none is left.
void filterPositions(const EngineState& e, const int32_t* x, FilteredBlock& f, int32_t first,
                     int32_t last, std::vector<float>& scratch);
void leftFiltered(FilteredBlock& f);
// The same for a block's band split, after levelAhead (or gainAhead with the leveler off
// at gain 1.0): prepareSplit sizes the band rows (before any thread splits), then
// splitPositions splits first..last of both channels, each position by one thread, and
// splitDone, once all of M+1..E1 is split, works the band detectors' inputs of the block
// (compressAhead or bandsAhead follows).
void prepareSplit(const EngineState& e, FilteredBlock& f);
void splitPositions(const EngineState& e, FilteredBlock& f, int32_t first, int32_t last,
                    std::vector<double>& scratch);
void splitDone(const EngineState& e, FilteredBlock& f);
// True when IN GAIN and the band split of a block need nothing that earlier blocks leave:
// the leveler is off and its gain 1.0 (as every run with the leveler off starts and stays).
bool bandsNeedNoState(const EngineState& e);
// The passes of stages 2 and 3 that need nothing from earlier blocks, for a caller that
// works ahead of processFiltered (a helper thread): IN GAIN and the leveler detector's
// inputs, and with bands (only while bandsNeedNoState(e)) the band split, into f's own
// rows (sets f.Gained, f.Split). Reads only what a run does not change (kernels,
// coefficients, the run's parameters).
void prepareAhead(const EngineState& e, FilteredBlock& f, bool bands);
// The leveler's state at this point of the run (the start of a carry, see below).
LevelerCarry levelerCarry(const EngineState& e);
// prepareAhead with the leveler too, for a caller that works every block of the run
// ahead in order (blocks it skips would be missing from the leveler's state): the whole
// of stage 2 from the state carried in leveler, which moves on by the block; then the
// split of positions M+1..splitEnd (none for splitEnd <= M, all for splitEnd >= E1),
// whatever the leveler does. processFiltered then takes the leveler's state from the
// block instead of working it, and splits the positions after splitEnd.
void prepareAhead(const EngineState& e, FilteredBlock& f, LevelerCarry& leveler,
                  int32_t splitEnd);
// The same in three steps, for callers that work several blocks at once, each block on
// one thread: gainAhead (IN GAIN, the leveler detector's inputs; any order of blocks),
// then levelAhead (the leveler from the carried state; the run's blocks one after another
// in their order), then splitAhead (the split of M+1..splitEnd and the band detectors'
// inputs it covers; any order). The rows and bytes are those of prepareAhead.
void gainAhead(const EngineState& e, FilteredBlock& f);
void levelAhead(const EngineState& e, FilteredBlock& f, LevelerCarry& leveler);
void splitAhead(const EngineState& e, FilteredBlock& f, int32_t splitEnd);
// The compressor's state at this point of the run (the start of a carry, see below).
CompressorCarry compressorCarry(const EngineState& e);
// Stage 5 of a block ahead of the limiter, for a caller that works every block of the run
// in order through it (after levelAhead and splitAhead, or with the leveler off at gain
// 1.0 after gainAhead): the rest of the split, the band detectors, smoothers, gates, OUT
// and the sum, and the limiter detector's inputs, from the state carried in carry, which
// moves on by the block (work: the caller's rows). processFiltered then works only the
// limiter and the output, taking the compressor's state from the block.
void compressAhead(const EngineState& e, FilteredBlock& f, CompressorCarry& carry,
                   CompressorWork& work);
// The same in two steps: bandsAhead (the serial part: detectors, smoothers, gates; the
// run's blocks one after another in their order), then sumAhead (OUT, the sum and the
// limiter's inputs; with the work rows bandsAhead left, before the thread's next
// bandsAhead). The rows and bytes are those of compressAhead.
void bandsAhead(const EngineState& e, FilteredBlock& f, CompressorCarry& carry,
                CompressorWork& work);
void sumAhead(const EngineState& e, FilteredBlock& f, CompressorWork& work);
// Stages 2 to 6 of a filtered block: IN GAIN, leveler, split, compressor, gates,
// limiter; appends the output bytes and fills e.Meters (the input peaks from f). What
// prepareAhead put into f is taken as it is (the positions it left unsplit are split into
// f's band rows); the bytes are the same either way.
void processFiltered(EngineState& e, FilteredBlock& f, std::vector<uint8_t>& out);

// The output stage's samples of the last block before the clamp to the output word,
// round(S * G_LIM * LIMITER OUT) of positions M+1..E3: out[c][n] for frame n of channel c
// (each row holds at least e.Meters.Frames values). For a stage after the chain
// (engine/true_peak.h) that limits instead of clipping.
void outputBeforeClamp(const EngineState& e, int32_t* const* out);

// Sets the minimum gains of leveler, bands and limiter back to 1.0 (after the meters
// have read them).
void resetMinimumGains(EngineState& e);

// ---------------------------------------------------------------------------------------
// Builds of the inner loops
// ---------------------------------------------------------------------------------------

// The filter stages and the per-sample passes exist in three builds, "plain" (any x86-64
// processor), "avx2" (AVX2 and FMA) and "avx512" (AVX-512 F, VL, DQ, BW); every build
// gives the same output bytes, the vector ones faster. The best one this processor runs
// is used unless one is chosen.
const char* engineBuildName();
// Chooses a build by name ("" = the best one here). Returns false, keeping the build in
// use, for an unknown name or one this processor cannot run.
bool selectEngineBuild(const char* name);
// The builds this processor runs, plain first.
std::vector<std::string> runnableEngineBuilds();
// Positions that the fused split (avx2, avx512) found next to a rounding change and
// computed again the plain way, since the program started.
uint64_t splitRecomputations();

// ---------------------------------------------------------------------------------------
// Filter primitives (also used by the diagrams, the measurement page and the tests)
// ---------------------------------------------------------------------------------------

// EQ/HPF removal filter over block elements: for i = first, first+step, ... <= last and
// each of `lanes` consecutive elements i+c (c < lanes; stereo: lanes 2, stride 2):
//   F[n] = X(i+c) - floor(sum over k=0..N of h(k)*X(i+c-stride*k) + h(k)*X(i+c+stride*k))
// written to out[c] + n for the n-th i: a sequential 32-bit float sum, a multiplication
// and an addition per term, in every build. exact: one output at a time (the plain loop).
void eqFilter(const EqKernel& k, const int32_t* x, int32_t first, int32_t last,
              int stride, int lanes, int32_t* const* out, bool exact,
              std::vector<float>& scratch);

// Band split of one channel: for p = first..last, LOW(p), MID(p), HIGH(p) from y
// (positions), y readable from first - M to last + M. The sums are doubles over the
// double kernels (each product and sum rounded to double), rounded to the nearest
// integer and saturated at the int32 limits. exact: the sums are stored as 32-bit floats
// after every step instead (the literal arithmetic the tests measure against).
// stores: kStreamed where another thread reads the bands (the AVX-512 build then writes
// them past the caches; the values are the same).
enum class BandStores { kCached, kStreamed };
void splitBands(const CrossoverKernels& k, const int32_t* y, int32_t first, int32_t last,
                int32_t* low, int32_t* mid, int32_t* high, bool exact,
                std::vector<double>& scratch, BandStores stores = BandStores::kCached);

// ---------------------------------------------------------------------------------------
// Per-sample primitives
// ---------------------------------------------------------------------------------------

// Mono detector: peak memory, then decay. S = max(S, v); S = round(S * D).
inline int32_t detectMono(int32_t state, int32_t v, float decay) {
  if (v > state) state = v;
  return roundToInt(static_cast<double>(state) * decay);
}

// Stereo detector: linked level of both channels (each >= 1), no peak memory. The level
// is the louder channel over r = louder/quieter limited to 1.4, i.e. the quieter level,
// or the louder one / 1.4 where they differ by more than 1.4 (rounded, then decayed).
inline int32_t detectStereo(int32_t a, int32_t b, float decay) {
  constexpr double kLinkLimit = 1.4;
  const int32_t hi = a > b ? a : b;
  const int32_t lo = a > b ? b : a;
  int32_t level = lo;
  if (static_cast<double>(hi) > kLinkLimit * lo) level = roundToInt(hi * (1.0 / kLinkLimit));
  return roundToInt(static_cast<double>(level) * decay);
}

// Smoother step at position p towards target g with hold length H (bands and limiter).
inline void smootherStep(GainSmoother& s, float target, const StageCoefficients& c,
                         int32_t p, int32_t hold) {
  if (s.Gain > target) {                 // attack, never below the target; renews hold
    s.Gain *= c.Attack;
    if (s.Gain < target) s.Gain = target;
    s.HoldEnd = p + hold;
  }
  if (p > s.HoldEnd) s.Gain *= c.Release;   // hold has ended
  s.Gain *= c.ReleaseHold;                  // always
  if (s.Gain > 1.0f) s.Gain = 1.0f;
  if (s.Gain < s.MinGain) s.MinGain = s.Gain;
}

// Gate step from the band's detector state.
inline void gateStep(GateState& g, int32_t detector) {
  if (g.Preset == 0) return;
  if (detector < g.CloseThreshold) g.Gain *= g.CloseFactor;
  if (detector >= g.OpenThreshold) g.Gain *= g.OpenFactor;
  if (g.Gain > 1.0f) g.Gain = 1.0f;
  if (g.Gain < kGateFloor) g.Gain = kGateFloor;
}

}  // namespace vol
