// The band split by fast convolution. Per position p the split needs
//   sum(p) = SUM over t = -m..m of y(p + t) * g(t),  g(0) = 2*k(m), g(t) = g(-t) = k(m - t),
// the plain sums' value without their roundings, for the low and the high kernel k. A
// stretch of S positions starting at p0 reads z(n) = y(p0 - m + n), n = 0..L-1 (L the
// transform size, S <= L - 2m); its circular convolution with g (g even, so its spectrum
// G is real) holds sum(p0 + i) at n = m + i. Two stretches share one complex sequence
// (real and imaginary part: G is real, so the inverse transform of Z*G keeps them
// apart). A vector holds eight consecutive elements of a sequence.
//
// The transforms are radix-2: decimation in frequency forward (natural order in, bit-
// reversed out), decimation in time back (bit-reversed in, natural out). The stages of
// half span 8 and more work on whole vectors, two stages per pass; the three stages of
// half span 4, 2 and 1 work on blocks of 64 elements turned into eight vectors of
// elements 8 apart (a transposition), where they again pair whole vectors. The forward
// transform leaves its blocks turned; the spectra are stored in that order, and the
// inverse transform starts on the turned blocks and turns them back. Twiddles 1 and -i
// are applied exactly (a copy, or an exchange of parts and a sign).
//
// The error: for a radix-2 FFT of length L = 2^t with twiddles within mu of the true
// ones, |computed - exact|_2 <= eps * |exact|_2, eps = t*eta/(1 - t*eta),
// eta = mu + gamma4*(sqrt(2) + mu) (Higham, Accuracy and Stability of Numerical
// Algorithms, 2nd ed., Theorem 24.2). With |z|_2 <= sqrt(2L)*yMax, a spectrum G known
// within delta and at most Gmax, the products with it rounded once, and the forward
// transform's error carried through the inverse one:
//   |sum - exact sum| <= |z|_2 * (2*eps*Gmax + delta + u*Gmax) * (1 + 4*eps),
// which splitSumsByFft returns doubled. (The 2-norm of the error bounds every element.)
#include "engine/split_fft.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The generic vectors of eight doubles below live in functions inlined into the builds'
// own (none crosses a call), so GCC's note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vol::detail {

