// The shared helpers of the chain's passes: the per-build inlining, the rounding of the
// passes, the detector inputs and peak memory, the gain-table view, the gain smoother and
// the block's work rows. Private to engine/block.cpp, which includes this header and the
// chain's processors after it, one processor per header in the chain's order:
//   input_stage.h   EQ/HPF difference, input peaks, IN GAIN
//   leveler.h       the leveler's detector, table and smoother
//   band_split.h    the split into LOW, MID and HIGH
//   compressor.h    the three bands' detectors, tables, smoothers, gates, OUT and the sum
//   limiter.h       the limiter's detector and smoother (interleaved with the compressor)
//   output_stage.h  LIMITER OUT, the clamp and the output bytes
// Everything here has internal linkage: each build (plain, AVX2, AVX-512) compiles its own
// copy of every pass. Every stage is split into passes over the block: the passes without
// state carried from position to position vectorise (Simd builds), the serial ones
// (detectors with peak memory, smoothers, gates) hold only their recursion.
#pragma once
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/rounding.h"

namespace vol {
namespace {

constexpr int kShift24 = 8;                   // 24-bit detector inputs to 16-bit units
constexpr int kLimiterInputShift = 3;         // limiter detector divides by 8

// The passes are inlined into each build (plain, AVX2, AVX-512) so that every helper is
// compiled for that build's instruction set. Their template parameter Simd names the
// build: 0 plain (the conversions of engine/rounding.h), otherwise vector builds, which a
// pass may tell apart where one of them has a form of its own.
#define VOL_ALWAYS_INLINE inline __attribute__((always_inline))
// The instruction sets of the AVX-512 build (those processorRuns asks for).
#define VOL_AVX512_PASS __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw")))
constexpr int kPlainPasses = 0;
constexpr int kAvx2Passes = 1;
constexpr int kAvx512Passes = 2;

// Detector inputs. Magnitudes saturate at INT32_MAX (|INT32_MIN| counts as INT32_MAX) and
// no input leaves the int32 range, whatever the gains made of the samples; for samples
// and gains inside their ranges nothing here ever saturates.
VOL_ALWAYS_INLINE int32_t magnitude(int32_t x) {
  // arithmetic only, so that the loops using it vectorise
  const uint32_t sign = static_cast<uint32_t>(x >> 31);          // 0 or all ones
  const uint32_t u = (static_cast<uint32_t>(x) ^ sign) - sign;   // |x|; 2^31 for INT32_MIN
  return static_cast<int32_t>(u - (u >> 31));
}

// v + 1 for v >= 0, at most INT32_MAX (the stereo detectors' inputs are at least 1).
VOL_ALWAYS_INLINE int32_t plusOne(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v) + 1u;
  return static_cast<int32_t>(u - (u >> 31));
}

template <bool Bits24>
VOL_ALWAYS_INLINE int32_t level(int32_t x) {   // magnitude, then shifted for 24-bit
  const int32_t m = magnitude(x);
  return Bits24 ? (m >> kShift24) : m;
}

// LOW detector input: 2*(|now| - (|before| >> 1)), for 24-bit shifted right by 8 when
// finished. The difference d lies in -(2^30 - 1) .. 2^31 - 1: 2d >> 8 is d >> 7, and the
// 16-bit form saturates 2d at INT32_MAX.
template <bool Bits24>
VOL_ALWAYS_INLINE int32_t lowInput(int32_t now, int32_t before) {
  const int32_t d = magnitude(now) - (magnitude(before) >> 1);
  if (Bits24) return d >> (kShift24 - 1);
  const int32_t c = d < 0x3fffffff ? d : 0x3fffffff;
  return 2 * c + (d > 0x3fffffff);
}

// Stereo leveler and limiter inputs: the signed value is shifted first for 24-bit.
template <bool Bits24>
VOL_ALWAYS_INLINE int32_t shiftedLevel(int32_t x) {
  return Bits24 ? magnitude(x >> kShift24) : magnitude(x);
}

// ---------------------------------------------------------------------------------------
// Rounding of the passes. The plain build uses the conversions of engine/rounding.h; the
// vector builds (AVX2, AVX-512, chosen at run time) use rint, which rounds in the
// processor's mode (nearest, ties to even) exactly as the conversion instruction does,
// and vectorises. Both give the same integers for every input.
// ---------------------------------------------------------------------------------------
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

// x, inside the int32 range, converted in the processor's rounding mode (nearest, ties
// to even). GCC makes it one instruction where rint and a truncating conversion take
// two; clang (the fuzzing build) has no __builtin_irint and gets those two, which give
// the same integer.
VOL_ALWAYS_INLINE int32_t convertInMode(double x) {
#if defined(__clang__)
  return static_cast<int32_t>(__builtin_rint(x));
#else
  return __builtin_irint(x);
#endif
}

// Nearest, ties to even, for x inside the int32 range (detector values). The vector
// builds convert in the processor's rounding mode (nearest, ties to even).
template <int Simd>
VOL_ALWAYS_INLINE int32_t rne(double x) {
  if constexpr (Simd) return convertInMode(x);
  else return roundToInt(x);
}

// x kept inside the int32 range (the vector builds' saturation, as selects that vectorise)
VOL_ALWAYS_INLINE double insideInt32(double x) {
  x = x < kInt32Min ? kInt32Min : x;
  return x > kInt32Max ? kInt32Max : x;
}

// Nearest, ties to even, saturated at the int32 limits (samples); as a double.
template <int Simd>
VOL_ALWAYS_INLINE double rneSatD(double x) {
  if constexpr (Simd) return __builtin_rint(insideInt32(x));
  else return static_cast<double>(roundToIntSaturated(x));
}
template <int Simd>
VOL_ALWAYS_INLINE int32_t rneSat(double x) {
  if constexpr (Simd) return convertInMode(insideInt32(x));
  else return roundToIntSaturated(x);
}

// Integral double nearest to x, ties to even (x inside the int32 range).
template <int Simd>
VOL_ALWAYS_INLINE double rintD(double x) {
  if constexpr (Simd) return __builtin_rint(x);
  else return static_cast<double>(roundToInt(x));
}

// The stereo detector (detectStereo) without branches, so that it vectorises.
template <int Simd>
VOL_ALWAYS_INLINE int32_t linkedLevel(int32_t a, int32_t b, double decay) {
  constexpr double kLinkLimit = 1.4;
  const int32_t hi = a > b ? a : b;
  const int32_t lo = a > b ? b : a;
  const int32_t scaled = rne<Simd>(hi * (1.0 / kLinkLimit));
  // choose by mask: a conditional rounding would keep the loop from vectorising
  const int32_t big = static_cast<double>(hi) > kLinkLimit * lo;
  const int32_t lvl = (scaled & -big) | (lo & (big - 1));
  return rne<Simd>(static_cast<double>(lvl) * decay);
}

// Mono detector over a row: det[p] holds the input v on entry and the detector state
// after position p on return; state carries in and out. S = round(max(S, v) * D) equals
// max(round(S * D), round(v * D)) since rounding and the multiplication by D > 0 keep
// the order, so the second rounding is done for the whole row first and the serial
// chain is a multiplication, a rounding and a maximum.
// The serial part alone: states[p] from the inputs already scaled by the decay (the two
// rows may be one).
template <int Simd>
VOL_ALWAYS_INLINE void peakDecayStates(const int32_t* scaled, int32_t* states, int32_t first,
                                       int32_t last, double decay, int32_t& state) {
  if (last < first) return;
  // the maximum as MAXSD: the first operand where it is greater, else the second (the
  // select's result), without a branch in the chain
  __m128d s = _mm_set_sd(state);
  for (int32_t p = first; p <= last; ++p) {
    const double d = rintD<Simd>(_mm_cvtsd_f64(s) * decay);
    s = _mm_max_sd(_mm_set_sd(d), _mm_cvtsi32_sd(_mm_setzero_pd(), scaled[p]));
    states[p] = _mm_cvttsd_si32(s);
  }
  state = _mm_cvttsd_si32(s);
}

// Table lookup (GainTable::lookup) on a raw view.
struct TableView {
  const float* Gain;
  int32_t MinIndex, LookupMax;
  explicit TableView(const GainTable& t)
      : Gain(t.Gain.data()), MinIndex(t.MinIndex), LookupMax(t.LookupMax) {}
  VOL_ALWAYS_INLINE float operator()(int32_t s) const {
    int32_t i = s >> 2;
    i = i > LookupMax ? LookupMax : i;
    i = i < MinIndex ? MinIndex : i;
    return Gain[i - MinIndex];
  }
};

// smootherStep in registers and without branches: the attack and the release-or-hold
// result are both formed and one is chosen. After an attack step the hold runs to p + H,
// so no release follows in the same step; multiplying by 1.0f leaves a gain unchanged.
struct Smoother {
  float Gain, MinGain;
  int32_t HoldEnd;
  float Attack, Release, ReleaseHold;
  int32_t Hold;
  Smoother(const GainSmoother& s, const StageCoefficients& c, int32_t hold)
      : Gain(s.Gain), MinGain(s.MinGain), HoldEnd(s.HoldEnd), Attack(c.Attack),
        Release(c.Release), ReleaseHold(c.ReleaseHold), Hold(hold) {}
  void store(GainSmoother& s) const {
    s.Gain = Gain;
    s.MinGain = MinGain;
    s.HoldEnd = HoldEnd;
  }
  VOL_ALWAYS_INLINE float step(float target, int32_t p) {
    const float a0 = Gain * Attack;
    const float attacked = a0 < target ? target : a0;
    const float held = Gain * (p > HoldEnd ? Release : 1.0f);
    const bool attack = Gain > target;
    HoldEnd = attack ? p + Hold : HoldEnd;
    float g = (attack ? attacked : held) * ReleaseHold;
    g = g > 1.0f ? 1.0f : g;
    MinGain = g < MinGain ? g : MinGain;
    Gain = g;
    return g;
  }
};

// The four smoothers of LOW, MID, HIGH and the limiter as the lanes of one vector, each
// lane the same float operations as Smoother::step on its own values (SSE2 only, which
// every build has): the four recursions advance in one chain of instructions instead of
// four chains of compares and branches. The limiter lane works at its own position.
struct SmootherLanes {
  __m128 Gain, MinGain, Attack, Release, ReleaseHold;
  __m128i HoldEnd, Hold;
  SmootherLanes(const Smoother& l, const Smoother& m, const Smoother& h, const Smoother& lim)
      : Gain(_mm_setr_ps(l.Gain, m.Gain, h.Gain, lim.Gain)),
        MinGain(_mm_setr_ps(l.MinGain, m.MinGain, h.MinGain, lim.MinGain)),
        Attack(_mm_setr_ps(l.Attack, m.Attack, h.Attack, lim.Attack)),
        Release(_mm_setr_ps(l.Release, m.Release, h.Release, lim.Release)),
        ReleaseHold(_mm_setr_ps(l.ReleaseHold, m.ReleaseHold, h.ReleaseHold, lim.ReleaseHold)),
        HoldEnd(_mm_setr_epi32(l.HoldEnd, m.HoldEnd, h.HoldEnd, lim.HoldEnd)),
        Hold(_mm_setr_epi32(l.Hold, m.Hold, h.Hold, lim.Hold)) {}
  static VOL_ALWAYS_INLINE __m128 select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  }
  // positions: p of the bands in lanes 0 to 2, the limiter's in lane 3
  VOL_ALWAYS_INLINE __m128 step(__m128 target, __m128i positions) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 attacked = _mm_max_ps(target, _mm_mul_ps(Gain, Attack));   // a0 < t ? t : a0
    const __m128 released = _mm_castsi128_ps(_mm_cmpgt_epi32(positions, HoldEnd));
    const __m128 held = _mm_mul_ps(Gain, select(released, Release, one));
    const __m128 attack = _mm_cmpgt_ps(Gain, target);
    const __m128i attackInt = _mm_castps_si128(attack);
    HoldEnd = _mm_or_si128(_mm_and_si128(attackInt, _mm_add_epi32(positions, Hold)),
                           _mm_andnot_si128(attackInt, HoldEnd));
    __m128 g = _mm_mul_ps(select(attack, attacked, held), ReleaseHold);
    g = _mm_min_ps(one, g);             // g > 1 ? 1 : g
    MinGain = _mm_min_ps(g, MinGain);   // g < MinGain ? g : MinGain
    Gain = g;
    return g;
  }
  void store(Smoother& l, Smoother& m, Smoother& h, Smoother& lim) const {
    alignas(16) float gain[4], minGain[4];
    alignas(16) int32_t holdEnd[4];
    _mm_store_ps(gain, Gain);
    _mm_store_ps(minGain, MinGain);
    _mm_store_si128(reinterpret_cast<__m128i*>(holdEnd), HoldEnd);
    Smoother* s[4] = {&l, &m, &h, &lim};
    for (int k = 0; k < 4; ++k) {
      s[k]->Gain = gain[k];
      s[k]->MinGain = minGain[k];
      s[k]->HoldEnd = holdEnd[k];
    }
  }
};

