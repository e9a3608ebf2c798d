// The window side of the start check: the check of g.ReadPath at START with its problem
// screen, the MUSIFILE notice and the non-PCM warning.
#pragma once

namespace vol {

// The start check of a run: asks the playing time of g.ReadPath again, checks its header
// into g.Format (all but SampleWidthCode) and shows the notices. On failure it shows the
// SourceProblemScreen, which unloads the source and draws the panel, and answers false;
// the run must not start. On success the run opens g.ReadPath and moves to
// g.Format.FirstSampleByte; then it lets the engine derive its time coefficients.
bool StartCheck();

// The full-window report of an error code 1 to 10; waits for a key, then unloads the
// source (MP3 buffer deleted, paths cleared, zoom off, batch ended) and draws the panel.
void SourceProblemScreen(int code);
// The hint-line notice for MUSIFILE sources; waits 25 s or for a key.
void MusifileNotice();
// The full-window warning for a format tag other than 1; waits for a key.
void NonPcmNotice();

}  // namespace vol