namespace {

constexpr int kW = 8;                 // doubles per vector
constexpr int kBlock = kW * kW;       // elements per turned block
constexpr int kSmallestSize = 512;   // transform sizes: 512, 1024, 2048
constexpr int kLargestSize = 2048;
constexpr int kSizes = 3;
constexpr size_t kPadding = 64;   // doubles between the work arrays
constexpr double kU = std::numeric_limits<double>::epsilon() / 2;

// The plain build's cost model (see costsFor), measured on an AVX2 machine (Zen 3) with
// bench_engine's BM_splitTransform and BM_split.
constexpr double kPlainTransformCost = 3.3;
constexpr double kPlainDirectCost = 0.55;

int log2Of(int n) {
  int t = 0;
  while ((1 << t) < n) ++t;
  return t;
}

int bitReversed(int k, int bits) {
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
  return r;
}

// Twiddles and both kernels' spectra for one transform size and kernel pair.
struct Spectra {
  int Size = 0;
  int M = -1;
  std::vector<double> KernelLow, KernelHigh;   // the kernels they were made of (0..m)
  // W = exp(-2 pi i / L). The vector stage of half span h (8 <= h <= L/2) uses
  // W^(j L / 2h), j = 0..h-1, stored from index h - 8 on.
  std::vector<double> TwR, TwI;
  double C1R = 0, C1I = 0, C3R = 0, C3I = 0;   // W^(L/8), W^(3L/8)
  std::vector<double> Low, High;   // G/L in the order the forward transform leaves
  double Error = 0.0;              // per unit of |z|_2: the bound above
};

// Where the forward transform leaves spectrum element k (bit-reversed order, each
// block of 64 turned): element e = 64b + 8r + c is stored at 64b + 8c + r.
int storedAt(int e) {
  const int b = e / kBlock, r = (e % kBlock) / kW, c = e % kW;
  return b * kBlock + c * kW + r;
}

// G(k) = g(0) + 2 * SUM_t g(t) cos(2 pi k t / L), in long double, then rounded to double.
// Its distance from the true value: the rounding to double (u*|G|) plus the long double
// sum's (at most m + 2 terms, each with a cosine within a few long double units).
void spectrum(const double* k, int m, int size, const std::vector<long double>& cosines,
              std::vector<double>& out, double& largest, double& delta) {
  const int bits = log2Of(size);
  out.assign(static_cast<size_t>(size), 0.0);
  long double magnitude = 2.0L * std::fabs(static_cast<long double>(k[m]));
  for (int t = 1; t <= m; ++t) magnitude += 2.0L * std::fabs(static_cast<long double>(k[m - t]));
  double top = 0.0;
  for (int f = 0; f <= size / 2; ++f) {   // G(L - f) = G(f): g is even
    long double sum = 2.0L * k[m];
    int at = 0;   // f * t modulo the size
    for (int t = 1; t <= m; ++t) {
      at += f;
      if (at >= size) at -= size;
      sum += 2.0L * k[m - t] * cosines[static_cast<size_t>(at)];
    }
    const double g = static_cast<double>(sum);
    top = std::max(top, std::fabs(g));
    // with the inverse transform's 1/L (exact), where the forward transform leaves f
    out[static_cast<size_t>(storedAt(bitReversed(f, bits)))] = g / size;
    if (f > 0 && f < size / 2)
      out[static_cast<size_t>(storedAt(bitReversed(size - f, bits)))] = g / size;
  }
  constexpr double kLongU = 0x1p-64;
  const double sumError = static_cast<double>(magnitude) * (m + 2.0) * 8.0 * kLongU;
  largest = std::max(largest, top + kU * top + sumError);
  delta = std::max(delta, kU * top + sumError);
}

// Per thread and transform size: the last kernels' spectra (a run keeps its kernels).
const Spectra& spectraFor(int size, const double* kl, const double* kh, int m) {
  thread_local Spectra cache[kSizes];
  Spectra& s = cache[log2Of(size) - log2Of(kSmallestSize)];
  const size_t n = static_cast<size_t>(m) + 1;
  if (s.Size == size && s.M == m && std::equal(kl, kl + n, s.KernelLow.begin()) &&
      std::equal(kh, kh + n, s.KernelHigh.begin()))
    return s;
  s.Size = size;
  s.M = m;
  s.KernelLow.assign(kl, kl + n);
  s.KernelHigh.assign(kh, kh + n);
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<long double> cosines(static_cast<size_t>(size));
  for (int e = 0; e < size; ++e) cosines[static_cast<size_t>(e)] = std::cos(2.0L * pi * e / size);
  // W^e, each part rounded once from a long double within a few of its units
  const auto wr = [&](int e) { return static_cast<double>(cosines[static_cast<size_t>(e)]); };
  const auto wi = [&](int e) { return static_cast<double>(-std::sin(2.0L * pi * e / size)); };
  s.TwR.assign(static_cast<size_t>(size), 0.0);
  s.TwI.assign(static_cast<size_t>(size), 0.0);
  for (int h = kW; h <= size / 2; h *= 2) {
    for (int j = 0; j < h; ++j) {
      const int e = j * (size / (2 * h));
      s.TwR[static_cast<size_t>(h - kW + j)] = wr(e);
      s.TwI[static_cast<size_t>(h - kW + j)] = wi(e);
    }
  }
  s.C1R = wr(size / 8);
  s.C1I = wi(size / 8);
  s.C3R = wr(3 * size / 8);
  s.C3I = wi(3 * size / 8);
  double largest = 0.0, delta = 0.0;
  spectrum(kl, m, size, cosines, s.Low, largest, delta);
  spectrum(kh, m, size, cosines, s.High, largest, delta);
  const double mu = 2.0 * kU;
  const double gamma4 = 4.0 * kU / (1.0 - 4.0 * kU);
  const double eta = mu + gamma4 * (std::sqrt(2.0) + mu);
  const double t = log2Of(size);
  const double eps = t * eta / (1.0 - t * eta);
  s.Error = 2.0 * (2.0 * eps * largest + delta + kU * largest) * (1.0 + 4.0 * eps);
  return s;
}

// ---------------------------------------------------------------------------------------
// One complex sequence of length L: real parts R[0..L-1], imaginary parts I[0..L-1].
// ---------------------------------------------------------------------------------------

#define VOL_AVX512 __attribute__((target("avx512f"), always_inline)) inline

struct Cv {   // eight complex values
  __m512d R, I;
};

VOL_AVX512 Cv load(const double* r, const double* i, int n) {
  return {_mm512_load_pd(r + n), _mm512_load_pd(i + n)};
}
VOL_AVX512 Cv loadAny(const double* r, const double* i, int n) {
  return {_mm512_loadu_pd(r + n), _mm512_loadu_pd(i + n)};
}
VOL_AVX512 void store(double* r, double* i, int n, const Cv& v) {
  _mm512_store_pd(r + n, v.R);
  _mm512_store_pd(i + n, v.I);
}
VOL_AVX512 Cv add(const Cv& a, const Cv& b) {
  return {_mm512_add_pd(a.R, b.R), _mm512_add_pd(a.I, b.I)};
}
VOL_AVX512 Cv sub(const Cv& a, const Cv& b) {
  return {_mm512_sub_pd(a.R, b.R), _mm512_sub_pd(a.I, b.I)};
}
// a * w
VOL_AVX512 Cv times(const Cv& a, const Cv& w) {
  return {_mm512_fmsub_pd(a.R, w.R, _mm512_mul_pd(a.I, w.I)),
          _mm512_fmadd_pd(a.R, w.I, _mm512_mul_pd(a.I, w.R))};
}
// a * conj(w)
VOL_AVX512 Cv timesConj(const Cv& a, const Cv& w) {
  return {_mm512_fmadd_pd(a.R, w.R, _mm512_mul_pd(a.I, w.I)),
          _mm512_fmsub_pd(a.I, w.R, _mm512_mul_pd(a.R, w.I))};
}
// a * -i and a * i: exact
VOL_AVX512 Cv timesMinusI(const Cv& a) {
  return {a.I, _mm512_sub_pd(_mm512_setzero_pd(), a.R)};
}
VOL_AVX512 Cv timesI(const Cv& a) {
  return {_mm512_sub_pd(_mm512_setzero_pd(), a.I), a.R};
}
VOL_AVX512 Cv twiddles(const Spectra& sp, int h, int j) {
  const size_t at = static_cast<size_t>(h - kW + j);
  return {_mm512_loadu_pd(sp.TwR.data() + at), _mm512_loadu_pd(sp.TwI.data() + at)};
}
VOL_AVX512 Cv broadcast(double r, double i) { return {_mm512_set1_pd(r), _mm512_set1_pd(i)}; }

// Rows r[0..7] of eight doubles become its columns.
VOL_AVX512 void transpose8(__m512d r[8]) {
  // (the zero-masked forms with every lane set are the plain instructions; GCC 12 warns
  // about the plain forms' undefined pass-through operand)
  constexpr __mmask8 kAll = 0xFF;
  __m512d t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm512_maskz_unpacklo_pd(kAll, r[i], r[i + 1]);       // a0 b0 a2 b2 a4 b4 a6 b6
    t[i + 1] = _mm512_maskz_unpackhi_pd(kAll, r[i], r[i + 1]);   // a1 b1 a3 b3 a5 b5 a7 b7
  }
  const __m512i lo = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i hi = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  __m512d u[8];
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm512_permutex2var_pd(t[i], lo, t[i + 2]);           // a0 b0 c0 d0 a4 b4 c4 d4
    u[i + 1] = _mm512_permutex2var_pd(t[i + 1], lo, t[i + 3]);   // a1 b1 c1 d1 a5 ..
    u[i + 2] = _mm512_permutex2var_pd(t[i], hi, t[i + 2]);       // a2 b2 c2 d2 a6 ..
    u[i + 3] = _mm512_permutex2var_pd(t[i + 1], hi, t[i + 3]);   // a3 b3 c3 d3 a7 ..
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm512_maskz_shuffle_f64x2(kAll, u[i], u[i + 4], 0x44);       // column i
    r[i + 4] = _mm512_maskz_shuffle_f64x2(kAll, u[i], u[i + 4], 0xEE);   // column i + 4
  }
}

