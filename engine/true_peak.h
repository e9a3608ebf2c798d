// The true-peak limiter: the chain's last stage when a ceiling is set (the command line's
// --true-peak), after LIMITER OUT. It works on the output stage's samples before their
// clamp to the output word and holds the true peak, the level between the samples as the
// loudness standard measures it, at or under the ceiling. Core code: no window, no files.
//
//   x (limited samples, unclamped) ──4x interpolation──> peak between samples q(m)
//        -> needed gain r(m) = min(1, target / q(m))
//        -> minimum over the look-ahead window (W frames, widened by the interpolator's
//           reach) -> attack at once, hold, release
//        -> moving average over W frames (a smooth ramp that is at its lowest before the
//           peak arrives) -> y = round(gain * x), clamped to the word
//   y ──the measurement's own interpolator──> any value above the ceiling: the samples
//        it is made of are lowered until none is; then the frames leave as output bytes
//
// The stage delays its input by truePeakLatency frames; the frames come out in order and
// the stream keeps its length: the first calls give out fewer frames than they take, and
// flushTruePeak gives out the rest (the frames after the last input count as silence).
// A run calls it on every block of a run (limitBlockTruePeaks) and flushes it at the end.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vol {

struct EngineState;

// A polyphase interpolator of the standard's true-peak measurement: a 49-tap sinc with a
// Hann window, split into Factor phases. Phase f at time m, the point m + f/Factor
// between the samples m and m + 1, is the sum of Weight[f][i] times the sample at
// m + Offset[f][i]; phase 0 is the sample m itself. (A detector may hold the phases of
// two factors; Weight then has more rows than Factor.)
struct TruePeakTaps {
  int32_t Factor = 1;
  std::vector<std::vector<double>> Weight;
  std::vector<std::vector<float>> WeightF;   // the same as floats, for the vector passes
  std::vector<std::vector<int32_t>> Offset;
  int32_t Before = 0;   // the phases read the samples m - Before .. m + After
  int32_t After = 0;
  double Reach = 1;     // largest sum of |Weight| of one phase: |value| <= Reach * max |sample|
};
// The interpolator for an oversampling factor (1, 2 or 4), with the weights in the order
// the standard's reference measurement (libebur128) adds them; the loudness meter
// (audio/loudness.h) measures through the same one.
constexpr int kTruePeakInterpolatorTaps = 49;   // the sinc's length before the split
TruePeakTaps truePeakTaps(int32_t factor);
// The reference measurement's delay index of a weight is truePeakCentre(factor) - Offset.
int32_t truePeakCentre(int32_t factor);
// A sharper 4x interpolator (two half-band stages of Kaiser-windowed sincs, 32 and 10 taps:
// within 0.3 % of the ideal up to 0.43 of the sample rate and 1.7 % at 0.45, where the
// measurement's own one has lost 5 dB at the middle phase), written out as weights per
// sample: it finds the peaks of high content as a resampler close to the ideal one does
// (ffmpeg's ebur128 filter measures through such a one).
TruePeakTaps sharpTruePeakTaps();
// The factor libebur128 measures with at a sample rate: 4 below 96 kHz, 2 below 192 kHz,
// else 1 (the sample peak).
int32_t measuredTruePeakFactor(int32_t sampleRate);

constexpr double kTruePeakLookAheadMs = 1.5;   // attack ramp and look-ahead
constexpr double kTruePeakHoldMs = 15.0;       // gain held after the last reduction
constexpr double kTruePeakReleaseMs = 60.0;    // then back towards 1.0 with this time constant
constexpr double kTruePeakMarginDb = 0.1;      // the smooth gain aims this far below the ceiling
constexpr int32_t kTruePeakMaxFrames = 25001;  // frames one processTruePeak call takes at most
                                               // (longer calls are cut into pieces)

struct TruePeakState {
  // Set by prepareTruePeak.
  int Channels = 1;
  int Bits = 16;
  int32_t SampleRate = 48000;
  double FullScale = 32768;     // sample units of 1.0 (0 dBFS) as the loudness meter counts
  double Ceiling = 0;           // highest value allowed, sample units
  double Target = 0;            // what the smooth gain holds the 4x peaks at (below Ceiling)
  int32_t Window = 0;           // W, frames
  int32_t HoldFrames = 0;
  int64_t ReleaseKeep = 0;      // per frame the reduction keeps this share (fixed point)
  TruePeakTaps Detect;          // sharp 4x, the top between its points, the measurement's phases
  TruePeakTaps Check;           // the measurement's interpolator at this rate
  int32_t Guard = 0;            // frames held back for corrections of corrections
  bool CheckPhasesShareSamples = false;   // the check's three phases between the samples
                                          // read the same samples

