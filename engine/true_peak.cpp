// The true-peak limiter after LIMITER OUT: 4x peak detection, a look-ahead gain that is
// at its lowest before a peak arrives and flat across the samples the peak is made of,
// and a check with the measurement's own interpolator that lowers whatever still lies
// above the ceiling before the frames leave.
#include "engine/true_peak.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/builds.h"
#include "engine/engine.h"
#include "engine/rounding.h"

namespace vol {

namespace {

constexpr double kAlmostZero = 0.000001;        // weights below this are left out, as there
constexpr int kFixedShift = 30;
constexpr int64_t kOne = int64_t{1} << kFixedShift;   // envelope 1.0 in fixed point
// The check passes a value up to this share below the ceiling, so that the measurement's
// own rounding (its sums stored as floats) cannot lift a passed value over the ceiling;
// a lowered value is brought this far below it.
constexpr double kCheckSlack = 1e-6;
constexpr double kLoweredSlack = 1e-4;
// The float phases of the check lie this close to the exact ones (a sum of a dozen
// products): values further below the ceiling pass without the exact measurement.
constexpr double kNearCeiling = 1e-4;

#define VOL_TP_INLINE inline __attribute__((always_inline))

// Silent frames the stages work before the first frame: the gain's window and ramp and
// the interpolators' reach.
int64_t historyFrames(const TruePeakState& s) {
  return 2 * static_cast<int64_t>(s.Window) + s.Detect.Before + s.Detect.After + 2;
}

// Erases the first n elements of v (buffers keep their capacity).
template <class T>
void dropFront(std::vector<T>& v, int64_t n) {
  if (n <= 0) return;
  const size_t k = std::min(static_cast<size_t>(n), v.size());
  v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k));
}

int32_t framesFor(int32_t rate, double ms) {
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(rate * ms / 1000.0)));
}

// Largest |sample| of every channel over times from..to (inclusive) of rows based at base.
// (In the processor's widest integer vectors where the build has them: the same value.)
VOL_TP_INLINE int32_t largestMagnitudeBody(const std::array<std::vector<int32_t>, 2>& rows,
                                                  int channels, int64_t base, int64_t from,
                                                  int64_t to) {
  int32_t m = 0;
  for (int c = 0; c < channels; ++c) {
    const int32_t* p = rows[static_cast<size_t>(c)].data() + (from - base);
    const int64_t n = to - from + 1;
    for (int64_t i = 0; i < n; ++i) {
      // |v| without a branch (values stay far inside the int32 range here)
      const int32_t v = p[i] < 0 ? -p[i] : p[i];
      m = v > m ? v : m;
    }
  }
  return m;
}
int32_t largestMagnitudePlain(const std::array<std::vector<int32_t>, 2>& rows, int channels,
                              int64_t base, int64_t from, int64_t to) {
  return largestMagnitudeBody(rows, channels, base, from, to);
}
__attribute__((target("avx2"))) int32_t largestMagnitudeAvx2(
    const std::array<std::vector<int32_t>, 2>& rows, int channels, int64_t base, int64_t from,
    int64_t to) {
  return largestMagnitudeBody(rows, channels, base, from, to);
}

// The largest |phase value| at time m of one channel's row x (based at base), with the
// samples as given (sample units).
double peakAt(const TruePeakTaps& taps, const int32_t* x, int64_t base, int64_t m) {
  double peak = 0;
  for (size_t f = 0; f < taps.Weight.size(); ++f) {
    const std::vector<double>& w = taps.Weight[f];
    const std::vector<int32_t>& o = taps.Offset[f];
    double acc = 0;
    for (size_t i = 0; i < w.size(); ++i) acc += w[i] * static_cast<double>(x[m + o[i] - base]);
    acc = std::fabs(acc);
    peak = acc > peak ? acc : peak;
  }
  return peak;
}

// The same as the measurement forms it: each sample as a float of full scale 1.0, the
// weighted sum in double, in the weights' order.
double measuredPeakAt(const TruePeakTaps& taps, const int32_t* y, int64_t base, int64_t m,
                      double fullScale) {
  double peak = 0;
  for (size_t f = 0; f < taps.Weight.size(); ++f) {
    const std::vector<double>& w = taps.Weight[f];
    const std::vector<int32_t>& o = taps.Offset[f];
    double acc = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      const float z = static_cast<float>(static_cast<double>(y[m + o[i] - base]) / fullScale);
      acc += static_cast<double>(z) * w[i];
    }
    const double v = std::fabs(static_cast<double>(static_cast<float>(acc)));
    peak = v > peak ? v : peak;
  }
  return peak;
}

// ---- phase rows -----------------------------------------------------------------------
// The rows below in 32-bit floats, each out[i] added term by term in one order: the vector
// builds compute each out[i] with the same operations as the plain one, so every build
// gives the same values. Sixteen lanes a step, as two vectors of eight (the AVX2 build's
// registers; the plain build splits each into two SSE2 ones).
typedef float Eight __attribute__((vector_size(32)));
typedef float EightAnywhere __attribute__((vector_size(32), aligned(4), may_alias));   // unaligned access
// (through references: a vector of eight floats is no value the plain build passes)
VOL_TP_INLINE const EightAnywhere& loadEight(const float* p) {
  return *reinterpret_cast<const EightAnywhere*>(p);
}
VOL_TP_INLINE void storeEight(float* p, const Eight& v) { *reinterpret_cast<EightAnywhere*>(p) = v; }

// One phase over a row of times: out[i] = sum of w[t] * x[i + off[t]], i = 0..n-1. Sixteen
// outputs a step; the last step overlaps the one before when n is no multiple of sixteen
// (its outputs come out the same again).
VOL_TP_INLINE void phaseRowStep(const float* x, const float* w, const int32_t* off, int taps,
                                float* out, int i) {
  Eight a0 = {}, a1 = {};
  for (int t = 0; t < taps; ++t) {
    const float* p = x + i + off[t];
    const float wt = w[t];
    a0 = a0 + wt * loadEight(p);
    a1 = a1 + wt * loadEight(p + 8);
  }
  storeEight(out + i, a0);
  storeEight(out + i + 8, a1);
}
VOL_TP_INLINE void phaseRowBody(const float* x, const float* w, const int32_t* off, int taps,
                                float* out, int n) {
  if (n < 16) {
    for (int i = 0; i < n; ++i) {
      float acc = 0;
      for (int t = 0; t < taps; ++t) acc += w[t] * x[i + off[t]];
      out[i] = acc;
    }
    return;
  }
  int i = 0;
  for (; i + 16 <= n; i += 16) phaseRowStep(x, w, off, taps, out, i);
  if (i < n) phaseRowStep(x, w, off, taps, out, n - 16);
}

