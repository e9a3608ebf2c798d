// The block processor: run preparation, block geometry, block loading and processBlock
// in its four variants (mono/stereo x 16/24 bit).
//
//   stage 1  F = X - floor(EQ/HPF sum)             elements -> positions 1..J
//   stage 2  Y = round(F * IN GAIN), leveler       positions 1..J
//   stage 3  LOW, MID, HIGH = split(Y)             M+1 .. E1
//   stage 5  S = sum of bands * gain * OUT * gate  M+1 .. E2 (detectors look ahead)
//   stage 6  out = clamp(round(S * G_LIM * OUT))   M+1 .. E3 (limiter looks ahead)
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/builds.h"
#include "engine/engine.h"

namespace vol {

namespace {

constexpr int32_t kDefaultRate = 48000;
constexpr int32_t kLowCompareDistance = 20;   // LOW detector compares with 20 samples before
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

// gateStep in registers and without branches (a factor of 1.0f changes nothing).
struct Gate {
  float Gain;
  int32_t Close, Open;
  float CloseFactor, OpenFactor;
  bool On;
  Gate(const GateState& g, float gain)
      : Gain(gain), Close(g.CloseThreshold), Open(g.OpenThreshold),
        CloseFactor(g.CloseFactor), OpenFactor(g.OpenFactor), On(g.Preset != 0) {}
  VOL_ALWAYS_INLINE float step(int32_t detector) {
    float g = Gain * (detector < Close ? CloseFactor : 1.0f);
    g = g * (detector >= Open ? OpenFactor : 1.0f);
    g = g > 1.0f ? 1.0f : g;
    g = g < kGateFloor ? kGateFloor : g;
    Gain = On ? g : Gain;
    return Gain;
  }
};

// Work rows of one block, each indexed by position.
enum FloatRow { kRowGainLow, kRowGainMid, kRowGainHigh, kRowGateLow, kRowGateMid,
                kRowGateHigh, kRowStage, kFloatRows };   // kRowStage: leveler, then limiter
enum IntRow { kRowDetLow, kRowDetMid, kRowDetHigh, kRowDetLimiter, kIntRows };

// The serial part of the compressor stage: per position the three band smoothers (with
// the mono detectors' peak memory when PeakMemory) and, when on, the gates, from the
// states in a CompressorCarry (the tables, coefficients and gate set-up from the engine).
// The rows hold the detector inputs on entry (see runBlock) and receive the states, gains
// and gate gains of every position.
template <int Simd, bool PeakMemory>
struct SerialBands {
  TableView tl, tm, th;
  Smoother sl, sm, sh;
  Gate gl, gm, gh;
  double stL, stM, stH;           // detector states (mono peak memory)
  double dcL, dcM, dcH;           // decays
  const int32_t *dL, *dM, *dH;
  float *rgl, *rgm, *rgh, *rtl, *rtm, *rth;
  SerialBands(const EngineState& e, const CompressorCarry& c, const int32_t* l, const int32_t* m,
              const int32_t* h, float* gl_, float* gm_, float* gh_, float* tl_, float* tm_,
              float* th_)
      : tl(e.BandTables[kLow]), tm(e.BandTables[kMid]), th(e.BandTables[kHigh]),
        sl(c.Gain[kLow], e.Coefficients.Band[kLow], kHoldLow),
        sm(c.Gain[kMid], e.Coefficients.Band[kMid], kHoldMid),
        sh(c.Gain[kHigh], e.Coefficients.Band[kHigh], kHoldHigh),
        gl(e.Gates[kLow], c.GateGain[kLow]), gm(e.Gates[kMid], c.GateGain[kMid]),
        gh(e.Gates[kHigh], c.GateGain[kHigh]),
        stL(c.Detector[kLow]), stM(c.Detector[kMid]), stH(c.Detector[kHigh]),
        dcL(e.Coefficients.DecayLow), dcM(e.Coefficients.DecayMid),
        dcH(e.Coefficients.DecayHigh), dL(l), dM(m), dH(h), rgl(gl_), rgm(gm_), rgh(gh_),
        rtl(tl_), rtm(tm_), rth(th_) {}

  // S = max(round(S * D), round(v * D)), the second rounding already in the row; the
  // maximum as MAXSD (the first operand where it is greater, else the second: the
  // select's result), which keeps the chain free of branches
  VOL_ALWAYS_INLINE static int32_t peak(double& state, double decay, const int32_t* row, int32_t p) {
    const double d = rintD<Simd>(state * decay);
    state = _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(d), _mm_cvtsi32_sd(_mm_setzero_pd(), row[p])));
    return static_cast<int32_t>(state);
  }

  // the detector states of position p
  VOL_ALWAYS_INLINE void detect(int32_t p, int32_t& l, int32_t& mi, int32_t& h) {
    l = PeakMemory ? peak(stL, dcL, dL, p) : dL[p];
    mi = PeakMemory ? peak(stM, dcM, dM, p) : dM[p];
    h = PeakMemory ? peak(stH, dcH, dH, p) : dH[p];
  }
  VOL_ALWAYS_INLINE void gates(int32_t p, int32_t l, int32_t mi, int32_t h) {
    rtl[p] = gl.step(l);
    rtm[p] = gm.step(mi);
    rth[p] = gh.step(h);
  }

  template <bool Gates>
  VOL_ALWAYS_INLINE void step(int32_t p) {
    int32_t l, mi, h;
    detect(p, l, mi, h);
    rgl[p] = sl.step(tl(l), p);
    rgm[p] = sm.step(tm(mi), p);
    rgh[p] = sh.step(th(h), p);
    if (Gates) gates(p, l, mi, h);
  }

  // lastPosition: the last position worked (the stereo states), or -1 for none.
  void store(CompressorCarry& c, int32_t lastPosition) const {
    sl.store(c.Gain[kLow]);
    sm.store(c.Gain[kMid]);
    sh.store(c.Gain[kHigh]);
    c.GateGain[kLow] = gl.Gain;
    c.GateGain[kMid] = gm.Gain;
    c.GateGain[kHigh] = gh.Gain;
    if (PeakMemory) {
      c.Detector[kLow] = static_cast<int32_t>(stL);
      c.Detector[kMid] = static_cast<int32_t>(stM);
      c.Detector[kHigh] = static_cast<int32_t>(stH);
    } else if (lastPosition >= 0) {   // the linked levels of the last position
      c.Detector[kLow] = dL[lastPosition];
      c.Detector[kMid] = dM[lastPosition];
      c.Detector[kHigh] = dH[lastPosition];
    }
  }
};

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
  // elsewhere), defined after SmootherLanes
  void steps(int32_t from, int32_t to);
  void store(EngineState& e) const {
    e.LimiterDetector = static_cast<int32_t>(State);
    Lim.store(e.Limiter);
  }
};

// Positions are worked in pieces of this many: long enough for the loops, short enough
// that a piece's rows stay in the first-level cache.
constexpr int32_t kPiece = 256;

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

VOL_ALWAYS_INLINE float lane(__m128 v, int k) {
  switch (k) {
    case 0: return _mm_cvtss_f32(v);
    case 1: return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    case 2: return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
    default: return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
  }
}

// Band steps a..b, limiter steps pl..limEnd, interleaved while both have work.
template <bool Gates, class Bands, class Limiter>
VOL_ALWAYS_INLINE void serialPiece(Bands& bands, Limiter& lim, int32_t a, int32_t b,
                                   int32_t& pl, int32_t limEnd) {
  int32_t p = a;
  if (b >= a && limEnd >= pl) {
    SmootherLanes lanes(bands.sl, bands.sm, bands.sh, lim.Lim);
    __m128i positions = _mm_setr_epi32(p, p, p, pl);
    const __m128i next = _mm_set1_epi32(1);
    for (; p <= b && pl <= limEnd; ++p, ++pl) {
      int32_t l, mi, h;
      bands.detect(p, l, mi, h);
      const float tLim = lim.target(pl);
      const __m128 g = lanes.step(_mm_setr_ps(bands.tl(l), bands.tm(mi), bands.th(h), tLim),
                                  positions);
      positions = _mm_add_epi32(positions, next);
      bands.rgl[p] = lane(g, 0);
      bands.rgm[p] = lane(g, 1);
      bands.rgh[p] = lane(g, 2);
      lim.Gains[pl] = lane(g, 3);
      if (Gates) bands.gates(p, l, mi, h);
    }
    lanes.store(bands.sl, bands.sm, bands.sh, lim.Lim);
  }
  for (; p <= b; ++p) bands.template step<Gates>(p);
  for (; pl <= limEnd; ++pl) lim.step(pl);
}

