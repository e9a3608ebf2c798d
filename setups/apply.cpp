// A setup reaches the engine: limiter table and time coefficients follow it at once.
#include "setups/apply.h"

#include "engine/engine.h"

namespace vol {

namespace {
// Must run after the settings have changed, because both the table and the coefficients are
// computed from them.
void FollowSetup(ProcessingSettings& s, EngineState& e, int32_t sample_rate) {
  rebuildLimiterTable(e, s);
  computeTimeCoefficients(e.Coefficients, s,
                          sample_rate > 0 ? sample_rate : kSetupDefaultSampleRate);
}
}  // namespace

bool ApplyBuiltinSetupToEngine(ProcessingSettings& s, EngineState& e, int id,
                               const VocalAttributes& attributes, int32_t sample_rate) {
  // An unknown id leaves here, before the engine state is touched.
  if (!ApplyBuiltinSetupValues(s, id, attributes)) return false;
  FollowSetup(s, e, sample_rate);
  return true;
}

UserSetupRead ApplyUserSetupToEngine(ProcessingSettings& s, EngineState& e,
                                     const std::string& path, int slot, int32_t sample_rate) {
  UserSetupRead read = ReadUserSetup(path, slot, false, s);
  // Without an applied record the engine keeps its table and coefficients; the read result goes
  // back to the caller either way.
  if (read.applied) FollowSetup(s, e, sample_rate);
  return read;
}

}  // namespace vol
