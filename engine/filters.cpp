// The two FIR stages of a block: the EQ/HPF removal filter and the band split.
//
// The plain form (EngineState::ExactArithmetic, and the reference of the tests) works one
// output at a time in the order the chain defines. The fast form computes many outputs
// at once with AVX-512 or AVX2 kernels chosen at run time:
// - EQ/HPF: the same float operations in the same order per output (multiply, add, no
//   fused multiply-add), so its results are bit for bit those of the plain form;
// - band split: each symmetric pair is added first and multiplied once with a fused
//   multiply-add in 32-bit floats (the plain form multiplies by the double kernel), so
//   LOW and HIGH may differ from the plain form by one unit where a sum lies next to .5.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine.h"
#include "engine/rounding.h"

namespace vol {

namespace {

constexpr int kPad = 128;     // zero floats after the data, so vector loops may overrun

// ---------------------------------------------------------------------------------------
// Symmetric FIR cores over a float signal.
//   sumA[q] = sum over t < taps of hA[t] * (x[q - stride*d(t)] + x[q + stride*d(t)])
// with d(t) = t, or d(t) = taps-1-t when reversed; the same for hB/sumB when given.
// q runs over 0..count-1; x must be readable from -stride*(taps-1) to count+kPad-1+
// stride*(taps-1); sumA/sumB must hold count rounded up to 128.
// ---------------------------------------------------------------------------------------

using FirCore = void (*)(const float* x, int count, int stride, const float* hA,
                         const float* hB, int taps, bool reversed, float* sumA, float* sumB);

void firScalar(const float* x, int count, int stride, const float* hA, const float* hB,
               int taps, bool reversed, float* sumA, float* sumB) {
  for (int q = 0; q < count; ++q) {
    float a = 0.0f, b = 0.0f;
    for (int t = 0; t < taps; ++t) {
      int d = stride * (reversed ? taps - 1 - t : t);
      float s = x[q - d] + x[q + d];
      a += hA[t] * s;
      if (hB) b += hB[t] * s;
    }
    sumA[q] = a;
    if (hB) sumB[q] = b;
  }
}

__attribute__((target("avx2,fma"))) void firAvx2(const float* x, int count, int stride,
                                                  const float* hA, const float* hB,
                                                  int taps, bool reversed, float* sumA,
                                                  float* sumB) {
  constexpr int W = 8, U = 4;
  for (int q = 0; q < count; q += W * U) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    __m256 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    const float* base = x + q;
    for (int t = 0; t < taps; ++t) {
      int d = stride * (reversed ? taps - 1 - t : t);
      const float* lo = base - d;
      const float* hi = base + d;
      __m256 s0 = _mm256_add_ps(_mm256_loadu_ps(lo), _mm256_loadu_ps(hi));
      __m256 s1 = _mm256_add_ps(_mm256_loadu_ps(lo + 8), _mm256_loadu_ps(hi + 8));
      __m256 s2 = _mm256_add_ps(_mm256_loadu_ps(lo + 16), _mm256_loadu_ps(hi + 16));
      __m256 s3 = _mm256_add_ps(_mm256_loadu_ps(lo + 24), _mm256_loadu_ps(hi + 24));
      __m256 ha = _mm256_broadcast_ss(hA + t);
      a0 = _mm256_fmadd_ps(ha, s0, a0);
      a1 = _mm256_fmadd_ps(ha, s1, a1);
      a2 = _mm256_fmadd_ps(ha, s2, a2);
      a3 = _mm256_fmadd_ps(ha, s3, a3);
      if (hB) {
        __m256 hb = _mm256_broadcast_ss(hB + t);
        b0 = _mm256_fmadd_ps(hb, s0, b0);
        b1 = _mm256_fmadd_ps(hb, s1, b1);
        b2 = _mm256_fmadd_ps(hb, s2, b2);
        b3 = _mm256_fmadd_ps(hb, s3, b3);
      }
    }
    _mm256_storeu_ps(sumA + q, a0);
    _mm256_storeu_ps(sumA + q + 8, a1);
    _mm256_storeu_ps(sumA + q + 16, a2);
    _mm256_storeu_ps(sumA + q + 24, a3);
    if (hB) {
      _mm256_storeu_ps(sumB + q, b0);
      _mm256_storeu_ps(sumB + q + 8, b1);
      _mm256_storeu_ps(sumB + q + 16, b2);
      _mm256_storeu_ps(sumB + q + 24, b3);
    }
  }
}

__attribute__((target("avx512f"))) void firAvx512(const float* x, int count, int stride,
                                                  const float* hA, const float* hB,
                                                  int taps, bool reversed, float* sumA,
                                                  float* sumB) {
  constexpr int W = 16, U = 4;
  for (int q = 0; q < count; q += W * U) {
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    __m512 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    const float* base = x + q;
    for (int t = 0; t < taps; ++t) {
      int d = stride * (reversed ? taps - 1 - t : t);
      const float* lo = base - d;
      const float* hi = base + d;
      __m512 s0 = _mm512_add_ps(_mm512_loadu_ps(lo), _mm512_loadu_ps(hi));
      __m512 s1 = _mm512_add_ps(_mm512_loadu_ps(lo + 16), _mm512_loadu_ps(hi + 16));
      __m512 s2 = _mm512_add_ps(_mm512_loadu_ps(lo + 32), _mm512_loadu_ps(hi + 32));
      __m512 s3 = _mm512_add_ps(_mm512_loadu_ps(lo + 48), _mm512_loadu_ps(hi + 48));
      __m512 ha = _mm512_set1_ps(hA[t]);
      a0 = _mm512_fmadd_ps(ha, s0, a0);
      a1 = _mm512_fmadd_ps(ha, s1, a1);
      a2 = _mm512_fmadd_ps(ha, s2, a2);
      a3 = _mm512_fmadd_ps(ha, s3, a3);
      if (hB) {
        __m512 hb = _mm512_set1_ps(hB[t]);
        b0 = _mm512_fmadd_ps(hb, s0, b0);
        b1 = _mm512_fmadd_ps(hb, s1, b1);
        b2 = _mm512_fmadd_ps(hb, s2, b2);
        b3 = _mm512_fmadd_ps(hb, s3, b3);
      }
    }
    _mm512_storeu_ps(sumA + q, a0);
    _mm512_storeu_ps(sumA + q + 16, a1);
    _mm512_storeu_ps(sumA + q + 32, a2);
    _mm512_storeu_ps(sumA + q + 48, a3);
    if (hB) {
      _mm512_storeu_ps(sumB + q, b0);
      _mm512_storeu_ps(sumB + q + 16, b1);
      _mm512_storeu_ps(sumB + q + 32, b2);
      _mm512_storeu_ps(sumB + q + 48, b3);
    }
  }
}

// ---------------------------------------------------------------------------------------
// EQ/HPF cores, exact order: per output, sum = sum + h(t)*x(q - st); sum = sum + h(t)*x(q + st)
// for t = 0..taps-1, 32-bit floats, no fused multiply-add. Same layout rules as above.
// ---------------------------------------------------------------------------------------

using EqCore = void (*)(const float* x, int count, int stride, const float* h, int taps,
                        float* sum);

void eqScalar(const float* x, int count, int stride, const float* h, int taps, float* sum) {
  for (int q = 0; q < count; ++q) {
    float a = 0.0f;
    for (int t = 0; t < taps; ++t) {
      float lo = h[t] * x[q - stride * t];
      a = a + lo;
      float hi = h[t] * x[q + stride * t];
      a = a + hi;
    }
    sum[q] = a;
  }
}

__attribute__((target("avx2"), optimize("fp-contract=off"))) void eqAvx2(
    const float* x, int count, int stride, const float* h, int taps, float* sum) {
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

__attribute__((target("avx512f"), optimize("fp-contract=off"))) void eqAvx512(
    const float* x, int count, int stride, const float* h, int taps, float* sum) {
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

// ---------------------------------------------------------------------------------------
// The integer ends of the fast filters: rounding the float sums back to samples. The
// vector builds round with rint (nearest, ties to even in the processor's mode, as the
// plain conversion) and floor by truncation and correction; both give the same integers
// as the plain forms and vectorise.
// ---------------------------------------------------------------------------------------

// EQ: out[c][n] = x(first + q) - floor(sum q), q = n*stride + c.
using EqFinish = void (*)(const float* sums, const int32_t* x, int32_t first, int steps,
                          int stride, int lanes, int32_t* const* out);
// Split: LOW, HIGH = round(sum); MID = round(y - low sum - high sum) in double.
using SplitFinish = void (*)(const float* lowSums, const float* highSums, const int32_t* y,
                             int32_t first, int count, int32_t* low, int32_t* mid,
                             int32_t* high);

template <bool Simd, int Stride>   // Stride 0: any stride, given at run time
inline __attribute__((always_inline)) void eqFinishRow(const float* __restrict sc,
                                                       const int32_t* __restrict xc,
                                                       int32_t* __restrict o, int steps,
                                                       int runStride) {
  const int stride = Stride ? Stride : runStride;
  for (int n = 0; n < steps; ++n) {
    const float v = sc[n * stride];
    int32_t f;   // towards -inf
    if constexpr (Simd) {
      // truncate, then one lower where that rounded up: exact for sums inside the int32
      // range (every float from 2^23 up is an integer), and it vectorises
      f = static_cast<int32_t>(v);
      f -= static_cast<float>(f) > v;
    } else {
      f = static_cast<int32_t>(std::floor(v));
    }
    o[n] = xc[n * stride] - f;
  }
}

template <bool Simd, int Stride>
inline __attribute__((always_inline)) void eqFinishLanes(const float* sums, const int32_t* x,
                                                         int32_t first, int steps, int lanes,
                                                         int32_t* const* out, int runStride) {
  for (int c = 0; c < lanes; ++c)
    eqFinishRow<Simd, Stride>(sums + c, x + first + c, out[c], steps, runStride);
}

template <bool Simd>
inline __attribute__((always_inline)) void eqFinishT(const float* sums, const int32_t* x,
                                                     int32_t first, int steps, int stride,
                                                     int lanes, int32_t* const* out) {
  if (stride == 1) eqFinishLanes<Simd, 1>(sums, x, first, steps, lanes, out, 1);
  else if (stride == 2) eqFinishLanes<Simd, 2>(sums, x, first, steps, lanes, out, 2);
  else eqFinishLanes<Simd, 0>(sums, x, first, steps, lanes, out, stride);
}

template <bool Simd>
inline __attribute__((always_inline)) int32_t nearest(double v) {
  if constexpr (Simd) return static_cast<int32_t>(__builtin_rint(v));
  else return roundToInt(v);
}

template <bool Simd>
inline __attribute__((always_inline)) void splitFinishT(const float* lowSums,
                                                        const float* highSums,
                                                        const int32_t* y, int32_t first,
                                                        int count, int32_t* low, int32_t* mid,
                                                        int32_t* high) {
  const float* __restrict ls = lowSums;
  const float* __restrict hs = highSums;
  const int32_t* __restrict yp = y + first;
  int32_t* __restrict lo = low + first;
  int32_t* __restrict mi = mid + first;
  int32_t* __restrict hi = high + first;
  for (int q = 0; q < count; ++q) {
    lo[q] = nearest<Simd>(ls[q]);
    hi[q] = nearest<Simd>(hs[q]);
    mi[q] = nearest<Simd>(static_cast<double>(yp[q]) - ls[q] - hs[q]);
  }
}

void eqFinishScalar(const float* sums, const int32_t* x, int32_t first, int steps, int stride,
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
void splitFinishScalar(const float* ls, const float* hs, const int32_t* y, int32_t first,
                       int count, int32_t* low, int32_t* mid, int32_t* high) {
  splitFinishT<false>(ls, hs, y, first, count, low, mid, high);
}
__attribute__((target("avx2"))) void splitFinishAvx2(const float* ls, const float* hs,
                                                     const int32_t* y, int32_t first,
                                                     int count, int32_t* low, int32_t* mid,
                                                     int32_t* high) {
  splitFinishT<true>(ls, hs, y, first, count, low, mid, high);
}
__attribute__((target("avx512f"))) void splitFinishAvx512(const float* ls, const float* hs,
                                                         const int32_t* y, int32_t first,
                                                         int count, int32_t* low,
                                                         int32_t* mid, int32_t* high) {
  splitFinishT<true>(ls, hs, y, first, count, low, mid, high);
}

struct CoreChoice {
  FirCore Core;
  EqCore Eq;
  const char* Name;
  EqFinish EqEnd;
  SplitFinish SplitEnd;
};

constexpr CoreChoice kCoreAvx512{firAvx512, eqAvx512, "avx512", eqFinishAvx512, splitFinishAvx512};
constexpr CoreChoice kCoreAvx2{firAvx2, eqAvx2, "avx2", eqFinishAvx2, splitFinishAvx2};
constexpr CoreChoice kCoreScalar{firScalar, eqScalar, "scalar", eqFinishScalar, splitFinishScalar};

CoreChoice chooseCore() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return kCoreAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return kCoreAvx2;
  return kCoreScalar;
}

CoreChoice& core() {
  static CoreChoice choice = chooseCore();
  return choice;
}

int roundUp128(int n) { return (n + 127) / 128 * 128; }

}  // namespace

const char* filterKernelName() { return core().Name; }

bool selectFilterKernel(const char* name) {
  const std::string n = name ? name : "";
  __builtin_cpu_init();
  if (n == "avx512" && __builtin_cpu_supports("avx512f")) {
    core() = kCoreAvx512;
  } else if (n == "avx2" && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    core() = kCoreAvx2;
  } else if (n == "scalar") {
    core() = kCoreScalar;
  } else if (n.empty()) {
    core() = chooseCore();
  } else {
    return false;
  }
  return true;
}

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
        out[c][n] = x[e] - static_cast<int32_t>(std::floor(sum));
      }
    }
    return;
  }
  // Fast: outputs are the contiguous elements first .. first + steps*stride - 1.
  const int count = steps * stride;
  const int reach = stride * (taps - 1);
  const int padded = roundUp128(count);
  const size_t need = static_cast<size_t>(reach + padded + reach + kPad) +
                      2 * static_cast<size_t>(padded);
  if (scratch.size() < need) scratch.resize(need);
  float* xf = scratch.data();
  float* sums = xf + reach + padded + reach + kPad;
  // float copy of the elements first-reach .. first+count-1+reach (zero after them)
  const int32_t* src = x + first - reach;
  const int valid = reach + count + reach;
  for (int q = 0; q < valid; ++q) xf[q] = static_cast<float>(src[q]);
  std::fill(xf + valid, xf + reach + padded + reach + kPad, 0.0f);
  core().Eq(xf + reach, count, stride, k.H.data(), taps, sums);
  core().EqEnd(sums, x, first, steps, stride, lanes, out);
}

