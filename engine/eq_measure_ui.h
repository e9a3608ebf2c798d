// The EQ measurement page (key X while no source is loaded): every band in turn at +9 dB,
// measured by sine bursts through the filter stage, one result row per band. Window code;
// the arithmetic is in engine/eq_measure.h.
#pragma once

namespace vol {

// Runs the page over the whole window. Leaves every EQ band at 0 dB, waits for a key and
// redraws the panel; the close button ends the program.
void measureEqFilters();

}  // namespace vol
