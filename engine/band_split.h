// The band split: LOW, MID and HIGH from Y over positions M+1..E1 (the crossover filters
// of engine/split_fft.cpp and engine/filters.cpp).
//   prepare  prepareRun designs the crossover (designCrossover) for the run's rate
//   reset    none: the split reads only the block's own positions
//   process  splitStage (the positions a helper thread did not split ahead)
#pragma once
#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/passes.h"

namespace vol {
namespace {

// The band split of the positions not split ahead, M+1..E1 or SplitEnd+1..E1.
template <bool Stereo, class Rows>
VOL_ALWAYS_INLINE void splitStage(EngineState& e, const FilteredBlock& filtered, Rows& ch,
                                  const BlockGeometry& g) {
  constexpr int kCh = Stereo ? 2 : 1;
  const int32_t from = filtered.Split ? filtered.SplitEnd + 1 : g.M + 1;
  for (int c = 0; c < kCh && from <= g.E1; ++c)
    splitBands(e.Crossover, ch.Ysplit[c], from, g.E1, ch.LOW[c], ch.MID[c], ch.HIGH[c],
               e.ExactArithmetic, e.SplitScratch);
}

}  // namespace
}  // namespace vol