// ---------------------------------------------------------------------------------------
// Band split
// ---------------------------------------------------------------------------------------

void splitBands(const CrossoverKernels& k, const int32_t* y, int32_t first, int32_t last,
                int32_t* low, int32_t* mid, int32_t* high, bool exact,
                std::vector<float>& scratch) {
  if (last < first) return;
  const int32_t m = k.M;
  if (exact) {
    for (int32_t p = first; p <= last; ++p) {
      float lowSum = 0.0f, highSum = 0.0f;
      for (int32_t j = 0; j <= m; ++j) {
        int32_t s = y[p + m - j] + y[p - m + j];
        lowSum = static_cast<float>(lowSum + s * k.Low[static_cast<size_t>(j)]);
        highSum = static_cast<float>(highSum + s * k.High[static_cast<size_t>(j)]);
      }
      low[p] = roundToInt(lowSum);
      high[p] = roundToInt(highSum);
      mid[p] = roundToInt(static_cast<double>(y[p]) - lowSum - highSum);
    }
    return;
  }
  const int count = last - first + 1;
  const int padded = roundUp128(count);
  const size_t need = static_cast<size_t>(m + padded + m + kPad) + 2 * static_cast<size_t>(padded);
  if (scratch.size() < need) scratch.resize(need);
  float* yf = scratch.data();
  float* lowSums = yf + m + padded + m + kPad;
  float* highSums = lowSums + padded;
  const int32_t* src = y + first - m;
  const int valid = m + count + m;
  for (int q = 0; q < valid; ++q) yf[q] = static_cast<float>(src[q]);
  std::fill(yf + valid, yf + m + padded + m + kPad, 0.0f);
  // kernel index j weights the pair at distance m - j: run the taps reversed
  core().Core(yf + m, count, 1, k.LowF.data(), k.HighF.data(), m + 1, true, lowSums,
              highSums);
  core().SplitEnd(lowSums, highSums, y, first, count, low, mid, high);
}

}  // namespace vol
