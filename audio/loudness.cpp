// Loudness meters fed with the bytes of a run, on the caller's thread or on threads of
// their own (one per channel).
//
// The measurement is the broadcast standard's (ITU-R BS.1770 K-weighting, 400 ms gating
// blocks every 100 ms with the absolute and the relative gate, the EBU loudness range of
// 3 s blocks every second, true peak by a 49-tap polyphase interpolator, 4x below 96 kHz
// and 2x below 192 kHz) worked exactly as libebur128 works it: the same coefficients,
// the same double operations in the same order, the same ring of filtered samples whose
// wrap decides the order of each block's sum, the filter with denormal results flushed
// to zero as libebur128 flushes them. Its figures are therefore libebur128's to the last
// bit (the tests compare them with the library's). What differs is where the work runs:
// each channel has a state of its own (libebur128 sums a block's channels only after
// each channel's sum, so they combine at the end), the states keep the filter in
// registers, and the interpolator works several samples at once, each with its own sum
// in libebur128's order. That makes the measurement of a run cheap enough to go on beside
// every run of the window.
#include "audio/loudness.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/processors.h"
#include "engine/true_peak.h"
#include "settings/settings_text.h"

// The vectors of four doubles below live in functions built for AVX2 (inlined into them);
// none crosses a call, so GCC's note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vol {

namespace {

constexpr size_t kQueueChunks = 64;        // chunks waiting for a threaded channel at most

// Full scale 1.0 gives 0 dB and 0.5 about -6.02 dB; zero is caught before the logarithm.
double ToDb(double amplitude) {
  return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

// The gate constants, computed as libebur128 computes them.
double RelativeGateFactor() { return std::pow(10.0, -10.0 / 10.0); }
double MinusTwentyDecibels() { return std::pow(10.0, -20.0 / 10.0); }
double AbsoluteGate() { return std::pow(10.0, (-70.0 + 0.691) / 10.0); }
double EnergyToLoudness(double energy) { return 10 * (std::log(energy) / std::log(10.0)) - 0.691; }

// The set-up shared by the channels of one meter.
struct Setup {
  int32_t rate = 0;
  bool integrated = false, range = false, true_peak = false, sample_peak = false;
  unsigned long samples_in_100ms = 0;
  size_t ring_frames = 0;       // the filtered samples kept: 3 s with the range, else 400 ms
  double a[5] = {}, b[5] = {};  // K-weighting, both stages in one
  // The interpolator: per phase f the coefficients and delays, in libebur128's order.
  int factor = 0;               // 0: no true peak beyond the sample peak (192 kHz and up)
  int delay = 0;
  std::vector<double> coeff[4];
  std::vector<int> index[4];
  // A bound of every output's magnitude per unit of the largest magnitude among the
  // samples it reads: the largest sum of a subfilter's |coefficients|, with room for the
  // roundings of the sum and of the float (far less than the 1e-6 added).
  double gain_bound = 0;
};

void DesignKWeighting(Setup& s) {
  double f0 = 1681.974450955533;
  double G = 3.999843853973347;
  double Q = 0.7071752369554196;
  double K = std::tan(M_PI * f0 / static_cast<double>(s.rate));
  double Vh = std::pow(10.0, G / 20.0);
  double Vb = std::pow(Vh, 0.4996667741545416);
  double pb[3] = {0.0, 0.0, 0.0};
  double pa[3] = {1.0, 0.0, 0.0};
  double rb[3] = {1.0, -2.0, 1.0};
  double ra[3] = {1.0, 0.0, 0.0};
  double a0 = 1.0 + K / Q + K * K;
  pb[0] = (Vh + Vb * K / Q + K * K) / a0;
  pb[1] = 2.0 * (K * K - Vh) / a0;
  pb[2] = (Vh - Vb * K / Q + K * K) / a0;
  pa[1] = 2.0 * (K * K - 1.0) / a0;
  pa[2] = (1.0 - K / Q + K * K) / a0;
  f0 = 38.13547087602444;
  Q = 0.5003270373238773;
  K = std::tan(M_PI * f0 / static_cast<double>(s.rate));
  ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
  ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);
  s.b[0] = pb[0] * rb[0];
  s.b[1] = pb[0] * rb[1] + pb[1] * rb[0];
  s.b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
  s.b[3] = pb[1] * rb[2] + pb[2] * rb[1];
  s.b[4] = pb[2] * rb[2];
  s.a[0] = pa[0] * ra[0];
  s.a[1] = pa[0] * ra[1] + pa[1] * ra[0];
  s.a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
  s.a[3] = pa[1] * ra[2] + pa[2] * ra[1];
  s.a[4] = pa[2] * ra[2];
}

// The interpolator is the engine's (engine/true_peak.h), its phases held as libebur128
// holds them: per phase the coefficients in its order, each with its delay index.
void DesignInterpolator(Setup& s) {
  const int32_t factor = measuredTruePeakFactor(s.rate);
  s.factor = factor > 1 ? factor : 0;
  if (s.factor == 0) return;
  const TruePeakTaps taps = truePeakTaps(factor);
  s.delay = (kTruePeakInterpolatorTaps + factor - 1) / factor;
  for (int f = 0; f < s.factor; ++f) {
    s.coeff[f] = taps.Weight[static_cast<size_t>(f)];
    for (const int32_t offset : taps.Offset[static_cast<size_t>(f)])
      s.index[f].push_back(truePeakCentre(factor) - offset);
  }
  s.gain_bound = taps.Reach * (1 + 1e-6);
}

Setup MakeSetup(int32_t rate, int parts) {
  Setup s;
  s.rate = rate;
  s.integrated = (parts & kMeasureIntegrated) != 0;
  s.range = (parts & kMeasureRange) != 0;
  s.true_peak = (parts & kMeasureTruePeak) != 0;
  s.sample_peak = (parts & kMeasureSamplePeak) != 0;
  s.samples_in_100ms = (static_cast<unsigned long>(rate) + 5) / 10;
  const unsigned long window = s.range ? 3000 : 400;   // ms: the short-term window with the range
  size_t frames = static_cast<unsigned long>(rate) * window / 1000;
  if (frames % s.samples_in_100ms) frames = frames + s.samples_in_100ms - frames % s.samples_in_100ms;
  s.ring_frames = frames;
  DesignKWeighting(s);
  if (s.true_peak) DesignInterpolator(s);
  return s;
}

// ---- the interpolator's largest output of a piece -------------------------------------

// z: the piece's samples from z[0], with delay - 1 samples before them (the last ones of
// the piece before, zeros at the start), as doubles: libebur128 keeps them as floats,
// which hold every 16- and 24-bit sample exactly. Each output is libebur128's: acc = 0,
// then acc += z(n - index) * coeff in the subfilter's order, as doubles; then the float
// of it. U vectors of consecutive outputs are worked at once, each lane with its own sum
// (the sums of one output follow each other; those of different outputs do not wait for
// each other).
typedef double Doubles2 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));

