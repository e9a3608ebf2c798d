// A plain model of processBlock for the tests: the chain position by position, in the
// order the block processor is described, built from the engine's prepared objects
// (kernels, tables, coefficients) and its four per-sample functions (detectMono,
// detectStereo, smootherStep, gateStep). No passes, no vectors, no tricks: wide integers
// and a clamp where the engine saturates, one output after another in the filters.
//
// The model runs on its own EngineState (prepared with prepareRun like the engine's),
// so the two can be fed the same blocks and compared byte for byte.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace vol::test {

namespace reference {

constexpr int64_t kInt32Max = 2147483647;
constexpr int64_t kInt32Min = -2147483648LL;

inline int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::min(std::max(v, kInt32Min), kInt32Max));
}

// Nearest integer, ties to even, saturated at the int32 limits (NaN: the lower limit).
inline int32_t round32(double x) {
  if (!(x >= -2147483648.0)) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(x));
}

// A magnitude in the int32 range: |INT32_MIN| counts as INT32_MAX.
inline int64_t magnitude(int32_t x) { return std::min<int64_t>(std::llabs(x), kInt32Max); }

// Detector input level of a band or the mono leveler: magnitude, then for 24-bit >> 8.
inline int32_t level(int32_t x, bool bits24) {
  const int64_t m = magnitude(x);
  return static_cast<int32_t>(bits24 ? m >> 8 : m);
}

// Stereo leveler and limiter: for 24-bit the signed value is shifted first.
inline int32_t signedShiftLevel(int32_t x, bool bits24) {
  return static_cast<int32_t>(magnitude(bits24 ? x >> 8 : x));
}

// LOW: 2*(|now| - (|before| >> 1)), for 24-bit the finished difference >> 8.
inline int32_t lowInput(int32_t now, int32_t before, bool bits24) {
  int64_t v = 2 * (magnitude(now) - (magnitude(before) >> 1));
  if (bits24) v >>= 8;
  return clamp32(v);
}

inline int32_t plusOne(int32_t v) { return clamp32(static_cast<int64_t>(v) + 1); }

}  // namespace reference

namespace reference {

using Rows = std::vector<std::vector<int32_t>>;   // one row per channel, indexed by position

// The block's shape as the stages see it.
struct Shape {
  bool stereo;
  bool bits24;
  int ch;
};

inline Shape shapeOf(const RunParameters& run) {
  const bool stereo = run.Channels == 2;
  return {stereo, run.BitsPerSample == 24, stereo ? 2 : 1};
}

// Stage 1: EQ/HPF filter over the elements, one position per frame (positions 1..J, the
// row's entry 0 unused); the input peaks go to e.Meters.
inline Rows filterStage(EngineState& e, const Shape& sh) {
  const int32_t L = e.Run.BlockLength;
  const int32_t N = e.Eq.N;
  const int32_t* X = e.X.data();
  const int ch = sh.ch;
  const int32_t firstElement = ch * N + (sh.bits24 ? 1 : 0);
  const int32_t lastElement = L - ch * N - 4;
  const int taps = std::min<int32_t>(N, kEqDesignTaps - 1) + 1;
  Rows F(2, std::vector<int32_t>(1, 0));
  e.Meters.InputPeak = {0.0f, 0.0f};
  for (int32_t i = firstElement; i <= lastElement; i += ch) {
    for (int c = 0; c < ch; ++c) {
      const int32_t el = i + c;
      int32_t f = X[el];
      if (N != 0) {
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k) {
          const float h = e.Eq.H[static_cast<size_t>(k)];
          sum = sum + h * static_cast<float>(X[el - ch * k]);
          sum = sum + h * static_cast<float>(X[el + ch * k]);
        }
        sum = std::min(std::max(sum, -2.0e9f), 2.0e9f);
        f = X[el] - static_cast<int32_t>(std::floor(sum));
      }
      F[c].push_back(f);
      e.Meters.InputPeak[c] =
          std::max(e.Meters.InputPeak[c], static_cast<float>(magnitude(X[el])));
    }
  }
  return F;
}

