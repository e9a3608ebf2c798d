// Built-in setups: the four factory setups, the nine vocal and the fourteen instrument
// setups, each a complete fixed assignment of ProcessingSettings, and the four vocal
// attributes that modify the vocal ones. Core: no window, no engine state.
#pragma once
#include <string>
#include <vector>

#include "settings/settings.h"

namespace vol {

// The 27 setups, in the order of the SETUP box and the two menus.
enum BuiltinSetup : int {
  kVocSoft = 0, kVocHard, kMusSoft, kMusHard,                          // factory buttons
  kSopranoSoft, kSopranoMedium, kSopranoHard,                          // MORE V menu
  kAltoSoft, kAltoMedium, kAltoHard,
  kBassSoft, kBassMedium, kBassHard,
  kBassDrumGeneral, kBassDrumMoreDrive,                                // MORE I menu
  kSnareGeneral, kSnareControlled, kSnarePopping,
  kTomsGeneral, kOverheadGeneral,
  kEBassGeneral, kSlapBassGeneral, kSlapBassDense,
  kEGitClean, kEGitLead, kAGitGeneral, kStringsGeneral,
  kBuiltinSetupCount
};

constexpr BuiltinSetup kFactorySetup = kVocSoft;   // the state at start-up

// The four on/off attributes of the vocal menu. They change the vocal setups only.
struct VocalAttributes {
  bool LessMuddy = false;
  bool LessNose = false;
  bool LessHissing = false;
  bool MorePresence = false;
};

// Name of a setup as the SETUP box and the menus name it ("VOC_soft", "Soprano_Soft",
// "BassDrum: general", ...); "" for an id outside 0..26.
const char* BuiltinSetupName(int id);
// All 27 names in setup order.
std::vector<std::string> BuiltinSetupNames();
// The setup of that name, ignoring case (ASCII); -1 when there is none.
int FindBuiltinSetup(const std::string& name);
// True for the nine setups of the vocal menu (the attributes apply to them).
bool IsVocalSetup(int id);

// Replaces every stored field of `s` with the setup's values, in the setup order: the
// eight ATT./REL. indices, HPF, the twelve EQ gains, the derived times, the leveler mode
// with its pair (the FAST pair for OFF), LevelerThreshold, InputGain, ratios, band OUT
// factors, band thresholds, the vocal attributes (vocal setups only), the snapping of the
// band thresholds to whole dB, the gate presets, the limiter times, LimiterOutput and
// LimiterThreshold (the setup's constant to the nearest integer); then Crossover 0 and
// Bypass 0. Returns false (and changes nothing) for an id outside 0..26.
//
// What the caller still owes after this, in order: rebuild the limiter gain table from
// LimiterThreshold, recompute the engine's time coefficients (48000 Hz while no sample
// rate is known) and draw the panel, whose drawing snaps IN GAIN to 0.1 dB and LIMITER
// THRE to whole dB.
bool ApplyBuiltinSetupValues(ProcessingSettings& s, int id,
                             const VocalAttributes& attributes = VocalAttributes());

}  // namespace vol