// Band steps a..b alone (the limiter works elsewhere): the three smoothers in the lanes
// of one vector as in serialPiece, the fourth lane idle (gain 1.0 towards 1.0).
template <bool Gates, class Bands>
VOL_ALWAYS_INLINE void bandsPiece(Bands& bands, int32_t a, int32_t b) {
  if (b < a) return;
  Smoother idle(GainSmoother{}, StageCoefficients{}, 0);
  SmootherLanes lanes(bands.sl, bands.sm, bands.sh, idle);
  __m128i positions = _mm_set1_epi32(a);
  const __m128i next = _mm_set1_epi32(1);
  for (int32_t p = a; p <= b; ++p) {
    int32_t l, mi, h;
    bands.detect(p, l, mi, h);
    const __m128 g = lanes.step(_mm_setr_ps(bands.tl(l), bands.tm(mi), bands.th(h), 1.0f),
                                positions);
    positions = _mm_add_epi32(positions, next);
    bands.rgl[p] = lane(g, 0);
    bands.rgm[p] = lane(g, 1);
    bands.rgh[p] = lane(g, 2);
    if (Gates) bands.gates(p, l, mi, h);
  }
  lanes.store(bands.sl, bands.sm, bands.sh, idle);
}

// sumBandsLoop (below) in the AVX-512 build: its operations in its order, eight
// positions per step (the last one masked). Each clamp is a compare and a blend, which
// keeps the selects' results for every input, NaN included; GCC's vector form of the two
// selects takes three compares and a mask operation more. (The zero-masked forms with
// every lane set are the plain instructions; GCC 12 warns about the plain forms'
// undefined pass-through operand.)
template <bool Stereo, bool Bypass>
VOL_AVX512_PASS __attribute__((noinline)) void sumBandsAvx512(
    const int32_t* const* LOW, const int32_t* const* MID, const int32_t* const* HIGH,
    int32_t* const* S, const float* const* rows, double outLow, double outMid,
    double outHigh, int32_t a, int32_t b) {
  constexpr int kCh = Stereo ? 2 : 1;
  constexpr __mmask8 kAll = 0xFF;
  const __m512d lowest = _mm512_set1_pd(kInt32Min), highest = _mm512_set1_pd(kInt32Max);
  const __m512d oL = _mm512_set1_pd(outLow), oM = _mm512_set1_pd(outMid),
                oH = _mm512_set1_pd(outHigh);
  // x < min ? min : x, then x > max ? max : x
  const auto clamp = [&](__m512d x) VOL_AVX512_PASS {
    x = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, lowest, _CMP_LT_OQ), x, lowest);
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, highest, _CMP_GT_OQ), x, highest);
  };
  // rneSatD: the clamps, then rint (the processor's rounding mode)
  const auto rounded = [&](__m512d x) VOL_AVX512_PASS {
    return _mm512_maskz_roundscale_pd(kAll, clamp(x), _MM_FROUND_CUR_DIRECTION);
  };
  const auto samples = [&](const int32_t* v, __mmask8 m) VOL_AVX512_PASS {
    const __m256i w = m == kAll ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v))
                                : _mm256_maskz_loadu_epi32(m, v);
    return _mm512_maskz_cvtepi32_pd(kAll, w);
  };
  const auto gains = [&](const float* v, __mmask8 m) VOL_AVX512_PASS {
    return _mm512_maskz_cvtps_pd(kAll, m == kAll ? _mm256_loadu_ps(v) : _mm256_maskz_loadu_ps(m, v));
  };
  // rneSatD(band * gain * OUT * gate), multiplied in that order
  const auto band = [&](const int32_t* v, const float* gain, __m512d out, const float* gate,
                        __mmask8 m) VOL_AVX512_PASS {
    const __m512d bg = _mm512_mul_pd(samples(v, m), gains(gain, m));
    return rounded(_mm512_mul_pd(_mm512_mul_pd(bg, out), gains(gate, m)));
  };
  for (int c = 0; c < kCh; ++c) {
    const int32_t* lo = LOW[c];
    const int32_t* mi = MID[c];
    const int32_t* hi = HIGH[c];
    int32_t* s = S[c];
    // positions p..p+7, those of mask m (all but in the last step: masked loads and
    // stores are slower)
    const auto step = [&](int32_t p, __mmask8 m) VOL_AVX512_PASS {
      __m512d x, y, z;
      if (Bypass) {
        x = rounded(_mm512_mul_pd(samples(lo + p, m), oL));
        y = rounded(_mm512_mul_pd(samples(mi + p, m), oM));
        z = rounded(_mm512_mul_pd(samples(hi + p, m), oH));
      } else {
        x = band(lo + p, rows[0] + p, oL, rows[3] + p, m);
        y = band(mi + p, rows[1] + p, oM, rows[4] + p, m);
        z = band(hi + p, rows[2] + p, oH, rows[5] + p, m);
      }
      const __m512d sum = clamp(_mm512_add_pd(_mm512_add_pd(x, y), z));
      const __m256i out = _mm512_maskz_cvttpd_epi32(kAll, sum);
      if (m == kAll) _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + p), out);
      else _mm256_mask_storeu_epi32(s + p, m, out);
    };
    int32_t p = a;
    for (; p + 7 <= b; p += 8) step(p, kAll);
    if (p <= b) step(p, static_cast<__mmask8>((1u << (b - p + 1)) - 1));
  }
}

// S over positions a..b: each band times its gain, OUT and gate gain (Bypass: OUT only),
// rounded, then the integer sum, kept inside the int32 range.
template <int Simd, bool Stereo, bool Bypass>
VOL_ALWAYS_INLINE void sumBandsLoop(const int32_t* const* LOW, const int32_t* const* MID,
                                    const int32_t* const* HIGH, int32_t* const* S,
                                    const float* const* rows, double outLow, double outMid,
                                    double outHigh, int32_t a, int32_t b) {
  constexpr int kCh = Stereo ? 2 : 1;
  const float* __restrict rgl = rows[0];
  const float* __restrict rgm = rows[1];
  const float* __restrict rgh = rows[2];
  const float* __restrict rtl = rows[3];
  const float* __restrict rtm = rows[4];
  const float* __restrict rth = rows[5];
  for (int c = 0; c < kCh; ++c) {
    const int32_t* __restrict lo = LOW[c];
    const int32_t* __restrict mi = MID[c];
    const int32_t* __restrict hi = HIGH[c];
    int32_t* __restrict s = S[c];
    for (int32_t p = a; p <= b; ++p) {
      double sum;
      if (Bypass) {
        sum = rneSatD<Simd>(lo[p] * outLow) + rneSatD<Simd>(mi[p] * outMid) +
              rneSatD<Simd>(hi[p] * outHigh);
      } else {
        const double x = rneSatD<Simd>(lo[p] * static_cast<double>(rgl[p]) * outLow * static_cast<double>(rtl[p]));
        const double y = rneSatD<Simd>(mi[p] * static_cast<double>(rgm[p]) * outMid * static_cast<double>(rtm[p]));
        const double z = rneSatD<Simd>(hi[p] * static_cast<double>(rgh[p]) * outHigh * static_cast<double>(rth[p]));
        sum = x + y + z;   // exact: integers below 2^34
      }
      sum = sum < kInt32Min ? kInt32Min : sum;
      sum = sum > kInt32Max ? kInt32Max : sum;
      s[p] = static_cast<int32_t>(sum);
    }
  }
}

// sumBandsLoop in the AVX2 build: its operations in its order, four positions per step
// (the rest through sumBandsLoop). Each clamp is one MAXPD or MINPD with the bound as the
// first operand, which returns the bound exactly where the select does and the value
// otherwise (NaN included); the compiler's form of the selects takes two compares and a
// blend.
template <bool Stereo, bool Bypass>
__attribute__((target("avx2"), noinline)) void sumBandsAvx2(
    const int32_t* const* LOW, const int32_t* const* MID, const int32_t* const* HIGH,
    int32_t* const* S, const float* const* rows, double outLow, double outMid,
    double outHigh, int32_t a, int32_t b) {
  constexpr int kCh = Stereo ? 2 : 1;
  const __m256d lowest = _mm256_set1_pd(kInt32Min), highest = _mm256_set1_pd(kInt32Max);
  const __m256d oL = _mm256_set1_pd(outLow), oM = _mm256_set1_pd(outMid),
                oH = _mm256_set1_pd(outHigh);
  // x < min ? min : x, then x > max ? max : x
  const auto clamp = [&](__m256d x) __attribute__((target("avx2"))) {
    return _mm256_min_pd(highest, _mm256_max_pd(lowest, x));
  };
  const auto rounded = [&](__m256d x) __attribute__((target("avx2"))) {
    return _mm256_round_pd(clamp(x), _MM_FROUND_CUR_DIRECTION);
  };
  const auto samples = [&](const int32_t* v) __attribute__((target("avx2"))) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
  };
  const auto gains = [&](const float* v) __attribute__((target("avx2"))) {
    return _mm256_cvtps_pd(_mm_loadu_ps(v));
  };
  // rneSatD(band * gain * OUT * gate), multiplied in that order
  const auto band = [&](const int32_t* v, const float* gain, __m256d out, const float* gate)
      __attribute__((target("avx2"))) {
    const __m256d bg = _mm256_mul_pd(samples(v), gains(gain));
    return rounded(_mm256_mul_pd(_mm256_mul_pd(bg, out), gains(gate)));
  };
  int32_t p = a;
  for (int c = 0; c < kCh; ++c) {
    const int32_t* lo = LOW[c];
    const int32_t* mi = MID[c];
    const int32_t* hi = HIGH[c];
    int32_t* s = S[c];
    for (p = a; p + 3 <= b; p += 4) {
      __m256d x, y, z;
      if (Bypass) {
        x = rounded(_mm256_mul_pd(samples(lo + p), oL));
        y = rounded(_mm256_mul_pd(samples(mi + p), oM));
        z = rounded(_mm256_mul_pd(samples(hi + p), oH));
      } else {
        x = band(lo + p, rows[0] + p, oL, rows[3] + p);
        y = band(mi + p, rows[1] + p, oM, rows[4] + p);
        z = band(hi + p, rows[2] + p, oH, rows[5] + p);
      }
      const __m256d sum = clamp(_mm256_add_pd(_mm256_add_pd(x, y), z));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + p), _mm256_cvttpd_epi32(sum));
    }
  }
  if (p <= b)
    sumBandsLoop<kAvx2Passes, Stereo, Bypass>(LOW, MID, HIGH, S, rows, outLow, outMid, outHigh, p, b);
}

