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

#include "engine/thread_owned.h"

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

// The AVX2 and plain builds' cost models (see costsFor), measured on an AVX2 machine
// (Zen 3) with bench_engine's BM_splitTransform and BM_split.
constexpr double kAvx2TransformCost = 0.66;
constexpr double kAvx2DirectCost = 0.135;
constexpr double kPlainTransformCost = 1.35;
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
  int Width = 0;                 // doubles per vector of the transforms (8, or 4 for AVX2)
  int M = -1;
  std::vector<double> KernelLow, KernelHigh;   // the kernels they were made of (0..m)
  // W = exp(-2 pi i / L). The vector stage of half span h (Width <= h <= L/2) uses
  // W^(j L / 2h), j = 0..h-1, stored from index h - Width on.
  std::vector<double> TwR, TwI;
  double C1R = 0, C1I = 0, C3R = 0, C3I = 0;   // W^(L/8), W^(3L/8)
  std::vector<double> Low, High;   // G/L in the order the forward transform leaves
  double Error = 0.0;              // per unit of |z|_2: the bound above
};

// Where the forward transform leaves spectrum element k (bit-reversed order, each block
// of width^2 turned): element e = 64b + 8r + c is stored at 64b + 8c + r (width 8).
int storedAt(int e, int width) {
  const int block = width * width;
  const int b = e / block, r = (e % block) / width, c = e % width;
  return b * block + c * width + r;
}

// G(k) = g(0) + 2 * SUM_t g(t) cos(2 pi k t / L), in long double, then rounded to double.
// Its distance from the true value: the rounding to double (u*|G|) plus the long double
// sum's (at most m + 2 terms, each with a cosine within a few long double units).
void spectrum(const double* k, int m, int size, int width, const std::vector<long double>& cosines,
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
    out[static_cast<size_t>(storedAt(bitReversed(f, bits), width))] = g / size;
    if (f > 0 && f < size / 2)
      out[static_cast<size_t>(storedAt(bitReversed(size - f, bits), width))] = g / size;
  }
  constexpr double kLongU = 0x1p-64;
  const double sumError = static_cast<double>(magnitude) * (m + 2.0) * 8.0 * kLongU;
  largest = std::max(largest, top + kU * top + sumError);
  delta = std::max(delta, kU * top + sumError);
}

