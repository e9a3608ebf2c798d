// Applying a setup completely, as far as the core reaches: the settings, the limiter gain
// table and the engine's time coefficients. The window adds the drawing of the panel
// (setups/setups_ui.h); the command line calls these directly.
#pragma once
#include <cstdint>
#include <string>

#include "engine/state.h"
#include "settings/settings.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"

namespace vol {

constexpr int32_t kSetupDefaultSampleRate = 48000;   // while no source is loaded

// ApplyBuiltinSetupValues, then the limiter table from the new LimiterThreshold and the
// time coefficients for `sample_rate` (0: 48000). Returns false for an unknown id (and
// changes nothing).
bool ApplyBuiltinSetupToEngine(ProcessingSettings& s, EngineState& e, int id,
                               const VocalAttributes& attributes, int32_t sample_rate);

// ReadUserSetup of slot `slot` in the full mode, and, when the record was applied, the
// limiter table and the time coefficients for `sample_rate` (0: 48000).
UserSetupRead ApplyUserSetupToEngine(ProcessingSettings& s, EngineState& e,
                                     const std::string& path, int slot, int32_t sample_rate);

}  // namespace vol