template <int Simd, bool Stereo, bool Bypass>
VOL_ALWAYS_INLINE void sumBands(const int32_t* const* LOW, const int32_t* const* MID,
                                const int32_t* const* HIGH,
                                int32_t* const* S, const float* const* rows, double outLow,
                                double outMid, double outHigh, int32_t a, int32_t b) {
  if constexpr (Simd == kAvx512Passes)
    sumBandsAvx512<Stereo, Bypass>(LOW, MID, HIGH, S, rows, outLow, outMid, outHigh, a, b);
  else if constexpr (Simd == kAvx2Passes)
    sumBandsAvx2<Stereo, Bypass>(LOW, MID, HIGH, S, rows, outLow, outMid, outHigh, a, b);
  else
    sumBandsLoop<Simd, Stereo, Bypass>(LOW, MID, HIGH, S, rows, outLow, outMid, outHigh, a, b);
}

// Limiter detector inputs for positions a..b: |S(p + LA_MID)| >> 3 of the louder
// channel, scaled by the decay and rounded (see peakDecayRow).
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

// ---- passes that need nothing from earlier blocks (also run ahead, see aheadStage) ----

// IN GAIN: y = round(f * IN GAIN) over positions 1..J of every channel.
template <int Simd, bool Stereo>
VOL_ALWAYS_INLINE void gainPass(const int32_t* const* F, int32_t* const* Y, int32_t j,
                                double inGain) {
  constexpr int kCh = Stereo ? 2 : 1;
  for (int c = 0; c < kCh; ++c) {
    const int32_t* __restrict f = F[c];
    int32_t* __restrict y = Y[c];
    for (int32_t p = 1; p <= j; ++p) y[p] = rneSat<Simd>(f[p] * inGain);
  }
}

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

// The band detectors' rows for positions first..last (they look ahead): stereo, the
// linked levels, which are the states; mono, the inputs scaled by the decay (the peak
// memory runs in the serial loop).
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void bandInputs(const int32_t* const* LOW, const int32_t* const* MID,
                                  const int32_t* const* HIGH, int32_t* __restrict dL,
                                  int32_t* __restrict dM, int32_t* __restrict dH,
                                  int32_t first, int32_t last, const RunParameters& run,
                                  const TimeCoefficients& co) {
  constexpr int kCh = Stereo ? 2 : 1;
  const int32_t laLow = run.LookAheadLow, laMid = run.LookAheadMid, laHigh = run.LookAheadHigh;
  if (Stereo) {
    const int32_t* __restrict l0 = LOW[0] + laLow;
    const int32_t* __restrict l1 = LOW[kCh - 1] + laLow;
    for (int32_t p = first; p <= last; ++p) {
      int32_t a = lowInput<Bits24>(l0[p], l0[p - kLowCompareDistance]);
      int32_t b = lowInput<Bits24>(l1[p], l1[p - kLowCompareDistance]);
      dL[p] = linkedLevel<Simd>(a > 1 ? a : 1, b > 1 ? b : 1, co.DecayLow);
    }
    const int32_t* __restrict m0 = MID[0] + laMid;
    const int32_t* __restrict m1 = MID[kCh - 1] + laMid;
    for (int32_t p = first; p <= last; ++p)
      dM[p] = linkedLevel<Simd>(plusOne(level<Bits24>(m0[p])), plusOne(level<Bits24>(m1[p])), co.DecayMid);
    const int32_t* __restrict h0 = HIGH[0] + laHigh;
    const int32_t* __restrict h1 = HIGH[kCh - 1] + laHigh;
    for (int32_t p = first; p <= last; ++p)
      dH[p] = linkedLevel<Simd>(plusOne(level<Bits24>(h0[p])), plusOne(level<Bits24>(h1[p])), co.DecayHigh);
  } else {
    const int32_t* __restrict l0 = LOW[0] + laLow;
    const int32_t* __restrict m0 = MID[0] + laMid;
    const int32_t* __restrict h0 = HIGH[0] + laHigh;
    const double decayLow = co.DecayLow, decayMid = co.DecayMid, decayHigh = co.DecayHigh;
    for (int32_t p = first; p <= last; ++p)
      dL[p] = rne<Simd>(lowInput<Bits24>(l0[p], l0[p - kLowCompareDistance]) * decayLow);
    for (int32_t p = first; p <= last; ++p) dM[p] = rne<Simd>(level<Bits24>(m0[p]) * decayMid);
    for (int32_t p = first; p <= last; ++p) dH[p] = rne<Simd>(level<Bits24>(h0[p]) * decayHigh);
  }
}

// One block through stages 1 to 6. Every stage is split into passes over the block: the
// passes without state carried from position to position vectorise (Simd builds), the
// serial ones (detectors with peak memory, smoothers, gates) hold only their recursion.
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void filterStage(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                   const FilteredBlock* previous, int32_t leave) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  const size_t positions = static_cast<size_t>(std::max(g.J, 0)) + 2;
  for (int c = 0; c < kCh; ++c)
    if (f.F[static_cast<size_t>(c)].size() < positions) f.F[static_cast<size_t>(c)].resize(positions, 0);
  f.InputPeak = {0.0f, 0.0f};
  f.LeftFirst = 1;
  f.LeftLast = 0;
  f.Gained = false;
  f.Split = false;
  f.SplitEnd = 0;
  f.DetectedEnd = 0;
  f.Leveled = false;
  f.Compressed = false;
  if (g.J <= 0) return;
  int32_t* outs[2] = {f.F[0].data() + 1, f.F[kCh - 1].data() + 1};
  if (g.N == 0) {
    for (int c = 0; c < kCh; ++c) {
      int32_t* __restrict o = outs[c];
      const int32_t* __restrict in = x + g.FirstElement + c;
      for (int32_t n = 0; n < g.J; ++n) o[n] = in[n * kCh];
    }
  } else {
    // The positions that the block before also filtered, from the same samples, are
    // taken from it: position p here is its position p + OutputFrames.
    int32_t reused = 0;
    if (previous && g.OutputFrames > 0) {
      reused = std::max(g.J - g.OutputFrames, 0);
      for (int c = 0; c < kCh; ++c) {
        const int32_t* from = previous->F[static_cast<size_t>(c)].data() + 1 + g.OutputFrames;
        std::copy(from, from + reused, outs[c]);
      }
    }
    // Left to finishFilter: the front of the new positions, never one that the next
    // block takes over (positions after OutputFrames).
    const int32_t left = std::max(std::min(leave, g.OutputFrames - reused), 0);
    if (left > 0) {
      f.LeftFirst = reused + 1;
      f.LeftLast = reused + left;
    }
    const int32_t from = reused + left;   // this call filters positions from + 1 .. J
    int32_t* rest[2] = {outs[0] + from, outs[1] + from};
    eqFilter(e.Eq, x, g.FirstElement + from * kCh, g.FirstElement + (g.J - 1) * kCh, kCh, kCh,
             rest, e.ExactArithmetic, f.Scratch);
  }
  // input peaks: the block's elements in order, lane k of sixteen holding channel k % kCh
  // (a loop over every other element would not vectorise)
  constexpr int kLanes = 16;
  const int32_t* __restrict in = x + g.FirstElement;
  const int32_t count = g.J * kCh;
  int32_t lanes[kLanes] = {};
  int32_t n = 0;
  for (; n + kLanes <= count; n += kLanes)
    for (int k = 0; k < kLanes; ++k) {
      const int32_t v = magnitude(in[n + k]);
      lanes[k] = v > lanes[k] ? v : lanes[k];
    }
  for (int k = 0; n + k < count; ++k) {
    const int32_t v = magnitude(in[n + k]);
    lanes[k] = v > lanes[k] ? v : lanes[k];
  }
  for (int c = 0; c < kCh; ++c) {
    int32_t peak = 0;
    for (int k = c; k < kLanes; k += kCh) peak = lanes[k] > peak ? lanes[k] : peak;
    f.InputPeak[static_cast<size_t>(c)] = static_cast<float>(peak);
  }
}

