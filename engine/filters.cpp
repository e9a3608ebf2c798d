// The two FIR stages of a block: the EQ/HPF removal filter and the band split, each in
// three builds (plain, AVX2, AVX-512) that give the same integers on every processor.
//
// EQ/HPF: per output, sum = sum + h(k)*X(i-k); sum = sum + h(k)*X(i+k) for k = 0..N in
// 32-bit floats, a multiplication and an addition each (no fused multiply-add). The
// vector builds compute many outputs at once, each with exactly these operations in
// this order, so every build gives the bytes of the plain loop.
//
// Band split: per position, in doubles with the double kernels,
//   lowSum = lowSum + s*LOW(j); highSum = highSum + s*HIGH(j)   for j = 0..M,
// s = y(p+M-j) + y(p-M+j), each product and each sum rounded to double (no fused
// multiply-add); LOW = round(lowSum), HIGH = round(highSum), MID = round((y - lowSum) -
// highSum). The plain build computes exactly that. The AVX2 and AVX-512 builds add the
// products with fused multiply-adds, which is faster but rounds differently; the two sums
// lie within a bound of each other that follows from the kernel, the largest sample and
// the number of terms, so wherever a fused sum is closer than that bound to a point where
// the rounding to integers changes (k + 0.5), the position is computed again the plain
// way. The integers are therefore those of the plain build, on every processor. Long
// splits in the AVX-512 build take their sums from fast convolution (split_fft.h), whose
// distance from the exact sums joins the bound in the same way.
//
// ExactArithmetic (the tests' measure) keeps both sums of the split in 32-bit floats,
// stored after every step, with the same double products.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/builds.h"
#include "engine/engine.h"
#include "engine/rounding.h"
#include "engine/split_fft.h"