// A midpoint row: out[i] = sum over k = 1..taps of w[k] * (x[i+1-k] + x[i+k]). Thirty-two
// outputs a step (four sums that do not wait for each other), then sixteen; the last step
// overlaps the one before.
template <int V>
VOL_TP_INLINE void midpointRowStep(const float* x, const float* w, int taps, float* out, int i) {
  Eight a[V] = {};
  for (int k = 1; k <= taps; ++k) {
    const float wk = w[k];
    for (int v = 0; v < V; ++v)
      a[v] = a[v] + wk * (loadEight(x + i + 8 * v + 1 - k) + loadEight(x + i + 8 * v + k));
  }
  for (int v = 0; v < V; ++v) storeEight(out + i + 8 * v, a[v]);
}
VOL_TP_INLINE void midpointRowBody(const float* x, const float* w, int taps, float* out, int n) {
  if (n < 16) {
    for (int i = 0; i < n; ++i) {
      float acc = 0;
      for (int k = 1; k <= taps; ++k) acc += w[k] * (x[i + 1 - k] + x[i + k]);
      out[i] = acc;
    }
    return;
  }
  int i = 0;
  for (; i + 32 <= n; i += 32) midpointRowStep<4>(x, w, taps, out, i);
  for (; i + 16 <= n; i += 16) midpointRowStep<2>(x, w, taps, out, i);
  if (i < n) midpointRowStep<2>(x, w, taps, out, n - 16);
}

// The vector passes of the build in use (engineBuildName): the plain one, or AVX2 for the
// vector builds; both give the same values.
bool vectorBuild() {
  return std::strcmp(engineBuildName(), "plain") != 0 && detail::processorRuns(detail::Build::kAvx2);
}

// The samples from-before .. from+n-1+after of a row as floats, for the phases of the
// times from .. from+n-1 (the answer points at time `from`).
VOL_TP_INLINE const float* asFloats(const int32_t* row, int32_t before, int32_t after, int32_t n,
                                    std::vector<float>& to) {
  const int32_t count = before + n + after;
  if (to.size() < static_cast<size_t>(count)) to.resize(static_cast<size_t>(count));
  const int32_t* p = row - before;
  for (int32_t i = 0; i < count; ++i) to[static_cast<size_t>(i)] = static_cast<float>(p[i]);
  return to.data() + before;
}

const std::vector<float>& halfWeightsF();
const std::vector<float>& quarterWeightsF();
constexpr int kHalfTaps = 16;
constexpr int kQuarterTaps = 5;

// The sharp detector's quarter points of the times 0..n-1 of xf (xf readable from -18 to
// n+18) from its half points (half[i + 2] the time i, for the times -2..n+1): u1 after each
// sample, u3 before the next one (sharpTruePeakTaps writes the same out as weights per
// sample).
VOL_TP_INLINE void quarterRows(const float* xf, const float* half, const float* g, int32_t n,
                               float* u1, float* u3) {
  const float g1 = g[1], g2 = g[2], g3 = g[3], g4 = g[4], g5 = g[5];
  for (int32_t i = 0; i < n; ++i) {
    const float* u = half + i + 2;   // u[b]: the half point of time i + b
    const float* x = xf + i;
    u1[i] = g1 * (x[0] + u[0]) + g2 * (u[-1] + x[1]) + g3 * (x[-1] + u[1]) + g4 * (u[-2] + x[2]) +
            g5 * (x[-2] + u[2]);
    u3[i] = g1 * (u[0] + x[1]) + g2 * (x[0] + u[1]) + g3 * (u[-1] + x[2]) + g4 * (x[-1] + u[2]) +
            g5 * (u[-2] + x[3]);
  }
}

constexpr int32_t kGroup = 64;   // times measured together (a bound may pass them all)

// top[i] = the largest |value| of the phases rows[f * n + i], f = 0..phases-1 (in vectors).
VOL_TP_INLINE void largestPhasesBody(const float* rows, int32_t phases, int32_t n, float* top) {
  for (int32_t i = 0; i < n; ++i) top[i] = std::fabs(rows[i]);
  for (int32_t f = 1; f < phases; ++f) {
    const float* r = rows + f * n;
    for (int32_t i = 0; i < n; ++i) {
      const float v = std::fabs(r[i]);
      top[i] = v > top[i] ? v : top[i];
    }
  }
}
// The largest of v[0..n-1] (all at least 0): eight at a time, then the largest of the eight.
VOL_TP_INLINE float largestOf(const float* v, int32_t n) {
  Eight lanes = {};
  int32_t at = 0;
  for (; at + 8 <= n; at += 8) {
    const Eight x = loadEight(v + at);
    lanes = x > lanes ? x : lanes;
  }
  float most = 0;
  for (int k = 0; k < 8; ++k) most = lanes[k] > most ? lanes[k] : most;
  for (; at < n; ++at) most = v[at] > most ? v[at] : most;
  return most;
}
// The top of the curve between the 4x points lies at most 8 % above the largest of them
// (content at half the sample rate: 1 / cos(pi / 8)); only times whose largest point comes
// this close to the target are refined.
constexpr double kRefineFrom = 0.92;
constexpr int32_t kGainPiece = 1024;  // frames whose gains are formed before they are applied
// The buffers drop what lies behind the stages in pieces of at least this many frames, so
// that they hold at most this many and a call's frames more than they need.
constexpr int64_t kCompactFrames = 16384;


// y[i] = round(x[i] * gain[i]) to the nearest, ties to even, kept inside lo..hi (a gain
// of 1.0 leaves the sample as it is). Two at a time in the processor's rounding mode, as
// roundToInt rounds one.
void applyGains(const int32_t* x, const double* gain, int64_t n, int32_t lo, int32_t hi,
                int32_t* y) {
  const __m128d low = _mm_set1_pd(lo), high = _mm_set1_pd(hi);
  int64_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d v = _mm_mul_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i))),
                                 _mm_loadu_pd(gain + i));
    const __m128i r = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(v, low), high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + i), r);
  }
  for (; i < n; ++i) {
    const double v = std::min(std::max(static_cast<double>(x[i]) * gain[i], static_cast<double>(lo)),
                              static_cast<double>(hi));
    y[i] = roundToInt(v);
  }
}

// The same four at a time (the vector builds).
__attribute__((target("avx2"))) void applyGainsAvx2(const int32_t* x, const double* gain, int64_t n,
                                                    int32_t lo, int32_t hi, int32_t* y) {
  const __m256d low = _mm256_set1_pd(lo), high = _mm256_set1_pd(hi);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i))),
                                    _mm256_loadu_pd(gain + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(v, low), high)));
  }
  applyGains(x + i, gain + i, n - i, lo, hi, y + i);
}