VOL_AVX512 void turn(Cv x[8]) {
  __m512d r[8], i[8];
  for (int k = 0; k < 8; ++k) {
    r[k] = x[k].R;
    i[k] = x[k].I;
  }
  transpose8(r);
  transpose8(i);
  for (int k = 0; k < 8; ++k) x[k] = {r[k], i[k]};
}

// Forward transform of the sequence inR + i*inI (any alignment) into R, I: the stages of
// half span L/2 down to 8 on whole vectors, two per pass (the first alone when their
// number is odd), then the three last stages per turned block.
__attribute__((target("avx512f"))) void forward(const double* inR, const double* inI, double* R,
                                                double* I, int size, const Spectra& sp) {
  int h = size / 2;
  if ((log2Of(size) - 3) % 2 == 1) {
    for (int j = 0; j < h; j += kW) {
      const Cv a = loadAny(inR, inI, j), b = loadAny(inR, inI, j + h);
      store(R, I, j, add(a, b));
      store(R, I, j + h, times(sub(a, b), twiddles(sp, h, j)));
    }
    h /= 2;
    inR = R;
    inI = I;
  }
  for (; h >= 2 * kW; h /= 4) {
    const int q = h / 2;
    for (int g = 0; g < size; g += 2 * h) {
      for (int j = 0; j < q; j += kW) {
        const int i0 = g + j, i1 = i0 + q, i2 = i0 + h, i3 = i2 + q;
        const Cv a0 = loadAny(inR, inI, i0), a1 = loadAny(inR, inI, i1),
                 a2 = loadAny(inR, inI, i2), a3 = loadAny(inR, inI, i3);
        const Cv b0 = add(a0, a2), b1 = add(a1, a3);
        const Cv b2 = times(sub(a0, a2), twiddles(sp, h, j));
        const Cv b3 = times(sub(a1, a3), twiddles(sp, h, j + q));
        const Cv w3 = twiddles(sp, q, j);
        store(R, I, i0, add(b0, b1));
        store(R, I, i1, times(sub(b0, b1), w3));
        store(R, I, i2, add(b2, b3));
        store(R, I, i3, times(sub(b2, b3), w3));
      }
    }
    inR = R;
    inI = I;
  }
  const Cv c1 = broadcast(sp.C1R, sp.C1I), c3 = broadcast(sp.C3R, sp.C3I);
  for (int b = 0; b < size; b += kBlock) {
    Cv x[8];
    for (int k = 0; k < 8; ++k) x[k] = loadAny(inR, inI, b + kW * k);
    turn(x);   // x[c]: the elements b + 8k + c, k = 0..7
    // half span 4: (c, c + 4), twiddle W^(cL/8)
    for (int c = 0; c < 4; ++c) {
      const Cv s = add(x[c], x[c + 4]), d = sub(x[c], x[c + 4]);
      x[c] = s;
      x[c + 4] = c == 0 ? d : c == 1 ? times(d, c1) : c == 2 ? timesMinusI(d) : times(d, c3);
    }
    // half span 2: (c, c + 2) for c = 0, 1, 4, 5, twiddle 1 or W^(L/4) = -i
    for (int c : {0, 1, 4, 5}) {
      const Cv s = add(x[c], x[c + 2]), d = sub(x[c], x[c + 2]);
      x[c] = s;
      x[c + 2] = (c & 1) ? timesMinusI(d) : d;
    }
    // half span 1: (c, c + 1) for even c
    for (int c = 0; c < 8; c += 2) {
      const Cv s = add(x[c], x[c + 1]), d = sub(x[c], x[c + 1]);
      x[c] = s;
      x[c + 1] = d;
    }
    for (int c = 0; c < 8; ++c) store(R, I, b + kW * c, x[c]);
  }
}

