// Drawing during a run: the two envelope strips, the progress bar, the LED chains of
// leveler, bands and limiter with their afterglow, and the gate indicators. Window code;
// the arithmetic is in engine/meters.h.
#pragma once
#include <cstdint>

#include "engine/meters.h"
#include "engine/state.h"
#include "listening/envelope.h"

namespace vol {

// Strip preparation at START: the source strip (colour 95) and the result strip (103)
// with their frames.
void PrepareRunStrips();

// After each block: one line of each strip at the next x (wrapping with the erase boxes
// and a pause), and the progress bar up to the column of read_position / data_end. The
// progress bar and the source strip use `source` (column peaks of the source envelope).
// wrap_pause_ms is the pause of a wrap (350 mono 16-bit, 250 mono 24-bit, 550 stereo);
// the caller passes its pause function through `pause`.
void drawRunProgress(RunDrawState& d, const BlockMeters& meters, int channels, bool wide,
                     int64_t read_position, int64_t data_end, const Envelope& source,
                     bool listening, int ui_language, void (*pause)(int ms));

// The progress bar columns first..last (the run's end completes the bar with them).
void DrawProgressColumns(int first, int last, const Envelope& source, int channels);

// After each block: the gate indicators of the bands with a gate, and the five LED
// chains from the minimum gains (the caller resets those afterwards).
void updateMeters(RunDrawState& d, const EngineState& e, const float* thresholds,
                  double now);

}  // namespace vol