// Positions first..last of the filter stage from the same block array (the filter alone:
// no state of f but its rows).
template <bool Stereo>
VOL_ALWAYS_INLINE void filterRange(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                   int32_t first, int32_t last, std::vector<float>& scratch) {
  constexpr int kCh = Stereo ? 2 : 1;
  if (last < first) return;
  const BlockGeometry g = blockGeometry(e);
  int32_t* outs[2] = {f.F[0].data() + first, f.F[kCh - 1].data() + first};
  eqFilter(e.Eq, x, g.FirstElement + (first - 1) * kCh, g.FirstElement + (last - 1) * kCh, kCh,
           kCh, outs, e.ExactArithmetic, scratch);
}

// The positions filterStage left, from the same block array.
template <bool Stereo>
VOL_ALWAYS_INLINE void finishFilterStage(const EngineState& e, const int32_t* x,
                                         FilteredBlock& f) {
  filterRange<Stereo>(e, x, f, f.LeftFirst, f.LeftLast, f.Scratch);
  f.LeftFirst = 1;
  f.LeftLast = 0;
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

// The passes of stages 2 and 3 worked ahead, into the block's own rows, in up to three
// phases (kAheadGain, kAheadLevel, kAheadSplit), each after the ones before:
//   gain   IN GAIN and the leveler detector's row (Y is then the block after IN GAIN);
//   level  the whole leveler, from the state the caller carries from block to block (Y
//          is then the block after the leveler); blocks of a run in their order;
//   split  with the leveler worked ahead, or off at gain 1.0, the split of positions
//          M+1..splitEnd (the run's thread splitting the rest into the same rows) and the
//          band detectors' inputs of the positions whose look-ahead that covers.
//   detect the band detectors' inputs of M+1..E2, with the whole split done (splitDone).
enum AheadPhase { kAheadGain = 1, kAheadLevel = 2, kAheadSplit = 4, kAheadDetect = 8 };

template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void aheadStage(const EngineState& e, FilteredBlock& f, int32_t splitEnd,
                                  LevelerCarry* carry, int phases) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  const size_t positions = static_cast<size_t>(std::max(g.J, 0)) + 2;
  auto fit = [&](std::vector<int32_t>& v) {
    if (v.size() < positions) v.resize(positions, 0);   // new positions hold 0
  };
  const int32_t* F[kCh];
  int32_t* Y[kCh];
  for (int c = 0; c < kCh; ++c) {
    const size_t k = static_cast<size_t>(c);
    fit(f.Y[k]);
    F[c] = f.F[k].data();
    Y[c] = f.Y[k].data();
  }
  if (phases & kAheadGain) {
    fit(f.LevelerInput);
    f.Gained = g.J > 0;
    f.Split = false;
    f.SplitEnd = 0;
    f.DetectedEnd = 0;
    f.Leveled = false;
    f.Compressed = false;
    if (g.J > 0) {
      gainPass<Simd, Stereo>(F, Y, g.J, e.Run.InputGain);
      levelerInputs<Simd, Stereo, Bits24>(Y, f.LevelerInput.data(), g.J, e.Coefficients.DecayMid);
    }
  }
  if ((phases & kAheadLevel) && carry) {
    f.Leveled = g.J > 0;
    if (g.J > 0) {
      // the leveler in place on Y; its smallest gain of this block alone
      if (f.LevelerGains.size() < positions) f.LevelerGains.resize(positions);
      f.LevelerMinGain = 1.0f;
      levelerPass<Simd, Stereo>(e, f.LevelerInput.data(), f.LevelerInput.data(),
                                f.LevelerGains.data(), Y, Y, g.J, carry->Gain,
                                f.LevelerMinGain, carry->Detector);
      f.LevelerGain = carry->Gain;
      f.LevelerDetector = carry->Detector;
    }
  }
  if (phases & kAheadDetect) {
    f.Split = g.J > 0 && g.E1 > g.M;
    f.SplitEnd = g.E1;
    f.DetectedEnd = 0;
    if (!f.Split || e.Run.Bypass || g.E2 <= g.M) return;
    for (std::vector<int32_t>& row : f.Detector) fit(row);
    int32_t* LOW[kCh];
    int32_t* MID[kCh];
    int32_t* HIGH[kCh];
    for (int c = 0; c < kCh; ++c) {
      const size_t k = static_cast<size_t>(c);
      LOW[c] = f.Low[k].data();
      MID[c] = f.Mid[k].data();
      HIGH[c] = f.High[k].data();
    }
    bandInputs<Simd, Stereo, Bits24>(LOW, MID, HIGH, f.Detector[0].data(), f.Detector[1].data(),
                                     f.Detector[2].data(), g.M + 1, g.E2, e.Run, e.Coefficients);
    f.DetectedEnd = g.E2;
    return;
  }
  if (!(phases & kAheadSplit)) return;
  splitEnd = std::min(splitEnd, g.E1);
  const bool bands = splitEnd > g.M;
  int32_t* LOW[kCh] = {};
  int32_t* MID[kCh] = {};
  int32_t* HIGH[kCh] = {};
  if (bands) {
    for (int c = 0; c < kCh; ++c) {
      const size_t k = static_cast<size_t>(c);
      fit(f.Low[k]);
      fit(f.Mid[k]);
      fit(f.High[k]);
      LOW[c] = f.Low[k].data();
      MID[c] = f.Mid[k].data();
      HIGH[c] = f.High[k].data();
    }
  }
  f.Split = bands && g.J > 0;
  f.SplitEnd = splitEnd;
  f.DetectedEnd = 0;
  if (!f.Split) return;
  for (int c = 0; c < kCh; ++c)
    splitBands(e.Crossover, Y[c], g.M + 1, splitEnd, LOW[c], MID[c], HIGH[c], e.ExactArithmetic,
               f.SplitScratch, BandStores::kStreamed);   // the run's thread reads them
  // the band detectors' inputs of the positions whose look-ahead reaches no further than
  // what was split here
  const RunParameters& run = e.Run;
  const int32_t reach = std::max({run.LookAheadLow, run.LookAheadMid, run.LookAheadHigh});
  const int32_t detectedEnd = std::min(g.E2, splitEnd - reach);
  if (run.Bypass || detectedEnd <= g.M) return;
  for (std::vector<int32_t>& row : f.Detector) fit(row);
  bandInputs<Simd, Stereo, Bits24>(LOW, MID, HIGH, f.Detector[0].data(), f.Detector[1].data(),
                                   f.Detector[2].data(), g.M + 1, detectedEnd, run,
                                   e.Coefficients);
  f.DetectedEnd = detectedEnd;
}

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

// The rows one block reads and writes, per channel. A block worked ahead (aheadStage)
// brings Y after IN GAIN and the leveler detector's row, when leveled ahead Y after the
// leveler, and when split ahead its band rows, of which the positions after SplitEnd are
// split on this thread.
template <int kCh>
struct ChannelRows {
  const int32_t* F[kCh];
  const int32_t* Y0[kCh];   // after IN GAIN
  int32_t* Y[kCh];          // after the leveler
  const int32_t* Ysplit[kCh];   // what the split reads
  int32_t* LOW[kCh];
  int32_t* MID[kCh];
  int32_t* HIGH[kCh];
  int32_t* S[kCh];
  ChannelRows(EngineState& e, FilteredBlock& filtered) {
    for (int c = 0; c < kCh; ++c) {
      const size_t k = static_cast<size_t>(c);
      ChannelBuffers& b = e.Channel[k];
      F[c] = filtered.F[k].data();
      Y[c] = b.Y.data();
      Y0[c] = filtered.Gained ? filtered.Y[k].data() : b.Y.data();
      Ysplit[c] = Y0[c];
      LOW[c] = filtered.Split ? filtered.Low[k].data() : b.Low.data();
      MID[c] = filtered.Split ? filtered.Mid[k].data() : b.Mid.data();
      HIGH[c] = filtered.Split ? filtered.High[k].data() : b.High.data();
      S[c] = filtered.Compressed ? filtered.S[k].data() : b.S.data();
    }
  }
};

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

// The band split of the positions not split ahead, M+1..E1 or SplitEnd+1..E1.
template <bool Stereo, class Rows>
VOL_ALWAYS_INLINE void splitStage(EngineState& e, const FilteredBlock& filtered, Rows& ch,
                                  const BlockGeometry& g) {
  constexpr int kCh = Stereo ? 2 : 1;
  const int32_t from = filtered.Split ? filtered.SplitEnd + 1 : g.M + 1;
  for (int c = 0; c < kCh && from <= g.E1; ++c)
    splitBands(e.Crossover, ch.Ysplit[c], from, g.E1, ch.LOW[c], ch.MID[c], ch.HIGH[c],
               e.ExactArithmetic, e.SplitScratch);
}

// Before the compressor: the hold ends of the band smoothers and the limiter start again.
VOL_ALWAYS_INLINE void restartHolds(EngineState& e) {
  e.BandGain[kLow].HoldEnd = kHoldStartLow;
  e.BandGain[kMid].HoldEnd = kHoldStartMid;
  e.BandGain[kHigh].HoldEnd = kHoldStartHigh;
  e.Limiter.HoldEnd = kHoldStartLimiter;
}

