// The window's processing run: START with a loaded source (and each file of a batch)
// runs the shared run driver (audio/run.h) with the panel's drawing, the STOP button,
// listening with P and the messages.
#pragma once

namespace vol {

// RunProcessing: one run of g.LoadedPath with g.Settings into the copy beside it. On
// return the caller continues at PanelRefresh.
void RunProcessing();

}  // namespace vol