  // The stream (times are frame numbers from the first input frame, 0).
  int64_t In = 0;               // frames taken
  int64_t Out = 0;              // frames given out
  int64_t NextDetect = 0;       // next time whose 4x peak is measured
  int64_t NextPush = 0;         // the needed gains before this time are known to be 1.0 or used
  int64_t NextGain = 0;         // next frame the gain is formed for
  int64_t NextCheck = 0;        // next time the check measures
  std::array<std::vector<int32_t>, 2> X;   // input frames from XBase on
  int64_t XBase = 0;
  std::vector<float> R;                    // needed gains from RBase on
  int64_t RBase = 0;
  bool StartChecked = false;    // the start measured as a mirroring resampler sees it
  float StartGain = 1.0f;       // the gain that allows its first times
  int64_t Envelope = 0;         // after attack, hold and release (fixed point, kOne = 1.0)
  int32_t HoldLeft = 0;
  std::vector<int64_t> Ring;    // the last W envelope values, for the moving average
  size_t RingAt = 0;
  int64_t RingSum = 0;
  std::array<std::vector<int32_t>, 2> Y;   // frames after the gain from YBase on
  int64_t YBase = 0;
  std::array<std::vector<int32_t>, 2> Scratch;   // a block's samples before the clamp
  std::vector<float> Rows;      // the phases of a group of times (detection and check)
  std::vector<float> Peaks;     // the detected peak of each time of a group
  std::vector<float> Tops;      // the largest phase of each time of a group, one channel
  std::vector<float> Half;      // the sharp detector's half points of a group
  std::vector<float> Floats;    // a group's samples as floats
  std::vector<double> Gains;    // the gains of a piece of frames
  std::vector<int64_t> Sums;    // the moving sums behind them
  std::vector<int32_t> Minima;  // the needed gain of each frame's window (fixed point)
  std::vector<float> Heads, Tails;   // running minimums of the needed gains (a piece's window)

  int64_t Handed = 0;           // the detecting half of a stage in two: times handed on
  bool DetectOnly = false;

  // For tests and reports: samples the check lowered.
  int64_t Corrections = 0;
  int64_t Unresolved = 0;       // checks that no lowering of the frames still held could pass
};

// Derives everything for a ceiling (dBTP, at most 0) at a sample rate (Hz), for 1 or 2
// channels of 16 or 24 bits, allocates the buffers and resets the stream.
void prepareTruePeak(TruePeakState& s, double ceilingDbtp, int32_t sampleRate, int channels,
                     int bits);
// A new stream: nothing taken, gain 1.0, the interpolators' history silent.
void resetTruePeak(TruePeakState& s);
// Frames between taking a frame and giving it out.
int32_t truePeakLatency(const TruePeakState& s);
// Takes `frames` frames, one row of samples (output word units, not clamped) per channel,
// and appends the frames now complete to out as little-endian bytes, left before right.
void processTruePeak(TruePeakState& s, const int32_t* const* in, int32_t frames,
                     std::vector<uint8_t>& out);
// Gives out every frame still held (the stream after them counts as silence).
void flushTruePeak(TruePeakState& s, std::vector<uint8_t>& out);
// The stage in two halves, for two threads (processTruePeak is both in one, with the same
// bytes): the detecting half takes the frames and finds the gain every time needs (the
// 4x peaks); the limiting half, a state of its own prepared alike, forms the gains from
// them, applies them, checks the frames as the measurement measures them and gives out
// their bytes.
struct TruePeakDetected {
  const int32_t* Rows[2] = {nullptr, nullptr};   // the frames taken (the caller's rows, which
  int32_t Frames = 0;                            // stay as they are until limited)
  std::vector<int32_t> Silence;                  // the rows of silence at the end
  std::vector<float> Needed;                     // the needed gains of the times found since
};
void detectTruePeak(TruePeakState& detector, const int32_t* const* in, int32_t frames,
                    TruePeakDetected& detected);
// end: the stream's frames once they are all taken (the limiting half gives out no more),
// or -1 while more come.
void limitDetectedTruePeak(TruePeakState& limiter, const TruePeakDetected& detected, int64_t end,
                           std::vector<uint8_t>& out);
// At the end (neither half busy): every frame still held, through both halves.
void flushTruePeakHalves(TruePeakState& detector, TruePeakState& limiter, std::vector<uint8_t>& out);

// The engine's last block through the stage: its output stage's samples before the clamp
// (outputBeforeClamp) go in, and out, which held the block's output bytes, receives the
// bytes of the frames the stage gives out instead.
void limitBlockTruePeaks(TruePeakState& s, const EngineState& e, std::vector<uint8_t>& out);

}  // namespace vol
