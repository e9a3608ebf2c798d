// The three-band compressor: per band a look-ahead detector (LOW compares with the sample
// 20 before; stereo: the linked levels), its gain table, smoother and gate, then each band
// times its gain, OUT and gate gain, and the sum S (BYPASS: the bands times OUT alone).
//
//   band --> detector --+--> table --> smoother --> gain -----+
//                       +--> gate ------------------> gate ---+--> round(band*gain*OUT*gate)
//   S = the three bands' sum, kept inside the int32 range
//
//   prepare  prepareRun: rebuildBandTables, computeTimeCoefficients, prepareGates
//   reset    resetRun (smoothers, gate gains); restartHolds before every block; the state
//            carries from block to block in EngineState or in a CompressorCarry
//   process  compressorStage (with the limiter interleaved, see limiter.h), or worked
//            ahead compressorSerial then compressorSums (compressAheadStage)
#pragma once
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "engine/engine.h"
#include "engine/passes.h"

namespace vol {
namespace {

constexpr int32_t kLowCompareDistance = 20;   // LOW detector compares with 20 samples before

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

// Positions are worked in pieces of this many: long enough for the loops, short enough
// that a piece's rows stay in the first-level cache.
constexpr int32_t kPiece = 256;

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
// Limiter: the limiter's serial part (SerialLimiter, limiter.h).
template <int Simd, bool Stereo, bool Bits24, class Rows, class Limiter>
VOL_ALWAYS_INLINE void compressorStage(const EngineState& e, CompressorCarry& carry,
                                       const Rows& ch, const BlockRows& rows,
                                       const BlockGeometry& g, int32_t* const* det,
                                       int32_t detectedEnd, int32_t* limDet, Limiter& lim,
                                       int32_t& pl) {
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

}  // namespace
}  // namespace vol