namespace vol {

namespace {

constexpr int kPad = 128;     // zero values after the data, so vector loops may overrun
constexpr int kSplitFront = 16;   // zero values before the split's data (AVX-512 reads ahead)

int roundUp(int n, int unit) { return (n + unit - 1) / unit * unit; }

// ---------------------------------------------------------------------------------------
// EQ/HPF cores: sum[q] for q = 0..count-1 (count rounded up to the core's group) over
// the float signal x, readable from -stride*(taps-1) to count+kPad-1+stride*(taps-1).
// ---------------------------------------------------------------------------------------

using EqCore = void (*)(const float* x, int count, int stride, const float* h, int taps,
                        float* sum);

// Eight groups of four (plain: SSE, which every x86-64 processor has), eight (AVX2) or
// sixteen (AVX-512) outputs share each broadcast tap; each lane is one output's sum with
// exactly the operations of the one-at-a-time loop (eqFilter's exact path):
//   a = 0; for t: a = a + h(t)*x(q - stride*t); a = a + h(t)*x(q + stride*t).
constexpr int kEqGroupPlain = 4 * 8;

void eqSse(const float* x, int count, int stride, const float* h, int taps, float* sum) {
  constexpr int W = 4, U = 8;
  for (int q = 0; q < count; q += W * U) {
    __m128 acc[U];
    for (int u = 0; u < U; ++u) acc[u] = _mm_setzero_ps();
    const float* base = x + q;
    for (int t = 0; t < taps; ++t) {
      const __m128 hv = _mm_set1_ps(h[t]);
      const float* lo = base - stride * t;
      const float* hi = base + stride * t;
      for (int u = 0; u < U; ++u) {
        acc[u] = _mm_add_ps(acc[u], _mm_mul_ps(hv, _mm_loadu_ps(lo + W * u)));
        acc[u] = _mm_add_ps(acc[u], _mm_mul_ps(hv, _mm_loadu_ps(hi + W * u)));
      }
    }
    for (int u = 0; u < U; ++u) _mm_storeu_ps(sum + q + W * u, acc[u]);
  }
}

constexpr int kEqGroupAvx2 = 8 * 8;
constexpr int kEqGroupAvx512 = 16 * 8;

__attribute__((target("avx2"))) void eqAvx2(const float* x, int count, int stride,
                                            const float* h, int taps, float* sum) {
  constexpr int W = 8, U = 8;
  for (int q = 0; q < count; q += W * U) {
    __m256 acc[U];
    for (int u = 0; u < U; ++u) acc[u] = _mm256_setzero_ps();
    const float* base = x + q;
    for (int t = 0; t < taps; ++t) {
      const __m256 hv = _mm256_broadcast_ss(h + t);
      const float* lo = base - stride * t;
      const float* hi = base + stride * t;
      for (int u = 0; u < U; ++u) {
        acc[u] = _mm256_add_ps(acc[u], _mm256_mul_ps(hv, _mm256_loadu_ps(lo + W * u)));
        acc[u] = _mm256_add_ps(acc[u], _mm256_mul_ps(hv, _mm256_loadu_ps(hi + W * u)));
      }
    }
    for (int u = 0; u < U; ++u) _mm256_storeu_ps(sum + q + W * u, acc[u]);
  }
}

__attribute__((target("avx512f"))) void eqAvx512(const float* x, int count, int stride,
                                                 const float* h, int taps, float* sum) {
  constexpr int W = 16, U = 8;
  for (int q = 0; q < count; q += W * U) {
    __m512 acc[U];
    for (int u = 0; u < U; ++u) acc[u] = _mm512_setzero_ps();
    const float* base = x + q;
    for (int t = 0; t < taps; ++t) {
      const __m512 hv = _mm512_set1_ps(h[t]);
      const float* lo = base - stride * t;
      const float* hi = base + stride * t;
      for (int u = 0; u < U; ++u) {
        acc[u] = _mm512_add_ps(acc[u], _mm512_mul_ps(hv, _mm512_loadu_ps(lo + W * u)));
        acc[u] = _mm512_add_ps(acc[u], _mm512_mul_ps(hv, _mm512_loadu_ps(hi + W * u)));
      }
    }
    for (int u = 0; u < U; ++u) _mm512_storeu_ps(sum + q + W * u, acc[u]);
  }
}

// The integer end of the EQ stage: F = X - floor(sum). The sum is limited to +-2e9 first
// (it never gets there from 24-bit samples and a designed kernel), which keeps the
// conversion and the difference inside the int32 range for any input.
constexpr float kEqSumLimit = 2.0e9f;

inline __attribute__((always_inline)) float limitEqSum(float v) {
  v = v > -kEqSumLimit ? v : -kEqSumLimit;   // also catches NaN
  return v < kEqSumLimit ? v : kEqSumLimit;
}

// EQ: out[c][n] = x(first + q) - floor(sum q), q = n*stride + c.
using EqFinish = void (*)(const float* sums, const int32_t* x, int32_t first, int steps,
                          int stride, int lanes, int32_t* const* out);

template <bool Simd, int Stride>   // Stride 0: any stride, given at run time
inline __attribute__((always_inline)) void eqFinishRow(const float* __restrict sc,
                                                       const int32_t* __restrict xc,
                                                       int32_t* __restrict o, int steps,
                                                       int runStride) {
  const int stride = Stride ? Stride : runStride;
  for (int n = 0; n < steps; ++n) {
    const float v = limitEqSum(sc[n * stride]);
    int32_t f;   // towards -inf
    if constexpr (Simd) {
      // truncate, then one lower where that rounded up: exact for every float inside the
      // limits (from 2^23 up every float is an integer), and it vectorises
      f = static_cast<int32_t>(v);
      f -= static_cast<float>(f) > v;
    } else {
      f = static_cast<int32_t>(std::floor(v));
    }
    o[n] = xc[n * stride] - f;
  }
}

template <bool Simd>
inline __attribute__((always_inline)) void eqFinishT(const float* sums, const int32_t* x,
                                                     int32_t first, int steps, int stride,
                                                     int lanes, int32_t* const* out) {
  for (int c = 0; c < lanes; ++c) {
    if (stride == 1) eqFinishRow<Simd, 1>(sums + c, x + first + c, out[c], steps, 1);
    else if (stride == 2) eqFinishRow<Simd, 2>(sums + c, x + first + c, out[c], steps, 2);
    else eqFinishRow<Simd, 0>(sums + c, x + first + c, out[c], steps, stride);
  }
}

void eqFinishPlain(const float* sums, const int32_t* x, int32_t first, int steps, int stride,
                   int lanes, int32_t* const* out) {
  eqFinishT<false>(sums, x, first, steps, stride, lanes, out);
}
__attribute__((target("avx2"))) void eqFinishAvx2(const float* sums, const int32_t* x,
                                                  int32_t first, int steps, int stride,
                                                  int lanes, int32_t* const* out) {
  eqFinishT<true>(sums, x, first, steps, stride, lanes, out);
}
__attribute__((target("avx512f"))) void eqFinishAvx512(const float* sums, const int32_t* x,
                                                      int32_t first, int steps, int stride,
                                                      int lanes, int32_t* const* out) {
  eqFinishT<true>(sums, x, first, steps, stride, lanes, out);
}

// ---------------------------------------------------------------------------------------
// Band split
// ---------------------------------------------------------------------------------------

// The split's rounding to integers: nearest, ties to even, saturated at the int32 limits
// (the bands of a sum that leaves the int32 range keep its sign at full size).
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

template <bool Simd>
inline __attribute__((always_inline)) int32_t bandInteger(double v) {
  if constexpr (Simd) {
    v = v > kInt32Min ? v : kInt32Min;   // also catches NaN
    v = v < kInt32Max ? v : kInt32Max;
    return static_cast<int32_t>(__builtin_rint(v));
  } else {
    return roundToIntSaturated(v);
  }
}

// One position the plain way: the definition of the split's arithmetic. yd points to the
// position; the kernels are read at indices 0..m.
__attribute__((noinline)) void splitOne(const double* yd, const double* kl, const double* kh,
                                        int m, double& lowSum, double& highSum) {
  double a = 0.0, b = 0.0;
  for (int j = 0; j <= m; ++j) {
    const double s = yd[m - j] + yd[j - m];
    const double pa = s * kl[j];
    a = a + pa;
    const double pb = s * kh[j];
    b = b + pb;
  }
  lowSum = a;
  highSum = b;
}

// Split cores: lowSums[q], highSums[q] for q = 0..count-1 (count rounded up to the
// core's group) over yd, readable from -m to count+kPad-1+m.
using SplitCore = void (*)(const double* yd, int count, const double* kl, const double* kh,
                           int m, double* lowSums, double* highSums);

// Plain: two positions at a time in SSE2 registers, each lane exactly splitOne.
typedef double Pair __attribute__((vector_size(16)));
constexpr int kSplitGroupPlain = 2 * 4;

inline Pair loadPair(const double* p) {
  Pair v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

void splitPlain(const double* yd, int count, const double* kl, const double* kh, int m,
                double* lowSums, double* highSums) {
  constexpr int W = 2, U = 4;
  for (int q = 0; q < count; q += W * U) {
    Pair a[U], b[U];
    for (int u = 0; u < U; ++u) a[u] = b[u] = Pair{0.0, 0.0};
    const double* base = yd + q;
    for (int j = 0; j <= m; ++j) {
      const int d = m - j;
      const Pair ka = {kl[j], kl[j]}, kb = {kh[j], kh[j]};
      for (int u = 0; u < U; ++u) {
        const Pair s = loadPair(base + W * u + d) + loadPair(base + W * u - d);
        const Pair pa = s * ka;
        a[u] = a[u] + pa;
        const Pair pb = s * kb;
        b[u] = b[u] + pb;
      }
    }
    for (int u = 0; u < U; ++u) {
      __builtin_memcpy(lowSums + q + W * u, &a[u], sizeof a[u]);
      __builtin_memcpy(highSums + q + W * u, &b[u], sizeof b[u]);
    }
  }
}

// Fused builds (approximations within the bound of splitBound).
constexpr int kSplitUnitsAvx2 = 3;      // groups of four positions per pass
constexpr int kSplitGroupAvx2 = 4 * kSplitUnitsAvx2;
constexpr int kSplitUnitsAvx512 = 7;   // groups of eight positions per pass
constexpr int kSplitGroupAvx512 = 8 * kSplitUnitsAvx512;

// AVX2: three groups of four positions, the taps taken by their distance modulo 4 as in
// the AVX-512 core below (sixteen registers: six sums and six sample vectors).
__attribute__((target("avx2,fma"))) void splitFusedAvx2(const double* yd, int count,
                                                        const double* kl, const double* kh,
                                                        int m, double* lowSums,
                                                        double* highSums) {
  constexpr int W = 4, U = kSplitUnitsAvx2;
  for (int q = 0; q < count; q += W * U) {
    __m256d a[U], b[U], l[U], h[U];
    for (int u = 0; u < U; ++u) a[u] = b[u] = _mm256_setzero_pd();
    const double* base = yd + q;
    for (int r = 0; r < W && r <= m; ++r) {
      for (int u = 0; u < U; ++u) {
        l[u] = _mm256_loadu_pd(base + W * u - r);
        h[u] = _mm256_loadu_pd(base + W * u + r);
      }
      for (int d = r; d <= m; d += W) {
        const int j = m - d;
        const __m256d ka = _mm256_broadcast_sd(kl + j), kb = _mm256_broadcast_sd(kh + j);
        for (int u = 0; u < U; ++u) {
          const __m256d s = _mm256_add_pd(l[u], h[u]);
          a[u] = _mm256_fmadd_pd(s, ka, a[u]);
          b[u] = _mm256_fmadd_pd(s, kb, b[u]);
        }
        // distance d + 4
        for (int u = U - 1; u > 0; --u) l[u] = l[u - 1];
        l[0] = _mm256_loadu_pd(base - d - W);
        for (int u = 0; u + 1 < U; ++u) h[u] = h[u + 1];
        h[U - 1] = _mm256_loadu_pd(base + W * (U - 1) + d + W);
      }
    }
    for (int u = 0; u < U; ++u) {
      _mm256_storeu_pd(lowSums + q + W * u, a[u]);
      _mm256_storeu_pd(highSums + q + W * u, b[u]);
    }
  }
}

// AVX-512: seven groups of eight positions (fourteen sums in flight keep both FMA units
// busy; four groups left them waiting for the sums, eight run out of registers); the taps
// are taken by their distance modulo 8 (0, 8, 16, ...; then 1, 9, 17, ...; ...), so that
// from one tap to the next of a class the lower and upper sample vectors move by one
// group: each step loads one new vector on each side instead of one per group. The order
// of the terms does not matter for the bound of splitBound.
__attribute__((target("avx512f"))) void splitFusedAvx512(const double* yd, int count,
                                                         const double* kl, const double* kh,
                                                         int m, double* lowSums,
                                                         double* highSums) {
  constexpr int W = 8, U = kSplitUnitsAvx512;
  for (int q = 0; q < count; q += W * U) {
    __m512d a[U], b[U], l[U], h[U];
    for (int u = 0; u < U; ++u) a[u] = b[u] = _mm512_setzero_pd();
    const double* base = yd + q;
    for (int r = 0; r < W && r <= m; ++r) {
      // vectors at distance d: lower y[q + 8u - d], upper y[q + 8u + d], u = 0..U-1
      for (int u = 0; u < U; ++u) {
        l[u] = _mm512_loadu_pd(base + W * u - r);
        h[u] = _mm512_loadu_pd(base + W * u + r);
      }
      for (int d = r; d <= m; d += W) {
        const int j = m - d;
        const __m512d ka = _mm512_set1_pd(kl[j]), kb = _mm512_set1_pd(kh[j]);
        for (int u = 0; u < U; ++u) {
          const __m512d s = _mm512_add_pd(l[u], h[u]);
          a[u] = _mm512_fmadd_pd(s, ka, a[u]);
          b[u] = _mm512_fmadd_pd(s, kb, b[u]);
        }
        // distance d + 8
        for (int u = U - 1; u > 0; --u) l[u] = l[u - 1];
        l[0] = _mm512_loadu_pd(base - d - W);
        for (int u = 0; u + 1 < U; ++u) h[u] = h[u + 1];
        h[U - 1] = _mm512_loadu_pd(base + W * (U - 1) + d + W);
      }
    }
    for (int u = 0; u < U; ++u) {
      _mm512_storeu_pd(lowSums + q + W * u, a[u]);
      _mm512_storeu_pd(highSums + q + W * u, b[u]);
    }
  }
}

// How far a fused sum (and the MID value made from it) may lie from the plain one, for
// kernels with absolute sums kLow and kHigh, m + 1 terms and samples of at most yMax.
// Both sums lie within gamma * sum|s*k| of the exact value (gamma = n*u/(1 - n*u), u the
// unit roundoff of doubles, n the number of terms), |s| <= 2*yMax; MID adds the
// roundings of its two subtractions. Doubled for a margin.
double splitBound(double kLow, double kHigh, int m, double yMax) {
  constexpr double u = std::numeric_limits<double>::epsilon() / 2;
  const double n = m + 2.0;
  const double gamma = n * u / (1.0 - n * u);
  const double bands = 2.0 * gamma * 2.0 * yMax * (kLow + kHigh);
  const double subtractions = 16.0 * u * yMax * (1.0 + kLow + kHigh);
  return 2.0 * (bands + subtractions) + 1e-300;
}

// The integer ends of the split. Plain: LOW, HIGH, MID from the plain sums. Fused:
// the same from the fused sums, and true when some position lies within the bound of a
// rounding change (the caller then computes those positions again the plain way).
using SplitFinish = bool (*)(const double* lowSums, const double* highSums,
                             const int32_t* y, int32_t first, int count, double bound,
                             int32_t* low, int32_t* mid, int32_t* high);

// Distance of v from the nearest k + 0.5 (exact for every double).
inline __attribute__((always_inline)) double fromRoundingChange(double v) {
  return __builtin_fabs(v - __builtin_floor(v) - 0.5);
}

inline __attribute__((always_inline)) bool nearRoundingChange(double v, double bound) {
  return fromRoundingChange(v) <= bound;
}

template <bool Simd, bool Check>
inline __attribute__((always_inline)) bool splitFinishT(
    const double* __restrict ls, const double* __restrict hs, const int32_t* __restrict y,
    int32_t first, int count, double bound, int32_t* __restrict low,
    int32_t* __restrict mid, int32_t* __restrict high) {
  const int32_t* __restrict yp = y + first;
  int32_t* __restrict lo = low + first;
  int32_t* __restrict mi = mid + first;
  int32_t* __restrict hi = high + first;
  int64_t near = 0;
  for (int q = 0; q < count; ++q) {
    const double a = ls[q], b = hs[q];
    const double md = (static_cast<double>(yp[q]) - a) - b;
    lo[q] = bandInteger<Simd>(a);
    hi[q] = bandInteger<Simd>(b);
    mi[q] = bandInteger<Simd>(md);
    if constexpr (Check) {
      const double fa = fromRoundingChange(a), fb = fromRoundingChange(b),
                   fm = fromRoundingChange(md);
      double d = fa < fb ? fa : fb;
      d = d < fm ? d : fm;
      near += d <= bound ? 1 : 0;
    }
  }
  return near != 0;
}

bool splitFinishPlain(const double* ls, const double* hs, const int32_t* y, int32_t first,
                      int count, double bound, int32_t* low, int32_t* mid, int32_t* high) {
  return splitFinishT<false, false>(ls, hs, y, first, count, bound, low, mid, high);
}
// The plain build's end for sums from the transforms, with the check.
bool splitFinishPlainChecked(const double* ls, const double* hs, const int32_t* y,
                             int32_t first, int count, double bound, int32_t* low,
                             int32_t* mid, int32_t* high) {
  return splitFinishT<false, true>(ls, hs, y, first, count, bound, low, mid, high);
}
__attribute__((target("avx2"))) bool splitFinishAvx2(const double* ls, const double* hs,
                                                     const int32_t* y, int32_t first,
                                                     int count, double bound, int32_t* low,
                                                     int32_t* mid, int32_t* high) {
  return splitFinishT<true, true>(ls, hs, y, first, count, bound, low, mid, high);
}
// AVX-512: eight positions per step with the operations of splitFinishT written out (the
// compiler's form of the clamps and of the check takes twice the instructions). MAXPD and
// MINPD return their second operand for NaN, as the selects of bandInteger do. (The
// zero-masked forms with every lane set are the plain instructions; GCC 12 warns about
// the plain forms' undefined pass-through operand.)
// Streamed: the rows are written with non-temporal stores, 16 bytes each from a position
// that is a multiple of four (the rows are 16-byte aligned; the positions before it the
// plain way). Bands split for the other thread would otherwise be stored into lines that
// thread read last, and each store would wait for the line to come back.
template <bool Streamed>
__attribute__((target("avx512f"), always_inline)) inline bool splitFinishAvx512T(
    const double* ls, const double* hs, const int32_t* y, int32_t first, int count,
    double bound, int32_t* low, int32_t* mid, int32_t* high) {
  const __m512d lowest = _mm512_set1_pd(kInt32Min), highest = _mm512_set1_pd(kInt32Max);
  const __m512d half = _mm512_set1_pd(0.5), limit = _mm512_set1_pd(bound);
  constexpr __mmask8 kAll = 0xFF;
  const auto integer = [&](__m512d v) __attribute__((target("avx512f"))) {
    const __m512d clamped = _mm512_maskz_min_pd(kAll, _mm512_maskz_max_pd(kAll, v, lowest), highest);
    return _mm512_maskz_cvtpd_epi32(kAll, clamped);
  };
  const auto near = [&](__m512d v) __attribute__((target("avx512f"))) {
    const __m512d f =
        _mm512_maskz_roundscale_pd(kAll, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(_mm512_sub_pd(v, f), half)), limit,
                              _CMP_LE_OQ);
  };
  const uintptr_t rows = reinterpret_cast<uintptr_t>(low) | reinterpret_cast<uintptr_t>(mid) |
                         reinterpret_cast<uintptr_t>(high);
  const bool stream = Streamed && (rows & 15) == 0;
  const auto put = [&](int32_t* at, __m256i v) __attribute__((target("avx512f"))) {
    if (stream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(v));
      _mm_stream_si128(reinterpret_cast<__m128i*>(at + 4), _mm256_extracti128_si256(v, 1));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    }
  };
  bool anyNear = false;
  int q = 0;
  if (stream) {   // the positions before the first multiple of four
    q = std::min(count, (4 - (first & 3)) & 3);
    anyNear = splitFinishT<true, true>(ls, hs, y, first, q, bound, low, mid, high);
  }
  __mmask8 nearMask = 0;
  for (; q + 8 <= count; q += 8) {
    const __m512d a = _mm512_loadu_pd(ls + q), b = _mm512_loadu_pd(hs + q);
    const __m512d yv = _mm512_maskz_cvtepi32_pd(
        kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + first + q)));
    const __m512d md = _mm512_sub_pd(_mm512_sub_pd(yv, a), b);
    put(low + first + q, integer(a));
    put(high + first + q, integer(b));
    put(mid + first + q, integer(md));
    nearMask |= near(a) | near(b) | near(md);
  }
  if (stream) _mm_sfence();   // the streamed stores reach memory before the block is handed on
  const bool rest = splitFinishT<true, true>(ls + q, hs + q, y, first + q, count - q, bound, low,
                                             mid, high);
  return anyNear || nearMask != 0 || rest;
}
__attribute__((target("avx512f"))) bool splitFinishAvx512(const double* ls, const double* hs,
                                                         const int32_t* y, int32_t first,
                                                         int count, double bound,
                                                         int32_t* low, int32_t* mid,
                                                         int32_t* high) {
  return splitFinishAvx512T<false>(ls, hs, y, first, count, bound, low, mid, high);
}
__attribute__((target("avx512f"))) bool splitFinishStreamedAvx512(
    const double* ls, const double* hs, const int32_t* y, int32_t first, int count,
    double bound, int32_t* low, int32_t* mid, int32_t* high) {
  return splitFinishAvx512T<true>(ls, hs, y, first, count, bound, low, mid, high);
}

