// The input stage of the chain: F = X - floor(EQ/HPF sum) over positions 1..J (the
// filter of engine/filters.cpp, or X itself with the filter off), the block's input peaks,
// then IN GAIN, Y = round(F * IN GAIN).
//   prepare  prepareRun designs the EQ/HPF kernel (designEqKernel) for the run's rate
//   reset    nothing carries from block to block but the positions two blocks share,
//            which filterStage takes from the block before
//   process  filterStage (filterRange and finishFilterStage for positions left to another
//            thread), then gainPass
#pragma once
#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/passes.h"

namespace vol {
namespace {

// Stage 1 of one block: F over positions 1..J from the block array x (the positions the
// block before also filtered are taken from previous; the first `leave` new ones are left
// to finishFilterStage), and the block's input peaks; clears what f brings of the ahead
// phases.
template <int Simd, bool Stereo, bool Bits24>
VOL_ALWAYS_INLINE void filterStage(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                   const FilteredBlock* previous, int32_t leave) {
  constexpr int kCh = Stereo ? 2 : 1;
  const BlockGeometry g = blockGeometry(e);
  const size_t positions = static_cast<size_t>(std::max(g.J, 0)) + 2;
  for (int c = 0; c < kCh; ++c)
    if (f.F[static_cast<size_t>(c)].size() < positions) f.F[static_cast<size_t>(c)].resize(positions, 0);
  f.InputPeak = {0.0f, 0.0f};
  f.LeftFirst = 1;
  f.LeftLast = 0;
  f.Gained = false;
  f.Split = false;
  f.SplitEnd = 0;
  f.DetectedEnd = 0;
  f.Leveled = false;
  f.Compressed = false;
  if (g.J <= 0) return;
  int32_t* outs[2] = {f.F[0].data() + 1, f.F[kCh - 1].data() + 1};
  if (g.N == 0) {
    for (int c = 0; c < kCh; ++c) {
      int32_t* __restrict o = outs[c];
      const int32_t* __restrict in = x + g.FirstElement + c;
      for (int32_t n = 0; n < g.J; ++n) o[n] = in[n * kCh];
    }
  } else {
    // The positions that the block before also filtered, from the same samples, are
    // taken from it: position p here is its position p + OutputFrames.
    int32_t reused = 0;
    if (previous && g.OutputFrames > 0) {
      reused = std::max(g.J - g.OutputFrames, 0);
      for (int c = 0; c < kCh; ++c) {
        const int32_t* from = previous->F[static_cast<size_t>(c)].data() + 1 + g.OutputFrames;
        std::copy(from, from + reused, outs[c]);
      }
    }
    // Left to finishFilter: the front of the new positions, never one that the next
    // block takes over (positions after OutputFrames).
    const int32_t left = std::max(std::min(leave, g.OutputFrames - reused), 0);
    if (left > 0) {
      f.LeftFirst = reused + 1;
      f.LeftLast = reused + left;
    }
    const int32_t from = reused + left;   // this call filters positions from + 1 .. J
    int32_t* rest[2] = {outs[0] + from, outs[1] + from};
    eqFilter(e.Eq, x, g.FirstElement + from * kCh, g.FirstElement + (g.J - 1) * kCh, kCh, kCh,
             rest, e.ExactArithmetic, f.Scratch);
  }
  // input peaks: the block's elements in order, lane k of sixteen holding channel k % kCh
  // (a loop over every other element would not vectorise)
  constexpr int kLanes = 16;
  const int32_t* __restrict in = x + g.FirstElement;
  const int32_t count = g.J * kCh;
  int32_t lanes[kLanes] = {};
  int32_t n = 0;
  for (; n + kLanes <= count; n += kLanes)
    for (int k = 0; k < kLanes; ++k) {
      const int32_t v = magnitude(in[n + k]);
      lanes[k] = v > lanes[k] ? v : lanes[k];
    }
  for (int k = 0; n + k < count; ++k) {
    const int32_t v = magnitude(in[n + k]);
    lanes[k] = v > lanes[k] ? v : lanes[k];
  }
  for (int c = 0; c < kCh; ++c) {
    int32_t peak = 0;
    for (int k = c; k < kLanes; k += kCh) peak = lanes[k] > peak ? lanes[k] : peak;
    f.InputPeak[static_cast<size_t>(c)] = static_cast<float>(peak);
  }
}

// Positions first..last of the filter stage from the same block array (the filter alone:
// no state of f but its rows).
template <bool Stereo>
VOL_ALWAYS_INLINE void filterRange(const EngineState& e, const int32_t* x, FilteredBlock& f,
                                   int32_t first, int32_t last, std::vector<float>& scratch) {
  constexpr int kCh = Stereo ? 2 : 1;
  if (last < first) return;
  const BlockGeometry g = blockGeometry(e);
  int32_t* outs[2] = {f.F[0].data() + first, f.F[kCh - 1].data() + first};
  eqFilter(e.Eq, x, g.FirstElement + (first - 1) * kCh, g.FirstElement + (last - 1) * kCh, kCh,
           kCh, outs, e.ExactArithmetic, scratch);
}

// The positions filterStage left, from the same block array.
template <bool Stereo>
VOL_ALWAYS_INLINE void finishFilterStage(const EngineState& e, const int32_t* x,
                                         FilteredBlock& f) {
  filterRange<Stereo>(e, x, f, f.LeftFirst, f.LeftLast, f.Scratch);
  f.LeftFirst = 1;
  f.LeftLast = 0;
}

// IN GAIN: y = round(f * IN GAIN) over positions 1..J of every channel.
template <int Simd, bool Stereo>
VOL_ALWAYS_INLINE void gainPass(const int32_t* const* F, int32_t* const* Y, int32_t j,
                                double inGain) {
  constexpr int kCh = Stereo ? 2 : 1;
  for (int c = 0; c < kCh; ++c) {
    const int32_t* __restrict f = F[c];
    int32_t* __restrict y = Y[c];
    for (int32_t p = 1; p <= j; ++p) y[p] = rneSat<Simd>(f[p] * inGain);
  }
}

}  // namespace
}  // namespace vol
