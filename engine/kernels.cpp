// Kernel design: the crossover low-pass and high-pass kernels of the band split for the
// five sample-rate windows, and the combined EQ/HPF removal kernel.
#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace vol {

namespace {

// Coarser than double precision, so cos(kPi / 2) comes out near -2.3e-8 instead of 0; a finer
// value would shift the taps slightly.
constexpr double kPi = 3.1415927;        // the constant the designs use
constexpr int32_t kDefaultRate = 48000;

// Rounds to the nearest integer under the default rounding mode, with ties going to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t roundEven(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// ---------------------------------------------------------------------------------------
// Crossover windows
// ---------------------------------------------------------------------------------------

enum WeightShape { kShapeA, kShapePower };

// One row of the design table. A rate matches a row only within MinRate..MaxRate, and everything
// else in the row is tuned for that range.
struct CrossoverWindow {
  int32_t MinRate, MaxRate;     // inclusive
  int32_t K;                    // cosine terms of the HIGH design
  WeightShape Shape;
  double PowerDivisor1, PowerDivisor2;   // (1 + j/a)^(1 + j/b) for kShapePower
  bool Taper;
  double B, D;                  // term frequencies b^j / d radians per sample
  float HighScale;
  double HighWindowDivisor;     // c
  double LowScale[3];           // by crossover choice
  int Column;                   // column of the multiplier table
};

// The ranges do not overlap, so at most one row matches a rate. Rates in the gaps, such as 32000
// or 50000, have no row and get all-zero kernels from designCrossover.
constexpr CrossoverWindow kWindows[] = {
    {43000, 45000, 47, kShapeA, 0, 0, false, 1.029, 1.28, 0.005825f, 1.7,
     {0.01255, 0.00402, 0.01004}, 0},
    {47000, 49000, 49, kShapeA, 0, 0, false, 1.029, 1.35, 0.00552f, 1.9,
     {0.01255, 0.00405, 0.0101}, 1},
    {63000, 67000, 85, kShapePower, 40, 129, false, 1.022, 1.88, 0.003545f, 1.7,
     {0.0126, 0.00402, 0.01003}, 2},
    {87000, 89000, 145, kShapePower, 61, 191, true, 1.014575, 2.45, 0.00182f, 1.7,
     {0.0127, 0.00405, 0.01004}, 3},
    {95000, 97000, 145, kShapePower, 59, 188, true, 1.015, 2.7, 0.0017f, 1.7,
     {0.0128, 0.00405, 0.01004}, 4},
};

// Multipliers of w(1)..w(49) per window column; 0 marks a term that does not exist.
constexpr double kMultipliers[49][5] = {
    {0.95, 0.8, 0.6, 0.6, 0.6},
    {1.0, 0.9, 0.7, 0.7, 0.7},
    {1.05, 1.05, 0.75, 0.75, 0.75},
    {0.99, 0.99, 0.8, 0.8, 0.8},
    {1.14, 1.15, 0.85, 0.85, 0.85},
    {1.05, 1.03, 0.9, 0.9, 0.9},
    {1.0525, 1.0425, 0.95, 0.95, 0.95},
    {1.0595, 1.06, 1.0, 1.0, 1.0},
    {1.01, 1.01, 1.012, 1.012, 1.012},
    {1.04, 1.04, 1.011, 1.011, 1.011},
    {1.005, 1.005, 1.008, 1.008, 1.008},
    {1.01, 1.015, 1.008, 1.008, 1.008},
    {1.003, 1.0, 1.01, 1.01, 1.01},
    {0.995, 1.0, 1.0075, 1.008, 1.008},
    {0.998, 0.995, 1.007, 1.015, 1.015},
    {0.9905, 0.995, 1.006, 1.007, 1.007},
    {0.99, 0.99, 1.005, 1.0055, 1.0055},
    {0.99, 0.994, 1.005, 1.005, 1.005},
    {0.993, 0.993, 1.006, 1.006, 1.006},
    {0.99, 0.9939, 1.0055, 1.0055, 1.0055},
    {0.997, 0.997, 1.005, 1.005, 1.005},
    {0.996, 0.996, 1.005, 1.0055, 1.0055},
    {1.0, 1.0, 1.004, 1.0045, 1.0045},
    {1.003, 1.007, 1.002, 1.0025, 1.0025},
    {1.005, 1.0055, 1.0015, 1.0022, 1.0022},
    {1.004, 1.007, 1.0015, 1.002, 1.002},
    {1.006, 1.006, 1.0015, 1.0017, 1.0017},
    {1.007, 1.012, 1.001, 1.0015, 1.0015},
    {1.0099, 1.009, 1.001, 1.001, 1.001},
    {1.0117, 1.016, 1.001, 1.001, 1.001},
    {1.0092, 1.0092, 1.0014, 1.0014, 1.0014},
    {1.009, 1.014, 1.0015, 1.0015, 1.0015},
    {1.0055, 1.0055, 1.002, 1.002, 1.002},
    {1.0069, 1.008, 1.001, 1.001, 1.001},
    {1.0049, 1.007, 1, 1, 1},
    {1.0045, 1.007, 1, 1, 1},
    {1.0052, 1.0052, 1, 1, 1},
    {1.0055, 1.0055, 1, 1, 1},
    {1.0045, 1.0045, 1, 1, 1},
    {1.003, 1.003, 1, 1, 1},
    {1.0, 1.0, 1, 1, 1},
    {1.0, 1.004, 1, 1, 1},
    {0.995, 1.002, 1, 1, 1},
    {0.995, 1.004, 1, 1, 1},
    {1.0, 1.0, 1, 1, 1},
    {0.995, 0.999, 1, 1, 1},
    {0.995, 0.997, 1, 1, 1},
    {0, 1.002, 1, 1, 1},
    {0, 0.99, 1, 1, 1},
};

// With K = 145 the taper covers j = 131 to 146. Weights therefore needs an element K + 1, which
// computeWeights leaves at 0.
constexpr int kTaperTerms = 16;          // w(K-14+k) *= 1 - k/95 for k = 0..15
constexpr double kTaperDivisor = 95.0;
constexpr double kLowGain = 80.0;        // (80/M) scale of the LOW kernel

// Fills w(1)..w(K) from the window's shape, then the multipliers, then the taper. w(0) stays 0, so
// the j = 0 term of the high-pass sum adds nothing.
void computeWeights(CrossoverKernels& k, const CrossoverWindow& w) {
  k.Weights.fill(0.0f);
  for (int j = 1; j <= w.K; ++j) {
    float v;
    if (w.Shape == kShapeA) {
      // A straight rise, bent upwards by three factors that pile up: at j = 40 all of them apply,
      // 1 + 16/230, 1 + 10/180 and 1 + 3/410. Each starts close to 1, so the curve has no large
      // jump.
      v = static_cast<float>(j / 17.0 + 1.0);
      if (j >= 25) v = static_cast<float>(v * (1.0 + (j - 24) / 230.0));
      if (j >= 31) v = static_cast<float>(v * (1.0 + (j - 30) / 180.0));
      if (j >= 38) v = static_cast<float>(v * (1.0 + (j - 37) / 410.0));
    } else {
      v = static_cast<float>(
          std::pow(1.0 + j / w.PowerDivisor1, 1.0 + j / w.PowerDivisor2));
    }
    // The table has 49 rows, so higher terms keep their bare shape. The zero entries of column 0
    // lie at j = 48 and 49, beyond its K of 47, and are not reached.
    if (j <= 49) v = static_cast<float>(v * kMultipliers[j - 1][w.Column]);
    k.Weights[static_cast<size_t>(j)] = v;
  }
  if (w.Taper)
    for (int t = 0; t < kTaperTerms; ++t) {
      size_t j = static_cast<size_t>(w.K - 14 + t);
      // Fades the last terms: j = 131 keeps its full weight for K = 145, while j = 145 is
      // multiplied by 1 - 14/95, about 0.853.
      k.Weights[j] = static_cast<float>(k.Weights[j] * (1.0 - t / kTaperDivisor));
    }
}

// ---------------------------------------------------------------------------------------
// EQ/HPF
// ---------------------------------------------------------------------------------------

// Centre frequencies F(k) of the weights E(1)..E(12) (E(k) belongs to EQ band 13-k).
constexpr double kEqFrequency[13] = {0,    15000, 10000, 6300, 4000, 2500, 1600,
                                     1000, 630,   400,   250,  160,  100};
// Half length times centre frequency at 48000 samples per second: 1000 Hz gives 65 samples. Low
// bands thus get long terms and high bands short ones.
constexpr double kEqHalfLengthScale = 65000.0;
// A boost of 4.18 gives a weight of exactly -1; the exponent 1.5 makes larger boosts grow faster
// than in proportion.
constexpr double kBoostDivisor = 4.18;
constexpr double kBoostExponent = 1.5;
// A cut of 23/3, about 7.67, gives a weight of 1; the exponent 0.7 makes larger cuts grow slower
// than in proportion.
constexpr double kCutFactor = 3.0 / 23.0;
constexpr double kCutExponent = 0.7;

}  // namespace