// The EQ's float copy of the samples (exact for 24-bit values).
using EqPrepare = void (*)(const int32_t* src, int count, float* xf);

inline __attribute__((always_inline)) void eqPrepareT(const int32_t* __restrict src, int count,
                                                      float* __restrict xf) {
  for (int q = 0; q < count; ++q) xf[q] = static_cast<float>(src[q]);
}
void eqPreparePlain(const int32_t* src, int count, float* xf) { eqPrepareT(src, count, xf); }
__attribute__((target("avx2"))) void eqPrepareAvx2(const int32_t* src, int count, float* xf) {
  eqPrepareT(src, count, xf);
}
__attribute__((target("avx512f"))) void eqPrepareAvx512(const int32_t* src, int count,
                                                       float* xf) {
  eqPrepareT(src, count, xf);
}

// The split's double copy of the samples (exact), returning the largest magnitude.
using SplitPrepare = int32_t (*)(const int32_t* src, int count, double* yd);

inline __attribute__((always_inline)) int32_t splitPrepareT(const int32_t* __restrict src,
                                                            int count, double* __restrict yd) {
  int32_t yMax = 0;
  for (int q = 0; q < count; ++q) {
    const int32_t v = src[q];
    yd[q] = v;
    const uint32_t sign = static_cast<uint32_t>(v >> 31);
    const uint32_t u = (static_cast<uint32_t>(v) ^ sign) - sign;
    const int32_t mag = static_cast<int32_t>(u - (u >> 31));   // |INT32_MIN| as INT32_MAX
    yMax = mag > yMax ? mag : yMax;
  }
  return yMax;
}