// gains[p] = sums[p] / full, exactly 1.0 for a full sum (0 <= sums[p] <= full < 2^52).
void gainsOfSumsPlain(const int64_t* sums, int64_t n, int64_t full, double* gains) {
  const double per_full = 1.0 / static_cast<double>(full);
  for (int64_t p = 0; p < n; ++p) gains[p] = sums[p] == full ? 1.0 : static_cast<double>(sums[p]) * per_full;
}
// The same four at a time: a sum under 2^52 becomes its double exactly as the low bits of
// 2^52's, less 2^52.
__attribute__((target("avx2"))) void gainsOfSumsAvx2(const int64_t* sums, int64_t n, int64_t full,
                                                     double* gains) {
  const __m256d per_full = _mm256_set1_pd(1.0 / static_cast<double>(full));
  const __m256d magic = _mm256_set1_pd(4503599627370496.0);   // 2^52
  const __m256i fullSum = _mm256_set1_epi64x(full);
  const __m256d unit = _mm256_set1_pd(1.0);
  int64_t p = 0;
  for (; p + 4 <= n; p += 4) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + p));
    const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, _mm256_castpd_si256(magic))), magic);
    const __m256d g = _mm256_mul_pd(d, per_full);
    _mm256_storeu_pd(gains + p, _mm256_blendv_pd(g, unit, _mm256_castsi256_pd(_mm256_cmpeq_epi64(v, fullSum))));
  }
  gainsOfSumsPlain(sums + p, n - p, full, gains + p);
}

// needed[p] = the gain the window starting at span index p needs, in fixed point: the
// smaller of tail[p] and head[p + length - 1] (the window's minimum of the needed gains),
// kOne from 1.0 on. Four at a time in the vector builds (the same values).
void windowMinimaPlain(const float* tail, const float* head, int64_t length, int64_t count,
                       int32_t* needed) {
  for (int64_t p = 0; p < count; ++p) {
    const float h = std::min(tail[p], head[p + length - 1]);
    needed[p] = h >= 1.0f ? static_cast<int32_t>(kOne) : static_cast<int32_t>(static_cast<double>(h) * kOne);
  }
}
__attribute__((target("avx2"))) void windowMinimaAvx2(const float* tail, const float* head, int64_t length,
                                                      int64_t count, int32_t* needed) {
  const __m256d one = _mm256_set1_pd(static_cast<double>(kOne));
  const __m128 unit = _mm_set1_ps(1.0f);
  const __m128i fixedOne = _mm_set1_epi32(static_cast<int32_t>(kOne));
  int64_t p = 0;
  for (; p + 4 <= count; p += 4) {
    const __m128 h = _mm_min_ps(_mm_loadu_ps(head + p + length - 1), _mm_loadu_ps(tail + p));
    const __m128i scaled = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(h), one));
    const __m128i whole = _mm_castps_si128(_mm_cmpge_ps(h, unit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(needed + p), _mm_blendv_epi8(scaled, fixedOne, whole));
  }
  windowMinimaPlain(tail + p, head + p, length, count - p, needed + p);
}

// ---- the stages -----------------------------------------------------------------------

// One channel of a detection group: the rows of the times m-1 .. m+group (x points at
// m-1; one more time each side for the curve's top), their largest phases and the top of
// the curve between the 4x points where it may reach the target, into peaks (the times
// m .. m+group-1, the largest of the channels so far).
VOL_TP_INLINE void detectChannelBody(TruePeakState& s, const int32_t* x, int32_t group, float* peaks) {
  const TruePeakTaps& d = s.Detect;
  const int32_t phases = static_cast<int32_t>(d.WeightF.size());
  const int32_t oversampled = d.Factor;      // the first Factor phases: the 4x row
  const int32_t n = group + 2;
  const float* xf = asFloats(x, d.Before, d.After, n, s.Floats);
  float* rows = s.Rows.data();
  // the sharp 4x through its two stages; the measurement's own phases (from 96 kHz on)
  // as rows of weights
  float* half = s.Half.data();
  const std::vector<float>& h = halfWeightsF();
  const std::vector<float>& g = quarterWeightsF();
  midpointRowBody(xf - 2, h.data(), kHalfTaps, half, n + 4);
  quarterRows(xf, half, g.data(), n, rows + n, rows + 3 * n);
  for (int32_t i = 0; i < n; ++i) rows[2 * n + i] = half[i + 2];
  for (int32_t f = oversampled; f < phases; ++f)
    phaseRowBody(xf, d.WeightF[static_cast<size_t>(f)].data(), d.Offset[static_cast<size_t>(f)].data(),
                 static_cast<int>(d.WeightF[static_cast<size_t>(f)].size()), rows + f * n, n);
  for (int32_t i = 0; i < n; ++i) rows[i] = xf[i];   // phase 0
  float* top = s.Tops.data();
  largestPhasesBody(rows, phases, n, top);
  const float refine = static_cast<float>(s.Target * kRefineFrom);
  if (largestOf(top + 1, group) >= refine) {
    // every point of the 4x row that is a top of its neighbours: the curve's top through
    // the three (a point that is no top gives its own value)
    for (int32_t f = 0; f < oversampled; ++f) {
      const float* here = rows + f * n;
      const float* before = f > 0 ? rows + (f - 1) * n : rows + (oversampled - 1) * n - 1;
      const float* after = f + 1 < oversampled ? rows + (f + 1) * n : rows + 1;
      for (int32_t i = 1; i <= group; ++i) {
        const float a = std::fabs(before[i]), b = std::fabs(here[i]), c = std::fabs(after[i]);
        const float curve = a - 2 * b + c;
        const float slope = 0.5f * (c - a);
        const bool crest = b >= a && b >= c && curve < 0;
        const float t = crest ? b - slope * slope / (2 * (crest ? curve : -1.0f)) : b;
        top[i] = t > top[i] ? t : top[i];
      }
    }
  }
  for (int32_t i = 1; i <= group; ++i) peaks[i - 1] = top[i] > peaks[i - 1] ? top[i] : peaks[i - 1];
}
void detectChannelPlain(TruePeakState& s, const int32_t* x, int32_t group, float* peaks) {
  detectChannelBody(s, x, group, peaks);
}
__attribute__((target("avx2"))) void detectChannelAvx2(TruePeakState& s, const int32_t* x,
                                                       int32_t group, float* peaks) {
  detectChannelBody(s, x, group, peaks);
}