template <class Vec>
inline __attribute__((always_inline)) Vec LoadDoubles(const double* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class Vec>
inline __attribute__((always_inline)) Vec Magnitude(Vec v) {
  return v < 0 ? -v : v;
}

// Each lane rounded to a float and back. (GCC 12 drops the rounding when it is written
// as conversions of single lanes; converted as a whole vector it stays.)
typedef float Floats2 __attribute__((vector_size(8)));
typedef float Floats4 __attribute__((vector_size(16)));
template <class Vec>
inline __attribute__((always_inline)) Vec ThroughFloat(Vec v) {
  if constexpr (sizeof(Vec) == sizeof(Doubles2))
    return __builtin_convertvector(__builtin_convertvector(v, Floats2), Vec);
  else
    return __builtin_convertvector(__builtin_convertvector(v, Floats4), Vec);
}

// The interpolator's outputs i .. i + W*U - 1 (z as above): the largest magnitude of
// their floats joins top.
template <class Vec, int U>
inline __attribute__((always_inline)) void InterpolatedGroup(const Setup& s, const double* z,
                                                             size_t i, Vec& top) {
  constexpr int W = sizeof(Vec) / sizeof(double);
  for (int f = 0; f < s.factor; ++f) {
    Vec acc[U] = {};
    const size_t taps = s.coeff[f].size();
    const double* coeff = s.coeff[f].data();
    const int* index = s.index[f].data();
    for (size_t t = 0; t < taps; ++t) {
      const Vec c = Vec{} + coeff[t];
      const double* from = z + i - index[t];
      for (int u = 0; u < U; ++u) {
        const Vec p = LoadDoubles<Vec>(from + W * u) * c;
        acc[u] = acc[u] + p;
      }
    }
    for (int u = 0; u < U; ++u) {
      const Vec mag = Magnitude(ThroughFloat<Vec>(acc[u]));
      top = mag > top ? mag : top;
    }
  }
}

// The same for output i alone.
inline __attribute__((always_inline)) double InterpolatedOne(const Setup& s, const double* z,
                                                             size_t i) {
  double peak = 0.0;
  for (int f = 0; f < s.factor; ++f) {
    double acc = 0.0;
    for (size_t t = 0; t < s.coeff[f].size(); ++t) {
      const double p = z[static_cast<ptrdiff_t>(i) - s.index[f][t]] * s.coeff[f][t];
      acc = acc + p;
    }
    const double out = static_cast<double>(static_cast<float>(acc));
    const double mag = out < 0 ? -out : out;
    peak = mag > peak ? mag : peak;
  }
  return peak;
}

// The running sums of the blocks that a stretch of samples belongs to: four gating blocks
// and three short-term blocks at most, and a spare; as vectors, each lane its own sum.
constexpr int kOpenSums = 8;

// A channel's part of a stream's measurement.
struct ChannelState {
  double v[5] = {};             // the filter's state
  std::vector<double> ring;     // filtered samples (libebur128's audio_data, one channel)
  alignas(32) double sums[kOpenSums] = {};   // gating blocks by end hop % 4 in 0..3,
                                             // short-term by (end hop / 10) % 3 in 4..6
  std::vector<double> gating;   // the channel's sum of each gating block, in order
  std::vector<double> short_term;   // ... of each short-term block
  double sample_peak = 0, true_peak = 0;
  std::vector<double> z;        // the interpolator's input: history, then a piece
};

// n frames of C channels x[c] (z[c]: the same with the interpolator's history before
// them) through the K-weighting into the rings at `at`, each square added to every
// running sum of its channel (libebur128 sums each block in this order), and the
// interpolator's largest output into the channel's true peak. The filter is a chain of
// dependent operations per channel; the channels' chains, the sums and the interpolator,
// worked in one loop, fill the processor's time while each chain waits.
template <class Vec, int U, int C>
inline __attribute__((always_inline)) void MeasureStretchT(const Setup& s, ChannelState* const* ch,
                                                           const double* const* x,
                                                           const double* const* z, size_t n,
                                                           size_t at) {
  constexpr int W = sizeof(Vec) / sizeof(double);
  constexpr int kSumVectors = kOpenSums / W;
  constexpr size_t kGroup = static_cast<size_t>(W * U);
  const double a1 = s.a[1], a2 = s.a[2], a3 = s.a[3], a4 = s.a[4];
  const double b0 = s.b[0], b1 = s.b[1], b2 = s.b[2], b3 = s.b[3], b4 = s.b[4];
  double v1[C], v2[C], v3[C], v4[C];
  Vec sums[C][kSumVectors];
  double* out[C];
  for (int c = 0; c < C; ++c) {
    v1[c] = ch[c]->v[1];
    v2[c] = ch[c]->v[2];
    v3[c] = ch[c]->v[3];
    v4[c] = ch[c]->v[4];
    for (int k = 0; k < kSumVectors; ++k) sums[c][k] = LoadDoubles<Vec>(ch[c]->sums + W * k);
    out[c] = ch[c]->ring.data() + at;
  }
  const auto step = [&](size_t i) __attribute__((always_inline)) {
    for (int c = 0; c < C; ++c) {
      const double v0 = x[c][i] - a1 * v1[c] - a2 * v2[c] - a3 * v3[c] - a4 * v4[c];
      const double o = b0 * v0 + b1 * v1[c] + b2 * v2[c] + b3 * v3[c] + b4 * v4[c];
      out[c][i] = o;
      v4[c] = v3[c];
      v3[c] = v2[c];
      v2[c] = v1[c];
      v1[c] = v0;
      const Vec q = Vec{} + o * o;
      for (int k = 0; k < kSumVectors; ++k) sums[c][k] = sums[c][k] + q;
    }
  };
  // Only the largest output counts: a group of outputs whose samples are too small for
  // any of them to pass what the channel has reached (its true and its sample peak so
  // far) is left out, which leaves the largest output as it is.
  Vec top[C] = {};
  double reached[C];
  for (int c = 0; c < C; ++c) reached[c] = std::max(ch[c]->true_peak, ch[c]->sample_peak);
  const size_t reach = static_cast<size_t>(s.delay - 1);
  size_t i = 0;
  if (s.factor) {
    for (; i + kGroup <= n; i += kGroup) {
      for (size_t k = 0; k < kGroup; ++k) step(i + k);
      for (int c = 0; c < C; ++c) {
        Vec largest = {};
        const double* from = z[c] + i - reach;
        const size_t span = kGroup + reach;   // the samples the group's outputs read
        size_t k = 0;
        for (; k + W <= span; k += W) {
          const Vec mag = Magnitude(LoadDoubles<Vec>(from + k));
          largest = mag > largest ? mag : largest;
        }
        double m = 0.0;
        for (int l = 0; l < W; ++l) m = largest[l] > m ? largest[l] : m;
        for (; k < span; ++k) m = std::max(m, std::fabs(from[k]));
        if (m * s.gain_bound <= reached[c]) continue;
        InterpolatedGroup<Vec, U>(s, z[c], i, top[c]);
        for (int k = 0; k < W; ++k) reached[c] = top[c][k] > reached[c] ? top[c][k] : reached[c];
      }
    }
  }
  double most[C];
  for (int c = 0; c < C; ++c) {
    most[c] = 0.0;
    for (int k = 0; k < W; ++k) most[c] = top[c][k] > most[c] ? top[c][k] : most[c];
  }
  for (size_t k = i; k < n; ++k) {
    step(k);
    if (s.factor)
      for (int c = 0; c < C; ++c) most[c] = std::max(most[c], InterpolatedOne(s, z[c], k));
  }
  for (int c = 0; c < C; ++c) {
    ch[c]->true_peak = std::max(ch[c]->true_peak, most[c]);
    ch[c]->v[1] = v1[c];
    ch[c]->v[2] = v2[c];
    ch[c]->v[3] = v3[c];
    ch[c]->v[4] = v4[c];
    for (int k = 0; k < kSumVectors; ++k) std::memcpy(ch[c]->sums + W * k, &sums[c][k], sizeof(Vec));
  }
}

using StretchFunction = void (*)(const Setup&, ChannelState* const*, const double* const*,
                                 const double* const*, size_t, size_t);

template <int C>
void MeasureStretchPlain(const Setup& s, ChannelState* const* ch, const double* const* x,
                         const double* const* z, size_t n, size_t at) {
  MeasureStretchT<Doubles2, 4, C>(s, ch, x, z, n, at);
}
// (AVX2 without FMA: the products and sums stay separate operations, as libebur128's)
template <int C>
__attribute__((target("avx2"))) void MeasureStretchAvx2(const Setup& s, ChannelState* const* ch,
                                                        const double* const* x,
                                                        const double* const* z, size_t n,
                                                        size_t at) {
  MeasureStretchT<Doubles4, 4, C>(s, ch, x, z, n, at);
}

StretchFunction StretchFor(int channels) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return channels == 2 ? MeasureStretchAvx2<2> : MeasureStretchAvx2<1>;
  return channels == 2 ? MeasureStretchPlain<2> : MeasureStretchPlain<1>;
}