// The compressor of positions M+1..E2 from the state in carry (detectors, smoothers,
// gates, OUT, the sum into S) and the limiter detector's inputs of M+1..E3 into limDet.
// det: the band detectors' rows, whose inputs are there already up to detectedEnd (those
// worked ahead); the rest join them there. The limiter's detector and smoother run in the
// same loop, block piece by block piece: while the band smoothers work on one piece, the
// limiter works on positions whose sum (and the sum its look-ahead reads) the pieces
// before have finished, so that the two chains overlap in the processor instead of
// following each other; pl is the limiter's next position.
template <int Simd, bool Stereo, bool Bits24, class Rows>
VOL_ALWAYS_INLINE void compressorStage(const EngineState& e, CompressorCarry& carry,
                                       const Rows& ch, const BlockRows& rows,
                                       const BlockGeometry& g, int32_t* const* det,
                                       int32_t detectedEnd, int32_t* limDet,
                                       SerialLimiter<Simd>& lim, int32_t& pl) {
  const RunParameters& run = e.Run;
  const TimeCoefficients& co = e.Coefficients;
  const int32_t laMid = run.LookAheadMid;
  const double outLow = run.BandOutput[kLow], outMid = run.BandOutput[kMid],
               outHigh = run.BandOutput[kHigh];
  const int32_t first = g.M + 1, last5 = g.E2, last = g.E3;
  const float* const bandRows[6] = {rows.gain(kRowGainLow), rows.gain(kRowGainMid),
                                    rows.gain(kRowGainHigh), rows.gain(kRowGateLow),
                                    rows.gain(kRowGateMid), rows.gain(kRowGateHigh)};
  if (run.Bypass) {
    sumBands<Simd, Stereo, true>(ch.LOW, ch.MID, ch.HIGH, ch.S, bandRows, outLow, outMid,
                                 outHigh, first, last5);
    limiterInputs<Simd, Stereo, Bits24>(ch.S, limDet, laMid, first, last, co.DecayMid);
    return;
  }
  // detector inputs (look ahead); stereo: the linked levels are the states, mono: the
  // inputs scaled by the decay (see peakDecayStates), the peak memory runs in the loop
  int32_t* dL = det[0];
  int32_t* dM = det[1];
  int32_t* dH = det[2];
  bandInputs<Simd, Stereo, Bits24>(ch.LOW, ch.MID, ch.HIGH, dL, dM, dH,
                                   std::max(detectedEnd + 1, first), last5, run, co);
  SerialBands<Simd, !Stereo> bands(e, carry, dL, dM, dH, rows.gain(kRowGainLow),
                                   rows.gain(kRowGainMid), rows.gain(kRowGainHigh),
                                   rows.gain(kRowGateLow), rows.gain(kRowGateMid),
                                   rows.gain(kRowGateHigh));
  const bool gatesOn = bands.gl.On || bands.gm.On || bands.gh.On;
  for (int32_t a = first; a <= last5; a += kPiece) {
    const int32_t b = std::min(a + kPiece - 1, last5);
    const int32_t limEnd = std::min(last, a - 1 - laMid);   // S(p + LA_MID) is known
    // the piece's bands were split on another thread: their lines travel while the
    // serial chain below keeps this processor busy and the memory idle
    for (int c = 0; c < (Stereo ? 2 : 1); ++c)
      for (const int32_t* row : {ch.LOW[c], ch.MID[c], ch.HIGH[c]})
        for (int32_t p = a; p <= b; p += 16) __builtin_prefetch(row + p);
    if (gatesOn) serialPiece<true>(bands, lim, a, b, pl, limEnd);
    else serialPiece<false>(bands, lim, a, b, pl, limEnd);
    if (!gatesOn) {   // gates off: their gains stay as they are
      std::fill(rows.gain(kRowGateLow) + a, rows.gain(kRowGateLow) + b + 1, bands.gl.Gain);
      std::fill(rows.gain(kRowGateMid) + a, rows.gain(kRowGateMid) + b + 1, bands.gm.Gain);
      std::fill(rows.gain(kRowGateHigh) + a, rows.gain(kRowGateHigh) + b + 1, bands.gh.Gain);
    }
    sumBands<Simd, Stereo, false>(ch.LOW, ch.MID, ch.HIGH, ch.S, bandRows, outLow, outMid,
                                  outHigh, a, b);
    limiterInputs<Simd, Stereo, Bits24>(ch.S, limDet, laMid, std::max(first, a - laMid),
                                        std::min(last, b - laMid), co.DecayMid);
  }
  bands.store(carry, last5 >= first ? last5 : -1);
}

// The compressor's serial part alone (detectors, smoothers, gates) over M+1..E2 into the
// gain rows, from the state in carry (the inputs as in compressorStage); nothing with
// BYPASS. compressorSums follows, in any order of blocks.
template <int Simd, bool Stereo, bool Bits24, class Rows>
VOL_ALWAYS_INLINE void compressorSerial(const EngineState& e, CompressorCarry& carry,
                                        const Rows& ch, const BlockRows& rows,
                                        const BlockGeometry& g, int32_t* const* det,
                                        int32_t detectedEnd) {
  const RunParameters& run = e.Run;
  const int32_t first = g.M + 1, last5 = g.E2;
  if (run.Bypass || last5 < first) return;
  bandInputs<Simd, Stereo, Bits24>(ch.LOW, ch.MID, ch.HIGH, det[0], det[1], det[2],
                                   std::max(detectedEnd + 1, first), last5, run, e.Coefficients);
  SerialBands<Simd, !Stereo> bands(e, carry, det[0], det[1], det[2], rows.gain(kRowGainLow),
                                   rows.gain(kRowGainMid), rows.gain(kRowGainHigh),
                                   rows.gain(kRowGateLow), rows.gain(kRowGateMid),
                                   rows.gain(kRowGateHigh));
  if (bands.gl.On || bands.gm.On || bands.gh.On) {
    bandsPiece<true>(bands, first, last5);
  } else {   // gates off: their gains stay as they are
    bandsPiece<false>(bands, first, last5);
    std::fill(rows.gain(kRowGateLow) + first, rows.gain(kRowGateLow) + last5 + 1, bands.gl.Gain);
    std::fill(rows.gain(kRowGateMid) + first, rows.gain(kRowGateMid) + last5 + 1, bands.gm.Gain);
    std::fill(rows.gain(kRowGateHigh) + first, rows.gain(kRowGateHigh) + last5 + 1, bands.gh.Gain);
  }
  bands.store(carry, last5);
}

// OUT and the sum into S over M+1..E2 from the gain rows compressorSerial left (BYPASS:
// OUT alone), and the limiter detector's inputs of M+1..E3.
template <int Simd, bool Stereo, bool Bits24, class Rows>
VOL_ALWAYS_INLINE void compressorSums(const EngineState& e, const Rows& ch, const BlockRows& rows,
                                      const BlockGeometry& g, int32_t* limDet) {
  const RunParameters& run = e.Run;
  const double outLow = run.BandOutput[kLow], outMid = run.BandOutput[kMid],
               outHigh = run.BandOutput[kHigh];
  const float* const bandRows[6] = {rows.gain(kRowGainLow), rows.gain(kRowGainMid),
                                    rows.gain(kRowGainHigh), rows.gain(kRowGateLow),
                                    rows.gain(kRowGateMid), rows.gain(kRowGateHigh)};
  if (run.Bypass)
    sumBands<Simd, Stereo, true>(ch.LOW, ch.MID, ch.HIGH, ch.S, bandRows, outLow, outMid,
                                 outHigh, g.M + 1, g.E2);
  else
    sumBands<Simd, Stereo, false>(ch.LOW, ch.MID, ch.HIGH, ch.S, bandRows, outLow, outMid,
                                  outHigh, g.M + 1, g.E2);
  limiterInputs<Simd, Stereo, Bits24>(ch.S, limDet, run.LookAheadMid, g.M + 1, g.E3,
                                      e.Coefficients.DecayMid);
}

// The compressor's state in the engine, as a carry.
CompressorCarry carryOf(const EngineState& e) {
  CompressorCarry c;
  c.Detector = e.BandDetector;
  c.Gain = e.BandGain;
  for (int b = 0; b < 3; ++b) c.GateGain[static_cast<size_t>(b)] = e.Gates[static_cast<size_t>(b)].Gain;
  return c;
}