// Detection: the needed gain of every time whose samples (to m + After) have arrived. The
// 4x phases of the detector, with the top of the curve between them, for every channel.
void detect(TruePeakState& s) {
  const TruePeakTaps& d = s.Detect;
  const double bound = s.Target / d.Reach;   // below it no phase can reach the target
  // The start once more as a resampler that mirrors the first samples into the time
  // before them sees it (ffmpeg does): the times whose samples reach into that mirror
  // need no more gain than it allows.
  const int64_t start_times = d.Before + d.After;
  if (!s.StartChecked && s.In > start_times) {
    std::vector<int32_t> mirrored(static_cast<size_t>(3 * start_times + 3), 0);
    const int64_t zero = start_times + 1;   // index of frame 0
    double peak = 0;
    for (int c = 0; c < s.Channels; ++c) {
      const int32_t* x = s.X[static_cast<size_t>(c)].data() - s.XBase;
      for (int64_t i = -zero; i <= start_times; ++i)
        mirrored[static_cast<size_t>(i + zero)] = x[i < 0 ? -i : i];
      for (int64_t m = -d.After; m < 0; ++m)
        peak = std::max(peak, peakAt(d, mirrored.data(), -zero, m));
    }
    s.StartGain = peak > s.Target ? static_cast<float>(s.Target / peak) : 1.0f;
    s.StartChecked = true;
    for (int64_t m = std::max<int64_t>(0, s.RBase); m <= start_times && m < s.NextDetect; ++m) {
      float& r = s.R[static_cast<size_t>(m - s.RBase)];
      r = std::min(r, s.StartGain);
    }
  }
  const bool vectors = vectorBuild();
  const auto largest = vectors ? largestMagnitudeAvx2 : largestMagnitudePlain;
  while (s.NextDetect + d.After < s.In) {
    const int64_t m = s.NextDetect;
    const int32_t group = static_cast<int32_t>(std::min<int64_t>(kGroup, s.In - d.After - m));
    const size_t r0 = s.R.size();
    s.R.resize(r0 + static_cast<size_t>(group), 1.0f);
    s.NextDetect += group;
    if (static_cast<double>(largest(s.X, s.Channels, s.XBase, m - d.Before, m + group - 1 + d.After)) <= bound)
      continue;
    float* peaks = s.Peaks.data();
    std::fill(peaks, peaks + group, 0.0f);
    for (int c = 0; c < s.Channels; ++c) {
      const int32_t* x = s.X[static_cast<size_t>(c)].data() + (m - 1 - s.XBase);
      if (vectors) detectChannelAvx2(s, x, group, peaks);
      else detectChannelPlain(s, x, group, peaks);
    }
    const float target = static_cast<float>(s.Target);
    float* r = s.R.data() + r0;
    for (int32_t i = 0; i < group; ++i) r[i] = peaks[i] > target ? target / peaks[i] : 1.0f;
  }
  // (the mirror's limit on the first times, where they were measured only now)
  if (s.StartGain < 1.0f) {
    for (int64_t m = std::max<int64_t>(0, s.RBase); m <= start_times && m < s.NextDetect; ++m) {
      float& r = s.R[static_cast<size_t>(m - s.RBase)];
      r = std::min(r, s.StartGain);
    }
  }
}

// The window minimum of the needed gains over times k - After .. k + W - 1 + Before, then
// attack at once, hold and release, then the moving average over W frames: the gain of
// frame k, applied to its samples. A peak at time m is made of the samples m - Before ..
// m + After; every one of them gets a gain no higher than the peak needs.
void applyGain(TruePeakState& s) {
  const TruePeakTaps& d = s.Detect;
  const int32_t w = s.Window;
  const int64_t full = static_cast<int64_t>(w) * kOne;
  const int64_t reach = w - 1 + d.Before;   // the window of frame k ends at time k + reach
  int64_t end = s.NextDetect - reach;        // frames whose window is known
  // the first frames wait for the start's mirror (their needed gains may still fall)
  if (!s.StartChecked) end = std::min<int64_t>(end, -reach);
  if (end <= s.NextGain) return;
  for (int c = 0; c < s.Channels; ++c) s.Y[static_cast<size_t>(c)].resize(static_cast<size_t>(end - s.YBase));
  const int32_t hi = s.Bits == 24 ? 8388607 : 32767, lo = -hi - 1;
  double* gains = s.Gains.data();
  const bool vectors = vectorBuild();
  while (s.NextGain < end) {
    const int64_t k0 = s.NextGain;
    // Released, and no needed gain below 1.0 in the window: the frames pass as they are
    // until one enters it.
    if (s.Envelope == kOne && s.HoldLeft == 0 && s.RingSum == full) {
      int64_t next_low = std::max(s.NextPush, k0 - d.After);
      const float* r = s.R.data() + (next_low - s.RBase);
      while (next_low < s.NextDetect && *r >= 1.0f) {
        ++next_low;
        ++r;
      }
      const int64_t until = std::min(end, next_low - reach);
      if (until > k0) {
        for (int c = 0; c < s.Channels; ++c) {
          const int32_t* x = s.X[static_cast<size_t>(c)].data() + (k0 - s.XBase);
          int32_t* y = s.Y[static_cast<size_t>(c)].data() + (k0 - s.YBase);
          for (int64_t i = 0; i < until - k0; ++i) y[i] = x[i] < lo ? lo : (x[i] > hi ? hi : x[i]);
        }
        s.NextPush = std::max(s.NextPush, until + reach);
        s.RingAt = static_cast<size_t>((static_cast<int64_t>(s.RingAt) + (until - k0)) % w);
        s.NextGain = until;
        continue;
      }
    }
    // The gains of a piece of frames: the window's minimum of the needed gains (blocks of
    // the window's length, their running minimum from each side: a window is one block's
    // tail and the next block's head), then one after another attack, hold and release,
    // the moving average; then the piece's samples times their gains.
    const int64_t k1 = std::min(end, k0 + static_cast<int64_t>(s.Gains.size()));
    const int64_t span_from = k0 - d.After, span_to = k1 - 1 + reach;   // times, inclusive
    const int64_t length = reach + d.After + 1;                         // the window
    const int64_t n = span_to - span_from + 1;
    const float* needs = s.R.data() + (span_from - s.RBase);
    float* head = s.Heads.data();   // minimum from the block's start to here
    float* tail = s.Tails.data();   // minimum from here to the block's end
    for (int64_t b = 0; b < n; b += length) {
      const int64_t e = std::min(n, b + length);
      // both running minima in one loop: two chains that do not wait for each other
      float m = needs[b], t = needs[e - 1];
      for (int64_t j = b, r = e - 1; j < e; ++j, --r) {
        head[j] = m = std::min(m, needs[j]);
        tail[r] = t = std::min(t, needs[r]);
      }
    }
    int64_t envelope = s.Envelope, sum = s.RingSum;
    int32_t hold = s.HoldLeft;
    size_t at = s.RingAt;
    int64_t* ring = s.Ring.data();
    int64_t* sums = s.Sums.data();
    int32_t* minima = s.Minima.data();   // the window starting at span index p
    (vectors ? windowMinimaAvx2 : windowMinimaPlain)(tail, head, length, k1 - k0, minima);
    for (int64_t k = k0; k < k1; ++k) {
      const int64_t p = k - k0;
      const int64_t needed = minima[p];
      if (needed < kOne && needed <= envelope) {   // attack at once, and hold
        envelope = needed;
        hold = s.HoldFrames;
      } else if (hold > 0) {
        --hold;
      } else if (envelope < kOne) {                // release
        const int64_t released = kOne - (((kOne - envelope) * s.ReleaseKeep) >> kFixedShift);
        envelope = needed < released ? needed : released;
      }
      sum += envelope - ring[at];
      ring[at] = envelope;
      at = at + 1 == static_cast<size_t>(w) ? 0 : at + 1;
      sums[p] = sum;
    }
    // the gains from the sums
    (vectors ? gainsOfSumsAvx2 : gainsOfSumsPlain)(sums, k1 - k0, full, gains);
    s.NextPush = std::max(s.NextPush, k1 + reach);
    s.Envelope = envelope;
    s.RingSum = sum;
    s.HoldLeft = hold;
    s.RingAt = at;
    for (int c = 0; c < s.Channels; ++c) {
      const int32_t* x = s.X[static_cast<size_t>(c)].data() + (k0 - s.XBase);
      int32_t* y = s.Y[static_cast<size_t>(c)].data() + (k0 - s.YBase);
      (vectors ? applyGainsAvx2 : applyGains)(x, gains, k1 - k0, lo, hi, y);
    }
    s.NextGain = k1;
  }
}