// Inverse (conjugate twiddles, no scaling) of Z times g, into R, I (which may be Z): the
// three first stages per turned block with the product, then the stages of half span 8
// up to L/2 on whole vectors, two per pass (the last alone when their number is odd).
__attribute__((target("avx512f"))) void inverse(const double* ZR, const double* ZI,
                                                const double* g, double* R, double* I,
                                                int size, const Spectra& sp) {
  const Cv c1 = broadcast(sp.C1R, sp.C1I), c3 = broadcast(sp.C3R, sp.C3I);
  for (int b = 0; b < size; b += kBlock) {
    Cv x[8];
    for (int c = 0; c < 8; ++c) {
      const Cv z = load(ZR, ZI, b + kW * c);
      const __m512d gv = _mm512_loadu_pd(g + b + kW * c);
      x[c] = {_mm512_mul_pd(z.R, gv), _mm512_mul_pd(z.I, gv)};
    }
    // half span 1: (c, c + 1) for even c
    for (int c = 0; c < 8; c += 2) {
      const Cv s = add(x[c], x[c + 1]), d = sub(x[c], x[c + 1]);
      x[c] = s;
      x[c + 1] = d;
    }
    // half span 2: (c, c + 2) for c = 0, 1, 4, 5, twiddle 1 or conj(-i) = i
    for (int c : {0, 1, 4, 5}) {
      const Cv t = (c & 1) ? timesI(x[c + 2]) : x[c + 2];
      x[c + 2] = sub(x[c], t);
      x[c] = add(x[c], t);
    }
    // half span 4: (c, c + 4), twiddle conj(W^(cL/8))
    for (int c = 0; c < 4; ++c) {
      const Cv& v = x[c + 4];
      const Cv t = c == 0 ? v : c == 1 ? timesConj(v, c1) : c == 2 ? timesI(v) : timesConj(v, c3);
      x[c + 4] = sub(x[c], t);
      x[c] = add(x[c], t);
    }
    turn(x);
    for (int k = 0; k < 8; ++k) store(R, I, b + kW * k, x[k]);
  }
  int h = kW;
  for (; 2 * h <= size / 2; h *= 4) {
    for (int g0 = 0; g0 < size; g0 += 4 * h) {
      for (int j = 0; j < h; j += kW) {
        const int i0 = g0 + j, i1 = i0 + h, i2 = i1 + h, i3 = i2 + h;
        const Cv w1 = twiddles(sp, h, j);
        const Cv a1 = timesConj(load(R, I, i1), w1), a3 = timesConj(load(R, I, i3), w1);
        const Cv a0 = load(R, I, i0), a2 = load(R, I, i2);
        const Cv b0 = add(a0, a1), b1 = sub(a0, a1);
        const Cv b2 = timesConj(add(a2, a3), twiddles(sp, 2 * h, j));
        const Cv b3 = timesConj(sub(a2, a3), twiddles(sp, 2 * h, j + h));
        store(R, I, i0, add(b0, b2));
        store(R, I, i2, sub(b0, b2));
        store(R, I, i1, add(b1, b3));
        store(R, I, i3, sub(b1, b3));
      }
    }
  }
  if (h == size / 2) {
    for (int j = 0; j < h; j += kW) {
      const Cv a = load(R, I, j);
      const Cv t = timesConj(load(R, I, j + h), twiddles(sp, h, j));
      store(R, I, j + h, sub(a, t));
      store(R, I, j, add(a, t));
    }
  }
}

