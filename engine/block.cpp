// The block processor: run preparation, block geometry, block loading and processBlock
// in its four variants (mono/stereo x 16/24 bit).
//
//   stage 1  F = X - floor(EQ/HPF sum)             elements -> positions 1..J
//   stage 2  Y = round(F * IN GAIN), leveler       positions 1..J
//   stage 3  LOW, MID, HIGH = split(Y)             M+1 .. E1
//   stage 5  S = sum of bands * gain * OUT * gate  M+1 .. E2 (detectors look ahead)
//   stage 6  out = clamp(round(S * G_LIM * OUT))   M+1 .. E3 (limiter looks ahead)
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/engine.h"

namespace vol {

namespace {

constexpr int32_t kDefaultRate = 48000;
constexpr int32_t kLowCompareDistance = 20;   // LOW detector compares with 20 samples before
constexpr int kShift24 = 8;                   // 24-bit detector inputs to 16-bit units
constexpr int kLimiterInputShift = 3;         // limiter detector divides by 8

// Nearest integer, ties to even, saturated.
inline int32_t roundInt(double x) { return roundToIntSaturated(x); }
int32_t saturate64(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

template <bool Bits24>
int32_t level(int32_t x) {   // magnitude, then shifted for 24-bit
  int32_t m = std::abs(x);
  return Bits24 ? (m >> kShift24) : m;
}

// LOW detector input: 2*(|now| - (|20 before| >> 1)), for 24-bit shifted when finished.
template <bool Bits24>
int32_t lowInput(int32_t now, int32_t before) {
  int32_t v = 2 * (std::abs(now) - (std::abs(before) >> 1));
  return Bits24 ? (v >> kShift24) : v;
}

template <bool Stereo, bool Bits24>
void runBlock(EngineState& e, std::vector<uint8_t>& out) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  const RunParameters& run = e.Run;
  const TimeCoefficients& co = e.Coefficients;
  const int32_t* x = e.X.data();
  const int32_t m = g.M;

  int32_t* F[kCh];
  int32_t* Y[kCh];
  int32_t* LOW[kCh];
  int32_t* MID[kCh];
  int32_t* HIGH[kCh];
  int32_t* S[kCh];
  for (int c = 0; c < kCh; ++c) {
    ChannelBuffers& b = e.Channel[static_cast<size_t>(c)];
    F[c] = b.F.data();
    Y[c] = b.Y.data();
    LOW[c] = b.Low.data();
    MID[c] = b.Mid.data();
    HIGH[c] = b.High.data();
    S[c] = b.S.data();
  }

  // ---- stage 1: EQ/HPF filter, input peaks --------------------------------------------
  e.Meters.InputPeak = {0.0f, 0.0f};
  if (g.J > 0) {
    int32_t* outs[2] = {F[0] + 1, F[kCh - 1] + 1};
    if (g.N == 0) {
      for (int32_t n = 0; n < g.J; ++n)
        for (int c = 0; c < kCh; ++c) outs[c][n] = x[g.FirstElement + n * kCh + c];
    } else {
      eqFilter(e.Eq, x, g.FirstElement, g.FirstElement + (g.J - 1) * kCh, kCh, kCh, outs,
               e.ExactArithmetic, e.Scratch);
    }
    for (int c = 0; c < kCh; ++c) {
      int32_t peak = 0;
      for (int32_t n = 0; n < g.J; ++n)
        peak = std::max(peak, std::abs(x[g.FirstElement + n * kCh + c]));
      e.Meters.InputPeak[static_cast<size_t>(c)] = static_cast<float>(peak);
    }
  }

  // ---- stage 2: IN GAIN and leveler ---------------------------------------------------
  GainSmoother lev = e.Leveler;            // local copies: no aliasing with the buffers
  int32_t levDetector = e.LevelerDetector;
  const bool levelerOn = run.LevelerMode != 0;
  for (int32_t p = 1; p <= g.J; ++p) {
    for (int c = 0; c < kCh; ++c)
      Y[c][p] = roundInt(static_cast<double>(F[c][p]) * run.InputGain);
    // detector (runs in every mode)
    if (Stereo) {
      int32_t a, b;
      if (Bits24) {
        a = std::abs(Y[0][p] >> kShift24) + 1;
        b = std::abs(Y[kCh - 1][p] >> kShift24) + 1;
      } else {
        a = std::abs(Y[0][p]) + 1;
        b = std::abs(Y[kCh - 1][p]) + 1;
      }
      levDetector = detectStereo(a, b, co.DecayMid);
    } else {
      levDetector = detectMono(levDetector, level<Bits24>(Y[0][p]), co.DecayMid);
    }
    if (levelerOn) {
      float target = e.LevelerTable.lookup(levDetector);
      if (lev.Gain <= target) {
        lev.Gain *= co.Leveler.Release;   // release, not limited to the target
      } else {
        lev.Gain *= co.Leveler.Attack;
        if (lev.Gain < target) lev.Gain = target;
      }
      if (lev.Gain > 1.0f) lev.Gain = 1.0f;
      if (lev.Gain < lev.MinGain) lev.MinGain = lev.Gain;
    }
    for (int c = 0; c < kCh; ++c)
      Y[c][p] = roundInt(static_cast<double>(Y[c][p]) * lev.Gain);
  }
  e.Leveler = lev;
  e.LevelerDetector = levDetector;

  // ---- stage 3: band split ------------------------------------------------------------
  for (int c = 0; c < kCh; ++c)
    splitBands(e.Crossover, Y[c], m + 1, g.E1, LOW[c], MID[c], HIGH[c], e.ExactArithmetic,
               e.Scratch);

  // ---- stage 4: hold ends restart -----------------------------------------------------
  e.BandGain[kLow].HoldEnd = kHoldStartLow;
  e.BandGain[kMid].HoldEnd = kHoldStartMid;
  e.BandGain[kHigh].HoldEnd = kHoldStartHigh;
  e.Limiter.HoldEnd = kHoldStartLimiter;

  // ---- stage 5: compressor, gates, OUT, sum -------------------------------------------
  const int32_t laLow = run.LookAheadLow, laMid = run.LookAheadMid, laHigh = run.LookAheadHigh;
  const float outLow = run.BandOutput[kLow], outMid = run.BandOutput[kMid],
              outHigh = run.BandOutput[kHigh];
  if (!run.Bypass) {
    GainSmoother gl = e.BandGain[kLow], gm = e.BandGain[kMid], gh = e.BandGain[kHigh];
    GateState gateL = e.Gates[kLow], gateM = e.Gates[kMid], gateH = e.Gates[kHigh];
    int32_t detL = e.BandDetector[kLow], detM = e.BandDetector[kMid], detH = e.BandDetector[kHigh];
    for (int32_t p = m + 1; p <= g.E2; ++p) {
      // detectors (look ahead)
      if (Stereo) {
        int32_t a = std::max(lowInput<Bits24>(LOW[0][p + laLow], LOW[0][p + laLow - kLowCompareDistance]), 1);
        int32_t b = std::max(lowInput<Bits24>(LOW[kCh - 1][p + laLow],
                                              LOW[kCh - 1][p + laLow - kLowCompareDistance]), 1);
        detL = detectStereo(a, b, co.DecayLow);
        detM = detectStereo(level<Bits24>(MID[0][p + laMid]) + 1,
                                            level<Bits24>(MID[kCh - 1][p + laMid]) + 1, co.DecayMid);
        detH = detectStereo(level<Bits24>(HIGH[0][p + laHigh]) + 1,
                                             level<Bits24>(HIGH[kCh - 1][p + laHigh]) + 1, co.DecayHigh);
      } else {
        detL = detectMono(
            detL,
            lowInput<Bits24>(LOW[0][p + laLow], LOW[0][p + laLow - kLowCompareDistance]), co.DecayLow);
        detM = detectMono(detM, level<Bits24>(MID[0][p + laMid]), co.DecayMid);
        detH = detectMono(detH, level<Bits24>(HIGH[0][p + laHigh]), co.DecayHigh);
      }
      // tables and smoothers
      smootherStep(gl, e.BandTables[kLow].lookup(detL), co.Band[kLow], p, kHoldLow);
      smootherStep(gm, e.BandTables[kMid].lookup(detM), co.Band[kMid], p, kHoldMid);
      smootherStep(gh, e.BandTables[kHigh].lookup(detH), co.Band[kHigh], p, kHoldHigh);
      // gates
      gateStep(gateL, detL);
      gateStep(gateM, detM);
      gateStep(gateH, detH);
      // products, each rounded, then the integer sum
      for (int c = 0; c < kCh; ++c) {
        int64_t sum = roundInt(static_cast<double>(LOW[c][p]) * gl.Gain * outLow * gateL.Gain);
        sum += roundInt(static_cast<double>(MID[c][p]) * gm.Gain * outMid * gateM.Gain);
        sum += roundInt(static_cast<double>(HIGH[c][p]) * gh.Gain * outHigh * gateH.Gain);
        S[c][p] = saturate64(sum);
      }
    }
    e.BandGain[kLow] = gl;
    e.BandGain[kMid] = gm;
    e.BandGain[kHigh] = gh;
    e.Gates[kLow] = gateL;
    e.Gates[kMid] = gateM;
    e.Gates[kHigh] = gateH;
    e.BandDetector[kLow] = detL;
    e.BandDetector[kMid] = detM;
    e.BandDetector[kHigh] = detH;
  } else {
    for (int32_t p = m + 1; p <= g.E2; ++p)
      for (int c = 0; c < kCh; ++c) {
        int64_t sum = roundInt(static_cast<double>(LOW[c][p]) * outLow);
        sum += roundInt(static_cast<double>(MID[c][p]) * outMid);
        sum += roundInt(static_cast<double>(HIGH[c][p]) * outHigh);
        S[c][p] = saturate64(sum);
      }
  }

  // ---- stage 6: limiter, LIMITER OUT, clamp, output bytes -----------------------------
  constexpr int32_t kMaxOut = Bits24 ? 8388607 : 32767;
  constexpr int32_t kMinOut = Bits24 ? -8388608 : -32768;
  constexpr int kBytes = Bits24 ? 3 : 2;
  const int32_t frames = std::max(g.E3 - m, 0);
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(frames) * kCh * kBytes);
  uint8_t* o = out.data() + at;
  GainSmoother lim = e.Limiter;
  int32_t limDetector = e.LimiterDetector;
  std::array<int32_t, 2> outPeak{0, 0};
  const float limOut = run.LimiterOutput;
  for (int32_t p = m + 1; p <= g.E3; ++p) {
    int32_t v = 0;
    for (int c = 0; c < kCh; ++c) {
      int32_t ahead = S[c][p + laMid];
      int32_t vc = (Bits24 ? std::abs(ahead >> kShift24) : std::abs(ahead)) >> kLimiterInputShift;
      v = std::max(v, vc);
    }
    limDetector = detectMono(limDetector, v, co.DecayMid);
    smootherStep(lim, e.LimiterTable.lookup(limDetector), co.Limiter, p, kHoldLimiter);
    for (int c = 0; c < kCh; ++c) {
      int32_t y = roundInt(static_cast<double>(S[c][p]) * lim.Gain * limOut);
      y = std::clamp(y, kMinOut, kMaxOut);
      o[0] = static_cast<uint8_t>(y & 0xFF);
      o[1] = static_cast<uint8_t>((y >> 8) & 0xFF);
      if (Bits24) o[2] = static_cast<uint8_t>((y >> 16) & 0xFF);
      o += kBytes;
      int32_t peak = std::abs(Bits24 ? (y >> kShift24) : y);
      if (peak > outPeak[static_cast<size_t>(c)]) outPeak[static_cast<size_t>(c)] = peak;
    }
  }
  e.Limiter = lim;
  e.LimiterDetector = limDetector;
  e.Meters.OutputPeak = outPeak;
  e.Meters.Frames = frames;
}

}  // namespace

