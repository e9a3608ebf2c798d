// The arithmetic of the EQ measurement page: sine bursts sent through the real EQ/HPF
// filter stage (eqFilter), a rising sweep that finds the two frequencies where a +9 dB
// boost is 3 dB below its peak, and the texts of one result row. Core code: no window.
//
// The page drives a sweep one step at a time so that it can poll keys and blink its mark
// between steps:
//   EqSweep s; beginEqSweep(s, rate);
//   while (!s.Done) { EqSweepEvent e = stepEqSweep(s, kernel); ... }
//   EqBandResult r = summariseEqSweep(s);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/state.h"

namespace vol {

constexpr int32_t kEqBurstLength = 4501;        // samples 0..4500 per burst
constexpr double kEqBurstAmplitude = 51000.0;
constexpr double kEqSweepStart = 0.0035;        // radians per sample
constexpr double kEqSweepEnd = 3.0;             // radians per sample: 22.9 kHz at 48 kHz
constexpr double kEqSweepStep = 1.015;          // frequency factor between plain steps
constexpr double kEqMeasureGainDb = 9.0;        // every band is measured at +9 dB
constexpr double kEqEdgeDb = kEqMeasureGainDb - 3.0;
constexpr double kEqEdgeToleranceDb = 0.11;     // an edge lies within 6 dB +- this
constexpr int kEqEdgeRefineLimit = 40;          // bisection steps per edge at most
constexpr int32_t kEqDefaultRate = 48000;       // when no sample rate is known

// Work buffers of the bursts (kept between bursts so that a sweep allocates once).
struct EqBurstBuffers {
  std::vector<int32_t> Burst;
  std::vector<int32_t> Filtered;
  std::vector<float> Scratch;
};

// Gain in dB of the filter stage for one burst x(i) = floor(51000 sin(i omega)),
// i = 0..4500: the block is filtered over the positions that the kernel covers fully
// (N .. 4500 - N, the steady part), and the largest filtered value there is compared
// with the largest burst value at the same positions. -200 when nothing positive
// comes out.
double measureEqBurst(const EqKernel& k, double omega, EqBurstBuffers& b);

// Radians per sample to Hz and back at the rate.
double eqOmegaToHz(double omega, int32_t sampleRate);
double eqHzToOmega(double hz, int32_t sampleRate);

enum class EqSweepEvent { None, LowerEdge, UpperEdge, Done };

struct EqSweep {
  int32_t SampleRate = kEqDefaultRate;
  double Omega = kEqSweepStart;    // next frequency of the plain sweep
  bool HavePrevious = false;
  double PreviousOmega = 0.0;
  double PreviousDb = 0.0;
  bool LowerFound = false;         // fu: the boost passed 6 dB on the way up
  double LowerHz = 0.0;
  double LowerDb = 0.0;
  bool UpperFound = false;         // fo: the boost passed 6 dB on the way down
  double UpperHz = 0.0;
  double UpperDb = 0.0;
  double PeakDb = -200.0;          // largest boost of every burst so far
  int32_t Bursts = 0;
  bool Done = false;
  EqBurstBuffers Buffers;
};

// Sets the sweep to its start for the rate (0 -> 48000).
void beginEqSweep(EqSweep& s, int32_t sampleRate);
// One step: one burst of the plain sweep and, where the boost crosses 6 dB, the bisection
// that pins the edge down to 6 dB +- 0.11. Returns the edge found in this step, or Done
// when the sweep has ended (upper edge found or the end frequency passed; both edges
// found in one step report UpperEdge with Done set).
EqSweepEvent stepEqSweep(EqSweep& s, const EqKernel& k);

struct EqBandResult {
  bool Complete = false;       // both edges found
  double WidthHz = 0.0;        // fo - fu
  int32_t CentreHz = 0;        // (fu + fo) / 2 rounded (ties to even)
  double Q = 0.0;              // centre / width
  double PeakDb = 0.0;         // largest boost found
};
EqBandResult summariseEqSweep(const EqSweep& s);

// A number as the text output's format mask prints it: '#' digit places, an optional
// '.' with decimal places, rounded; a number that does not fit is printed whole behind
// "%".
std::string formatUsing(const char* mask, double value);
// An edge cell: the frequency ("######") and the boost there (" (#.##)").
std::string eqEdgeText(double hz, double db);

}  // namespace vol