// Stage 2: IN GAIN and leveler over positions 1..J.
inline Rows levelStage(EngineState& e, const Shape& sh, const Rows& F, int32_t J) {
  const RunParameters& run = e.Run;
  const TimeCoefficients& co = e.Coefficients;
  const int ch = sh.ch;
  Rows Y(2, std::vector<int32_t>(static_cast<size_t>(J) + 1, 0));
  for (int32_t p = 1; p <= J; ++p) {
    for (int c = 0; c < ch; ++c)
      Y[c][p] = round32(static_cast<double>(F[c][p]) * static_cast<double>(run.InputGain));
    if (sh.stereo)
      e.LevelerDetector = detectStereo(plusOne(signedShiftLevel(Y[0][p], sh.bits24)),
                                       plusOne(signedShiftLevel(Y[1][p], sh.bits24)),
                                       co.DecayMid);
    else
      e.LevelerDetector = detectMono(e.LevelerDetector, level(Y[0][p], sh.bits24), co.DecayMid);
    GainSmoother& lev = e.Leveler;
    if (run.LevelerMode != 0) {
      const float g = e.LevelerTable.lookup(e.LevelerDetector);
      if (lev.Gain <= g) {
        lev.Gain = lev.Gain * co.Leveler.Release;
      } else {
        lev.Gain = lev.Gain * co.Leveler.Attack;
        if (lev.Gain < g) lev.Gain = g;
      }
      if (lev.Gain > 1.0f) lev.Gain = 1.0f;
      if (lev.Gain < lev.MinGain) lev.MinGain = lev.Gain;
    }
    for (int c = 0; c < ch; ++c)
      Y[c][p] = round32(static_cast<double>(Y[c][p]) * static_cast<double>(lev.Gain));
  }
  return Y;
}

// Stage 3: band split of Y into LOW, MID and HIGH at positions M+1 .. E1 (the rows come
// zeroed; every other position keeps its 0). literal: the sums in 32-bit floats.
inline void splitStage(const EngineState& e, const Shape& sh, const Rows& Y, int32_t E1,
                       bool literal, Rows& LOW, Rows& MID, Rows& HIGH) {
  const int32_t M = e.Crossover.M;
  for (int c = 0; c < sh.ch; ++c)
    for (int32_t p = M + 1; p <= E1; ++p) {
      double lowSum = 0.0, highSum = 0.0;
      float lowF = 0.0f, highF = 0.0f;
      for (int32_t j = 0; j <= M; ++j) {
        const double s = static_cast<double>(Y[c][p + M - j]) + Y[c][p - M + j];
        if (literal) {
          lowF = static_cast<float>(lowF + s * e.Crossover.Low[static_cast<size_t>(j)]);
          highF = static_cast<float>(highF + s * e.Crossover.High[static_cast<size_t>(j)]);
        } else {
          lowSum = lowSum + s * e.Crossover.Low[static_cast<size_t>(j)];
          highSum = highSum + s * e.Crossover.High[static_cast<size_t>(j)];
        }
      }
      if (literal) {
        lowSum = lowF;
        highSum = highF;
      }
      LOW[c][p] = round32(lowSum);
      HIGH[c][p] = round32(highSum);
      MID[c][p] = round32((static_cast<double>(Y[c][p]) - lowSum) - highSum);
    }
}

// Stage 5: compressor, gates, OUT and the sum S at positions M+1 .. E2.
inline void compressStage(EngineState& e, const Shape& sh, const Rows* const band[3],
                          int32_t E2, Rows& S) {
  const RunParameters& run = e.Run;
  const TimeCoefficients& co = e.Coefficients;
  const int ch = sh.ch;
  const int32_t la[3] = {run.LookAheadLow, run.LookAheadMid, run.LookAheadHigh};
  const float decay[3] = {co.DecayLow, co.DecayMid, co.DecayHigh};
  const int32_t hold[3] = {kHoldLow, kHoldMid, kHoldHigh};
  for (int32_t p = e.Crossover.M + 1; p <= E2; ++p) {
    if (!run.Bypass) {
      for (int b = 0; b < 3; ++b) {
        const Rows& x = *band[b];
        const int32_t q = p + la[b];
        int32_t v[2] = {0, 0};
        for (int c = 0; c < ch; ++c) {
          if (b == kLow) v[c] = lowInput(x[c][q], x[c][q - 20], sh.bits24);
          else v[c] = level(x[c][q], sh.bits24);
          if (sh.stereo) v[c] = b == kLow ? std::max(v[c], 1) : plusOne(v[c]);
        }
        int32_t& state = e.BandDetector[b];
        state = sh.stereo ? detectStereo(v[0], v[1], decay[b]) : detectMono(state, v[0], decay[b]);
        smootherStep(e.BandGain[b], e.BandTables[b].lookup(state), co.Band[b], p, hold[b]);
      }
      for (int b = 0; b < 3; ++b) gateStep(e.Gates[b], e.BandDetector[b]);
      for (int c = 0; c < ch; ++c) {
        int64_t sum = 0;
        for (int b = 0; b < 3; ++b)
          sum += round32(static_cast<double>((*band[b])[c][p]) *
                         static_cast<double>(e.BandGain[b].Gain) *
                         static_cast<double>(run.BandOutput[b]) *
                         static_cast<double>(e.Gates[b].Gain));
        S[c][p] = clamp32(sum);
      }
    } else {
      for (int c = 0; c < ch; ++c) {
        int64_t sum = 0;
        for (int b = 0; b < 3; ++b)
          sum += round32(static_cast<double>((*band[b])[c][p]) *
                         static_cast<double>(run.BandOutput[b]));
        S[c][p] = clamp32(sum);
      }
    }
  }
}