int32_t splitPreparePlain(const int32_t* src, int count, double* yd) {
  return splitPrepareT(src, count, yd);
}
__attribute__((target("avx2"))) int32_t splitPrepareAvx2(const int32_t* src, int count,
                                                        double* yd) {
  return splitPrepareT(src, count, yd);
}
__attribute__((target("avx512f"))) int32_t splitPrepareAvx512(const int32_t* src, int count,
                                                             double* yd) {
  return splitPrepareT(src, count, yd);
}

// ---------------------------------------------------------------------------------------
// Builds
// ---------------------------------------------------------------------------------------

struct FilterBuild {
  EqCore Eq;
  int EqGroup;
  EqFinish EqEnd;
  SplitCore Split;
  int SplitGroup;
  bool Fused;            // the split's sums are fused approximations
  bool Fft;              // long enough splits go through the transforms (split_fft.h) ...
  detail::FftBuild FftKind;   // ... of this build
  SplitFinish SplitEnd;
  SplitFinish SplitEndStreamed;   // for rows another thread reads
  SplitFinish SplitEndChecked;    // for approximate sums (the fused ends check anyway)
  SplitPrepare SplitCopy;
  EqPrepare EqCopy;
};

constexpr FilterBuild kPlainBuild{eqSse, kEqGroupPlain, eqFinishPlain, splitPlain,
                                  kSplitGroupPlain, false, true, detail::FftBuild::kPlain,
                                  splitFinishPlain, splitFinishPlain, splitFinishPlainChecked,
                                  splitPreparePlain, eqPreparePlain};