// Per thread, transform size and width: the last kernels' spectra (a run keeps its
// kernels).
const Spectra& spectraFor(int size, int width, const double* kl, const double* kh, int m) {
  struct Cache {
    Spectra s[kSizes][3];   // widths 8, 4, 2
  };
  thread_local Cache* cache = nullptr;
  Spectra& s = ThreadOwned(cache).s[log2Of(size) - log2Of(kSmallestSize)][3 - log2Of(width)];
  const size_t n = static_cast<size_t>(m) + 1;
  if (s.Size == size && s.M == m && std::equal(kl, kl + n, s.KernelLow.begin()) &&
      std::equal(kh, kh + n, s.KernelHigh.begin()))
    return s;
  s.Size = size;
  s.Width = width;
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
  for (int h = width; h <= size / 2; h *= 2) {
    for (int j = 0; j < h; ++j) {
      const int e = j * (size / (2 * h));
      s.TwR[static_cast<size_t>(h - width + j)] = wr(e);
      s.TwI[static_cast<size_t>(h - width + j)] = wi(e);
    }
  }
  s.C1R = wr(size / 8);
  s.C1I = wi(size / 8);
  s.C3R = wr(3 * size / 8);
  s.C3I = wi(3 * size / 8);
  double largest = 0.0, delta = 0.0;
  spectrum(kl, m, size, width, cosines, s.Low, largest, delta);
  spectrum(kh, m, size, width, cosines, s.High, largest, delta);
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
// The transforms of the AVX2 and the plain build, on vectors of four and of two doubles
// (the compiler's generic form: one AVX or one SSE2 register each); the stages of half
// span W and more on whole vectors, two per pass; the stages below W on blocks of W * W
// elements turned into W vectors of elements W apart. The spectra follow that order
// (their width W); everything else is the AVX-512 build's transforms above. Without fused
// multiply-adds (the engine is built without contraction) each complex product rounds
// its two products apart, which the bound above covers as well (it is Higham's for the
// unfused product).
// ---------------------------------------------------------------------------------------

#define VOL_GENERIC inline __attribute__((always_inline))

typedef double Doubles2 __attribute__((vector_size(16)));   // SSE2
typedef double Doubles4 __attribute__((vector_size(32)));

template <class V>
struct Qv {   // as many complex values as V holds doubles
  V R, I;
};

template <class V>
VOL_GENERIC V ldv(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
VOL_GENERIC void stv(double* p, V v) { std::memcpy(p, &v, sizeof v); }
template <class V>
VOL_GENERIC Qv<V> qload(const double* r, const double* i, int n) { return {ldv<V>(r + n), ldv<V>(i + n)}; }
template <class V>
VOL_GENERIC void qstore(double* r, double* i, int n, const Qv<V>& v) {
  stv(r + n, v.R);
  stv(i + n, v.I);
}
template <class V>
VOL_GENERIC Qv<V> qadd(const Qv<V>& a, const Qv<V>& b) { return {a.R + b.R, a.I + b.I}; }
template <class V>
VOL_GENERIC Qv<V> qsub(const Qv<V>& a, const Qv<V>& b) { return {a.R - b.R, a.I - b.I}; }
template <class V>
VOL_GENERIC Qv<V> qtimes(const Qv<V>& a, const Qv<V>& w) {
  return {a.R * w.R - a.I * w.I, a.R * w.I + a.I * w.R};
}
template <class V>
VOL_GENERIC Qv<V> qtimesConj(const Qv<V>& a, const Qv<V>& w) {
  return {a.R * w.R + a.I * w.I, a.I * w.R - a.R * w.I};
}
template <class V>
VOL_GENERIC Qv<V> qtimesMinusI(const Qv<V>& a) { return {a.I, V{} - a.R}; }
template <class V>
VOL_GENERIC Qv<V> qtimesI(const Qv<V>& a) { return {V{} - a.I, a.R}; }
template <class V>
VOL_GENERIC Qv<V> qtwiddles(const Spectra& sp, int h, int j) {
  constexpr int W = sizeof(V) / sizeof(double);
  const size_t at = static_cast<size_t>(h - W + j);
  return {ldv<V>(sp.TwR.data() + at), ldv<V>(sp.TwI.data() + at)};
}

// Rows r[0..W-1] of W doubles become its columns.
VOL_GENERIC void transposeRows(Doubles4 r[4]) {
  for (int k : {0, 1}) {
    const Doubles4 a = r[k], b = r[k + 2];
    r[k] = __builtin_shufflevector(a, b, 0, 1, 4, 5);
    r[k + 2] = __builtin_shufflevector(a, b, 2, 3, 6, 7);
  }
  for (int k : {0, 2}) {
    const Doubles4 a = r[k], b = r[k + 1];
    r[k] = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    r[k + 1] = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  }
}
VOL_GENERIC void transposeRows(Doubles2 r[2]) {
  const Doubles2 a = r[0], b = r[1];
  r[0] = __builtin_shufflevector(a, b, 0, 2);
  r[1] = __builtin_shufflevector(a, b, 1, 3);
}

template <class V>
VOL_GENERIC void turnRows(Qv<V>* x) {
  constexpr int W = sizeof(V) / sizeof(double);
  V r[W], i[W];
  for (int k = 0; k < W; ++k) {
    r[k] = x[k].R;
    i[k] = x[k].I;
  }
  transposeRows(r);
  transposeRows(i);
  for (int k = 0; k < W; ++k) x[k] = {r[k], i[k]};
}

// The transforms on vectors V of W = 2 or 4 doubles: forward() and inverse() with the
// vector stages down to half span W and the block stages of W * W elements for the
// spans below W (twiddles 1 and -i only).
template <class V>
VOL_GENERIC void forwardQ(const double* inR, const double* inI, double* R, double* I, int size,
                          const Spectra& sp) {
  constexpr int W = sizeof(V) / sizeof(double);
  int h = size / 2;
  if ((log2Of(size) - log2Of(W)) % 2 == 1) {
    for (int j = 0; j < h; j += W) {
      const Qv<V> a = qload<V>(inR, inI, j), b = qload<V>(inR, inI, j + h);
      qstore(R, I, j, qadd(a, b));
      qstore(R, I, j + h, qtimes(qsub(a, b), qtwiddles<V>(sp, h, j)));
    }
    h /= 2;
    inR = R;
    inI = I;
  }
  for (; h >= 2 * W; h /= 4) {
    const int q = h / 2;
    for (int g = 0; g < size; g += 2 * h) {
      for (int j = 0; j < q; j += W) {
        const int i0 = g + j, i1 = i0 + q, i2 = i0 + h, i3 = i2 + q;
        const Qv<V> a0 = qload<V>(inR, inI, i0), a1 = qload<V>(inR, inI, i1),
                    a2 = qload<V>(inR, inI, i2), a3 = qload<V>(inR, inI, i3);
        const Qv<V> b0 = qadd(a0, a2), b1 = qadd(a1, a3);
        const Qv<V> b2 = qtimes(qsub(a0, a2), qtwiddles<V>(sp, h, j));
        const Qv<V> b3 = qtimes(qsub(a1, a3), qtwiddles<V>(sp, h, j + q));
        const Qv<V> w3 = qtwiddles<V>(sp, q, j);
        qstore(R, I, i0, qadd(b0, b1));
        qstore(R, I, i1, qtimes(qsub(b0, b1), w3));
        qstore(R, I, i2, qadd(b2, b3));
        qstore(R, I, i3, qtimes(qsub(b2, b3), w3));
      }
    }
    inR = R;
    inI = I;
  }
  for (int b = 0; b < size; b += W * W) {
    Qv<V> x[W];
    for (int k = 0; k < W; ++k) x[k] = qload<V>(inR, inI, b + W * k);
    turnRows(x);   // x[c]: the elements b + W k + c, k = 0..W-1
    if constexpr (W == 4) {
      // half span 2: (c, c + 2), twiddle 1 or W^(L/4) = -i
      for (int c = 0; c < 2; ++c) {
        const Qv<V> sum = qadd(x[c], x[c + 2]), d = qsub(x[c], x[c + 2]);
        x[c] = sum;
        x[c + 2] = c ? qtimesMinusI(d) : d;
      }
    }
    // half span 1: (c, c + 1) for even c
    for (int c = 0; c < W; c += 2) {
      const Qv<V> sum = qadd(x[c], x[c + 1]), d = qsub(x[c], x[c + 1]);
      x[c] = sum;
      x[c + 1] = d;
    }
    for (int c = 0; c < W; ++c) qstore(R, I, b + W * c, x[c]);
  }
}

template <class V>
VOL_GENERIC void inverseQ(const double* ZR, const double* ZI, const double* g, double* R,
                          double* I, int size, const Spectra& sp) {
  constexpr int W = sizeof(V) / sizeof(double);
  for (int b = 0; b < size; b += W * W) {
    Qv<V> x[W];
    for (int c = 0; c < W; ++c) {
      const Qv<V> z = qload<V>(ZR, ZI, b + W * c);
      const V gv = ldv<V>(g + b + W * c);
      x[c] = {z.R * gv, z.I * gv};
    }
    // half span 1: (c, c + 1) for even c
    for (int c = 0; c < W; c += 2) {
      const Qv<V> sum = qadd(x[c], x[c + 1]), d = qsub(x[c], x[c + 1]);
      x[c] = sum;
      x[c + 1] = d;
    }
    if constexpr (W == 4) {
      // half span 2: (c, c + 2), twiddle 1 or conj(-i) = i
      for (int c = 0; c < 2; ++c) {
        const Qv<V> t = c ? qtimesI(x[c + 2]) : x[c + 2];
        x[c + 2] = qsub(x[c], t);
        x[c] = qadd(x[c], t);
      }
    }
    turnRows(x);
    for (int k = 0; k < W; ++k) qstore(R, I, b + W * k, x[k]);
  }
  int h = W;
  for (; 2 * h <= size / 2; h *= 4) {
    for (int g0 = 0; g0 < size; g0 += 4 * h) {
      for (int j = 0; j < h; j += W) {
        const int i0 = g0 + j, i1 = i0 + h, i2 = i1 + h, i3 = i2 + h;
        const Qv<V> w1 = qtwiddles<V>(sp, h, j);
        const Qv<V> a1 = qtimesConj(qload<V>(R, I, i1), w1), a3 = qtimesConj(qload<V>(R, I, i3), w1);
        const Qv<V> a0 = qload<V>(R, I, i0), a2 = qload<V>(R, I, i2);
        const Qv<V> b0 = qadd(a0, a1), b1 = qsub(a0, a1);
        const Qv<V> b2 = qtimesConj(qadd(a2, a3), qtwiddles<V>(sp, 2 * h, j));
        const Qv<V> b3 = qtimesConj(qsub(a2, a3), qtwiddles<V>(sp, 2 * h, j + h));
        qstore(R, I, i0, qadd(b0, b2));
        qstore(R, I, i2, qsub(b0, b2));
        qstore(R, I, i1, qadd(b1, b3));
        qstore(R, I, i3, qsub(b1, b3));
      }
    }
  }
  if (h == size / 2) {
    for (int j = 0; j < h; j += W) {
      const Qv<V> a = qload<V>(R, I, j);
      const Qv<V> t = qtimesConj(qload<V>(R, I, j + h), qtwiddles<V>(sp, h, j));
      qstore(R, I, j + h, qsub(a, t));
      qstore(R, I, j, qadd(a, t));
    }
  }
}

// One pair of stretches through the build's transforms: forward, then the product with
// each spectrum and the inverse.
using PairTransform = void (*)(const double* inR, const double* inI, double* zr, double* zi,
                               double* lr, double* li, int size, const Spectra& sp);

void pairPlain(const double* inR, const double* inI, double* zr, double* zi, double* lr,
               double* li, int size, const Spectra& sp) {
  forwardQ<Doubles2>(inR, inI, zr, zi, size, sp);
  inverseQ<Doubles2>(zr, zi, sp.Low.data(), lr, li, size, sp);
  inverseQ<Doubles2>(zr, zi, sp.High.data(), zr, zi, size, sp);
}
__attribute__((target("avx2"))) void pairAvx2(const double* inR, const double* inI, double* zr,
                                              double* zi, double* lr, double* li, int size,
                                              const Spectra& sp) {
  forwardQ<Doubles4>(inR, inI, zr, zi, size, sp);
  inverseQ<Doubles4>(zr, zi, sp.Low.data(), lr, li, size, sp);
  inverseQ<Doubles4>(zr, zi, sp.High.data(), zr, zi, size, sp);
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
    case FftBuild::kAvx2: return pairAvx2;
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
    case FftBuild::kAvx2: return {kAvx2TransformCost, kAvx2DirectCost};
    case FftBuild::kPlain: break;
  }
  return {kPlainTransformCost, kPlainDirectCost};
}

double* alignedWork(size_t doubles) {
  thread_local std::vector<double>* owned = nullptr;
  std::vector<double>& memory = ThreadOwned(owned);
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
  const int width = plan.Build == FftBuild::kAvx512 ? kW : plan.Build == FftBuild::kAvx2 ? 4 : 2;
  const Spectra& sp = spectraFor(size, width, kl, kh, m);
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