// ---- one stream -----------------------------------------------------------------------

// The largest magnitude of x[0..n-1] (0 for none), in four pairs of lanes at once: the
// largest of magnitudes is the same in any order.
double LargestMagnitude(const double* x, size_t n) {
  Doubles2 top[4] = {};
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 4; ++k) {
      const Doubles2 m = Magnitude(LoadDoubles<Doubles2>(x + i + 2 * k));
      top[k] = m > top[k] ? m : top[k];
    }
  double most = 0.0;
  for (const Doubles2& t : top)
    for (int l = 0; l < 2; ++l) most = t[l] > most ? t[l] : most;
  for (; i < n; ++i) {
    const double m = x[i] < 0 ? -x[i] : x[i];
    most = m > most ? m : most;
  }
  return most;
}

// Turns flush-to-zero on for the K-weighting and the interpolator (libebur128 runs both
// so) and back. Its sums of squares run without it there; here the squares are worked in
// the filter's loop, so a square below the smallest normal double becomes 0 instead of a
// denormal. That changes no figure: such a square cannot change a sum of 2^-969 or more
// (it is below half its last place), and a block whose whole sum is smaller lies far
// below the absolute gate, so it never counts.
class FlushToZero {
 public:
  FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON); }
  ~FlushToZero() { _mm_setcsr(saved_); }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned saved_;
};