// ---------------------------------------------------------------------------------------
// The same transforms for the plain build, on groups of eight doubles in vectors of the
// compiler's generic form (four SSE2 registers each), with the same stages, twiddles,
// turned blocks and spectra order. Without fused multiply-adds (the engine is built
// without contraction) each complex product rounds its two products apart, which the
// bound above covers as well (it is Higham's for the unfused product). (Built for AVX2 the
// same code took longer than that build's direct form, which the AVX2 build keeps.)
// ---------------------------------------------------------------------------------------

typedef double Doubles2 __attribute__((vector_size(16)));   // SSE2
typedef long long Lanes2 __attribute__((vector_size(16)));

#define VOL_GENERIC inline __attribute__((always_inline))

// Eight consecutive doubles in parts of the build's vectors V.
template <class V>
struct D8 {
  static constexpr int kLanes = sizeof(V) / sizeof(double);
  static constexpr int kParts = kW / kLanes;
  V p[kParts];
};

template <class V>
VOL_GENERIC D8<V> loadD8(const double* at) {
  D8<V> v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
template <class V>
VOL_GENERIC void storeD8(double* at, const D8<V>& v) { std::memcpy(at, &v, sizeof v); }
template <class V, class F>
VOL_GENERIC D8<V> partwise(const D8<V>& a, const D8<V>& b, F f) {
  D8<V> r;
  for (int k = 0; k < D8<V>::kParts; ++k) r.p[k] = f(a.p[k], b.p[k]);
  return r;
}
template <class V>
VOL_GENERIC D8<V> operator+(const D8<V>& a, const D8<V>& b) { return partwise(a, b, [](V x, V y) { return x + y; }); }
template <class V>
VOL_GENERIC D8<V> operator-(const D8<V>& a, const D8<V>& b) { return partwise(a, b, [](V x, V y) { return x - y; }); }
template <class V>
VOL_GENERIC D8<V> operator*(const D8<V>& a, const D8<V>& b) { return partwise(a, b, [](V x, V y) { return x * y; }); }
template <class V>
VOL_GENERIC D8<V> splat(double v) {
  D8<V> r;
  for (int k = 0; k < D8<V>::kParts; ++k) r.p[k] = V{} + v;
  return r;
}

template <class V>
struct Gv {   // eight complex values
  D8<V> R, I;
};

template <class V>
VOL_GENERIC Gv<V> gload(const double* r, const double* i, int n) {
  return {loadD8<V>(r + n), loadD8<V>(i + n)};
}
template <class V>
VOL_GENERIC void gstore(double* r, double* i, int n, const Gv<V>& v) {
  storeD8(r + n, v.R);
  storeD8(i + n, v.I);
}
template <class V>
VOL_GENERIC Gv<V> gadd(const Gv<V>& a, const Gv<V>& b) { return {a.R + b.R, a.I + b.I}; }
template <class V>
VOL_GENERIC Gv<V> gsub(const Gv<V>& a, const Gv<V>& b) { return {a.R - b.R, a.I - b.I}; }
template <class V>
VOL_GENERIC Gv<V> gtimes(const Gv<V>& a, const Gv<V>& w) {   // a * w
  return {a.R * w.R - a.I * w.I, a.R * w.I + a.I * w.R};
}
template <class V>
VOL_GENERIC Gv<V> gtimesConj(const Gv<V>& a, const Gv<V>& w) {   // a * conj(w)
  return {a.R * w.R + a.I * w.I, a.I * w.R - a.R * w.I};
}
template <class V>
VOL_GENERIC Gv<V> gtimesMinusI(const Gv<V>& a) { return {a.I, splat<V>(0.0) - a.R}; }
template <class V>
VOL_GENERIC Gv<V> gtimesI(const Gv<V>& a) { return {splat<V>(0.0) - a.I, a.R}; }
template <class V>
VOL_GENERIC Gv<V> gtwiddles(const Spectra& sp, int h, int j) {
  const size_t at = static_cast<size_t>(h - kW + j);
  return {loadD8<V>(sp.TwR.data() + at), loadD8<V>(sp.TwI.data() + at)};
}
template <class V>
VOL_GENERIC Gv<V> gbroadcast(double r, double i) { return {splat<V>(r), splat<V>(i)}; }

// Within each vector of rows a and b: lanes j with bit `span` clear from a (low) or from
// a shifted down by span (high), the others from b shifted up (low) or from b (high).
template <int Span>
VOL_GENERIC void exchangeLanes(Doubles2& a, Doubles2& b) {
  static_assert(Span == 1, "two lanes");
  const Doubles2 x = a;
  a = __builtin_shuffle(x, b, Lanes2{0, 2});
  b = __builtin_shuffle(x, b, Lanes2{1, 3});
}

// Rows r[0..7] of eight doubles become its columns: for spans 4, 2 and 1, the blocks of
// that size off the diagonal of every block of twice the size change places (whole
// vectors where the span is a vector or more, lanes within vectors below).
template <class V, int Span>
VOL_GENERIC void transposeStage(D8<V> r[8]) {
  constexpr int L = D8<V>::kLanes;
  for (int i = 0; i < 8; ++i) {
    if (i & Span) continue;
    D8<V>& a = r[i];
    D8<V>& b = r[i + Span];
    if constexpr (Span >= L) {
      constexpr int step = Span / L;   // vectors per block
      for (int k = 0; k < D8<V>::kParts; ++k)
        if (!((k * L) & Span)) std::swap(a.p[k + step], b.p[k]);
    } else {
      for (int k = 0; k < D8<V>::kParts; ++k) exchangeLanes<Span>(a.p[k], b.p[k]);
    }
  }
}
template <class V>
VOL_GENERIC void gtranspose8(D8<V> r[8]) {
  transposeStage<V, 4>(r);
  transposeStage<V, 2>(r);
  transposeStage<V, 1>(r);
}

template <class V>
VOL_GENERIC void gturn(Gv<V> x[8]) {
  D8<V> r[8], i[8];
  for (int k = 0; k < 8; ++k) {
    r[k] = x[k].R;
    i[k] = x[k].I;
  }
  gtranspose8(r);
  gtranspose8(i);
  for (int k = 0; k < 8; ++k) x[k] = {r[k], i[k]};
}

// forward() of the generic build.
template <class V>
VOL_GENERIC void forwardGeneric(const double* inR, const double* inI, double* R, double* I,
                                int size, const Spectra& sp) {
  int h = size / 2;
  if ((log2Of(size) - 3) % 2 == 1) {
    for (int j = 0; j < h; j += kW) {
      const Gv<V> a = gload<V>(inR, inI, j), b = gload<V>(inR, inI, j + h);
      gstore(R, I, j, gadd(a, b));
      gstore(R, I, j + h, gtimes(gsub(a, b), gtwiddles<V>(sp, h, j)));
    }
    h /= 2;
    inR = R;
    inI = I;
  }
  for (; h >= 2 * kW; h /= 4) {
    const int q = h / 2;
    for (int g = 0; g < size; g += 2 * h) {
      for (int j = 0; j < q; j += kW) {
        const int i0 = g + j, i1 = i0 + q, i2 = i0 + h, i3 = i2 + q;
        const Gv<V> a0 = gload<V>(inR, inI, i0), a1 = gload<V>(inR, inI, i1),
                 a2 = gload<V>(inR, inI, i2), a3 = gload<V>(inR, inI, i3);
        const Gv<V> b0 = gadd(a0, a2), b1 = gadd(a1, a3);
        const Gv<V> b2 = gtimes(gsub(a0, a2), gtwiddles<V>(sp, h, j));
        const Gv<V> b3 = gtimes(gsub(a1, a3), gtwiddles<V>(sp, h, j + q));
        const Gv<V> w3 = gtwiddles<V>(sp, q, j);
        gstore(R, I, i0, gadd(b0, b1));
        gstore(R, I, i1, gtimes(gsub(b0, b1), w3));
        gstore(R, I, i2, gadd(b2, b3));
        gstore(R, I, i3, gtimes(gsub(b2, b3), w3));
      }
    }
    inR = R;
    inI = I;
  }
  const Gv<V> c1 = gbroadcast<V>(sp.C1R, sp.C1I), c3 = gbroadcast<V>(sp.C3R, sp.C3I);
  for (int b = 0; b < size; b += kBlock) {
    Gv<V> x[8];
    for (int k = 0; k < 8; ++k) x[k] = gload<V>(inR, inI, b + kW * k);
    gturn(x);
    for (int c = 0; c < 4; ++c) {
      const Gv<V> sum = gadd(x[c], x[c + 4]), d = gsub(x[c], x[c + 4]);
      x[c] = sum;
      x[c + 4] = c == 0 ? d : c == 1 ? gtimes(d, c1) : c == 2 ? gtimesMinusI(d) : gtimes(d, c3);
    }
    for (int c : {0, 1, 4, 5}) {
      const Gv<V> sum = gadd(x[c], x[c + 2]), d = gsub(x[c], x[c + 2]);
      x[c] = sum;
      x[c + 2] = (c & 1) ? gtimesMinusI(d) : d;
    }
    for (int c = 0; c < 8; c += 2) {
      const Gv<V> sum = gadd(x[c], x[c + 1]), d = gsub(x[c], x[c + 1]);
      x[c] = sum;
      x[c + 1] = d;
    }
    for (int c = 0; c < 8; ++c) gstore(R, I, b + kW * c, x[c]);
  }
}

// inverse() of the generic build.
template <class V>
VOL_GENERIC void inverseGeneric(const double* ZR, const double* ZI, const double* g, double* R,
                                double* I, int size, const Spectra& sp) {
  const Gv<V> c1 = gbroadcast<V>(sp.C1R, sp.C1I), c3 = gbroadcast<V>(sp.C3R, sp.C3I);
  for (int b = 0; b < size; b += kBlock) {
    Gv<V> x[8];
    for (int c = 0; c < 8; ++c) {
      const Gv<V> z = gload<V>(ZR, ZI, b + kW * c);
      const D8<V> gv = loadD8<V>(g + b + kW * c);
      x[c] = {z.R * gv, z.I * gv};
    }
    for (int c = 0; c < 8; c += 2) {
      const Gv<V> sum = gadd(x[c], x[c + 1]), d = gsub(x[c], x[c + 1]);
      x[c] = sum;
      x[c + 1] = d;
    }
    for (int c : {0, 1, 4, 5}) {
      const Gv<V> t = (c & 1) ? gtimesI(x[c + 2]) : x[c + 2];
      x[c + 2] = gsub(x[c], t);
      x[c] = gadd(x[c], t);
    }
    for (int c = 0; c < 4; ++c) {
      const Gv<V>& v = x[c + 4];
      const Gv<V> t = c == 0 ? v : c == 1 ? gtimesConj(v, c1) : c == 2 ? gtimesI(v) : gtimesConj(v, c3);
      x[c + 4] = gsub(x[c], t);
      x[c] = gadd(x[c], t);
    }
    gturn(x);
    for (int k = 0; k < 8; ++k) gstore(R, I, b + kW * k, x[k]);
  }
  int h = kW;
  for (; 2 * h <= size / 2; h *= 4) {
    for (int g0 = 0; g0 < size; g0 += 4 * h) {
      for (int j = 0; j < h; j += kW) {
        const int i0 = g0 + j, i1 = i0 + h, i2 = i1 + h, i3 = i2 + h;
        const Gv<V> w1 = gtwiddles<V>(sp, h, j);
        const Gv<V> a1 = gtimesConj(gload<V>(R, I, i1), w1), a3 = gtimesConj(gload<V>(R, I, i3), w1);
        const Gv<V> a0 = gload<V>(R, I, i0), a2 = gload<V>(R, I, i2);
        const Gv<V> b0 = gadd(a0, a1), b1 = gsub(a0, a1);
        const Gv<V> b2 = gtimesConj(gadd(a2, a3), gtwiddles<V>(sp, 2 * h, j));
        const Gv<V> b3 = gtimesConj(gsub(a2, a3), gtwiddles<V>(sp, 2 * h, j + h));
        gstore(R, I, i0, gadd(b0, b2));
        gstore(R, I, i2, gsub(b0, b2));
        gstore(R, I, i1, gadd(b1, b3));
        gstore(R, I, i3, gsub(b1, b3));
      }
    }
  }
  if (h == size / 2) {
    for (int j = 0; j < h; j += kW) {
      const Gv<V> a = gload<V>(R, I, j);
      const Gv<V> t = gtimesConj(gload<V>(R, I, j + h), gtwiddles<V>(sp, h, j));
      gstore(R, I, j + h, gsub(a, t));
      gstore(R, I, j, gadd(a, t));
    }
  }
}

// One pair of stretches through the build's transforms: forward, then the product with
// each spectrum and the inverse.
using PairTransform = void (*)(const double* inR, const double* inI, double* zr, double* zi,
                               double* lr, double* li, int size, const Spectra& sp);

template <class V>
VOL_GENERIC void pairGeneric(const double* inR, const double* inI, double* zr, double* zi,
                             double* lr, double* li, int size, const Spectra& sp) {
  forwardGeneric<V>(inR, inI, zr, zi, size, sp);
  inverseGeneric<V>(zr, zi, sp.Low.data(), lr, li, size, sp);
  inverseGeneric<V>(zr, zi, sp.High.data(), zr, zi, size, sp);
}
void pairPlain(const double* inR, const double* inI, double* zr, double* zi, double* lr,
               double* li, int size, const Spectra& sp) {
  pairGeneric<Doubles2>(inR, inI, zr, zi, lr, li, size, sp);
}
__attribute__((target("avx512f"))) void pairAvx512(const double* inR, const double* inI,
                                                   double* zr, double* zi, double* lr,
                                                   double* li, int size, const Spectra& sp) {
  forward(inR, inI, zr, zi, size, sp);
  inverse(zr, zi, sp.Low.data(), lr, li, size, sp);
  inverse(zr, zi, sp.High.data(), zr, zi, size, sp);
}

PairTransform pairFor(FftBuild b) {
  switch (b) {
    case FftBuild::kAvx512: return pairAvx512;
    case FftBuild::kPlain: break;
  }
  return pairPlain;
}

// Cost model, in nanoseconds on the machine each was measured on: a pair of stretches
// (three transforms of size L and the products) per L*log2(L), against the build's
// direct form per position and kernel tap; only the comparison matters.
struct FftCosts {
  double Transform, Direct;
};
FftCosts costsFor(FftBuild b) {
  switch (b) {
    case FftBuild::kAvx512: return {0.40, 0.038};
    case FftBuild::kPlain: break;
  }
  return {kPlainTransformCost, kPlainDirectCost};
}

double* alignedWork(size_t doubles) {
  thread_local std::vector<double> memory;
  if (memory.size() < doubles + kW) memory.resize(doubles + kW);
  const auto p = reinterpret_cast<uintptr_t>(memory.data());
  return reinterpret_cast<double*>((p + 63) & ~static_cast<uintptr_t>(63));
}

}  // namespace