constexpr FilterBuild kAvx2Build{eqAvx2, kEqGroupAvx2, eqFinishAvx2, splitFusedAvx2,
                                 kSplitGroupAvx2, true, true, detail::FftBuild::kAvx2,
                                 splitFinishAvx2, splitFinishAvx2, splitFinishAvx2,
                                 splitPrepareAvx2, eqPrepareAvx2};
constexpr FilterBuild kAvx512Build{eqAvx512, kEqGroupAvx512, eqFinishAvx512,
                                   splitFusedAvx512, kSplitGroupAvx512, true, true,
                                   detail::FftBuild::kAvx512, splitFinishAvx512,
                                   splitFinishStreamedAvx512, splitFinishAvx512,
                                   splitPrepareAvx512, eqPrepareAvx512};

const FilterBuild& buildFor(detail::Build b) {
  switch (b) {
    case detail::Build::kAvx512: return kAvx512Build;
    case detail::Build::kAvx2: return kAvx2Build;
    case detail::Build::kPlain: break;
  }
  return kPlainBuild;
}

std::atomic<uint64_t> g_recomputed{0};

const FilterBuild*& filterBuild() {
  static const FilterBuild* build =
      detail::processorRuns(detail::Build::kAvx512) ? &kAvx512Build
      : detail::processorRuns(detail::Build::kAvx2) ? &kAvx2Build
                                                    : &kPlainBuild;
  return build;
}

}  // namespace