// The channels of a stream. Time runs in hops of 100 ms; every gating block (400 ms, the
// first one ending at 4 hops, then one at every hop) and every short-term block (3 s,
// the first ending at 30 hops, then one every 10 hops) is a running sum of squares from
// where libebur128 starts summing it to the block's end. libebur128 keeps the filtered
// samples in a ring (3 s with the range, else 400 ms) and sums the block's samples in
// ring order: a block that lies across the ring's wrap is summed from the wrap to its
// end first and then from its start to the wrap, so its running sum starts at the wrap
// and takes the older part from the ring when the block ends.
struct StreamMeasure {
  const Setup* setup = nullptr;
  int channels = 1;
  ChannelState state[2];
  StretchFunction stretch = nullptr;
  size_t ring_frames = 0;
  size_t at = 0;                // next frame of the rings
  size_t hop = 0;               // frames per hop
  size_t ring_hops = 0;
  uint64_t hops = 0;            // whole hops taken
  size_t in_hop = 0;            // frames of the current hop taken
  bool fed = false;

  static constexpr uint64_t kGatingHops = 4, kShortHops = 30, kShortEvery = 10, kShortFirst = 30;

  StreamMeasure(const Setup& s, int stream_channels) : setup(&s), channels(stream_channels) {
    ring_frames = s.ring_frames;
    hop = s.samples_in_100ms;
    ring_hops = s.ring_frames / hop;
    stretch = StretchFor(channels);
    for (int c = 0; c < channels; ++c) {
      state[c].ring.assign(s.ring_frames, 0.0);
      if (s.factor) state[c].z.assign(static_cast<size_t>(s.delay - 1), 0.0);
    }
  }