// The carried state back into the engine; minGains: the carry's smallest gains stand for
// one block alone, joined to those the meters have not read yet.
void storeCarry(EngineState& e, const CompressorCarry& c, bool minGains) {
  e.BandDetector = c.Detector;
  for (size_t b = 0; b < 3; ++b) {
    const float min = e.BandGain[b].MinGain;
    e.BandGain[b] = c.Gain[b];
    if (minGains && min < e.BandGain[b].MinGain) e.BandGain[b].MinGain = min;
    e.Gates[b].Gain = c.GateGain[b];
  }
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

// The rows of a block worked through the compressor ahead: its own bands and sum.
template <int kCh>
struct AheadRows {
  int32_t* LOW[kCh];
  int32_t* MID[kCh];
  int32_t* HIGH[kCh];
  int32_t* S[kCh];
};

// The compressor of a block ahead of the limiter (compressAhead), in two steps: Serial,
// from the state carried in carry, which moves on by the block: what is left of the split,
// the band detectors' inputs not worked ahead, detectors, smoothers and gates into the
// work rows, the state after the block into f.CompressorAfter; then Sums (the next call
// with the same work rows, any order of blocks): OUT and the sum into f.S, the limiter
// detector's inputs into f.LimiterInput.
enum CompressPhase { kCompressSerial = 1, kCompressSums = 2 };

template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void compressAheadStage(const EngineState& e, FilteredBlock& f,
                                          CompressorCarry* carry, CompressorWork& work,
                                          int phases) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  const size_t positions = static_cast<size_t>(std::max(g.J, 0)) + 2;
  auto fit = [&](std::vector<int32_t>& v) {
    if (v.size() < positions) v.resize(positions, 0);   // new positions hold 0
  };
  AheadRows<kCh> ch;
  for (int c = 0; c < kCh; ++c) {
    const size_t k = static_cast<size_t>(c);
    for (std::vector<int32_t>* v : {&f.Low[k], &f.Mid[k], &f.High[k], &f.S[k]}) fit(*v);
    ch.LOW[c] = f.Low[k].data();
    ch.MID[c] = f.Mid[k].data();
    ch.HIGH[c] = f.High[k].data();
    ch.S[c] = f.S[k].data();
  }
  const BlockRows rows(work.Gains, work.Levels, g.J);
  if ((phases & kCompressSerial) && carry) {
    // the positions not split ahead, from Y as the block brings it
    const int32_t from = f.Split ? f.SplitEnd + 1 : g.M + 1;
    for (int c = 0; c < kCh && from <= g.E1; ++c)
      splitBands(e.Crossover, f.Y[static_cast<size_t>(c)].data(), from, g.E1, ch.LOW[c],
                 ch.MID[c], ch.HIGH[c], e.ExactArithmetic, f.SplitScratch);
    f.Split = g.E1 > g.M;
    f.SplitEnd = g.E1;
    for (std::vector<int32_t>& row : f.Detector) fit(row);
    int32_t* det[3] = {f.Detector[0].data(), f.Detector[1].data(), f.Detector[2].data()};
    // the hold ends restart with every block; the smallest gains count this block alone
    carry->Gain[kLow].HoldEnd = kHoldStartLow;
    carry->Gain[kMid].HoldEnd = kHoldStartMid;
    carry->Gain[kHigh].HoldEnd = kHoldStartHigh;
    for (GainSmoother& s : carry->Gain) s.MinGain = 1.0f;
    compressorSerial<Simd, Stereo, Bits24>(e, *carry, ch, rows, g, det,
                                           f.DetectedEnd >= g.M + 1 ? f.DetectedEnd : g.M);
    f.DetectedEnd = std::max(f.DetectedEnd, g.E2);
    f.CompressorAfter = *carry;
  }
  if (phases & kCompressSums) {
    fit(f.LimiterInput);
    compressorSums<Simd, Stereo, Bits24>(e, ch, rows, g, f.LimiterInput.data());
    f.Compressed = true;
  }
}

// LIMITER OUT, the clamp to the output word and the output bytes of M+1..E3 (little-
// endian, left before right); the output peaks and frames into e.Meters.
template <int Simd, bool Stereo, bool Bits24, class Rows>
VOL_ALWAYS_INLINE void outputStage(EngineState& e, const Rows& ch, const BlockRows& rows,
                                   const BlockGeometry& g, std::vector<uint8_t>& out) {
  constexpr int kCh = Stereo ? 2 : 1;
  constexpr int32_t kMaxOut = Bits24 ? 8388607 : 32767;
  constexpr int32_t kMinOut = Bits24 ? -8388608 : -32768;
  constexpr int kBytes = Bits24 ? 3 : 2;
  const int32_t first = g.M + 1, last = g.E3;
  const int32_t frames = std::max(last - g.M, 0);
  std::array<int32_t, 2> outPeak{0, 0};
  const float* const gains = rows.gain(kRowStage);
  if (frames > 0) {
    // output samples, clamped to the word
    const double limOut = e.Run.LimiterOutput;
    int32_t* ys[2] = {rows.level(kRowDetMid), rows.level(kRowDetHigh)};
    for (int c = 0; c < kCh; ++c) {
      const int32_t* __restrict s = ch.S[c];
      int32_t* __restrict y = ys[c];
      int32_t peak = 0;
      for (int32_t p = first; p <= last; ++p) {
        int32_t v = rneSat<Simd>(s[p] * static_cast<double>(gains[p]) * limOut);
        v = v < kMinOut ? kMinOut : v;
        v = v > kMaxOut ? kMaxOut : v;
        y[p] = v;
        const int32_t mag = magnitude(Bits24 ? (v >> kShift24) : v);
        peak = mag > peak ? mag : peak;
      }
      outPeak[static_cast<size_t>(c)] = peak;
    }
    // little-endian bytes, left before right
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(frames) * kCh * kBytes);
    uint8_t* __restrict o = out.data() + at;
    const int32_t* __restrict y0 = ys[0] + first;
    const int32_t* __restrict y1 = ys[kCh - 1] + first;
    for (int32_t n = 0; n < frames; ++n) {
      const int32_t a = y0[n];
      o[0] = static_cast<uint8_t>(a);
      o[1] = static_cast<uint8_t>(a >> 8);
      if (Bits24) o[2] = static_cast<uint8_t>(a >> 16);
      o += kBytes;
      if (Stereo) {
        const int32_t b = y1[n];
        o[0] = static_cast<uint8_t>(b);
        o[1] = static_cast<uint8_t>(b >> 8);
        if (Bits24) o[2] = static_cast<uint8_t>(b >> 16);
        o += kBytes;
      }
    }
  }
  e.Meters.OutputPeak = outPeak;
  e.Meters.Frames = frames;
}

// Stages 2 to 6 of a filtered block.
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void runBlock(EngineState& e, FilteredBlock& filtered,
                                std::vector<uint8_t>& out) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  ChannelRows<kCh> ch(e, filtered);
  const BlockRows rows(e, g.J);
  for (int c = 0; c < 2; ++c) e.BlockSum[static_cast<size_t>(c)] = ch.S[c < kCh ? c : 0];
  e.Meters.InputPeak = filtered.InputPeak;
  gainAndLevelerStage<Simd, Stereo, Bits24>(e, filtered, ch, rows, g.J);
  splitStage<Stereo>(e, filtered, ch, g);
  restartHolds(e);
  compressorAndLimiterStage<Simd, Stereo, Bits24>(e, filtered, ch, rows, g);
  outputStage<Simd, Stereo, Bits24>(e, ch, rows, g, out);
}

template <int Simd>
VOL_ALWAYS_INLINE void runVariant(EngineState& e, FilteredBlock& f,
                                  std::vector<uint8_t>& out) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) runBlock<Simd, true, true>(e, f, out);
    else runBlock<Simd, true, false>(e, f, out);
  } else {
    if (b24) runBlock<Simd, false, true>(e, f, out);
    else runBlock<Simd, false, false>(e, f, out);
  }
}

template <int Simd>
VOL_ALWAYS_INLINE void filterVariant(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                     const FilteredBlock* previous, int32_t leave) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) filterStage<Simd, true, true>(e, x, f, previous, leave);
    else filterStage<Simd, true, false>(e, x, f, previous, leave);
  } else {
    if (b24) filterStage<Simd, false, true>(e, x, f, previous, leave);
    else filterStage<Simd, false, false>(e, x, f, previous, leave);
  }
}

void blockPlain(EngineState& e, FilteredBlock& f, std::vector<uint8_t>& out) {
  runVariant<kPlainPasses>(e, f, out);
}
__attribute__((target("avx2"))) void blockAvx2(EngineState& e, FilteredBlock& f,
                                               std::vector<uint8_t>& out) {
  runVariant<kAvx2Passes>(e, f, out);
}
VOL_AVX512_PASS void blockAvx512(EngineState& e, FilteredBlock& f, std::vector<uint8_t>& out) {
  runVariant<kAvx512Passes>(e, f, out);
}

template <int Simd>
VOL_ALWAYS_INLINE void aheadVariant(const EngineState& e, FilteredBlock& f, int32_t splitEnd,
                                    LevelerCarry* carry, int phases) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) aheadStage<Simd, true, true>(e, f, splitEnd, carry, phases);
    else aheadStage<Simd, true, false>(e, f, splitEnd, carry, phases);
  } else {
    if (b24) aheadStage<Simd, false, true>(e, f, splitEnd, carry, phases);
    else aheadStage<Simd, false, false>(e, f, splitEnd, carry, phases);
  }
}

void aheadPlain(const EngineState& e, FilteredBlock& f, int32_t splitEnd, LevelerCarry* carry,
                int phases) {
  aheadVariant<kPlainPasses>(e, f, splitEnd, carry, phases);
}
__attribute__((target("avx2"))) void aheadAvx2(const EngineState& e, FilteredBlock& f,
                                               int32_t splitEnd, LevelerCarry* carry,
                                               int phases) {
  aheadVariant<kAvx2Passes>(e, f, splitEnd, carry, phases);
}
VOL_AVX512_PASS void aheadAvx512(const EngineState& e, FilteredBlock& f, int32_t splitEnd,
                                 LevelerCarry* carry, int phases) {
  aheadVariant<kAvx512Passes>(e, f, splitEnd, carry, phases);
}