// The check's float phases of one channel's group of times (y points at the first; its
// samples readable from -Before to group - 1 + After): the largest |phase| of each time
// into Tops; false when none comes near the ceiling (`near`).
VOL_TP_INLINE bool checkChannelBody(TruePeakState& s, const int32_t* y, int32_t group, float near) {
  const TruePeakTaps& k = s.Check;
  const int32_t phases = static_cast<int32_t>(k.WeightF.size());
  const float* yf = asFloats(y, k.Before, k.After, group, s.Floats);
  float* rows = s.Rows.data();
  for (int32_t i = 0; i < group; ++i) rows[i] = yf[i];   // phase 0
  for (int32_t f = 1; f < phases; ++f)
    phaseRowBody(yf, k.WeightF[static_cast<size_t>(f)].data(), k.Offset[static_cast<size_t>(f)].data(),
                 static_cast<int>(k.WeightF[static_cast<size_t>(f)].size()), rows + f * group, group);
  float* tops = s.Tops.data();
  largestPhasesBody(rows, phases, group, tops);
  return largestOf(tops, group) >= near;
}
bool checkChannelPlain(TruePeakState& s, const int32_t* y, int32_t group, float near) {
  return checkChannelBody(s, y, group, near);
}
// The vector builds: the three phases between the samples at once where they read the
// same samples (the measurement's 4x interpolator does), each sample loaded once for all
// three, in fused multiply-adds, and the largest |phase| of each time formed as they come.
// Only which values are measured exactly depends on these sums, and they lie within a
// millionth of the plain build's, far inside the margin (kNearCeiling) that sends a value
// to the exact measurement: the bytes are the same.
__attribute__((target("avx2,fma"))) bool checkChannelAvx2(TruePeakState& s, const int32_t* y,
                                                          int32_t group, float near) {
  const TruePeakTaps& k = s.Check;
  if (!s.CheckPhasesShareSamples || group < 16) return checkChannelBody(s, y, group, near);
  const float* yf = asFloats(y, k.Before, k.After, group, s.Floats);
  const int taps = static_cast<int>(k.Offset[1].size());
  const int32_t* off = k.Offset[1].data();
  const float* w1 = k.WeightF[1].data();
  const float* w2 = k.WeightF[2].data();
  const float* w3 = k.WeightF[3].data();
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  float* tops = s.Tops.data();
  __m256 most = _mm256_setzero_ps();
  for (int32_t i = 0;;) {   // sixteen times a step; the last step overlaps the one before
    __m256 a1 = _mm256_setzero_ps(), a2 = a1, a3 = a1, b1 = a1, b2 = a1, b3 = a1;
    for (int t = 0; t < taps; ++t) {
      const float* p = yf + i + off[t];
      const __m256 x0 = _mm256_loadu_ps(p), x1 = _mm256_loadu_ps(p + 8);
      const __m256 v1 = _mm256_broadcast_ss(w1 + t), v2 = _mm256_broadcast_ss(w2 + t),
                   v3 = _mm256_broadcast_ss(w3 + t);
      a1 = _mm256_fmadd_ps(v1, x0, a1);
      b1 = _mm256_fmadd_ps(v1, x1, b1);
      a2 = _mm256_fmadd_ps(v2, x0, a2);
      b2 = _mm256_fmadd_ps(v2, x1, b2);
      a3 = _mm256_fmadd_ps(v3, x0, a3);
      b3 = _mm256_fmadd_ps(v3, x1, b3);
    }
    const __m256 ta = _mm256_max_ps(
        _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(yf + i), magnitude), _mm256_and_ps(a1, magnitude)),
        _mm256_max_ps(_mm256_and_ps(a2, magnitude), _mm256_and_ps(a3, magnitude)));
    const __m256 tb = _mm256_max_ps(
        _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(yf + i + 8), magnitude), _mm256_and_ps(b1, magnitude)),
        _mm256_max_ps(_mm256_and_ps(b2, magnitude), _mm256_and_ps(b3, magnitude)));
    _mm256_storeu_ps(tops + i, ta);
    _mm256_storeu_ps(tops + i + 8, tb);
    most = _mm256_max_ps(most, _mm256_max_ps(ta, tb));
    if (i + 16 >= group) break;
    i = std::min(i + 16, group - 16);
  }
  return _mm256_movemask_ps(_mm256_cmp_ps(most, _mm256_set1_ps(near), _CMP_GE_OQ)) != 0;
}

// Lowers the samples that the value at time t of channel c is made of (those not given
// out yet) so that it comes to lie under the ceiling; false when none could be lowered.
bool lower(TruePeakState& s, int c, int64_t t, double peak) {
  const TruePeakTaps& k = s.Check;
  std::vector<int32_t>& y = s.Y[static_cast<size_t>(c)];
  const double factor = s.Ceiling / s.FullScale * (1.0 - kLoweredSlack) / peak;
  bool changed = false;
  for (int64_t j = std::max(t - k.Before, s.Out); j <= t + k.After; ++j) {
    int32_t& v = y[static_cast<size_t>(j - s.YBase)];
    const int32_t lowered = static_cast<int32_t>(std::trunc(static_cast<double>(v) * factor));
    if (lowered != v) {
      v = lowered;
      changed = true;
      ++s.Corrections;
    }
  }
  if (changed) return true;
  // the factor was too close to 1.0 to move any sample: one step towards 0 each
  for (int64_t j = std::max(t - k.Before, s.Out); j <= t + k.After; ++j) {
    int32_t& v = y[static_cast<size_t>(j - s.YBase)];
    if (v == 0) continue;
    v += v > 0 ? -1 : 1;
    changed = true;
    ++s.Corrections;
  }
  return changed;
}

