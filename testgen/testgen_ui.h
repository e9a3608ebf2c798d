// The test-signal generator's dialogue: two questions (16-bit files, 24-bit files), the
// files written into g.LastFolder with a line per file. Reached with the "\" key; the
// caller draws the panel afterwards.
#pragma once

namespace vol {

void TestSignalGenerator();

}  // namespace vol
