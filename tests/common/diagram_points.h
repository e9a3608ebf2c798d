// The sweep points of a filter diagram page as the diagram measures them, for the tests
// of the measurement and of the window.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "info/diagram.h"

namespace vol::test {

// Every point of one page's sweep (kEqDiagram or kBandDiagram) at `rate`, for settings `s`.
inline std::vector<DiagramStep> SweepPoints(int page, int32_t rate, const ProcessingSettings& s) {
  EngineState e;
  designEqKernel(e.Eq, s, rate);
  designCrossover(e.Crossover, rate, s.Crossover);
  DiagramSweep sweep;
  BeginDiagramSweep(sweep, page, rate, page == kEqDiagram ? e.Eq.N : e.Crossover.M);
  std::vector<DiagramStep> points;
  for (;;) {
    const DiagramStep step = MeasureDiagramStep(sweep, e);
    if (sweep.Complete) break;
    points.push_back(step);
    NextDiagramStep(sweep, step.Frequency);
  }
  return points;
}

}  // namespace vol::test