// The check: every time whose samples have their gain, measured as the standard does; a
// value over the ceiling lowers its samples, and the times that share them are measured
// again. The phases are first formed in floats over a group of times; a value that comes
// near the ceiling is measured again exactly.
void check(TruePeakState& s) {
  const TruePeakTaps& k = s.Check;
  const double limitNorm = s.Ceiling / s.FullScale * (1.0 - kCheckSlack);
  const double bound = limitNorm * s.FullScale / k.Reach;
  const float near = static_cast<float>(limitNorm * s.FullScale * (1.0 - kNearCeiling));
  const bool vectors = vectorBuild();
  const auto largest = vectors ? largestMagnitudeAvx2 : largestMagnitudePlain;
  const auto measure = vectors ? checkChannelAvx2 : checkChannelPlain;
  while (s.NextCheck + k.After < s.NextGain) {
    const int64_t t = s.NextCheck;
    const int32_t group = static_cast<int32_t>(std::min<int64_t>(kGroup, s.NextGain - k.After - t));
    if (static_cast<double>(largest(s.Y, s.Channels, s.YBase, t - k.Before, t + group - 1 + k.After)) <= bound) {
      s.NextCheck += group;
      continue;
    }
    bool lowered = false;
    for (int c = 0; c < s.Channels && !lowered; ++c) {
      const int32_t* y = s.Y[static_cast<size_t>(c)].data() + (t - s.YBase);
      if (!measure(s, y, group, near)) continue;   // every value of the group far under
      const float* tops = s.Tops.data();
      for (int32_t i = 0; i < group && !lowered; ++i) {
        if (tops[i] < near) continue;
        const int64_t u = t + i;
        const double peak = measuredPeakAt(k, s.Y[static_cast<size_t>(c)].data(), s.YBase, u, s.FullScale);
        if (peak <= limitNorm) continue;
        if (!lower(s, c, u, peak)) {
          ++s.Unresolved;   // nothing left to lower: the frames were given out
          continue;
        }
        lowered = true;
        // measure again from the first time that shares a lowered sample, or from the
        // group's first (the other channel's times before it are still to be measured)
        s.NextCheck = std::max(std::min(t, u - k.Before - k.After), s.Out - k.After);
        s.NextCheck = std::max(s.NextCheck, s.YBase + k.Before);
      }
    }
    if (!lowered) s.NextCheck += group;
  }
}

// Gives out the frames no check can touch any more, up to `limit` frames of the stream.
void emit(TruePeakState& s, int64_t limit, std::vector<uint8_t>& out) {
  const int64_t ready = std::min({s.NextCheck - s.Check.Before - s.Guard, s.NextGain, limit});
  if (ready <= s.Out) return;
  const int bytes = s.Bits == 24 ? 3 : 2;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(ready - s.Out) * static_cast<size_t>(s.Channels * bytes));
  uint8_t* o = out.data() + at;
  const int64_t count = ready - s.Out;
  const int32_t* y0 = s.Y[0].data() + (s.Out - s.YBase);
  const int32_t* y1 = s.Channels == 2 ? s.Y[1].data() + (s.Out - s.YBase) : y0;
  if (bytes == 2 && s.Channels == 2) {   // the common case: both channels' words as one
    for (int64_t j = 0; j < count; ++j) {
      const uint32_t both = static_cast<uint16_t>(y0[j]) | static_cast<uint32_t>(static_cast<uint16_t>(y1[j])) << 16;
      std::memcpy(o + 4 * j, &both, 4);
    }
  } else {
    for (int64_t j = 0; j < count; ++j) {
      for (int c = 0; c < s.Channels; ++c) {
        const int32_t v = (c == 0 ? y0 : y1)[j];
        o[0] = static_cast<uint8_t>(v);
        o[1] = static_cast<uint8_t>(v >> 8);
        if (bytes == 3) o[2] = static_cast<uint8_t>(v >> 16);
        o += bytes;
      }
    }
  }
  s.Out = ready;
}

// Drops what no stage reads any more, once it has become a piece worth moving.
void compact(TruePeakState& s) {
  if (s.DetectOnly) {   // the detecting half of a stage in two forms no gains
    const int64_t xKeep = s.NextDetect - 1 - s.Detect.Before;   // detection reads from m - 1 - Before
    if (xKeep - s.XBase >= kCompactFrames) {
      for (int c = 0; c < s.Channels; ++c) dropFront(s.X[static_cast<size_t>(c)], xKeep - s.XBase);
      s.XBase = xKeep;
    }
    if (s.Handed - s.RBase >= kCompactFrames) {
      dropFront(s.R, s.Handed - s.RBase);
      s.RBase = s.Handed;
    }
    return;
  }
  const int64_t xKeep = std::min(s.NextGain, s.NextDetect - 1 - s.Detect.Before);
  if (xKeep - s.XBase >= kCompactFrames) {
    for (int c = 0; c < s.Channels; ++c) dropFront(s.X[static_cast<size_t>(c)], xKeep - s.XBase);
    s.XBase = xKeep;
  }
  const int64_t rKeep = s.NextGain - s.Detect.After;   // the next window's first time
  if (rKeep - s.RBase >= kCompactFrames) {
    dropFront(s.R, rKeep - s.RBase);
    s.RBase = rKeep;
  }
  const int64_t span = s.Check.Before + s.Check.After;
  const int64_t yKeep = std::min(s.Out, s.NextCheck) - 2 * span - 2;
  if (yKeep - s.YBase >= kCompactFrames) {
    for (int c = 0; c < s.Channels; ++c) dropFront(s.Y[static_cast<size_t>(c)], yKeep - s.YBase);
    s.YBase = yKeep;
  }
}

// Takes frames into the input (silence for in = nullptr).
void take(TruePeakState& s, const int32_t* const* in, int32_t frames) {
  for (int c = 0; c < s.Channels; ++c) {
    std::vector<int32_t>& x = s.X[static_cast<size_t>(c)];
    if (in) x.insert(x.end(), in[c], in[c] + frames);
    else x.insert(x.end(), static_cast<size_t>(frames), 0);
  }
  s.In += frames;
}

void feed(TruePeakState& s, const int32_t* const* in, int32_t frames, int64_t limit,
          std::vector<uint8_t>& out) {
  take(s, in, frames);
  detect(s);
  applyGain(s);
  check(s);
  emit(s, limit, out);
  compact(s);
}

// Adds the phases of b (but its sample itself) to a.
void addPhases(TruePeakTaps& a, const TruePeakTaps& b) {
  for (size_t f = 1; f < b.Weight.size(); ++f) {
    a.Weight.push_back(b.Weight[f]);
    a.WeightF.push_back(b.WeightF[f]);
    a.Offset.push_back(b.Offset[f]);
  }
  a.Before = std::max(a.Before, b.Before);
  a.After = std::max(a.After, b.After);
  a.Reach = std::max(a.Reach, b.Reach);
}