FftSplitPlan planFftSplitOfSize(int count, int m, int size, FftBuild build) {
  FftSplitPlan p;
  p.Build = build;
  const int stretchMost = (size - 2 * m) / kW * kW;
  if (count <= 0 || m <= 0 || stretchMost < kW) return p;
  const int pairs = (count + 2 * stretchMost - 1) / (2 * stretchMost);
  p.Use = true;
  p.Size = size;
  p.Stretches = 2 * pairs;
  p.Stretch = ((count + p.Stretches - 1) / p.Stretches + kW - 1) / kW * kW;
  p.Sums = static_cast<size_t>(p.Stretches) * static_cast<size_t>(p.Stretch);
  p.Reads = static_cast<size_t>((p.Stretches - 1) * p.Stretch - m + p.Size);
  return p;
}

FftSplitPlan planFftSplit(int count, int m, FftBuild build) {
  FftSplitPlan best;
  best.Build = build;
  if (count <= 0 || m <= 0) return best;
  const FftCosts costs = costsFor(build);
  double cheapest = static_cast<double>(count) * (m + 1) * costs.Direct;
  for (int size = kSmallestSize; size <= kLargestSize; size *= 2) {
    const FftSplitPlan p = planFftSplitOfSize(count, m, size, build);
    if (!p.Use) continue;
    const double cost = p.Stretches / 2 * static_cast<double>(size) * log2Of(size) * costs.Transform;
    if (cost >= cheapest) continue;
    cheapest = cost;
    best = p;
  }
  return best;
}