template <int Simd>
VOL_ALWAYS_INLINE void compressVariant(const EngineState& e, FilteredBlock& f,
                                       CompressorCarry* carry, CompressorWork& work, int phases) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) compressAheadStage<Simd, true, true>(e, f, carry, work, phases);
    else compressAheadStage<Simd, true, false>(e, f, carry, work, phases);
  } else {
    if (b24) compressAheadStage<Simd, false, true>(e, f, carry, work, phases);
    else compressAheadStage<Simd, false, false>(e, f, carry, work, phases);
  }
}

void compressPlain(const EngineState& e, FilteredBlock& f, CompressorCarry* carry,
                   CompressorWork& work, int phases) {
  compressVariant<kPlainPasses>(e, f, carry, work, phases);
}
__attribute__((target("avx2"))) void compressAvx2(const EngineState& e, FilteredBlock& f,
                                                  CompressorCarry* carry, CompressorWork& work,
                                                  int phases) {
  compressVariant<kAvx2Passes>(e, f, carry, work, phases);
}
VOL_AVX512_PASS void compressAvx512(const EngineState& e, FilteredBlock& f,
                                    CompressorCarry* carry, CompressorWork& work, int phases) {
  compressVariant<kAvx512Passes>(e, f, carry, work, phases);
}

void filterPlain(const EngineState& e, const int32_t* x, FilteredBlock& f,
                 const FilteredBlock* previous, int32_t leave) {
  filterVariant<kPlainPasses>(e, x, f, previous, leave);
}
__attribute__((target("avx2"))) void filterAvx2(const EngineState& e, const int32_t* x,
                                                FilteredBlock& f, const FilteredBlock* previous,
                                                int32_t leave) {
  filterVariant<kAvx2Passes>(e, x, f, previous, leave);
}
VOL_AVX512_PASS void filterAvx512(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                  const FilteredBlock* previous, int32_t leave) {
  filterVariant<kAvx512Passes>(e, x, f, previous, leave);
}

struct BlockBuild {
  void (*Filter)(const EngineState&, const int32_t*, FilteredBlock&, const FilteredBlock*,
                 int32_t);
  void (*Ahead)(const EngineState&, FilteredBlock&, int32_t, LevelerCarry*, int);
  void (*Run)(EngineState&, FilteredBlock&, std::vector<uint8_t>&);
  void (*Compress)(const EngineState&, FilteredBlock&, CompressorCarry*, CompressorWork&, int);
};

BlockBuild buildFor(detail::Build b) {
  switch (b) {
    case detail::Build::kAvx512: return {filterAvx512, aheadAvx512, blockAvx512, compressAvx512};
    case detail::Build::kAvx2: return {filterAvx2, aheadAvx2, blockAvx2, compressAvx2};
    case detail::Build::kPlain: break;
  }
  return {filterPlain, aheadPlain, blockPlain, compressPlain};
}

BlockBuild& blockBuild() {
  static BlockBuild build =
      buildFor(detail::processorRuns(detail::Build::kAvx512) ? detail::Build::kAvx512
               : detail::processorRuns(detail::Build::kAvx2) ? detail::Build::kAvx2
                                                             : detail::Build::kPlain);
  return build;
}

}  // namespace

void detail::useBlockBuild(Build b) { blockBuild() = buildFor(b); }

// ---------------------------------------------------------------------------------------

int32_t blockLength(int32_t sampleRate, int channels, int32_t eqHalfLength) {
  double rate = sampleRate == 0 ? kDefaultRate : sampleRate;
  if (channels == 2) return static_cast<int32_t>(std::nearbyint(2.0 * rate / 9.0 + 2.0 * eqHalfLength));
  return static_cast<int32_t>(std::nearbyint(rate / 9.0 + eqHalfLength));
}

void resetRun(EngineState& e) {
  for (GainSmoother& s : e.BandGain) s = GainSmoother{};
  e.Limiter = GainSmoother{};
  e.Leveler = GainSmoother{};
  for (GateState& gate : e.Gates) gate.Gain = 1.0f;
  for (ChannelBuffers& b : e.Channel) {
    for (std::vector<int32_t>* v : {&b.Y, &b.Low, &b.Mid, &b.High, &b.S})
      v->assign(kMaxPositions, 0);
  }
  for (std::vector<int32_t>& f : e.Filtered.F) f.assign(kMaxPositions, 0);
  if (e.X.size() < static_cast<size_t>(kMaxBlockElements)) e.X.assign(kMaxBlockElements, 0);
  e.Meters = BlockMeters{};
}

void prepareRun(EngineState& e, const ProcessingSettings& s, const AudioFormat& f) {
  RunParameters& run = e.Run;
  run.SampleRate = f.SampleRate == 0 ? kDefaultRate : f.SampleRate;
  run.Channels = f.Channels == 2 ? 2 : 1;
  run.BitsPerSample = f.BitsPerSample == 24 ? 24 : 16;

  designEqKernel(e.Eq, s, run.SampleRate);
  designCrossover(e.Crossover, run.SampleRate, s.Crossover);
  rebuildBandTables(e, s, run.Channels);
  rebuildLevelerTable(e, s, run.Channels);
  if (e.LimiterTable.empty()) rebuildLimiterTable(e, s);
  resetRun(e);
  computeTimeCoefficients(e.Coefficients, s, run.SampleRate);
  run.LookAheadLow = lookAheadLow(run.SampleRate);
  run.LookAheadMid = lookAheadMid(run.SampleRate);
  run.LookAheadHigh = lookAheadHigh(run.SampleRate);
  prepareGates(e, s, run.SampleRate);

  run.InputGain = s.InputGain;
  for (int b = 0; b < kBandCount; ++b) run.BandOutput[static_cast<size_t>(b)] = s.Bands[b].OutputGain;
  run.LimiterOutput = s.LimiterOutput;
  run.LevelerMode = s.LevelerMode;
  run.Bypass = s.Bypass;
  run.BlockLength = blockLength(run.SampleRate, run.Channels, e.Eq.N);
  if (e.X.size() < static_cast<size_t>(run.BlockLength) + 2)
    e.X.assign(static_cast<size_t>(run.BlockLength) + 2, 0);
  size_t positions = static_cast<size_t>(run.BlockLength) + 2;
  for (ChannelBuffers& b : e.Channel)
    for (std::vector<int32_t>* v : {&b.Y, &b.Low, &b.Mid, &b.High, &b.S})
      if (v->size() < positions) v->resize(positions, 0);
  for (std::vector<int32_t>& f : e.Filtered.F)
    if (f.size() < positions) f.resize(positions, 0);
  if (e.BlockGains.size() < positions * kFloatRows) e.BlockGains.resize(positions * kFloatRows);
  if (e.BlockLevels.size() < positions * kIntRows) e.BlockLevels.resize(positions * kIntRows);
}

BlockGeometry blockGeometry(const EngineState& e) {
  BlockGeometry g;
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  const int ch = stereo ? 2 : 1;
  g.L = e.Run.BlockLength;
  g.N = e.Eq.N;
  g.M = e.Crossover.M;
  g.FirstElement = ch * g.N + (b24 ? 1 : 0);
  int32_t lastAllowed = g.L - ch * g.N - 4;
  g.J = lastAllowed >= g.FirstElement ? (lastAllowed - g.FirstElement) / ch + 1 : 0;
  g.LastElement = g.FirstElement + (g.J - 1) * ch;
  g.E1 = g.J - g.M - 1;
  g.E2 = g.E1 - e.Run.LookAheadLow + 2;
  g.E3 = g.E2 - e.Run.LookAheadMid - 2;
  g.OutputFrames = std::max(g.E3 - g.M, 0);
  g.FirstOutputSample = g.N + g.M;
  g.FirstShift = ch * (g.M + g.N);
  g.BytesPerSample = b24 ? 3 : 2;
  g.BlockBytes = g.L * g.BytesPerSample;
  g.OutputBytes = g.OutputFrames * ch * g.BytesPerSample;
  return g;
}

void loadBlock(EngineState& e, const uint8_t* bytes, size_t byteCount, int32_t shift) {
  loadBlockInto(e, e.X, bytes, byteCount, shift);
}