// Reach, Before, After and the float weights of a tap set.
void finishTaps(TruePeakTaps& t) {
  t.Reach = 0;
  t.Before = t.After = 0;
  t.WeightF.assign(t.Weight.size(), {});
  for (size_t f = 0; f < t.Weight.size(); ++f) {
    double sum = 0;
    for (size_t i = 0; i < t.Weight[f].size(); ++i) {
      sum += std::fabs(t.Weight[f][i]);
      t.WeightF[f].push_back(static_cast<float>(t.Weight[f][i]));
      t.Before = std::max(t.Before, -t.Offset[f][i]);
      t.After = std::max(t.After, t.Offset[f][i]);
    }
    t.Reach = std::max(t.Reach, sum);
  }
}

// I0, the modified Bessel function of the first kind, order 0 (the Kaiser window).
double besselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

// The sharp interpolator as two half-band stages: the points halfway between the samples
// from 16 samples each side, then the quarter points halfway between those and the samples
// from 5 each side of the twice-as-dense row. Sinc weights under Kaiser windows, each stage
// summing to 1.
constexpr double kHalfBeta = 5.65;
constexpr double kQuarterBeta = 5.0;

// The weights of a midpoint interpolator, k = 1..taps for the pair of samples at distance
// k - 1/2 on each side.
std::vector<double> midpointWeights(int taps, double beta) {
  std::vector<double> w(static_cast<size_t>(taps) + 1, 0.0);
  double sum = 0;
  for (int k = 1; k <= taps; ++k) {
    const double d = k - 0.5;
    const double r = d / taps;
    w[static_cast<size_t>(k)] = std::sin(M_PI * d) / (M_PI * d) *
                                besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
    sum += 2 * w[static_cast<size_t>(k)];
  }
  for (double& v : w) v /= sum;
  return w;
}

const std::vector<double>& halfWeights() {
  static const std::vector<double> w = midpointWeights(kHalfTaps, kHalfBeta);
  return w;
}
const std::vector<double>& quarterWeights() {
  static const std::vector<double> w = midpointWeights(kQuarterTaps, kQuarterBeta);
  return w;
}
const std::vector<float>& halfWeightsF() {
  static const std::vector<float> w(halfWeights().begin(), halfWeights().end());
  return w;
}
const std::vector<float>& quarterWeightsF() {
  static const std::vector<float> w(quarterWeights().begin(), quarterWeights().end());
  return w;
}

}  // namespace

TruePeakTaps sharpTruePeakTaps() {
  // The cascade written out as one weight per sample for every phase (the vector passes
  // run the stages themselves): the half point u2(t) is sum h(k) (x(t+1-k) + x(t+k)); the
  // row z interleaves x and u2 (z(2t) = x(t), z(2t+1) = u2(t)), and the quarter points are
  // u1(t) = sum g(k) (z(2t+1-k) + z(2t+k)), u3(t) = sum g(k) (z(2t+2-k) + z(2t+1+k)).
  const std::vector<double>& h = halfWeights();
  const std::vector<double>& g = quarterWeights();
  std::map<int32_t, double> half;   // u2(t) over x(t + offset)
  for (int k = 1; k <= kHalfTaps; ++k) {
    half[1 - k] += h[static_cast<size_t>(k)];
    half[k] += h[static_cast<size_t>(k)];
  }
  // z(j) relative to z(2t) as weights over x
  const auto z = [&](int j, double weight, std::map<int32_t, double>& into) {
    const int t = j >= 0 ? j / 2 : -((-j + 1) / 2);   // floor(j / 2)
    if (j - 2 * t == 0) {
      into[t] += weight;
    } else {
      for (const auto& [o, w] : half) into[t + o] += weight * w;
    }
  };
  std::map<int32_t, double> q1, q3;
  for (int k = 1; k <= kQuarterTaps; ++k) {
    const double w = g[static_cast<size_t>(k)];
    z(1 - k, w, q1);
    z(k, w, q1);
    z(2 - k, w, q3);
    z(1 + k, w, q3);
  }
  TruePeakTaps t;
  t.Factor = 4;
  t.Weight.assign(4, {});
  t.Offset.assign(4, {});
  t.Weight[0] = {1.0};
  t.Offset[0] = {0};
  const std::map<int32_t, double>* phases[4] = {nullptr, &q1, &half, &q3};
  for (size_t f = 1; f < 4; ++f)
    for (const auto& [o, w] : *phases[f]) {
      t.Weight[f].push_back(w);
      t.Offset[f].push_back(o);
    }
  finishTaps(t);
  return t;
}

TruePeakTaps truePeakTaps(int32_t factor) {
  TruePeakTaps t;
  t.Factor = std::max<int32_t>(1, factor);
  t.Weight.assign(static_cast<size_t>(t.Factor), {});
  t.Offset.assign(static_cast<size_t>(t.Factor), {});
  if (t.Factor == 1) {
    t.Weight[0] = {1.0};
    t.Offset[0] = {0};
    finishTaps(t);
    return t;
  }
  // Phase f at input frame n, as the measurement forms it, is the point n - centre + f /
  // Factor; its weight for delay index i (the sample n - i) moves to offset centre - i.
  const int32_t centre = truePeakCentre(t.Factor);
  for (int j = 0; j < kTruePeakInterpolatorTaps; ++j) {
    const double m = static_cast<double>(j) - static_cast<double>(kTruePeakInterpolatorTaps - 1) / 2.0;
    double c = 1.0;
    if (std::fabs(m) > kAlmostZero) c = std::sin(m * M_PI / t.Factor) / (m * M_PI / t.Factor);
    c *= 0.5 * (1 - std::cos(2 * M_PI * j / (kTruePeakInterpolatorTaps - 1)));
    if (std::fabs(c) <= kAlmostZero) continue;
    const size_t f = static_cast<size_t>(j % t.Factor);
    t.Weight[f].push_back(c);
    t.Offset[f].push_back(centre - j / t.Factor);
  }
  finishTaps(t);
  return t;
}

int32_t truePeakCentre(int32_t factor) { return (kTruePeakInterpolatorTaps - 1) / 2 / factor; }

int32_t measuredTruePeakFactor(int32_t sampleRate) {
  return sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1;
}