  // The rings' frame count after the block ending at hop e (before any wrap), in hops.
  uint64_t RingAt(uint64_t e) const { return (e - 1) % ring_hops + 1; }
  // The hop at which libebur128 starts the sum of a block of `length` hops ending at e.
  uint64_t SumStart(uint64_t e, uint64_t length) const { return e - std::min(length, RingAt(e)); }

  // A hop begins: the sums that begin with it start at 0.
  void StartHop() {
    const uint64_t h = hops;
    const Setup& s = *setup;
    for (int c = 0; c < channels; ++c) {
      double* sums = state[c].sums;
      if (s.integrated)
        for (uint64_t e = h + 1; e <= h + kGatingHops; ++e)
          if (e >= kGatingHops && SumStart(e, kGatingHops) == h) sums[e % 4] = 0.0;
      if (s.range)
        for (uint64_t e = kShortFirst; e <= h + kShortHops; e += kShortEvery)
          if (e > h && SumStart(e, kShortHops) == h) sums[4 + (e / kShortEvery) % 3] = 0.0;
    }
  }

  // The sum of a block of `length` hops that ends now, with the older part of one that
  // lies across the rings' wrap.
  double Finish(const ChannelState& c, double sum, uint64_t length) const {
    const size_t frames = static_cast<size_t>(length) * hop;
    if (at < frames)
      for (size_t i = ring_frames - (frames - at); i < ring_frames; ++i) sum += c.ring[i] * c.ring[i];
    return sum;
  }