// ---------------------------------------------------------------------------------------

int32_t blockLength(int32_t sampleRate, int channels, int32_t eqHalfLength) {
  double rate = sampleRate == 0 ? kDefaultRate : sampleRate;
  if (channels == 2) return static_cast<int32_t>(std::nearbyint(2.0 * rate / 9.0 + 2.0 * eqHalfLength));
  return static_cast<int32_t>(std::nearbyint(rate / 9.0 + eqHalfLength));
}

void resetRun(EngineState& e) {
  for (GainSmoother& s : e.BandGain) s = GainSmoother{};
  e.Limiter = GainSmoother{};
  e.Leveler = GainSmoother{};
  for (GateState& gate : e.Gates) gate.Gain = 1.0f;
  for (ChannelBuffers& b : e.Channel) {
    for (std::vector<int32_t>* v : {&b.F, &b.Y, &b.Low, &b.Mid, &b.High, &b.S})
      v->assign(kMaxPositions, 0);
  }
  if (e.X.size() < static_cast<size_t>(kMaxBlockElements)) e.X.assign(kMaxBlockElements, 0);
  e.Meters = BlockMeters{};
}

void prepareRun(EngineState& e, const ProcessingSettings& s, const AudioFormat& f) {
  RunParameters& run = e.Run;
  run.SampleRate = f.SampleRate == 0 ? kDefaultRate : f.SampleRate;
  run.Channels = f.Channels == 2 ? 2 : 1;
  run.BitsPerSample = f.BitsPerSample == 24 ? 24 : 16;

  designEqKernel(e.Eq, s, run.SampleRate);
  designCrossover(e.Crossover, run.SampleRate, s.Crossover);
  rebuildBandTables(e, s, run.Channels);
  rebuildLevelerTable(e, s, run.Channels);
  if (e.LimiterTable.empty()) rebuildLimiterTable(e, s);
  resetRun(e);
  computeTimeCoefficients(e.Coefficients, s, run.SampleRate);
  run.LookAheadLow = lookAheadLow(run.SampleRate);
  run.LookAheadMid = lookAheadMid(run.SampleRate);
  run.LookAheadHigh = lookAheadHigh(run.SampleRate);
  prepareGates(e, s, run.SampleRate);

  run.InputGain = s.InputGain;
  for (int b = 0; b < kBandCount; ++b) run.BandOutput[static_cast<size_t>(b)] = s.Bands[b].OutputGain;
  run.LimiterOutput = s.LimiterOutput;
  run.LevelerMode = s.LevelerMode;
  run.Bypass = s.Bypass;
  run.BlockLength = blockLength(run.SampleRate, run.Channels, e.Eq.N);
  if (e.X.size() < static_cast<size_t>(run.BlockLength) + 2)
    e.X.assign(static_cast<size_t>(run.BlockLength) + 2, 0);
  size_t positions = static_cast<size_t>(run.BlockLength) + 2;
  for (ChannelBuffers& b : e.Channel)
    for (std::vector<int32_t>* v : {&b.F, &b.Y, &b.Low, &b.Mid, &b.High, &b.S})
      if (v->size() < positions) v->resize(positions, 0);
}

