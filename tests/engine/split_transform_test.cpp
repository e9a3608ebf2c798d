// The band split's transform path (the AVX-512 build's and the plain build's transforms):
// its sums lie within the distance it reports of the exact sums for every transform size,
// and the bands it leads to are those of the plain build's direct form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/split_fft.h"
#include "engine_test_util.h"

namespace vol {
namespace {

using test::material;

bool haveAvx512() {
  const std::vector<std::string> builds = runnableEngineBuilds();
  return std::find(builds.begin(), builds.end(), "avx512") != builds.end();
}

// SUM over t of y(p + t) g(t) with g(0) = 2k(m), g(+-t) = k(m - t), in long double.
long double exactSum(const std::vector<int32_t>& y, int p, const double* k, int m) {
  long double s = 2.0L * k[m] * y[static_cast<size_t>(p)];
  for (int t = 1; t <= m; ++t)
    s += static_cast<long double>(k[m - t]) *
         (static_cast<long double>(y[static_cast<size_t>(p + t)]) + y[static_cast<size_t>(p - t)]);
  return s;
}

struct Case {
  int32_t Rate;
  int Count;
};
// 44.1 kHz (m = 85) short and block-sized, 48 kHz (m = 92), 96 kHz (m = 186) long: the
// plan picks each of the transform sizes among them.
const Case kCases[] = {{44100, 600}, {44100, 4728}, {48000, 3000}, {96000, 20000}};

// Signals of count + 2m positions: 16-bit and 24-bit material, single full-scale
// impulses, values at the int32 limits.
std::vector<std::vector<int32_t>> signalsFor(int n, int32_t rate) {
  std::vector<std::vector<int32_t>> s = {material(n, 1, rate, 30000.0, 21),
                                         material(n, 1, rate, 30000.0 * 256, 22)};
  std::vector<int32_t> impulses(static_cast<size_t>(n), 0);
  for (size_t i = 17; i < impulses.size(); i += 701) impulses[i] = i % 2 ? 32767 : -32768;
  s.push_back(impulses);
  std::vector<int32_t> limits(static_cast<size_t>(n));
  for (size_t i = 0; i < limits.size(); ++i)
    limits[i] = (i / 3) % 2 ? INT32_MAX : INT32_MIN + static_cast<int32_t>(i % 5);
  s.push_back(limits);
  return s;
}

// The transforms this processor runs: the plain build's always, the AVX2 and AVX-512
// builds' where it has those.
std::vector<detail::FftBuild> transformBuilds() {
  std::vector<detail::FftBuild> b = {detail::FftBuild::kPlain};
  const std::vector<std::string> builds = runnableEngineBuilds();
  if (std::find(builds.begin(), builds.end(), "avx2") != builds.end()) b.push_back(detail::FftBuild::kAvx2);
  if (haveAvx512()) b.push_back(detail::FftBuild::kAvx512);
  return b;
}

const char* nameOf(detail::FftBuild b) {
  return b == detail::FftBuild::kPlain ? "plain" : b == detail::FftBuild::kAvx2 ? "avx2" : "avx512";
}

TEST(SplitTransform, SumsLieWithinTheirDistanceForEverySize) {
  for (const detail::FftBuild build : transformBuilds())
  for (const int size : {512, 1024, 2048})
  for (const Case& c : kCases) {
    for (int choice : {0, 1, 2}) {
      SCOPED_TRACE(std::string(nameOf(build)) + " size " + std::to_string(size));
      CrossoverKernels k;
      designCrossover(k, c.Rate, choice);
      const int m = k.M;
      const detail::FftSplitPlan plan = detail::planFftSplitOfSize(c.Count, m, size, build);
      if (!plan.Use) continue;   // the kernels do not fit the size (96 kHz at 512)
      const int n = c.Count + 2 * m;
      const std::vector<std::vector<int32_t>> signals = signalsFor(n, c.Rate);
      for (size_t sig = 0; sig < signals.size(); ++sig) {
        const std::vector<int32_t>& y = signals[sig];
        // y0 is position m of y; zeros after the signal, as the split's copy has them
        std::vector<double> yd(static_cast<size_t>(m) + std::max<size_t>(plan.Reads, y.size()), 0.0);
        double yMax = 0.0;
        for (size_t i = 0; i < y.size(); ++i) {
          yd[i] = y[i];
          yMax = std::max(yMax, std::fabs(static_cast<double>(y[i])));
        }
        std::vector<double> low(plan.Sums), high(plan.Sums);
        const double distance = detail::splitSumsByFft(plan, yd.data() + m, k.Low.data(),
                                                       k.High.data(), m, yMax, low.data(),
                                                       high.data());
        double worst = 0.0;
        for (int q = 0; q < c.Count; ++q) {
          const int p = m + q;
          worst = std::max({worst,
                            std::fabs(static_cast<double>(low[static_cast<size_t>(q)] -
                                                          exactSum(y, p, k.Low.data(), m))),
                            std::fabs(static_cast<double>(high[static_cast<size_t>(q)] -
                                                          exactSum(y, p, k.High.data(), m)))});
        }
        EXPECT_LE(worst, distance) << c.Rate << " count " << c.Count << " signal " << sig;
        // the distance leaves almost every position of ordinary material alone
        if (sig < 3) {
          EXPECT_LT(distance, 1e-4) << c.Rate << " signal " << sig;
        }
      }
    }
  }
}

// Each build's plan picks every transform size somewhere among the block sizes of 44.1 to
// 96 kHz, and takes a block of 44.1 kHz through the transforms.
TEST(SplitTransform, PlansPickEverySize) {
  for (const detail::FftBuild build : transformBuilds()) {
    std::set<int> sizes;
    for (const Case& c : kCases) {
      for (int choice : {0, 1, 2}) {
        CrossoverKernels k;
        designCrossover(k, c.Rate, choice);
        const detail::FftSplitPlan plan = detail::planFftSplit(c.Count, k.M, build);
        if (plan.Use) sizes.insert(plan.Size);
      }
    }
    EXPECT_EQ(sizes, (std::set<int>{512, 1024, 2048})) << nameOf(build);
    // a block's positions at 44.1 kHz go through the transforms in every build
    CrossoverKernels k;
    designCrossover(k, 44100, 0);
    EXPECT_TRUE(detail::planFftSplit(4726, k.M, build).Use) << nameOf(build);
  }
}

// Through splitBands: the bands of every transform size (AVX-512 and plain builds) and of
// the fused direct form (AVX2 build) are those of the plain build's direct form (the
// literal double sums, measured here against the exact-arithmetic path's inputs), also
// where a sum lies next to a rounding change (values at the limits). Every build this
// processor runs.
// The split's definition at position p: double sums of the pairs' products, each product
// and sum rounded to double, in the order of the kernel's indices; rounded to the nearest
// integer (ties to even), saturated.
void definedSplit(const CrossoverKernels& k, const std::vector<int32_t>& y, int32_t p,
                  int32_t& low, int32_t& mid, int32_t& high) {
  const int m = k.M;
  double a = 0.0, b = 0.0;
  for (int j = 0; j <= m; ++j) {
    const double s = static_cast<double>(y[static_cast<size_t>(p + m - j)]) + y[static_cast<size_t>(p - m + j)];
    const double pa = s * k.Low[static_cast<size_t>(j)];
    a = a + pa;
    const double pb = s * k.High[static_cast<size_t>(j)];
    b = b + pb;
  }
  low = roundToIntSaturated(a);
  high = roundToIntSaturated(b);
  mid = roundToIntSaturated((static_cast<double>(y[static_cast<size_t>(p)]) - a) - b);
}

TEST(SplitTransform, BandsAreThoseOfThePlainBuild) {
  const uint64_t before = splitRecomputations();
  bool fused = false;
  for (const std::string& build : runnableEngineBuilds()) {
    fused = true;
    for (const Case& c : kCases) {
      CrossoverKernels k;
      designCrossover(k, c.Rate, 2);
      const int m = k.M;
      const int n = c.Count + 2 * m + 2;
      for (const std::vector<int32_t>& y : signalsFor(n, c.Rate)) {
        const size_t size = y.size();
        const int32_t first = m + 1, last = first + c.Count - 1;
        std::vector<double> scratch;
        std::vector<int32_t> l0(size), m0(size), h0(size), l(size), mi(size), h(size);
        for (int32_t p = first; p <= last; ++p) {
          const size_t q = static_cast<size_t>(p);
          definedSplit(k, y, p, l0[q], m0[q], h0[q]);
        }
        ASSERT_TRUE(selectEngineBuild(build.c_str()));
        splitBands(k, y.data(), first, last, l.data(), mi.data(), h.data(), false, scratch);
        EXPECT_EQ(l, l0) << build << " " << c.Rate << " count " << c.Count;
        EXPECT_EQ(mi, m0) << build << " " << c.Rate << " count " << c.Count;
        EXPECT_EQ(h, h0) << build << " " << c.Rate << " count " << c.Count;
      }
    }
  }
  if (fused) {
    EXPECT_GT(splitRecomputations(), before);   // the values at the limits
  }
  selectEngineBuild("");
}

// Bands for another thread (streamed stores, AVX-512 build): the same rows as stored the
// usual way, for every start position modulo four and rows that do (as allocated) and do
// not start on 16 bytes, with nothing written outside first..last. Every build this
// processor runs (the others store both the same way).
TEST(SplitTransform, StreamedBandsAreTheCachedOnes) {
  for (const std::string& build : runnableEngineBuilds()) {
    ASSERT_TRUE(selectEngineBuild(build.c_str()));
    CrossoverKernels k;
    designCrossover(k, 44100, 2);
    const int m = k.M, count = 4731;
    const int n = count + 2 * m + 8;
    using Rows = std::array<std::vector<int32_t>, 3>;
    for (const std::vector<int32_t>& y : signalsFor(n, 44100)) {
      for (int shift = 0; shift < 4; ++shift) {
        for (size_t rowOffset : {0, 1}) {
          const int32_t first = m + 1 + shift, last = first + count - 1;
          std::vector<double> scratch;
          const std::vector<int32_t> untouched(y.size() + 1, 7);
          Rows cached{untouched, untouched, untouched}, streamed = cached;
          const auto split = [&](Rows& r, BandStores stores) {
            splitBands(k, y.data(), first, last, r[0].data() + rowOffset,
                       r[1].data() + rowOffset, r[2].data() + rowOffset, false, scratch, stores);
          };
          split(cached, BandStores::kCached);
          split(streamed, BandStores::kStreamed);
          for (int band = 0; band < 3; ++band) {
            const std::vector<int32_t>& row = cached[static_cast<size_t>(band)];
            EXPECT_EQ(streamed[static_cast<size_t>(band)], row) << build << " band " << band
                                                                << " shift " << shift
                                                                << " row offset " << rowOffset;
            EXPECT_EQ(row[rowOffset + static_cast<size_t>(first) - 1], 7);
            EXPECT_EQ(row[rowOffset + static_cast<size_t>(last) + 1], 7);
          }
        }
      }
    }
  }
  selectEngineBuild("");
}

// The layout of a call: stretches that fit a transform with the kernels' reach on both
// sides, cover every position, and an even number of them (two per sequence); few
// positions stay with the direct form.
TEST(SplitTransform, PlanCoversEveryPositionWithinTheTransform) {
  EXPECT_FALSE(detail::planFftSplit(64, 85).Use);
  EXPECT_FALSE(detail::planFftSplit(0, 85).Use);
  for (int m : {85, 92, 123, 170, 186, 300}) {
    for (int count = 1; count <= 40000; count = count * 5 / 4 + 7) {
      const detail::FftSplitPlan p = detail::planFftSplit(count, m);
      if (!p.Use) continue;
      EXPECT_EQ(p.Stretch % 8, 0) << m << " " << count;
      EXPECT_EQ(p.Stretches % 2, 0) << m << " " << count;
      EXPECT_LE(p.Stretch + 2 * m, p.Size) << m << " " << count;
      EXPECT_GE(static_cast<size_t>(p.Stretch) * static_cast<size_t>(p.Stretches), static_cast<size_t>(count));
      EXPECT_EQ(p.Sums, static_cast<size_t>(p.Stretch) * static_cast<size_t>(p.Stretches));
      // the last sequence reads its imaginary stretch's whole transform length
      EXPECT_EQ(p.Reads, static_cast<size_t>((p.Stretches - 1) * p.Stretch - m + p.Size));
    }
  }
}

}  // namespace
}  // namespace vol
