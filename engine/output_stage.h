// The output stage: out = clamp(round(S * G_LIM * LIMITER OUT)) over M+1..E3, to the
// output word (16 or 24 bits), as little-endian bytes, with the output peaks; and the same
// samples before the clamp for the true-peak ceiling (outputBeforeClamp).
//   prepare  none (LIMITER OUT is a run parameter)
//   reset    none: nothing carries from block to block
//   process  outputStage; beforeClampSse2 / beforeClampAvx2 for the ceiling
#pragma once
#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/passes.h"
#include "engine/rounding.h"

namespace vol {
namespace {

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
}  // namespace vol