void prepareTruePeak(TruePeakState& s, double ceilingDbtp, int32_t sampleRate, int channels,
                     int bits) {
  s.Channels = channels == 2 ? 2 : 1;
  s.Bits = bits == 24 ? 24 : 16;
  s.SampleRate = sampleRate > 0 ? sampleRate : 48000;
  s.FullScale = s.Bits == 24 ? 8388608.0 : 32768.0;
  s.Ceiling = s.FullScale * std::pow(10.0, std::min(ceilingDbtp, 0.0) / 20.0);
  s.Target = s.Ceiling * std::pow(10.0, -kTruePeakMarginDb / 20.0);
  s.Window = framesFor(s.SampleRate, kTruePeakLookAheadMs);
  s.HoldFrames = framesFor(s.SampleRate, kTruePeakHoldMs);
  const double keep = std::exp(-1000.0 / (kTruePeakReleaseMs * s.SampleRate));
  s.ReleaseKeep = static_cast<int64_t>(std::floor(keep * static_cast<double>(kOne)));
  s.Check = truePeakTaps(measuredTruePeakFactor(s.SampleRate));
  // the sharp 4x at every rate and, where the measurement interpolates otherwise (2x from
  // 96 kHz on), its own phases too, so that the smooth gain already holds what the check
  // measures; the top between the 4x points reaches one time further each side
  s.Detect = sharpTruePeakTaps();
  if (s.Check.Factor != 4) addPhases(s.Detect, s.Check);
  s.Detect.Before += 1;
  s.Detect.After += 1;
  s.Guard = 2 * (s.Check.Before + s.Check.After);
  s.CheckPhasesShareSamples = s.Check.Weight.size() == 4 && s.Check.Offset[2] == s.Check.Offset[1] &&
                              s.Check.Offset[3] == s.Check.Offset[1];
  const size_t frames = static_cast<size_t>(kTruePeakMaxFrames + kCompactFrames + historyFrames(s)) +
                        static_cast<size_t>(truePeakLatency(s)) + 64;
  for (int c = 0; c < 2; ++c) {
    s.X[static_cast<size_t>(c)].reserve(frames);
    s.Y[static_cast<size_t>(c)].reserve(frames);
    s.Scratch[static_cast<size_t>(c)].assign(static_cast<size_t>(kTruePeakMaxFrames), 0);
  }
  s.R.reserve(frames);
  s.Rows.assign(static_cast<size_t>(s.Detect.Weight.size() + s.Check.Weight.size()) * (kGroup + 2), 0.0f);
  s.Peaks.assign(static_cast<size_t>(kGroup), 0.0f);
  s.Tops.assign(static_cast<size_t>(kGroup + 2), 0.0f);
  s.Half.assign(static_cast<size_t>(kGroup + 6), 0.0f);
  s.Floats.assign(static_cast<size_t>(kGroup + 2 + s.Detect.Before + s.Detect.After + s.Check.Before + s.Check.After), 0.0f);
  s.Gains.assign(static_cast<size_t>(kGainPiece), 1.0);
  s.Sums.assign(static_cast<size_t>(kGainPiece), 0);
  s.Minima.assign(static_cast<size_t>(kGainPiece), 0);
  const size_t span = static_cast<size_t>(kGainPiece + s.Window + s.Detect.Before + s.Detect.After) + 2;
  s.Heads.assign(span, 1.0f);
  s.Tails.assign(span, 1.0f);
  s.Ring.assign(static_cast<size_t>(s.Window), kOne);
  resetTruePeak(s);
}

void resetTruePeak(TruePeakState& s) {
  // The stages start on silence before the first frame, far enough ahead that the gain
  // of the first frames has its ramp in front of them as every later frame has; the
  // frames before 0 are never given out.
  const int64_t start = -historyFrames(s);
  s.In = s.Out = 0;
  s.NextDetect = s.NextPush = s.NextGain = s.NextCheck = start;
  // X holds the silent input from XBase to frame 0; Y the silence its checks read before
  // the first frame with a gain, start
  const int64_t history = historyFrames(s) + s.Detect.Before + s.Check.Before + 2;
  for (int c = 0; c < 2; ++c) {
    s.X[static_cast<size_t>(c)].assign(static_cast<size_t>(history), 0);
    s.Y[static_cast<size_t>(c)].assign(static_cast<size_t>(start + history), 0);
  }
  s.XBase = s.YBase = -history;
  s.R.clear();
  s.RBase = start;
  s.Envelope = kOne;
  s.HoldLeft = 0;
  std::fill(s.Ring.begin(), s.Ring.end(), kOne);
  s.RingAt = 0;
  s.RingSum = static_cast<int64_t>(s.Ring.size()) * kOne;
  s.Corrections = 0;
  s.Unresolved = 0;
  s.StartChecked = false;
  s.StartGain = 1.0f;
  s.Handed = start;
  s.DetectOnly = false;
}

int32_t truePeakLatency(const TruePeakState& s) {
  return s.Detect.After + s.Window - 1 + s.Detect.Before + s.Check.After + s.Check.Before +
         s.Guard;
}

void processTruePeak(TruePeakState& s, const int32_t* const* in, int32_t frames,
                     std::vector<uint8_t>& out) {
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, kTruePeakMaxFrames);
    const int32_t* rows[2] = {in[0] + done, in[s.Channels - 1] + done};
    feed(s, rows, n, INT64_MAX, out);
    done += n;
  }
}

void flushTruePeak(TruePeakState& s, std::vector<uint8_t>& out) {
  const int64_t end = s.In;
  while (s.Out < end) feed(s, nullptr, std::min<int32_t>(kTruePeakMaxFrames, truePeakLatency(s) + 1), end, out);
}

void detectTruePeak(TruePeakState& s, const int32_t* const* in, int32_t frames, TruePeakDetected& detected) {
  s.DetectOnly = true;
  take(s, in, frames);
  detect(s);
  detected.Frames = frames;
  if (!in) detected.Silence.assign(static_cast<size_t>(frames), 0);
  for (int c = 0; c < s.Channels; ++c) detected.Rows[c] = in ? in[c] : detected.Silence.data();
  // the needed gains once they are final (after the start's mirror)
  detected.Needed.clear();
  if (s.StartChecked) {
    detected.Needed.assign(s.R.begin() + (s.Handed - s.RBase), s.R.begin() + (s.NextDetect - s.RBase));
    s.Handed = s.NextDetect;
  }
  compact(s);
}

void limitDetectedTruePeak(TruePeakState& s, const TruePeakDetected& detected, int64_t end,
                           std::vector<uint8_t>& out) {
  take(s, detected.Rows, detected.Frames);
  if (!detected.Needed.empty()) {
    s.R.insert(s.R.end(), detected.Needed.begin(), detected.Needed.end());
    s.NextDetect += static_cast<int64_t>(detected.Needed.size());
    s.StartChecked = true;
  }
  applyGain(s);
  check(s);
  emit(s, end < 0 ? INT64_MAX : end, out);
  compact(s);
}

void flushTruePeakHalves(TruePeakState& detector, TruePeakState& limiter, std::vector<uint8_t>& out) {
  const int64_t end = detector.In;
  TruePeakDetected piece;
  while (limiter.Out < end) {
    detectTruePeak(detector, nullptr, std::min<int32_t>(kTruePeakMaxFrames, truePeakLatency(limiter) + 1), piece);
    limitDetectedTruePeak(limiter, piece, end, out);
  }
}

void limitBlockTruePeaks(TruePeakState& s, const EngineState& e, std::vector<uint8_t>& out) {
  const int32_t frames = e.Meters.Frames;   // a block holds fewer than kTruePeakMaxFrames
  int32_t* rows[2] = {s.Scratch[0].data(), s.Scratch[1].data()};
  outputBeforeClamp(e, rows);
  out.clear();
  processTruePeak(s, rows, frames, out);
}

}  // namespace vol