BlockGeometry blockGeometry(const EngineState& e) {
  BlockGeometry g;
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  const int ch = stereo ? 2 : 1;
  g.L = e.Run.BlockLength;
  g.N = e.Eq.N;
  g.M = e.Crossover.M;
  g.FirstElement = ch * g.N + (b24 ? 1 : 0);
  int32_t lastAllowed = g.L - ch * g.N - 4;
  g.J = lastAllowed >= g.FirstElement ? (lastAllowed - g.FirstElement) / ch + 1 : 0;
  g.LastElement = g.FirstElement + (g.J - 1) * ch;
  g.E1 = g.J - g.M - 1;
  g.E2 = g.E1 - e.Run.LookAheadLow + 2;
  g.E3 = g.E2 - e.Run.LookAheadMid - 2;
  g.OutputFrames = std::max(g.E3 - g.M, 0);
  g.FirstOutputSample = g.N + g.M;
  g.FirstShift = ch * (g.M + g.N);
  g.BytesPerSample = b24 ? 3 : 2;
  g.BlockBytes = g.L * g.BytesPerSample;
  g.OutputBytes = g.OutputFrames * ch * g.BytesPerSample;
  return g;
}

void loadBlock(EngineState& e, const uint8_t* bytes, size_t byteCount, int32_t shift) {
  const bool b24 = e.Run.BitsPerSample == 24;
  const int32_t l = e.Run.BlockLength;
  const size_t width = b24 ? 3 : 2;
  const int32_t base = b24 ? 1 : 0;
  const int32_t lastElement = b24 ? l : l - 1;
  if (e.X.size() < static_cast<size_t>(l) + 2) e.X.assign(static_cast<size_t>(l) + 2, 0);
  std::fill(e.X.begin(), e.X.begin() + l + 1, 0);
  const size_t samples = byteCount / width;
  for (size_t s = 0; s < samples; ++s) {
    int64_t el = base + shift + static_cast<int64_t>(s);
    if (el > lastElement) break;
    const uint8_t* b = bytes + s * width;
    int32_t v;
    if (b24) {
      uint32_t u = (static_cast<uint32_t>(b[0]) << 8) | (static_cast<uint32_t>(b[1]) << 16) |
                   (static_cast<uint32_t>(b[2]) << 24);
      v = static_cast<int32_t>(u) >> 8;   // sign-extended 24-bit value
    } else {
      v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    }
    e.X[static_cast<size_t>(el)] = v;
  }
}

void clearBlockFrom(EngineState& e, int32_t first) {
  const int32_t l = e.Run.BlockLength;
  for (int32_t i = std::max(first, 0); i <= l && i < static_cast<int32_t>(e.X.size()); ++i)
    e.X[static_cast<size_t>(i)] = 0;
}

void processBlock(EngineState& e, std::vector<uint8_t>& out) {
  const bool stereo = e.Run.Channels == 2;
  const bool b24 = e.Run.BitsPerSample == 24;
  if (stereo) {
    if (b24) runBlock<true, true>(e, out);
    else runBlock<true, false>(e, out);
  } else {
    if (b24) runBlock<false, true>(e, out);
    else runBlock<false, false>(e, out);
  }
}

void resetMinimumGains(EngineState& e) {
  for (GainSmoother& s : e.BandGain) s.MinGain = 1.0f;
  e.Limiter.MinGain = 1.0f;
  e.Leveler.MinGain = 1.0f;
}

}  // namespace vol