void detail::useFilterBuild(Build b) { filterBuild() = &buildFor(b); }

uint64_t splitRecomputations() { return g_recomputed.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------
// EQ/HPF filter stage
// ---------------------------------------------------------------------------------------

void eqFilter(const EqKernel& k, const int32_t* x, int32_t first, int32_t last, int stride,
              int lanes, int32_t* const* out, bool exact, std::vector<float>& scratch) {
  if (last < first) return;
  const int taps = std::min(k.N, kEqDesignTaps - 1) + 1;   // taps beyond 700 are 0
  const int steps = (last - first) / stride + 1;
  if (exact) {
    for (int n = 0; n < steps; ++n) {
      int32_t i = first + n * stride;
      for (int c = 0; c < lanes; ++c) {
        int32_t e = i + c;
        float sum = 0.0f;
        for (int t = 0; t < taps; ++t) {
          float h = k.H[static_cast<size_t>(t)];
          float lo = h * static_cast<float>(x[e - stride * t]);
          sum = sum + lo;
          float hi = h * static_cast<float>(x[e + stride * t]);
          sum = sum + hi;
        }
        out[c][n] = x[e] - static_cast<int32_t>(std::floor(limitEqSum(sum)));
      }
    }
    return;
  }
  const FilterBuild& b = *filterBuild();
  // Outputs are the contiguous elements first .. first + steps*stride - 1.
  const int count = steps * stride;
  const int reach = stride * (taps - 1);
  const int padded = roundUp(count, b.EqGroup);
  const size_t signal = static_cast<size_t>(reach + padded + reach + kPad);
  const size_t need = signal + static_cast<size_t>(padded);
  if (scratch.size() < need) scratch.resize(need);
  float* xf = scratch.data();
  float* sums = xf + signal;
  // float copy of the elements first-reach .. first+count-1+reach (zero after them)
  const int32_t* src = x + first - reach;
  const int valid = reach + count + reach;
  b.EqCopy(src, valid, xf);
  std::fill(xf + valid, xf + signal, 0.0f);
  b.Eq(xf + reach, count, stride, k.H.data(), taps, sums);
  b.EqEnd(sums, x, first, steps, stride, lanes, out);
}

// ---------------------------------------------------------------------------------------
// Band split
// ---------------------------------------------------------------------------------------

void splitBands(const CrossoverKernels& k, const int32_t* y, int32_t first, int32_t last,
                int32_t* low, int32_t* mid, int32_t* high, bool exact,
                std::vector<double>& scratch, BandStores stores) {
  if (last < first) return;
  const int32_t m = k.M;
  const double* kl = k.Low.data();
  const double* kh = k.High.data();
  if (m >= kCrossoverTaps) {   // no design for such a rate: the kernels are zero
    for (int32_t p = first; p <= last; ++p) {
      low[p] = high[p] = 0;
      mid[p] = y[p];
    }
    return;
  }
  if (exact) {   // the literal 32-bit float sums
    for (int32_t p = first; p <= last; ++p) {
      float lowSum = 0.0f, highSum = 0.0f;
      for (int32_t j = 0; j <= m; ++j) {
        const double s = static_cast<double>(y[p + m - j]) + y[p - m + j];
        lowSum = static_cast<float>(lowSum + s * kl[j]);
        highSum = static_cast<float>(highSum + s * kh[j]);
      }
      low[p] = roundToIntSaturated(lowSum);
      high[p] = roundToIntSaturated(highSum);
      mid[p] = roundToIntSaturated(static_cast<double>(y[p]) - lowSum - highSum);
    }
    return;
  }
  const FilterBuild& b = *filterBuild();
  const int count = last - first + 1;
  // long splits by the transforms, the others by the build's direct core
  const detail::FftSplitPlan plan =
      b.Fft ? detail::planFftSplit(count, m, b.FftKind) : detail::FftSplitPlan{};
  const int padded = roundUp(count, b.SplitGroup);
  const size_t sums = std::max(static_cast<size_t>(padded), plan.Sums);
  const size_t signal =
      static_cast<size_t>(m) + std::max(static_cast<size_t>(padded + m + kPad), plan.Reads);
  const size_t need = kSplitFront + signal + 2 * sums;
  if (scratch.size() < need) scratch.resize(need);
  std::fill(scratch.data(), scratch.data() + kSplitFront, 0.0);
  double* yd = scratch.data() + kSplitFront;
  double* lowSums = yd + signal;
  double* highSums = lowSums + sums;
  // double copy of positions first-m .. last+m (exact), zero after them
  const int32_t* src = y + first - m;
  const int valid = m + count + m;
  const int32_t yMax = b.SplitCopy(src, valid, yd);
  std::fill(yd + valid, yd + signal, 0.0);
  double fftDistance = 0.0;
  if (plan.Use)
    fftDistance = detail::splitSumsByFft(plan, yd + m, kl, kh, m, yMax, lowSums, highSums);
  else
    b.Split(yd + m, count, kl, kh, m, lowSums, highSums);
  double bound = 0.0;
  const bool approximate = b.Fused || plan.Use;
  if (approximate) {
    double kLow = 0.0, kHigh = 0.0;
    for (int32_t j = 0; j <= m; ++j) {
      kLow += std::fabs(kl[j]);
      kHigh += std::fabs(kh[j]);
    }
    // a transformed sum and the plain one: each within its distance of the exact sum;
    // MID within both sums' distances and its subtractions' roundings
    bound = splitBound(kLow, kHigh, m, yMax) + 2.0 * fftDistance;
  }
  // (the fused builds' ends check every sum; the plain build's only when asked)
  SplitFinish finish = approximate ? b.SplitEndChecked : b.SplitEnd;
  if (stores == BandStores::kStreamed && b.Fused) finish = b.SplitEndStreamed;
  if (finish(lowSums, highSums, y, first, count, bound, low, mid, high)) {
    for (int q = 0; q < count; ++q) {
      const double md = (static_cast<double>(y[first + q]) - lowSums[q]) - highSums[q];
      if (!nearRoundingChange(lowSums[q], bound) && !nearRoundingChange(highSums[q], bound) &&
          !nearRoundingChange(md, bound))
        continue;
      double a, c;
      splitOne(yd + m + q, kl, kh, m, a, c);
      g_recomputed.fetch_add(1, std::memory_order_relaxed);
      const int32_t p = first + q;
      low[p] = roundToIntSaturated(a);
      high[p] = roundToIntSaturated(c);
      mid[p] = roundToIntSaturated((static_cast<double>(y[p]) - a) - c);
    }
  }
}

}  // namespace vol
