// The leveler: a slow peak detector on Y after IN GAIN (stereo: the linked levels of the
// two channels), the leveler's gain table and its smoother; Y = round(Y0 * gain).
//   prepare  prepareRun: rebuildLevelerTable, computeTimeCoefficients (attack, release,
//            the detector's decay)
//   reset    resetRun (the smoother's gain); its state (gain, smallest gain, detector)
//            carries from block to block in EngineState or, worked ahead, in LevelerCarry
//   process  levelerInputs (the detector's row), levelerPass (detector, table, smoother,
//            gain); gainAndLevelerStage puts IN GAIN and the leveler together for a block
#pragma once
#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/passes.h"
#include "engine/input_stage.h"

namespace vol {
namespace {

// The leveler detector's row from Y (after IN GAIN): stereo, the linked levels, which are
// the detector's states; mono, the inputs scaled by the decay (peakDecayStates follows).
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void levelerInputs(const int32_t* const* Y, int32_t* __restrict det, int32_t j,
                                     double decay) {
  const int32_t* __restrict y0 = Y[0];
  if (Stereo) {
    const int32_t* __restrict y1 = Y[1];
    for (int32_t p = 1; p <= j; ++p) {
      const int32_t a = plusOne(shiftedLevel<Bits24>(y0[p]));
      const int32_t b = plusOne(shiftedLevel<Bits24>(y1[p]));
      det[p] = linkedLevel<Simd>(a, b, decay);
    }
  } else {
    for (int32_t p = 1; p <= j; ++p) det[p] = rne<Simd>(level<Bits24>(y0[p]) * decay);
  }
}

// The leveler over positions 1..j. row: the detector's row (stereo: its states; mono:
// its inputs scaled by the decay, whose states go to states, which may be row). When the
// leveler is on, the gains of every position go to gains and Y = round(Y0 * gain); off,
// a gain other than 1.0 (never the case within a run) is applied the same way. gain,
// minGain and detector carry the leveler's state in and out. Returns whether Y was
// written (else Y0 is the leveled block).
template <int Simd, bool Stereo>
VOL_ALWAYS_INLINE bool levelerPass(const EngineState& e, const int32_t* row, int32_t* states,
                                   float* __restrict gains, const int32_t* const* Y0,
                                   int32_t* const* Y, int32_t j, float& gain, float& minGain,
                                   int32_t& detector) {
  constexpr int kCh = Stereo ? 2 : 1;
  const int32_t first = 1, last = j;
  const TimeCoefficients& co = e.Coefficients;
  if (Stereo) {
    if (last >= first) detector = row[last];
    states = const_cast<int32_t*>(row);   // only read below
  } else {
    peakDecayStates<Simd>(row, states, first, last, co.DecayMid, detector);
  }
  if (e.Run.LevelerMode != 0) {
    const TableView table(e.LevelerTable);
    const float attack = co.Leveler.Attack, release = co.Leveler.Release;
    // per position, in registers and without branches (SSE scalar operations):
    //   released = g * R (not limited to the target); attacked = max(g * A, target)
    //   g = min(1, g <= target ? released : attacked); minGain = min(g, minGain)
    const __m128 r = _mm_set_ss(release), a = _mm_set_ss(attack), one = _mm_set_ss(1.0f);
    __m128 g = _mm_set_ss(gain), mg = _mm_set_ss(minGain);
    for (int32_t p = first; p <= last; ++p) {
      const __m128 target = _mm_set_ss(table(states[p]));
      const __m128 released = _mm_mul_ss(g, r);
      const __m128 attacked = _mm_max_ss(target, _mm_mul_ss(g, a));   // a0 < t ? t : a0
      const __m128 rise = _mm_cmple_ss(g, target);
      g = _mm_or_ps(_mm_and_ps(rise, released), _mm_andnot_ps(rise, attacked));
      g = _mm_min_ss(one, g);     // g > 1 ? 1 : g
      mg = _mm_min_ss(g, mg);     // g < minGain ? g : minGain
      gains[p] = _mm_cvtss_f32(g);
    }
    gain = _mm_cvtss_f32(g);
    minGain = _mm_cvtss_f32(mg);
    for (int c = 0; c < kCh; ++c) {
      const int32_t* y0 = Y0[c];   // may be y itself
      int32_t* y = Y[c];
      for (int32_t p = first; p <= last; ++p) y[p] = rneSat<Simd>(y0[p] * static_cast<double>(gains[p]));
    }
    return true;
  }
  if (gain != 1.0f) {   // a gain of 1.0 leaves every integer as it is
    const double g = gain;
    for (int c = 0; c < kCh; ++c) {
      const int32_t* y0 = Y0[c];
      int32_t* y = Y[c];
      for (int32_t p = first; p <= last; ++p) y[p] = rneSat<Simd>(y0[p] * g);
    }
    return true;
  }
  return false;
}

// IN GAIN and the leveler over positions 1..J; sets the rows the split reads. A block
// leveled ahead brings Y after the leveler and the leveler's state after it.
template <int Simd, bool Stereo, bool Bits24, class Rows>
VOL_ALWAYS_INLINE void gainAndLevelerStage(EngineState& e, const FilteredBlock& filtered,
                                           Rows& ch, const BlockRows& rows, int32_t j) {
  constexpr int kCh = Stereo ? 2 : 1;
  if (filtered.Leveled) {
    for (int c = 0; c < kCh; ++c) ch.Ysplit[c] = filtered.Y[static_cast<size_t>(c)].data();
    e.LevelerDetector = filtered.LevelerDetector;
    e.Leveler.Gain = filtered.LevelerGain;
    e.Leveler.MinGain = filtered.LevelerMinGain < e.Leveler.MinGain ? filtered.LevelerMinGain
                                                                     : e.Leveler.MinGain;
    return;
  }
  if (!filtered.Gained) gainPass<Simd, Stereo>(ch.F, ch.Y, j, e.Run.InputGain);
  // the detector's row: its states (stereo) or its inputs scaled by the decay (mono)
  const int32_t* row = filtered.LevelerInput.data();
  if (!filtered.Gained) {
    levelerInputs<Simd, Stereo, Bits24>(ch.Y0, rows.level(kRowDetLow), j, e.Coefficients.DecayMid);
    row = rows.level(kRowDetLow);
  }
  const bool leveled =
      levelerPass<Simd, Stereo>(e, row, rows.level(kRowDetLow), rows.gain(kRowStage), ch.Y0, ch.Y,
                                j, e.Leveler.Gain, e.Leveler.MinGain, e.LevelerDetector);
  for (int c = 0; c < kCh; ++c) ch.Ysplit[c] = leveled ? ch.Y[c] : ch.Y0[c];
}

}  // namespace
}  // namespace vol