// Stage 6: limiter, LIMITER OUT, clamp and the bytes of positions M+1 .. E3; the output
// peaks and the frame count go to e.Meters.
inline void limitStage(EngineState& e, const Shape& sh, const Rows& S, int32_t E3,
                       std::vector<uint8_t>& out) {
  const RunParameters& run = e.Run;
  const TimeCoefficients& co = e.Coefficients;
  const int32_t top = sh.bits24 ? 8388607 : 32767;
  const int32_t bottom = sh.bits24 ? -8388608 : -32768;
  e.Meters.OutputPeak = {0, 0};
  int32_t frames = 0;
  for (int32_t p = e.Crossover.M + 1; p <= E3; ++p) {
    int32_t v = 0;
    for (int c = 0; c < sh.ch; ++c)
      v = std::max(v, signedShiftLevel(S[c][p + run.LookAheadMid], sh.bits24) >> 3);
    e.LimiterDetector = detectMono(e.LimiterDetector, v, co.DecayMid);
    smootherStep(e.Limiter, e.LimiterTable.lookup(e.LimiterDetector), co.Limiter, p,
                 kHoldLimiter);
    for (int c = 0; c < sh.ch; ++c) {
      int32_t o = round32(static_cast<double>(S[c][p]) * static_cast<double>(e.Limiter.Gain) *
                          static_cast<double>(run.LimiterOutput));
      o = std::min(std::max(o, bottom), top);
      for (int k = 0; k < (sh.bits24 ? 3 : 2); ++k)
        out.push_back(static_cast<uint8_t>(o >> (8 * k)));
      e.Meters.OutputPeak[c] = std::max(e.Meters.OutputPeak[c], signedShiftLevel(o, sh.bits24));
    }
    ++frames;
  }
  e.Meters.Frames = frames;
}

}  // namespace reference

// One block through stages 1 to 6, appending the output bytes and filling e.Meters.
// literal: the band split keeps its sums in 32-bit floats (ExactArithmetic) instead of
// doubles.
inline void referenceBlock(EngineState& e, std::vector<uint8_t>& out, bool literal) {
  using namespace reference;
  const RunParameters& run = e.Run;
  const Shape sh = shapeOf(run);
  const Rows F = filterStage(e, sh);
  const int32_t J = static_cast<int32_t>(F[0].size()) - 1;   // positions 1..J
  const Rows Y = levelStage(e, sh, F, J);

  const int32_t M = e.Crossover.M;
  const int32_t E1 = J - M - 1;
  const int32_t E2 = E1 - run.LookAheadLow + 2;
  const int32_t E3 = E2 - run.LookAheadMid - 2;
  const size_t rows = static_cast<size_t>(std::max(J, E2 + run.LookAheadLow) + 3);
  Rows LOW(2, std::vector<int32_t>(rows, 0)), MID = LOW, HIGH = LOW, S = LOW;
  splitStage(e, sh, Y, E1, literal, LOW, MID, HIGH);

  // Stage 4: hold ends restart.
  e.BandGain[kLow].HoldEnd = kHoldStartLow;
  e.BandGain[kMid].HoldEnd = kHoldStartMid;
  e.BandGain[kHigh].HoldEnd = kHoldStartHigh;
  e.Limiter.HoldEnd = kHoldStartLimiter;

  const Rows* const band[3] = {&LOW, &MID, &HIGH};
  compressStage(e, sh, band, E2, S);
  limitStage(e, sh, S, E3, out);
}

inline void referenceBlockDouble(EngineState& e, std::vector<uint8_t>& out) {
  referenceBlock(e, out, false);
}
inline void referenceBlockLiteral(EngineState& e, std::vector<uint8_t>& out) {
  referenceBlock(e, out, true);
}

}  // namespace vol::test
