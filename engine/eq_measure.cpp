// Measurement of the EQ bands through the real filter stage.
#include "engine/eq_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/rounding.h"

namespace vol {

namespace {

// Finds where an EQ kernel's boost crosses the edge level by filtering sine bursts and comparing
// output and input peaks. beginEqSweep resets the sweep, then each stepEqSweep call measures one
// burst at the next frequency and, where two neighbouring bursts straddle the edge level, bisects
// between them with further bursts. The EqSweep carries the previous point, the edges found and
// the reused buffers from call to call. Once Done is set, summariseEqSweep derives centre, width
// and Q from the two edges.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSilentDb = -200.0;

struct Edge {
  bool found = false;
  double omega = 0.0;
  double db = 0.0;
};

bool AtEdgeLevel(double db) { return std::fabs(db - kEqEdgeDb) <= kEqEdgeToleranceDb; }

// The edge between the frequencies a and b (boosts dbA and dbB on either side of 6 dB):
// bisection on the logarithmic frequency scale until a burst lies within the tolerance.
Edge RefineEdge(EqSweep& s, const EqKernel& k, double a, double dbA, double b, double dbB) {
  Edge e;
  if (AtEdgeLevel(dbB)) return {true, b, dbB};
  if (AtEdgeLevel(dbA)) return {true, a, dbA};
  // Remembering a's side of the edge level lets the same loop serve rising and falling edges: the
  // end on the same side as mid is replaced, so a and b keep straddling the edge.
  const bool aBelow = dbA < kEqEdgeDb;
  for (int n = 0; n < kEqEdgeRefineLimit; ++n) {
    // The geometric mean is the midpoint on a logarithmic scale: 0.1 and 0.4 give 0.2.
    const double mid = std::sqrt(a * b);
    const double db = measureEqBurst(k, mid, s.Buffers);
    ++s.Bursts;
    s.PeakDb = std::max(s.PeakDb, db);
    if (AtEdgeLevel(db)) return {true, mid, db};
    if ((db < kEqEdgeDb) == aBelow) {
      a = mid;
    } else {
      b = mid;
    }
  }
  // Out of refinements: found stays false and the caller records no edge.
  return e;
}

}  // namespace

double measureEqBurst(const EqKernel& k, double omega, EqBurstBuffers& b) {
  const int32_t last = kEqBurstLength - 1;
  b.Burst.resize(static_cast<size_t>(kEqBurstLength));
  for (int32_t i = 0; i <= last; ++i)
    b.Burst[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::floor(kEqBurstAmplitude * std::sin(i * omega)));
  // The steady part: every position whose kernel lies inside the burst.
  const int32_t first = k.N;
  // eqFilter reads N elements either side of a position, so first..end keeps its reads inside the
  // burst and leaves kEqBurstLength - 2N outputs.
  const int32_t end = last - k.N;
  if (end < first) return kSilentDb;
  const size_t count = static_cast<size_t>(end - first + 1);
  b.Filtered.assign(count, 0);
  int32_t* outs[1] = {b.Filtered.data()};
  eqFilter(k, b.Burst.data(), first, end, 1, 1, outs, false, b.Scratch);
  int32_t outPeak = 0;
  int32_t inPeak = 0;
  for (size_t n = 0; n < count; ++n) {
    outPeak = std::max(outPeak, b.Filtered[n]);
    // Offset by first so that both peaks cover the same positions.
    inPeak = std::max(inPeak, b.Burst[static_cast<size_t>(first) + n]);
  }
  if (outPeak <= 0 || inPeak <= 0) return kSilentDb;
  return 20.0 * std::log10(static_cast<double>(outPeak) / inPeak);
}

double eqOmegaToHz(double omega, int32_t sampleRate) { return omega * sampleRate / kTwoPi; }
double eqHzToOmega(double hz, int32_t sampleRate) { return hz * kTwoPi / sampleRate; }

void beginEqSweep(EqSweep& s, int32_t sampleRate) {
  // Moved out and back so that the reset keeps the buffers' storage.
  EqBurstBuffers buffers = std::move(s.Buffers);
  s = EqSweep{};
  s.Buffers = std::move(buffers);
  s.SampleRate = sampleRate > 0 ? sampleRate : kEqDefaultRate;
}

EqSweepEvent stepEqSweep(EqSweep& s, const EqKernel& k) {
  if (s.Done) return EqSweepEvent::Done;
  if (s.Omega > kEqSweepEnd) {
    s.Done = true;
    return EqSweepEvent::Done;
  }
  const double w = s.Omega;
  const double db = measureEqBurst(k, w, s.Buffers);
  ++s.Bursts;
  s.PeakDb = std::max(s.PeakDb, db);

  EqSweepEvent event = EqSweepEvent::None;
  if (s.HavePrevious) {
    // A level exactly on the edge counts as above it in both tests, so a crossing is seen once.
    const bool rising = s.PreviousDb < kEqEdgeDb && db >= kEqEdgeDb;
    const bool falling = s.PreviousDb >= kEqEdgeDb && db < kEqEdgeDb;
    if (rising && !s.LowerFound && !s.UpperFound) {
      const Edge e = RefineEdge(s, k, s.PreviousOmega, s.PreviousDb, w, db);
      if (e.found) {
        s.LowerFound = true;
        s.LowerHz = eqOmegaToHz(e.omega, s.SampleRate);
        s.LowerDb = e.db;
        event = EqSweepEvent::LowerEdge;
      }
    } else if (falling && !s.UpperFound) {
      const Edge e = RefineEdge(s, k, s.PreviousOmega, s.PreviousDb, w, db);
      if (e.found) {
        s.UpperFound = true;
        s.UpperHz = eqOmegaToHz(e.omega, s.SampleRate);
        s.UpperDb = e.db;
        s.Done = true;   // the boost has fallen back: its peak lies behind
        event = EqSweepEvent::UpperEdge;
      }
    }
  }
  s.HavePrevious = true;
  s.PreviousOmega = w;
  s.PreviousDb = db;
  s.Omega = w * kEqSweepStep;
  // Ends the sweep in this call, but an edge event found here is still returned; Done then comes
  // from the next call.
  if (!s.Done && s.Omega > kEqSweepEnd) {
    s.Done = true;
    if (event == EqSweepEvent::None) event = EqSweepEvent::Done;
  }
  return event;
}

EqBandResult summariseEqSweep(const EqSweep& s) {
  EqBandResult r;
  r.PeakDb = s.PeakDb;
  r.Complete = s.LowerFound && s.UpperFound;
  if (!r.Complete) return r;
  r.WidthHz = s.UpperHz - s.LowerHz;
  r.CentreHz = roundToInt((s.LowerHz + s.UpperHz) / 2.0);
  // Q uses the rounded centre: edges at 800 and 1250 Hz give 1025 / 450, about 2.28.
  r.Q = r.WidthHz > 0.0 ? r.CentreHz / r.WidthHz : 0.0;
  return r;
}

// The mask's length is the field width and the characters after its dot are the decimals: "#.##"
// turns 6.02 into "6.02", while 12.5 does not fit and becomes "%12.50".
std::string formatUsing(const char* mask, double value) {
  const int width = static_cast<int>(std::strlen(mask));
  const char* dot = std::strchr(mask, '.');
  const int decimals = dot ? static_cast<int>(std::strlen(dot + 1)) : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  std::string s(text);
  if (static_cast<int>(s.size()) > width) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string("%") + text;
  }
  return s;
}

std::string eqEdgeText(double hz, double db) {
  return formatUsing("######", hz) + " (" + formatUsing("#.##", db) + ")";
}

}  // namespace vol
