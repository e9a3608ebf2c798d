// The measurement behind the filter response diagrams: sine bursts through the engine's
// filter stage and band split, peaks as attenuations, and the plot geometry.
#include "info/diagram.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/rounding.h"

namespace vol {

namespace {

// Frequency axis.
constexpr double kAxisScale = 34200.0;
constexpr double kAxisBend = 15000.0;
constexpr double kAxisOffset = 47.0;
constexpr double kExponentLowRates = 0.662;
constexpr double kExponentHighRates = 0.648;
// Level axis.
constexpr double kZeroDbRow = 154.0;
constexpr double kRowsPerDb = 6.4;
constexpr double kLoudestShownDb = -18.0;   // attenuations above this are drawn ...
constexpr double kQuietestShownDb = 54.0;   // ... and below this

// The sweep.
constexpr double kHzPerOmega = 280.75 / 0.04;   // at 44.1 kHz
constexpr double kReferenceRate = 44100.0;
constexpr double kBurstPeriods = 6.0;
constexpr double kBurstExtra = 1800.0;
constexpr int32_t kBurstMargin = 100;      // positions kept clear of the burst's ends
constexpr double kEndDivisor = 2.3;        // the sweep ends above rate / 2.3

// The pointer read-out.
constexpr int32_t kReadoutFirstHz = 28;
constexpr int32_t kReadoutLastHz = 52000;
constexpr double kReadoutTolerance = 0.3;  // pixels
constexpr double kReadoutOffset = 46.0;    // one pixel left of the plot's offset

// Rises almost linearly at low frequencies, reaches half of kAxisScale at 15000 Hz and flattens
// towards the full value.
double AxisBase(double hz) { return hz * kAxisScale / (hz + kAxisBend); }

}  // namespace

// The smaller exponent pulls high frequencies in: 48 kHz lands at column 774 with 0.648, but would
// land at 885 with 0.662.
double DiagramExponent(int32_t sampleRate) {
  return sampleRate < kDiagramRateSplit ? kExponentLowRates : kExponentHighRates;
}

double DiagramXExact(double hz, int32_t sampleRate) {
  // 1000 Hz at 44.1 kHz: the base is 2137.5, its power 160.1, the column 207.1.
  return std::pow(AxisBase(hz), DiagramExponent(sampleRate)) + kAxisOffset;
}

int DiagramX(double hz, int32_t sampleRate) { return roundToInt(DiagramXExact(hz, sampleRate)); }

// Rows grow downwards, so quieter is lower: 10 dB gives row 218.
int DiagramY(double attenuationDb) { return roundToInt(kZeroDbRow + kRowsPerDb * attenuationDb); }

bool DiagramLevelShown(double attenuationDb) {
  // The infinite attenuation of a zero peak fails the second test, so call this before turning a
  // level into a row.
  return attenuationDb > kLoudestShownDb && attenuationDb < kQuietestShownDb;
}

int32_t DiagramFrequency(double omega, int32_t sampleRate) {
  // The floor comes before the rate scaling: omega 0.004 gives 28.075, then 28, and 30 Hz at 48
  // kHz.
  return roundToInt(std::floor(kHzPerOmega * omega) * sampleRate / kReferenceRate);
}

int32_t DiagramBurstLength(int32_t hz, int32_t sampleRate) {
  const int32_t n = roundToInt(static_cast<double>(sampleRate) / hz * kBurstPeriods + kBurstExtra);
  // The cap keeps index n inside buffers of kDiagramBurstMax + 1 entries. 1000 Hz at 48 kHz needs
  // 288 + 1800 = 2088.
  return std::min(n, kDiagramBurstMax);
}

bool DiagramSweepEnds(int32_t hz, int32_t sampleRate) { return hz > sampleRate / kEndDivisor; }

// The factors multiply up. On the EQ page 28 Hz at 44.1 kHz gives 1.041 * 1.0149 * 1.0903, about
// 1.152, so the next step is 32 Hz.
double DiagramNextOmega(int page, double omega, int32_t hz, int32_t sampleRate) {
  const double f = hz;
  if (page == kEqDiagram) {
    omega *= 1.041 - 2.5 * f / 2200000.0;
  } else {
    omega *= 1.022 - 1.9 * f / 2200000.0;
    // At 6000 Hz the factor drops from 1.0168 to 1.0073, still above 1, so the sweep moves on.
    if (f > 5000 && f < 6800) omega /= 1.0095;   // fine steps around the upper split
  }
  if (f < 400) omega *= 1.0 + (400.0 - f) / 25000.0;
  if (f < 700) omega *= 1.0 + (750.0 - f) / 8000.0;
  if (f > 8000) omega *= 1.0 + (sampleRate / kReferenceRate) * (f - 8000.0) / 18000.0 / 110.0;
  return omega;
}

// Resets the phase step and Complete as well, so one DiagramSweep can serve both pages in turn.
void BeginDiagramSweep(DiagramSweep& s, int page, int32_t sampleRate, int32_t halfLength) {
  s.Page = page;
  s.SampleRate = sampleRate > 0 ? sampleRate : kDiagramDefaultRate;
  s.HalfLength = halfLength;
  s.Omega = kDiagramStartOmega;
  s.Complete = false;
  s.Burst.assign(kDiagramBurstMax + 1, 0);
  for (auto& out : s.Out) out.assign(kDiagramBurstMax + 1, 0);
}

// Callers must check Complete before using the step: on the final call the attenuations are still
// 0, which would plot as 0 dB.
DiagramStep MeasureDiagramStep(DiagramSweep& s, const EngineState& e) {
  DiagramStep step;
  step.Frequency = DiagramFrequency(s.Omega, s.SampleRate);
  step.Bands = s.Page == kEqDiagram ? 1 : 3;
  if (DiagramSweepEnds(step.Frequency, s.SampleRate)) {
    s.Complete = true;
    return step;
  }
  const int32_t n = DiagramBurstLength(step.Frequency, s.SampleRate);
  for (int32_t i = 0; i <= n; ++i)
    s.Burst[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::floor(kDiagramAmplitude * std::sin(i * s.Omega)));

  // Every position whose kernel lies inside the burst, with a margin at both ends.
  const int32_t d = s.HalfLength;
  // With n 2088 and D 500, positions 600 to 1488 are filtered. If the burst is too short, last
  // falls below first, nothing is filtered and the peaks stay 0.
  const int32_t first = d + kBurstMargin;
  const int32_t last = n - d - kBurstMargin;
  if (last >= first) {
    if (s.Page == kEqDiagram) {
      // This pointer is advanced to first, while splitBands gets the buffer starts; the peak loop
      // reads both by position.
      int32_t* outs[1] = {s.Out[0].data() + first};
      eqFilter(e.Eq, s.Burst.data(), first, last, 1, 1, outs, e.ExactArithmetic, s.Scratch);
    } else {
      splitBands(e.Crossover, s.Burst.data(), first, last, s.Out[kDiagramLow].data(),
                 s.Out[kDiagramMid].data(), s.Out[kDiagramHigh].data(), e.ExactArithmetic,
                 s.SplitScratch);
    }
  }
  // The peak of each output over the filtered positions, from 0 upwards.
  for (int b = 0; b < step.Bands; ++b) {
    int32_t peak = 0;
    // Staying within first and last matters because the outputs are not cleared between steps and
    // can hold values from a longer burst.
    for (int32_t i = first; i <= last; ++i) peak = std::max(peak, s.Out[static_cast<size_t>(b)][static_cast<size_t>(i)]);
    step.Peak[static_cast<size_t>(b)] = peak;
    // A peak of 5100 gives 20 dB; a peak above the burst's amplitude gives a negative value.
    step.Attenuation[static_cast<size_t>(b)] =
        peak > 0 ? 20.0 * std::log10(kDiagramAmplitude / peak) : HUGE_VAL;
  }
  return step;
}

// Pass the frequency just measured, since the step size depends on it; without this call the same
// burst would be measured again.
void NextDiagramStep(DiagramSweep& s, int32_t hz) {
  s.Omega = DiagramNextOmega(s.Page, s.Omega, hz, s.SampleRate);
}

// Searches upwards in 1 Hz steps and takes the first match, the lowest frequency near the column.
// At 44.1 kHz column 207 matches at 1007 Hz and shows 1020.
int32_t DiagramPointerFrequency(int x, int32_t sampleRate) {
  const double e = DiagramExponent(sampleRate);
  for (int32_t f = kReadoutFirstHz; f <= kReadoutLastHz; ++f) {
    if (std::fabs(std::pow(AxisBase(f), e) + kReadoutOffset - x) >= kReadoutTolerance) continue;
    int32_t shown = roundToInt(1.01 * f);
    if (shown > 100) shown = (shown + 5) / 10 * 10;
    // Works on the value already rounded to 10 Hz: 12340 becomes 12300.
    if (shown > 10000) shown = (shown + 50) / 100 * 100;
    return shown;
  }
  return 0;
}

}  // namespace vol
