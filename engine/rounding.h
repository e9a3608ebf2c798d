// Rounding of the engine: to the nearest integer with ties to even (the processor's
// default rounding mode), without a library call.
#pragma once
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vol {

// Nearest int32, ties to even. Values outside the int32 range give INT32_MIN.
inline int32_t roundToInt(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  double r = std::nearbyint(x);
  return (r >= -2147483648.0 && r < 2147483648.0) ? static_cast<int32_t>(r) : INT32_MIN;
#endif
}

// Nearest int32, ties to even, saturating at the int32 limits.
inline int32_t roundToIntSaturated(double x) {
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return roundToInt(x);
}

}  // namespace vol