double splitSumsByFft(const FftSplitPlan& plan, const double* y0, const double* kl,
                      const double* kh, int m, double yMax, double* lowSums,
                      double* highSums) {
  const int size = plan.Size;
  const Spectra& sp = spectraFor(size, kl, kh, m);
  const size_t n = static_cast<size_t>(size);
  // the four arrays at distances that are no multiple of 4 KiB: the processor would take
  // a load of one for a load of what was just stored to the other
  const size_t apart = n + kPadding;
  double* zr = alignedWork(4 * apart);
  double* zi = zr + apart;
  double* lr = zi + apart;
  double* li = lr + apart;
  const size_t stretch = static_cast<size_t>(plan.Stretch);
  const size_t bytes = stretch * sizeof(double);
  const PairTransform pair = pairFor(plan.Build);
  for (int k = 0; k < plan.Stretches; k += 2) {
    const size_t at = static_cast<size_t>(k) * stretch;
    pair(y0 + at - m, y0 + at + stretch - m, zr, zi, lr, li, size, sp);
    std::memcpy(lowSums + at, lr + m, bytes);
    std::memcpy(lowSums + at + stretch, li + m, bytes);
    std::memcpy(highSums + at, zr + m, bytes);
    std::memcpy(highSums + at + stretch, zi + m, bytes);
  }
  return sp.Error * std::sqrt(2.0 * size) * yMax;
}

}  // namespace vol::detail
