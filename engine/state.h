// The dynamics engine's state: gain tables, time coefficients, kernels, detector and gain
// states, gates and the work buffers of the block processor. Plain structs; the engine's
// functions (engine/engine.h) take them by reference, so a run, a test or the command line
// can prepare an EngineState, feed it blocks and read the output bytes and meters.
//
// Units used throughout:
//   level      magnitude in 16-bit units (32767 = 0 dBFS); 24-bit detector inputs are
//              shifted right by 8 before detection
//   time       0.1 ms units, meaning the time for 20 dB of gain change (settings side)
//   gain       32-bit float factor, 1.0 = 0 dB
//   position   p = 1..J, the frames that survive the filter stage of a block
//   element    index into the block array X (samples of all channels)
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vol {

// ---------------------------------------------------------------------------------------
// Limits and sizes
// ---------------------------------------------------------------------------------------
constexpr int kMaxBlockElements = 25001;      // block array elements 0..25000
constexpr int kMaxPositions = 25001;          // positions per channel (mono J < L)
constexpr int kCrossoverTaps = 601;           // CrossoverKernels indices 0..600
constexpr int kEqDesignTaps = 701;            // EqKernel coefficients designed: k = 0..700
constexpr int kEqBands = 12;

// Index ranges of the gain tables (level index i stands for level 4*i; limiter: 32*i).
constexpr int kBandTableMin = -500;
constexpr int kBandTableMax = 82000;
constexpr int kLevelerTableMax = 322000;
constexpr int kLevelerLookupMax = 164000;
constexpr int kLimiterTableMax = 164000;

// Hold lengths in samples (not scaled with the sample rate).
constexpr int32_t kHoldLow = 1400;
constexpr int32_t kHoldMid = 690;
constexpr int32_t kHoldHigh = 140;
constexpr int32_t kHoldLimiter = 1400;

// Hold end positions set before the compressor stage of every block.
constexpr int32_t kHoldStartLow = 100;
constexpr int32_t kHoldStartMid = 30;
constexpr int32_t kHoldStartHigh = 10;
constexpr int32_t kHoldStartLimiter = 30;

constexpr float kGateFloor = 0.177f;          // largest gate damping, -15.04 dB

// ---------------------------------------------------------------------------------------
// GainTable: level-indexed gain factors (each at most 1.0). Entry for index i is
// Gain[i - MinIndex]. Threshold is the threshold index T.
// ---------------------------------------------------------------------------------------
struct GainTable {
  int32_t MinIndex = 0;
  int32_t MaxIndex = -1;        // last stored index
  int32_t LookupMax = 0;        // clamp applied at lookup
  int32_t Threshold = 0;        // T
  double Ratio = 0;             // the band curve's ratio (0 until a band curve is built)
  std::vector<float> Gain;

  bool empty() const { return Gain.empty(); }
  // Target gain for a detector state S (index S >> 2, clamped).
  float lookup(int32_t s) const {
    int32_t i = s >> 2;
    if (i > LookupMax) i = LookupMax;
    if (i < MinIndex) i = MinIndex;   // never reached: detector states are not negative
    return Gain[static_cast<size_t>(i - MinIndex)];
  }
  float at(int32_t i) const { return Gain[static_cast<size_t>(i - MinIndex)]; }
};

// Per-sample multipliers of one stage.
struct StageCoefficients {
  float Attack = 1.0f;          // A = 0.1^(1/n)
  float Release = 1.0f;         // R = 1/0.1^(1/n)
  float ReleaseHold = 1.0f;     // Rh = (4 + R)/5 (not used by the leveler)
};

// TimeCoefficients: every per-sample coefficient of the chain.
struct TimeCoefficients {
  std::array<StageCoefficients, 3> Band{};   // indexed by vol::Band (kLow, kMid, kHigh)
  StageCoefficients Limiter;
  StageCoefficients Leveler;
  float DecayLow = 1.0f;        // detector decay, half-life 30 ms
  float DecayMid = 1.0f;        // half-life 9 ms; also leveler and limiter detectors
  float DecayHigh = 1.0f;       // half-life 0.8 ms
  int32_t SampleRate = 0;       // the rate they were computed for
};

// GainSmoother: current gain, hold end position and the smallest gain since the meters
// last read it.
struct GainSmoother {
  float Gain = 1.0f;
  int32_t HoldEnd = 0;
  float MinGain = 1.0f;
};

// Gate of one band.
struct GateState {
  int16_t Preset = 0;           // 0 off, 1..3 slow, 4..6 fast (copied at START)
  float Gain = 1.0f;            // 0.177 .. 1.0
  int16_t CloseThreshold = 0;   // 16-bit level units
  int16_t OpenThreshold = 0;
  float CloseFactor = 1.0f;     // per sample while closing (< 1)
  float OpenFactor = 1.0f;      // per sample while opening (> 1)
};

// CrossoverKernels: symmetric FIR kernels of the band split. Indices 0..2M hold the
// design, index M the (halved) centre tap; the split reads 0..M, index j weighting the
// pair of samples at distance M - j.
struct CrossoverKernels {
  std::array<double, kCrossoverTaps> Low{};
  std::array<double, kCrossoverTaps> High{};
  int32_t M = 0;                // crossover half length
  int32_t K = 0;                // number of cosine terms of the HIGH design
  std::array<float, 150> Weights{};   // w(0)..w(K+1) of the HIGH design
  int32_t SampleRate = 0;
  int Choice = -1;              // the LOW design's curve (-1 before the first design)
};

// EqKernel: the combined high-pass and equalizer removal filter.
struct EqKernel {
  std::array<float, kEqDesignTaps> H{};      // h(0)..h(700); h(0) already halved
  std::array<float, 13> Weight{};            // E(0) (HPF) .. E(12) (E(k) = EQ band 13-k)
  std::array<int32_t, 13> HalfLength{};      // Lh at [0], L(k) at [k]
  int32_t N = 0;                // kernel half length (0: the filter stage is skipped)
  int32_t SampleRate = 0;
};

// The per-run parameters of the block processor, copied from the settings at START.
struct RunParameters {
  int32_t SampleRate = 48000;
  int16_t Channels = 1;
  int16_t BitsPerSample = 16;
  float InputGain = 1.0f;
  std::array<float, 3> BandOutput{{1.0f, 1.0f, 1.0f}};
  float LimiterOutput = 1.0f;
  int LevelerMode = 0;          // 0 OFF, 1 FAST, 2 SLOW
  int16_t Bypass = 0;
  int32_t LookAheadLow = 0;     // samples
  int32_t LookAheadMid = 0;     // also the limiter's
  int32_t LookAheadHigh = 0;
  int32_t BlockLength = 0;      // L, elements per block
};

// Values of one block for the meters and the drawing.
struct BlockMeters {
  std::array<float, 2> InputPeak{};     // largest |X| over the filter range, sample units
  std::array<int32_t, 2> OutputPeak{};  // largest |out| written, 16-bit units
  int32_t Frames = 0;                   // output frames appended by the last block
};

// The leveler's state as a caller that works blocks ahead of the dynamics carries it from
// block to block (prepareAhead): its gain and its detector state.
struct LevelerCarry {
  float Gain = 1.0f;
  int32_t Detector = 0;
};

// The compressor's state (stage 5: the band detectors, smoothers and gates) as a caller
// that works the compressor ahead of the limiter carries it from block to block
// (compressAhead). The smoothers' MinGain is the smallest gain of the last block alone.
struct CompressorCarry {
  std::array<int32_t, 3> Detector{};
  std::array<GainSmoother, 3> Gain{};
  std::array<float, 3> GateGain{{1.0f, 1.0f, 1.0f}};
};

// The work rows of a thread that works blocks through the compressor ahead.
struct CompressorWork {
  std::vector<float> Gains;
  std::vector<int32_t> Levels;
};

// A block after the EQ/HPF filter stage, per channel by position (0 unused), with the
// input peaks of the block for the meters. A block worked ahead (prepareAhead) also holds
// Y, the block after IN GAIN, and the leveler detector's row (Gained); when leveled ahead
// Y after the leveler and the leveler's state after the block (Leveled); when split ahead
// its three bands (Split), all or up to SplitEnd (processFiltered splits the rest into the
// same rows). Band positions outside the split's range hold 0.
struct FilteredBlock {
  std::array<std::vector<int32_t>, 2> F;
  std::array<float, 2> InputPeak{};
  std::vector<float> Scratch;   // work area of the EQ/HPF filter
  int32_t LeftFirst = 1, LeftLast = 0;   // positions left to finishFilter (none if first > last)
  bool Gained = false;
  std::array<std::vector<int32_t>, 2> Y;
  std::vector<int32_t> LevelerInput;
  bool Leveled = false;
  std::vector<float> LevelerGains;    // the leveler's gain at every position
  float LevelerGain = 1.0f;           // after the block
  float LevelerMinGain = 1.0f;        // smallest gain within the block (1.0 if none lower)
  int32_t LevelerDetector = 0;        // after the block
  bool Split = false;
  int32_t SplitEnd = 0;               // positions M+1..SplitEnd split ahead
  std::array<std::vector<int32_t>, 2> Low, Mid, High;
  // The band detectors' inputs of positions M+1..DetectedEnd worked ahead (none when
  // DetectedEnd <= M), in the rows of LOW, MID and HIGH; the run's thread adds the rest.
  int32_t DetectedEnd = 0;
  std::array<std::vector<int32_t>, 3> Detector;
  std::vector<double> SplitScratch;   // work area of the band split
  // Worked through the compressor ahead (compressAhead): S, the sum of the processed
  // bands over M+1..E2, the limiter detector's inputs over M+1..E3, and the compressor's
  // state after the block (with the smallest band gains of the block alone).
  bool Compressed = false;
  std::array<std::vector<int32_t>, 2> S;
  std::vector<int32_t> LimiterInput;
  CompressorCarry CompressorAfter;
};

// Work buffers of one channel, indexed by position (0 unused).
struct ChannelBuffers {
  std::vector<int32_t> Y;       // after IN GAIN and leveler
  std::vector<int32_t> Low, Mid, High;
  std::vector<int32_t> S;       // sum of the processed bands
};

// Everything the engine keeps: one group of the application state.
struct EngineState {
  // Prepared objects
  GainTable BandTables[3];
  GainTable LevelerTable;
  GainTable LimiterTable;
  TimeCoefficients Coefficients;
  CrossoverKernels Crossover;
  EqKernel Eq;
  RunParameters Run;

  // Dynamic states (carry from block to block; detectors also from run to run)
  std::array<int32_t, 3> BandDetector{};
  int32_t LevelerDetector = 0;
  int32_t LimiterDetector = 0;
  std::array<GainSmoother, 3> BandGain{};
  GainSmoother Limiter;
  GainSmoother Leveler;         // HoldEnd unused
  std::array<GateState, 3> Gates{};

  // Block array X (int32 for every variant), the filtered block and the work buffers.
  std::vector<int32_t> X;
  FilteredBlock Filtered;
  std::array<ChannelBuffers, 2> Channel;
  std::vector<double> SplitScratch;   // work area of the band split
  // Per-position rows of the block processor (band and gate gains, leveler and limiter
  // gains; detector states and output samples), sized at START.
  std::vector<float> BlockGains;
  std::vector<int32_t> BlockLevels;
  // The sum rows (S) the last block's limiter and output read: the engine's own, or those
  // of a block worked through the compressor ahead.
  std::array<const int32_t*, 2> BlockSum{};

  // Splits the bands with the literal 32-bit float sums (each step stored as a float)
  // instead of the double sums, and runs the EQ/HPF filter one output at a time: the
  // measure the tests hold the engine's arithmetic against.
  bool ExactArithmetic = false;

  BlockMeters Meters;
};

}  // namespace vol