// ---------------------------------------------------------------------------------------

int32_t crossoverHalfLength(int32_t sampleRate) {
  // Keeps the kernel's duration nearly constant over the rates: 44100 gives 85, 48000 gives 93
  // (from 92.52) and 96000 gives 185. A rate of 0 gives 0, so the caller must put in the default
  // rate first.
  return roundEven(static_cast<double>(sampleRate) * 85.0 / 44100.0);
}

// Designs both kernels for one rate and crossover choice. The early return compares the clamped
// choice and the substituted rate, the same values that are stored below, so a choice of 7 matches
// a stored 2. A rate without a window is remembered too, with zero kernels and K = 0.
void designCrossover(CrossoverKernels& k, int32_t sampleRate, int choice) {
  // the kernels already hold this design (runs one after another at one rate)
  if (k.Choice == std::clamp(choice, 0, 2) && k.SampleRate == (sampleRate == 0 ? kDefaultRate : sampleRate))
    return;
  k.Choice = std::clamp(choice, 0, 2);
  // The whole arrays are cleared because a shorter design writes only taps 0..2m: after 96000
  // (taps 0..370), a design for 44100 (0..170) would otherwise keep old taps at its end.
  k.Low.fill(0.0);
  k.High.fill(0.0);
  k.Weights.fill(0.0f);
  int32_t rate = sampleRate == 0 ? kDefaultRate : sampleRate;
  int32_t m = crossoverHalfLength(rate);
  k.M = m;
  k.K = 0;
  k.SampleRate = rate;

  const CrossoverWindow* win = nullptr;
  for (const CrossoverWindow& w : kWindows)
    if (rate >= w.MinRate && rate <= w.MaxRate) win = &w;
  // m divides below and 2m is the highest tap written, so both must be checked before the loop. If
  // the check fails, the kernels stay zero.
  if (win != nullptr && m > 0 && 2 * m < kCrossoverTaps) {
    k.K = win->K;
    computeWeights(k, *win);
    // Stretches the low-pass cosines with the rate so that they keep their frequency in hertz: at
    // 96000, r is 2 and t / (33 * r) advances half as fast per sample.
    double r = rate / 48000.0;
    int c = std::clamp(choice, 0, 2);
    for (int32_t t = 0; t <= m; ++t) {
      // A quarter cosine that falls from 1 at the centre to almost 0 at the outermost tap. The
      // low-pass uses its square, the high-pass its first power.
      double wk = std::cos(kPi * t / (2.0 * m));
      double low;
      switch (c) {
        // Choice 0 is the squared window alone; the other two choices multiply it by cosines,
        // which narrows the centre peak. The factor 80/m offsets the longer sum at higher rates.
        case 0: low = (kLowGain / m) * wk * wk * win->LowScale[0]; break;
        case 1:
          low = (kLowGain / m) * (5.0 * std::cos(t / (33.0 * r)) + 0.2) * wk * wk *
                win->LowScale[1];
          break;
        default:
          low = (kLowGain / m) *
                (1.44 * std::cos(t / (20.0 * r)) + 0.77 * std::cos(t / (13.0 * r)) + 1.0) *
                wk * wk * win->LowScale[2];
          break;
      }
      // Mirrors the value around tap m, which keeps the kernel symmetric. At t = 0 both lines
      // write the same element.
      k.Low[static_cast<size_t>(m + t)] = low;
      k.Low[static_cast<size_t>(m - t)] = low;

      double high = 0.0;
      for (int j = 0; j <= win->K; ++j)
        high += k.Weights[static_cast<size_t>(j)] * std::cos(std::pow(win->B, j) * t / win->D);
      // The second cosine crosses zero at t = c * m / 2. With c = 1.7 that is 0.85m, so the
      // outermost taps have the sign of their sum reversed.
      high = high * win->HighScale * wk * std::cos(kPi * t / (win->HighWindowDivisor * m));
      k.High[static_cast<size_t>(m + t)] = high;
      k.High[static_cast<size_t>(m - t)] = high;
    }
    // Halved only after the loop, since the pass for t = 0 writes the full value. A window that
    // failed the check above leaves nothing to halve.
    k.Low[static_cast<size_t>(m)] /= 2.0;
    k.High[static_cast<size_t>(m)] /= 2.0;
  }
}