  // A hop has ended: the blocks that end with it.
  void EndHop() {
    const uint64_t e = ++hops;
    const Setup& s = *setup;
    for (int k = 0; k < channels; ++k) {
      ChannelState& c = state[k];
      if (s.integrated && e >= kGatingHops) c.gating.push_back(Finish(c, c.sums[e % 4], kGatingHops));
      if (s.range && e >= kShortFirst && (e - kShortFirst) % kShortEvery == 0)
        c.short_term.push_back(Finish(c, c.sums[4 + (e / kShortEvery) % 3], kShortHops));
    }
    if (at == ring_frames) at = 0;
  }

  // n frames, channel c's samples at x[c], full scale 1.0.
  void Take(double* const* x, size_t n) {
    if (n == 0) return;
    fed = true;
    const Setup& s = *setup;
    const size_t history = s.factor ? static_cast<size_t>(s.delay - 1) : 0;
    ChannelState* ch[2] = {&state[0], &state[1]};
    const double* z[2] = {nullptr, nullptr};
    for (int c = 0; c < channels; ++c) {
      state[c].sample_peak = std::max(state[c].sample_peak, LargestMagnitude(x[c], n));
      if (s.factor) {
        std::vector<double>& h = state[c].z;
        h.resize(history + n);
        std::memcpy(h.data() + history, x[c], n * sizeof(double));
        z[c] = h.data() + history;
      }
    }
    const FlushToZero ftz;
    for (size_t i = 0; i < n;) {
      if (in_hop == 0) StartHop();
      const size_t m = std::min(hop - in_hop, n - i);
      const double* xs[2] = {x[0] + i, channels == 2 ? x[1] + i : nullptr};
      const double* zs[2] = {z[0] ? z[0] + i : nullptr, z[1] ? z[1] + i : nullptr};
      stretch(s, ch, xs, zs, m, at);
      at += m;
      in_hop += m;
      i += m;
      if (in_hop == hop) {
        in_hop = 0;
        EndHop();
      }
    }
    if (s.factor) {
      for (int c = 0; c < channels; ++c) {
        std::vector<double>& h = state[c].z;
        std::memmove(h.data(), h.data() + n, history * sizeof(double));
        h.resize(history);
      }
    }
  }
};

// The energies of blocks from the channels' sums: their sum in channel order over the
// block's frames, every block in order.
std::vector<double> BlockSums(const StreamMeasure& stream, std::vector<double> ChannelState::*sums,
                              double frames) {
  std::vector<double> energies;
  const size_t count = (stream.state[0].*sums).size();
  for (size_t k = 0; k < count; ++k) {
    double sum = 0.0;
    for (int c = 0; c < stream.channels; ++c) sum += (stream.state[c].*sums)[k];
    energies.push_back(sum / frames);
  }
  return energies;
}

// ... those at or above the absolute gate, in order.
std::vector<double> AboveAbsoluteGate(const std::vector<double>& energies) {
  std::vector<double> above;
  const double gate = AbsoluteGate();
  for (const double e : energies)
    if (e >= gate) above.push_back(e);
  return above;
}

std::vector<double> GatedEnergies(const StreamMeasure& stream,
                                  std::vector<double> ChannelState::*sums, double frames) {
  return AboveAbsoluteGate(BlockSums(stream, sums, frames));
}

double IntegratedLoudness(const std::vector<double>& blocks) {
  if (blocks.empty()) return -HUGE_VAL;
  double relative = 0.0;
  for (double z : blocks) relative += z;
  relative /= static_cast<double>(blocks.size());
  relative *= RelativeGateFactor();
  double gated = 0.0;
  size_t above = 0;
  for (double z : blocks) {
    if (z >= relative) {
      ++above;
      gated += z;
    }
  }
  if (!above) return -HUGE_VAL;
  gated /= static_cast<double>(above);
  return EnergyToLoudness(gated);
}

double LoudnessRange(std::vector<double> blocks) {
  if (blocks.empty()) return 0.0;
  std::sort(blocks.begin(), blocks.end());
  double power = 0.0;
  for (double z : blocks) power += z;
  power /= static_cast<double>(blocks.size());
  const double integrated = MinusTwentyDecibels() * power;
  size_t first = 0;
  while (first < blocks.size() && blocks[first] < integrated) ++first;
  const size_t n = blocks.size() - first;
  if (n == 0) return 0.0;
  const double high = blocks[first + static_cast<size_t>((n - 1) * 0.95 + 0.5)];
  const double low = blocks[first + static_cast<size_t>((n - 1) * 0.1 + 0.5)];
  return EnergyToLoudness(high) - EnergyToLoudness(low);
}

}  // namespace