void loadBlockInto(const EngineState& e, std::vector<int32_t>& block, const uint8_t* bytes,
                   size_t byteCount, int32_t shift) {
  const bool b24 = e.Run.BitsPerSample == 24;
  const int32_t l = e.Run.BlockLength;
  const size_t width = b24 ? 3 : 2;
  const int32_t base = b24 ? 1 : 0;
  const int32_t lastElement = b24 ? l : l - 1;
  if (block.size() < static_cast<size_t>(l) + 2) block.assign(static_cast<size_t>(l) + 2, 0);
  // samples that land on elements start .. lastElement; every other element is 0
  const int64_t start = static_cast<int64_t>(base) + shift;
  const int64_t room = std::max<int64_t>(lastElement - start + 1, 0);
  const int64_t count = std::min<int64_t>(static_cast<int64_t>(byteCount / width), room);
  int32_t* __restrict x = block.data();
  const int64_t end = start + count;   // first element after the samples
  std::fill(x, x + std::min<int64_t>(std::max<int64_t>(start, 0), l + 1), 0);
  if (end <= l) std::fill(x + std::max<int64_t>(end, 0), x + l + 1, 0);
  if (count <= 0) return;
  int32_t* __restrict to = x + start;
  if (b24) {
    for (int64_t s = 0; s < count; ++s) {
      const uint8_t* b = bytes + s * 3;
      uint32_t u = (static_cast<uint32_t>(b[0]) << 8) | (static_cast<uint32_t>(b[1]) << 16) |
                   (static_cast<uint32_t>(b[2]) << 24);
      to[s] = static_cast<int32_t>(u) >> 8;   // sign-extended 24-bit value
    }
  } else {
    for (int64_t s = 0; s < count; ++s) {
      const uint8_t* b = bytes + s * 2;
      to[s] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    }
  }
}

void clearBlockFrom(EngineState& e, int32_t first) { clearBlockFrom(e, e.X, first); }

void clearBlockFrom(const EngineState& e, std::vector<int32_t>& block, int32_t first) {
  const int32_t l = e.Run.BlockLength;
  for (int32_t i = std::max(first, 0); i <= l && i < static_cast<int32_t>(block.size()); ++i)
    block[static_cast<size_t>(i)] = 0;
}

void processBlock(EngineState& e, std::vector<uint8_t>& out) {
  blockBuild().Filter(e, e.X.data(), e.Filtered, nullptr, 0);
  blockBuild().Run(e, e.Filtered, out);
}

void filterBlock(const EngineState& e, const int32_t* x, FilteredBlock& f,
                 const FilteredBlock* previous, int32_t leave) {
  blockBuild().Filter(e, x, f, previous, leave);
}

void finishFilter(const EngineState& e, const int32_t* x, FilteredBlock& f) {
  if (e.Run.Channels == 2) finishFilterStage<true>(e, x, f);
  else finishFilterStage<false>(e, x, f);
}

void filterPositions(const EngineState& e, const int32_t* x, FilteredBlock& f, int32_t first,
                     int32_t last, std::vector<float>& scratch) {
  if (e.Run.Channels == 2) filterRange<true>(e, x, f, first, last, scratch);
  else filterRange<false>(e, x, f, first, last, scratch);
}

void leftFiltered(FilteredBlock& f) {
  f.LeftFirst = 1;
  f.LeftLast = 0;
}

void prepareSplit(const EngineState& e, FilteredBlock& f) {
  const BlockGeometry g = blockGeometry(e);
  const size_t positions = static_cast<size_t>(std::max(g.J, 0)) + 2;
  for (int c = 0; c < (e.Run.Channels == 2 ? 2 : 1); ++c)
    for (std::vector<int32_t>* v : {&f.Low[static_cast<size_t>(c)], &f.Mid[static_cast<size_t>(c)],
                                    &f.High[static_cast<size_t>(c)]})
      if (v->size() < positions) v->resize(positions, 0);   // new positions hold 0
  f.Split = false;
  f.SplitEnd = 0;
  f.DetectedEnd = 0;
}

void splitPositions(const EngineState& e, FilteredBlock& f, int32_t first, int32_t last,
                    std::vector<double>& scratch) {
  const BlockGeometry g = blockGeometry(e);
  first = std::max(first, g.M + 1);
  last = std::min(last, g.E1);
  for (size_t c = 0; c < (e.Run.Channels == 2 ? 2u : 1u) && first <= last; ++c)
    splitBands(e.Crossover, f.Y[c].data(), first, last, f.Low[c].data(), f.Mid[c].data(),
               f.High[c].data(), e.ExactArithmetic, scratch);
}

void splitDone(const EngineState& e, FilteredBlock& f) {
  blockBuild().Ahead(e, f, 0, nullptr, kAheadDetect);
}

bool bandsNeedNoState(const EngineState& e) {
  return e.Run.LevelerMode == 0 && e.Leveler.Gain == 1.0f;
}

void prepareAhead(const EngineState& e, FilteredBlock& f, bool bands) {
  blockBuild().Ahead(e, f, bands ? std::numeric_limits<int32_t>::max() : 0, nullptr,
                     kAheadGain | kAheadSplit);
}

LevelerCarry levelerCarry(const EngineState& e) {
  LevelerCarry c;
  c.Gain = e.Leveler.Gain;
  c.Detector = e.LevelerDetector;
  return c;
}

void prepareAhead(const EngineState& e, FilteredBlock& f, LevelerCarry& leveler,
                  int32_t splitEnd) {
  blockBuild().Ahead(e, f, splitEnd, &leveler, kAheadGain | kAheadLevel | kAheadSplit);
}

void gainAhead(const EngineState& e, FilteredBlock& f) {
  blockBuild().Ahead(e, f, 0, nullptr, kAheadGain);
}

void levelAhead(const EngineState& e, FilteredBlock& f, LevelerCarry& leveler) {
  blockBuild().Ahead(e, f, 0, &leveler, kAheadLevel);
}

void splitAhead(const EngineState& e, FilteredBlock& f, int32_t splitEnd) {
  blockBuild().Ahead(e, f, splitEnd, nullptr, kAheadSplit);
}

CompressorCarry compressorCarry(const EngineState& e) { return carryOf(e); }

void compressAhead(const EngineState& e, FilteredBlock& f, CompressorCarry& carry,
                   CompressorWork& work) {
  blockBuild().Compress(e, f, &carry, work, kCompressSerial | kCompressSums);
}

void bandsAhead(const EngineState& e, FilteredBlock& f, CompressorCarry& carry,
                CompressorWork& work) {
  blockBuild().Compress(e, f, &carry, work, kCompressSerial);
}

void sumAhead(const EngineState& e, FilteredBlock& f, CompressorWork& work) {
  blockBuild().Compress(e, f, nullptr, work, kCompressSums);
}

void processFiltered(EngineState& e, FilteredBlock& f, std::vector<uint8_t>& out) {
  blockBuild().Run(e, f, out);
}

namespace {

// LIMITER OUT's samples p .. to of one channel before the clamp: the same products,
// saturated and rounded as roundToIntSaturated does (two at a time here, four in the
// AVX2 form below; the same values).
void beforeClampSse2(const int32_t* s, const float* gains, double limOut, int32_t p, int32_t to,
                     int32_t* o) {
  const __m128d lim = _mm_set1_pd(limOut), lo = _mm_set1_pd(kInt32Min), hi = _mm_set1_pd(kInt32Max);
  for (; p + 1 <= to; p += 2) {
    const __m128d sv = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + p)));
    const __m128d gv = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(gains + p))));
    const __m128d v = _mm_mul_pd(_mm_mul_pd(sv, gv), lim);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + p), _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(v, lo), hi)));
  }
  for (; p <= to; ++p) o[p] = roundToIntSaturated(s[p] * static_cast<double>(gains[p]) * limOut);
}

__attribute__((target("avx2"))) void beforeClampAvx2(const int32_t* s, const float* gains,
                                                     double limOut, int32_t p, int32_t to,
                                                     int32_t* o) {
  const __m256d lim = _mm256_set1_pd(limOut), lo = _mm256_set1_pd(kInt32Min), hi = _mm256_set1_pd(kInt32Max);
  for (; p + 3 <= to; p += 4) {
    const __m256d sv = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p)));
    const __m256d gv = _mm256_cvtps_pd(_mm_loadu_ps(gains + p));
    const __m256d v = _mm256_mul_pd(_mm256_mul_pd(sv, gv), lim);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + p), _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(v, lo), hi)));
  }
  beforeClampSse2(s, gains, limOut, p, to, o);
}

}  // namespace

void outputBeforeClamp(const EngineState& e, int32_t* const* out) {
  const BlockGeometry g = blockGeometry(e);
  // the limiter's gains in the row the block left them in (BlockRows' layout)
  const size_t stride = static_cast<size_t>(std::max(g.J, 0)) + 2;
  const float* gains = e.BlockGains.data() + stride * kRowStage;
  const bool avx2 = std::string(engineBuildName()) != "plain" && detail::processorRuns(detail::Build::kAvx2);
  for (int c = 0; c < (e.Run.Channels == 2 ? 2 : 1); ++c) {
    const size_t k = static_cast<size_t>(c);
    const int32_t* s = e.BlockSum[k] ? e.BlockSum[k] : e.Channel[k].S.data();
    int32_t* o = out[c] - (g.M + 1);
    if (avx2) beforeClampAvx2(s, gains, e.Run.LimiterOutput, g.M + 1, g.E3, o);
    else beforeClampSse2(s, gains, e.Run.LimiterOutput, g.M + 1, g.E3, o);
  }
}

void resetMinimumGains(EngineState& e) {
  for (GainSmoother& s : e.BandGain) s.MinGain = 1.0f;
  e.Limiter.MinGain = 1.0f;
  e.Leveler.MinGain = 1.0f;
}

}  // namespace vol
