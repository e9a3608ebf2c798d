// The look-ahead limiter: a peak detector on |S| of the louder channel (LA_MID ahead;
// the inputs, limiterInputs in passes.h, come with the compressor's sum), its gain table
// and smoother; the gains G_LIM go to the block's stage row for the output stage.
//   prepare  prepareRun: rebuildLimiterTable (once), computeTimeCoefficients
//   reset    resetRun (the smoother); restartHolds before every block; the detector's
//            state carries from block to block in EngineState
//   process  SerialLimiter, run in the compressor's loop while the bands' smoothers work
//            (compressorAndLimiterStage) and alone for the positions left
#pragma once
#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/passes.h"
#include "engine/compressor.h"

namespace vol {
namespace {

// The limiter's serial part: detector peak memory (inputs scaled by the decay in Det),
// table and smoother; its gains go to Gains.
template <int Simd>
struct SerialLimiter {
  TableView Table;
  Smoother Lim;
  double State, Decay;
  int32_t* Det;
  float* Gains;
  SerialLimiter(EngineState& e, int32_t* det, float* gains)
      : Table(e.LimiterTable), Lim(e.Limiter, e.Coefficients.Limiter, kHoldLimiter),
        State(e.LimiterDetector), Decay(e.Coefficients.DecayMid), Det(det), Gains(gains) {}
  // the detector's step at position p and the table's gain for it
  VOL_ALWAYS_INLINE float target(int32_t p) {
    const double d = rintD<Simd>(State * Decay);
    const double v = Det[p];
    State = d > v ? d : v;
    return Table(static_cast<int32_t>(State));
  }
  VOL_ALWAYS_INLINE void step(int32_t p) { Gains[p] = Lim.step(target(p), p); }
  // positions from..to alone (after the bands' pieces, or with the compressor worked
  // elsewhere)
  void steps(int32_t from, int32_t to);
  void store(EngineState& e) const {
    e.LimiterDetector = static_cast<int32_t>(State);
    Lim.store(e.Limiter);
  }
};

// The limiter alone: its smoother in the first lane of SmootherLanes (the others idle,
// gain 1.0 towards 1.0) and its detector's maximum as MAXSD, which returns the first
// operand where it is greater and the second otherwise, as the select does: the chain
// stays in vector registers, without branches.
template <int Simd>
VOL_ALWAYS_INLINE void SerialLimiter<Simd>::steps(int32_t from, int32_t to) {
  if (to < from) return;
  Smoother idle(GainSmoother{}, StageCoefficients{}, 0);
  SmootherLanes lanes(Lim, idle, idle, idle);
  const __m128d decay = _mm_set_sd(Decay);
  __m128d state = _mm_set_sd(State);
  const __m128 ones = _mm_set1_ps(1.0f);
  for (int32_t p = from; p <= to; ++p) {
    const double d = rintD<Simd>(_mm_cvtsd_f64(_mm_mul_sd(state, decay)));
    state = _mm_max_sd(_mm_set_sd(d), _mm_cvtsi32_sd(_mm_setzero_pd(), Det[p]));
    const float t = Table(_mm_cvttsd_si32(state));
    const __m128 g = lanes.step(_mm_move_ss(ones, _mm_set_ss(t)), _mm_set1_epi32(p));
    Gains[p] = _mm_cvtss_f32(g);
  }
  lanes.store(Lim, idle, idle, idle);
  State = _mm_cvtsd_f64(state);
}

// The compressor and the limiter's detector and smoother: S over M+1..E2, the limiter's
// gains (rows kRowStage) over M+1..E3. A block worked through the compressor ahead
// brings S, the limiter's inputs and the compressor's state after it: only the limiter
// is left.
template <int Simd, bool Stereo, bool Bits24, class Rows>
VOL_ALWAYS_INLINE void compressorAndLimiterStage(EngineState& e, FilteredBlock& filtered,
                                                 const Rows& ch, const BlockRows& rows,
                                                 const BlockGeometry& g) {
  SerialLimiter<Simd> lim(e, rows.level(kRowDetLimiter), rows.gain(kRowStage));
  int32_t pl = g.M + 1;   // the limiter's next position
  if (filtered.Compressed) {
    lim.Det = filtered.LimiterInput.data();
    storeCarry(e, filtered.CompressorAfter, true);
  } else {
    CompressorCarry carry = carryOf(e);
    const bool ahead = filtered.DetectedEnd >= g.M + 1;
    int32_t* det[3];
    for (int r = 0; r < 3; ++r)
      det[r] = ahead ? filtered.Detector[static_cast<size_t>(r)].data() : rows.level(kRowDetLow + r);
    compressorStage<Simd, Stereo, Bits24>(e, carry, ch, rows, g, det,
                                          ahead ? filtered.DetectedEnd : g.M, lim.Det, lim, pl);
    storeCarry(e, carry, false);
  }
  lim.steps(pl, g.E3);
  lim.store(e);
}

}  // namespace
}  // namespace vol