// One stream's measurement, on a thread of its own when threaded: whole frames travel to
// it in chunks.
struct LoudnessMeter::Impl {
  Setup setup;
  int channels = 1;
  int bytes_per_sample = 2;
  size_t frame_bytes = 2;
  bool active = false;          // set up (a rate, something to measure)
  std::unique_ptr<StreamMeasure> stream;
  std::vector<uint8_t> partial; // the start of a frame that ended a call
  bool finished = false;
  LoudnessFigures figures;
  std::vector<double> blocks;   // once finished: every gating block's energy, in order
  std::vector<double> x[2];     // the samples of a chunk, by channel

  bool threaded = false;
  std::thread worker;
  std::unique_ptr<ProcessorShare> share;   // the worker's processor, while it works
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> queue, spare;   // spare chunks are used again
  bool closing = false;

  // Whole frames into the stream's measurement.
  void Measure(const uint8_t* bytes, size_t frames) {
    for (int c = 0; c < channels; ++c) {
      std::vector<double>& to = x[c];
      to.resize(frames);
      const size_t step = frame_bytes;
      const uint8_t* p = bytes + static_cast<size_t>(c * bytes_per_sample);
      if (bytes_per_sample == 2) {
        for (size_t i = 0; i < frames; ++i, p += step) {
          const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
          to[i] = static_cast<double>(v) / 32768.0;
        }
      } else {
        for (size_t i = 0; i < frames; ++i, p += step) {
          const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                 static_cast<uint32_t>(p[1]) << 16 |
                                                 static_cast<uint32_t>(p[2]) << 24);
          to[i] = static_cast<double>(v) / 2147483648.0;
        }
      }
    }
    double* xs[2] = {x[0].data(), channels == 2 ? x[1].data() : nullptr};
    stream->Take(xs, frames);
  }

  void Work() {
    for (;;) {
      std::vector<uint8_t> chunk;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return closing || !queue.empty(); });
        if (queue.empty()) return;
        chunk = std::move(queue.front());
        queue.pop_front();
      }
      changed.notify_all();
      Measure(chunk.data(), chunk.size() / frame_bytes);
      std::lock_guard<std::mutex> lock(mutex);
      spare.push_back(std::move(chunk));
    }
  }

  void Feed(const uint8_t* bytes, size_t frames) {
    if (frames == 0) return;
    if (!threaded) {
      Measure(bytes, frames);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return queue.size() < kQueueChunks; });
    std::vector<uint8_t> chunk;
    if (!spare.empty()) {
      chunk = std::move(spare.front());
      spare.pop_front();
    }
    chunk.assign(bytes, bytes + frames * frame_bytes);
    const bool was_empty = queue.empty();
    queue.push_back(std::move(chunk));
    lock.unlock();
    if (was_empty) changed.notify_all();
  }

  void Close() {
    if (!threaded) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
    share.reset();
    threaded = false;
  }

  ~Impl() { Close(); }
};

LoudnessMeter::LoudnessMeter(int channels, int32_t rate, int bytes_per_sample, int parts,
                             bool threaded)
    : impl_(new Impl) {
  Impl& m = *impl_;
  m.channels = channels == 2 ? 2 : 1;
  m.bytes_per_sample = bytes_per_sample == 3 ? 3 : 2;
  m.frame_bytes = static_cast<size_t>(m.channels * m.bytes_per_sample);
  m.active = rate > 0 && (parts & kMeasureAll) != 0;
  if (!m.active) return;
  m.setup = MakeSetup(rate, parts & kMeasureAll);
  m.stream.reset(new StreamMeasure(m.setup, m.channels));
  if (!threaded) return;
  try {
    m.share.reset(new ProcessorShare);
    m.worker = std::thread([&m] { m.Work(); });
    m.threaded = true;
  } catch (const std::system_error&) {
    m.share.reset();
    // no thread: the caller's thread measures
  }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const uint8_t* bytes, size_t count) {
  Impl& m = *impl_;
  if (!m.active || m.finished || count == 0) return;
  if (!m.partial.empty()) {   // a frame split over two calls is put together first
    const size_t need = std::min(m.frame_bytes - m.partial.size(), count);
    m.partial.insert(m.partial.end(), bytes, bytes + need);
    bytes += need;
    count -= need;
    if (m.partial.size() < m.frame_bytes) return;
    m.Feed(m.partial.data(), 1);
    m.partial.clear();
  }
  const size_t frames = count / m.frame_bytes;
  m.Feed(bytes, frames);
  const size_t rest = count - frames * m.frame_bytes;
  if (rest) m.partial.assign(bytes + frames * m.frame_bytes, bytes + count);
}