VOL_ALWAYS_INLINE float lane(__m128 v, int k) {
  switch (k) {
    case 0: return _mm_cvtss_f32(v);
    case 1: return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    case 2: return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
    default: return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
  }
}

// Work rows of one block, each indexed by position.
enum FloatRow { kRowGainLow, kRowGainMid, kRowGainHigh, kRowGateLow, kRowGateMid,
                kRowGateHigh, kRowStage, kFloatRows };   // kRowStage: leveler, then limiter
enum IntRow { kRowDetLow, kRowDetMid, kRowDetHigh, kRowDetLimiter, kIntRows };

// The per-position rows of the block processor (e.BlockGains, e.BlockLevels), sized for
// the block: band and gate gains, leveler then limiter gains; detector rows, which the
// output stage reuses for the output samples.
struct BlockRows {
  float* Gains;
  int32_t* Levels;
  size_t Stride;
  BlockRows(EngineState& e, int32_t j) : BlockRows(e.BlockGains, e.BlockLevels, j) {}
  BlockRows(std::vector<float>& gains, std::vector<int32_t>& levels, int32_t j)
      : Stride(static_cast<size_t>(std::max(j, 0)) + 2) {
    if (gains.size() < Stride * kFloatRows) gains.resize(Stride * kFloatRows);
    if (levels.size() < Stride * kIntRows) levels.resize(Stride * kIntRows);
    Gains = gains.data();
    Levels = levels.data();
  }
  float* gain(int r) const { return Gains + Stride * static_cast<size_t>(r); }
  int32_t* level(int r) const { return Levels + Stride * static_cast<size_t>(r); }
};

// Limiter detector inputs for positions a..b: |S(p + LA_MID)| >> 3 of the louder
// channel, scaled by the decay and rounded (see peakDecayStates); the compressor fills
// the row piece by piece as its sum becomes known, the limiter (limiter.h) reads it.
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void limiterInputs(int32_t* const* S, int32_t* __restrict det, int32_t laMid,
                                     int32_t a, int32_t b, double decay) {
  const int32_t* __restrict s0 = S[0] + laMid;
  const int32_t* __restrict s1 = S[Stereo ? 1 : 0] + laMid;
  for (int32_t p = a; p <= b; ++p) {
    int32_t v = shiftedLevel<Bits24>(s0[p]) >> kLimiterInputShift;
    if (Stereo) {
      const int32_t w = shiftedLevel<Bits24>(s1[p]) >> kLimiterInputShift;
      v = w > v ? w : v;
    }
    det[p] = rne<Simd>(v * decay);
  }
}

}  // namespace
}  // namespace vol
