// The measurement behind the filter response diagrams: the sweep of sine bursts, each
// burst sent through the engine's own filter functions with the kernels a run would use,
// the output peaks as levels, and the plot geometry (frequency and level to pixels).
//
//   DiagramSweep s; BeginDiagramSweep(s, page, rate, eqHalfLength or M);
//   while (!s.Complete) {
//     DiagramStep step = MeasureDiagramStep(s, engine);   // one frequency
//     ... draw the step's points, read keys ...
//     NextDiagramStep(s, step.Frequency);
//   }
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "engine/state.h"

namespace vol {

constexpr int32_t kDiagramBurstMax = 15000;     // burst samples 0..15000
constexpr double kDiagramAmplitude = 51000.0;   // burst peak (above 16-bit full scale)
constexpr double kDiagramStartOmega = 0.004;    // radians per sample: 28 Hz at 44.1 kHz
constexpr int32_t kDiagramDefaultRate = 48000;  // when no sample rate is known
constexpr double kDiagramRateSplit = 50000.0;   // below: the frequency exponent 0.662

enum DiagramPage { kEqDiagram = 1, kBandDiagram = 2 };
enum DiagramBand { kDiagramLow = 0, kDiagramMid = 1, kDiagramHigh = 2 };

// ---- plot geometry --------------------------------------------------------------------
// x(f) = (f * 34200 / (f + 15000))^e + 47, e = 0.662 below 50 kHz and 0.648 from there.
double DiagramExponent(int32_t sampleRate);
double DiagramXExact(double hz, int32_t sampleRate);
int DiagramX(double hz, int32_t sampleRate);          // rounded to a pixel
// y(L) = 154 + 6.4 L, L the attenuation in dB (positive = quieter than the input).
int DiagramY(double attenuationDb);
// The level range that is drawn: -18 < L < 54.
bool DiagramLevelShown(double attenuationDb);

// ---- the sweep ------------------------------------------------------------------------
// f of a phase step: floor(280.75 omega / 0.04) * rate / 44100, rounded.
int32_t DiagramFrequency(double omega, int32_t sampleRate);
// Burst length: six periods plus 1800 samples, rounded, at most 15000.
int32_t DiagramBurstLength(int32_t hz, int32_t sampleRate);
// The phase step after the one at f: larger steps where the curve is plain.
double DiagramNextOmega(int page, double omega, int32_t hz, int32_t sampleRate);
// True when f lies above rate / 2.3: the sweep of a page is complete.
bool DiagramSweepEnds(int32_t hz, int32_t sampleRate);

struct DiagramSweep {
  int Page = kEqDiagram;
  int32_t SampleRate = kDiagramDefaultRate;
  int32_t HalfLength = 0;          // D: the EQ kernel's N, or the crossover's M
  double Omega = kDiagramStartOmega;
  bool Complete = false;
  // Burst and outputs by sample position (page 1 uses Out[0]); positions that no burst
  // reaches stay 0.
  std::vector<int32_t> Burst;
  std::array<std::vector<int32_t>, 3> Out;
  std::vector<float> Scratch;         // work area of the EQ/HPF filter
  std::vector<double> SplitScratch;   // work area of the band split
};

// One measured frequency: the output peaks (0 when nothing positive came out) and their
// attenuations in dB; Bands is 1 on page 1 and 3 (LOW, MID, HIGH) on page 2.
struct DiagramStep {
  int32_t Frequency = 0;
  int Bands = 1;
  std::array<int32_t, 3> Peak{};
  std::array<double, 3> Attenuation{};
};

// Clears the buffers and starts the sweep of a page (rate 0 -> 48000).
void BeginDiagramSweep(DiagramSweep& s, int page, int32_t sampleRate, int32_t halfLength);
// Measures the burst at the current phase step through the engine's filter stage (page 1,
// e.Eq) or band split (page 2, e.Crossover), with the engine's arithmetic choice. Sets
// Complete (and measures nothing) when the frequency lies above rate / 2.3.
DiagramStep MeasureDiagramStep(DiagramSweep& s, const EngineState& e);
// On to the next phase step.
void NextDiagramStep(DiagramSweep& s, int32_t hz);

// ---- pointer read-out -----------------------------------------------------------------
// The frequency under the pointer column x, as the read-out shows it (rounded to 10 Hz
// above 100 Hz, to 100 Hz above 10 kHz); 0 when no frequency up to 52 kHz lies there.
int32_t DiagramPointerFrequency(int x, int32_t sampleRate);

}  // namespace vol
