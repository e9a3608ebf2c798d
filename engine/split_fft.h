// The band split's sums by fast convolution (every build): a channel's positions in
// stretches, two stretches per complex sequence (real and imaginary part), through one
// forward FFT and, per kernel, one product and one inverse FFT. The sums are
// approximations of the plain sums with a proven distance; the caller's check against
// that distance keeps the plain integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vol::detail {

// The builds of the transforms: AVX-512 with its own instructions, AVX2 and plain in the
// compiler's generic vectors.
enum class FftBuild { kPlain, kAvx2, kAvx512 };

// How one call lays out count positions for half length m: transform size, positions
// per stretch, stretches (an even number). Use is false where the build's direct form is
// cheaper (few positions) or the kernels are too long for the largest transform.
struct FftSplitPlan {
  bool Use = false;
  FftBuild Build = FftBuild::kAvx512;
  int Size = 0;          // FFT length, a power of two
  int Stretch = 0;       // positions per stretch (a multiple of 8)
  int Stretches = 0;
  size_t Reads = 0;      // the signal is read up to y0[Reads - 1] (zeros after the data)
  size_t Sums = 0;       // low and high sums written: 0..Sums-1
};
FftSplitPlan planFftSplit(int count, int m, FftBuild build = FftBuild::kAvx512);
// The layout for one transform size (512, 1024 or 2048) whatever the costs; Use is false
// when the kernels do not fit it.
FftSplitPlan planFftSplitOfSize(int count, int m, int size, FftBuild build);

// lowSums[q], highSums[q] for q = 0..Sums-1 (those from count on are of no use) over y0,
// readable from -m to plan.Reads - 1; kl, kh are the kernels at 0..m. Returns the
// largest distance of any of the first count sums from the sum of the exact products
// (both kernels), for samples of at most yMax in magnitude.
double splitSumsByFft(const FftSplitPlan& plan, const double* y0, const double* kl,
                      const double* kh, int m, double yMax, double* lowSums,
                      double* highSums);

}  // namespace vol::detail