LoudnessFigures LoudnessMeter::Finish() {
  Impl& m = *impl_;
  if (m.finished) return m.figures;
  m.finished = true;
  m.Close();
  LoudnessFigures& f = m.figures;
  if (!m.active || !m.stream || !m.stream->fed) return f;
  f.valid = true;
  const double none = -std::numeric_limits<double>::infinity();
  f.integrated_lufs = f.true_peak_dbtp = f.sample_peak_dbfs = none;
  const Setup& s = m.setup;
  const StreamMeasure& stream = *m.stream;
  if (s.integrated) {
    m.blocks = BlockSums(stream, &ChannelState::gating, static_cast<double>(s.samples_in_100ms * 4));
    f.integrated_lufs = GatedLoudness(m.blocks);
  }
  if (s.range)
    f.range_lu = LoudnessRange(GatedEnergies(stream, &ChannelState::short_term,
                                             static_cast<double>(s.samples_in_100ms * 30)));
  double true_peak = 0, sample_peak = 0;
  for (int k = 0; k < stream.channels; ++k) {
    const ChannelState& c = stream.state[k];
    true_peak = std::max({true_peak, c.true_peak, c.sample_peak});
    sample_peak = std::max(sample_peak, c.sample_peak);
  }
  if (s.true_peak) f.true_peak_dbtp = ToDb(true_peak);
  if (s.sample_peak) f.sample_peak_dbfs = ToDb(sample_peak);
  return f;
}

const std::vector<double>& LoudnessMeter::BlockEnergies() const { return impl_->blocks; }

double GatedLoudness(const std::vector<double>& energies) {
  return IntegratedLoudness(AboveAbsoluteGate(energies));
}

double LoudnessMeter::Programme(const std::vector<LoudnessMeter*>& meters) {
  // libebur128's loudness of several states: their gated blocks pooled
  std::vector<double> blocks;
  for (LoudnessMeter* meter : meters) {
    if (!meter) continue;
    meter->Finish();
    blocks.insert(blocks.end(), meter->impl_->blocks.begin(), meter->impl_->blocks.end());
  }
  return GatedLoudness(blocks);
}

namespace {
std::string Number(double v, bool german) {
  if (!std::isfinite(v)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  // A value such as -0.04 rounds to "-0.0", which would show a pointless sign.
  if (s == "-0.0") s = "0.0";
  if (german) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}
}  // namespace

std::string LoudnessLine(const LoudnessFigures& f, int ui_language) {
  const bool de = !IsEnglish(ui_language);
  if (!f.valid) return de ? "nicht gemessen" : "not measured";
  return Number(f.integrated_lufs, de) + " LUFS, " + (de ? "Bereich " : "range ") +
         Number(f.range_lu, de) + " LU, " + (de ? "True Peak " : "true peak ") +
         Number(f.true_peak_dbtp, de) + " dBTP, " + (de ? "Sample Peak " : "sample peak ") +
         Number(f.sample_peak_dbfs, de) + " dBFS";
}

std::string LoudnessShort(const LoudnessFigures& f, int ui_language) {
  const bool de = !IsEnglish(ui_language);
  if (!f.valid) return std::string();
  return Number(f.integrated_lufs, de) + " LUFS  LRA " + Number(f.range_lu, de) + "  TP " +
         Number(f.true_peak_dbtp, de) + " dBTP";
}

std::string JsonNumber(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace vol