namespace {

// Stores x in a weight, rounded to float as the weights are kept.
inline void setWeight(float& v, double x) { v = static_cast<float>(x); }

// The weights before their interplay: element 0 the HPF (by its frequency), elements 12
// down to 1 the bands 1 to 12 (negative boosts, positive cuts), the two lowest boosts a
// little smaller.
void eqStartWeights(std::array<float, 13>& e, const ProcessingSettings& s) {
  // Any other frequency counts as HPF off. The weight 0 matters beyond that: eqKernelTaps skips
  // the term and so does not divide by its half length of 0.
  switch (s.HpfFrequency) {
    case 100: e[0] = 0.98f; break;
    case 120: e[0] = 0.975f; break;
    case 150: e[0] = 0.953f; break;
    default: e[0] = 0.0f; break;
  }

  for (int b = 1; b <= kEqBands; ++b) {
    double g = s.EqGain[static_cast<size_t>(b - 1)];
    // Band 1 goes to element 12 (100 Hz) and band 12 to element 1 (15000 Hz).
    float& w = e[static_cast<size_t>(13 - b)];
    // The sign is taken out before the power, because pow of a negative base with a fractional
    // exponent gives NaN.
    if (g > 0) w = static_cast<float>(-std::pow(g / kBoostDivisor, kBoostExponent));
    else if (g < 0) w = static_cast<float>(std::pow(kCutFactor * -g, kCutExponent));
    else w = 0.0f;
  }
  if (s.EqGain[0] > 0) e[12] = static_cast<float>(e[12] * 0.9090909091);
  if (s.EqGain[1] > 0) e[11] = static_cast<float>(e[11] * 0.9574468085);
}

// The HPF's interplay with the lowest bands; each line uses the values of the lines
// before it.
void eqHpfInterplay(std::array<float, 13>& e, int hpfFrequency) {
  if (hpfFrequency == 100) {
    if (e[12] > 0) { setWeight(e[12], 0.65 * e[12]); setWeight(e[0], e[0] * (1 - e[12] / 6.0)); }
    if (e[11] > 0) { setWeight(e[11], 0.85 * e[11]); setWeight(e[0], e[0] * (1 - e[11] / 9.0)); }
    // A boost in the lowest band strengthens the HPF term: e[12] = -0.7 multiplies e[0] by 1.1.
    if (e[12] < 0) setWeight(e[0], e[0] * (1 - e[12] / 7.0));
    if (e[11] > 0 && e[12] > 0) {
      // With e[12] = 0.65 and e[11] = 0.85 the factor is 1 - 1.825/5 = 0.635, so e[12] becomes
      // about 0.413. The next line must read this new value.
      setWeight(e[12], e[12] * (1 - (1.5 * e[12] + e[11]) / 5.0));
      setWeight(e[0], e[0] * ((1.5 * e[12] + e[11]) / 14.0 + 1));
    }
  } else if (hpfFrequency == 120) {
    if (e[12] > 0) { setWeight(e[12], 0.65 * e[12]); setWeight(e[0], e[0] * (1 - e[12] / 5.0)); }
    if (e[11] > 0) { setWeight(e[11], 0.8 * e[11]); setWeight(e[0], e[0] * (1 - e[11] / 9.0)); }
    if (e[11] > 0 && e[12] > 0) {
      setWeight(e[11], e[11] * (1 - (e[12] + e[11]) / 17.0));
      setWeight(e[12], e[12] * (1 - (2 * e[12] + e[11]) / 4.6));
      if (e[10] > 0) {
        setWeight(e[10], 0.95 * e[10]);
        setWeight(e[0], e[0] * (e[10] / 22.0 + 1));
        if (e[11] > 0) setWeight(e[11], e[11] * (1 - e[10] / 5.0));
        if (e[12] > 0) setWeight(e[12], e[12] * (1 - e[10] / 5.0));
      }
    }
  } else if (hpfFrequency == 150) {
    if (e[12] > 0) { setWeight(e[12], 0.5 * e[12]); setWeight(e[0], e[0] * (1 - e[12] / 4.5)); }
    if (e[11] > 0) { setWeight(e[11], 0.73 * e[11]); setWeight(e[0], e[0] * (1 - e[11] / 7.0)); }
    if (e[11] > 0 && e[12] > 0) {
      setWeight(e[11], e[11] * (1 - (e[12] + e[11]) / 13.0));
      setWeight(e[12], e[12] * (1 - (1.5 * e[12] + e[11]) / 1.5));
      setWeight(e[0], e[0] * ((1.5 * e[12] + e[11]) / 8.0 + 1));
      if (e[10] > 0) {
        setWeight(e[10], 0.88 * e[10]);
        setWeight(e[0], e[0] * (e[10] / 25.0 + 1));
        // The signs are tested again because the corrections above can take a weight to zero or
        // below, as for e[12] when 1.5 * e[12] + e[11] exceeds 1.5.
        if (e[11] > 0) setWeight(e[11], e[11] * (1 - e[10] / 2.0));
        if (e[12] > 0) setWeight(e[12], e[12] * (1 - e[10] / 2.0));
      }
    }
  }

}

// Adjacent cuts or adjacent boosts overlap: each weight is lessened by the one above it.
void eqNeighbourCorrection(std::array<float, 13>& e) {
  // Changes a weight only if the next higher band has the same sign. With 0.45 and both weights 1,
  // a cut drops to 0.55; with both -1, a boost shrinks to -0.85.
  auto neighbour = [&e](int kk, double factor) {
    float& cur = e[static_cast<size_t>(kk)];
    float up = e[static_cast<size_t>(kk - 1)];
    if (cur > 0 && up > 0) setWeight(cur, cur * (1 - factor * up));
    if (up < 0 && cur < 0) setWeight(cur, cur * (factor * up + 3) / 3.0);
  };
  // Runs upwards, so each weight is lessened by a neighbour already corrected: three cuts of 1
  // from element 1 on become 1, 0.55 and 0.7525. Starting at 2 keeps the HPF element out.
  for (int kk = 2; kk <= 12; ++kk) neighbour(kk, 0.45);
  for (int kk = 11; kk <= 12; ++kk) neighbour(kk, 0.25);
}

// The half length of every element's term at the sample rate sr (0 for an HPF that is
// off).
void eqHalfLengths(EqKernel& k, int hpfFrequency, double sr) {
  for (int kk = 1; kk <= 12; ++kk)
    k.HalfLength[static_cast<size_t>(kk)] =
        roundEven(kEqHalfLengthScale / kEqFrequency[kk] * sr / 48000.0);
  // Caps the two longest terms: at 44100, 160 Hz would give 373 and 100 Hz 597, which become 300
  // and 350.
  k.HalfLength[11] = std::min(k.HalfLength[11], roundEven(sr * 300.0 / 44100.0));
  k.HalfLength[12] = std::min(k.HalfLength[12], roundEven(sr * 350.0 / 44100.0));
  switch (hpfFrequency) {
    case 100: k.HalfLength[0] = roundEven(sr * 275.0 / 44100.0); break;
    case 120: k.HalfLength[0] = roundEven(sr * 225.0 / 44100.0); break;
    case 150: k.HalfLength[0] = roundEven(sr * 175.0 / 44100.0); break;
    default: k.HalfLength[0] = 0; break;
  }
}

// The kernel: at every tap the sum of one windowed term per active element; N the
// longest active half length.
void eqKernelTaps(EqKernel& k, double sr) {
  const std::array<float, 13>& e = k.Weight;
  int32_t n = 0;
  for (int t = 0; t < kEqDesignTaps; ++t) {
    // The sum is rounded to float after each term, so changing the order of the terms can change
    // the last bits of a tap.
    float h = 0.0f;
    if (e[0] != 0.0f) {
      double lh = k.HalfLength[0];
      if (t <= lh)
        h = static_cast<float>(h + (e[0] / lh) * std::cos(kPi * t / (2.0 * lh)) *
                                       std::cos(kPi * t / (2.3 * lh)));
      n = std::max(n, k.HalfLength[0]);
    }
    for (int j = 1; j <= 12; ++j) {
      if (e[static_cast<size_t>(j)] == 0.0f) continue;
      double lj = k.HalfLength[static_cast<size_t>(j)];
      // 5.67 and 8.19 are angular factors, so the two cosines lie at about 0.90 and 1.30 times the
      // centre frequency: 902 and 1303 Hz for 1000 Hz.
      double f = kEqFrequency[j];
      if (t <= lj)
        h = static_cast<float>(
            h + (e[static_cast<size_t>(j)] / lj) *
                    (0.8 * std::cos(5.67 * f * t / sr) + 0.3 * std::cos(8.19 * f * t / sr)) *
                    std::cos(kPi * t / (2.0 * lj)));
      n = std::max(n, k.HalfLength[static_cast<size_t>(j)]);
    }
    // Written for every design tap, also where no term reaches, so nothing of an earlier design is
    // left.
    k.H[static_cast<size_t>(t)] = h;
  }
  // H holds one side from the centre outwards; its centre tap is halved as in the crossover
  // kernels. With all weights 0, N stays 0.
  k.H[0] /= 2.0f;
  k.N = n;
}

}  // namespace

// Works the kernel out anew at each call. The order is fixed: the interplay and neighbour steps
// change the weights in place, and the taps need both the final weights and the half lengths.
void designEqKernel(EqKernel& k, const ProcessingSettings& s, int32_t sampleRate) {
  int32_t rate = sampleRate == 0 ? kDefaultRate : sampleRate;
  double sr = rate;
  std::array<float, 13>& e = k.Weight;
  k.N = 0;
  k.SampleRate = rate;
  e.fill(0.0f);
  eqStartWeights(e, s);
  eqHpfInterplay(e, s.HpfFrequency);
  eqNeighbourCorrection(e);
  eqHalfLengths(k, s.HpfFrequency, sr);
  eqKernelTaps(k, sr);
}

}  // namespace vol
