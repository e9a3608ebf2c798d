// The builds of the engine's inner loops, inside the engine: the filter stages
// (filters.cpp) and the per-sample passes (block.cpp, with the chain's stage headers it
// includes) each keep a table of functions per build, and builds.cpp switches both
// together. Every build gives the same bytes.
#pragma once

namespace vol::detail {

enum class Build { kPlain, kAvx2, kAvx512 };

// What this processor can run: plain always; avx2 needs AVX2 and FMA; avx512 needs the
// AVX-512 F, VL, DQ and BW sets.
bool processorRuns(Build b);

void useFilterBuild(Build b);   // filters.cpp
void useBlockBuild(Build b);    // block.cpp

}  // namespace vol::detail
