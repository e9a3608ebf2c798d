// The 27 built-in setups as tables, and the one procedure that applies them.
#include "setups/builtin.h"

#include <cmath>

#include "settings/settings_text.h"

namespace vol {

namespace {

// The numbers are stored in LevelerMode as they stand, and LevelerWord tests for the same 1 and 2.
enum : int { kOff = 0, kFast = 1, kSlow = 2 };   // LevelerMode

// One compressor band of a setup: THRE in whole dBFS, RATIO, ATT./REL. index, OUT factor,
// gate preset.
struct BandDef {
  int threshold_db;
  float ratio;
  int attack_index;
  int release_index;
  float output_gain;
  int gate_preset;
};

struct SetupDef {
  const char* name;
  // A linear factor, not dB: 2.0 is shown as 6 dB, 1.6 as 4 dB.
  float input_gain;
  int leveler_mode;
  int hpf;                      // Hz, 0 off
  // 26005.55556, for example, is stored as 26006, which LimiterThresholdDb shows as -2.
  double limiter_threshold;     // amplitude constant, stored to the nearest integer
  int limiter_attack_index;
  int limiter_release_index;
  float limiter_output;
  float eq[12];                 // dB, bands 1 (100 Hz) .. 12 (15 kHz)
  BandDef band[3];              // LOW, MID, HIGH
};

// The OUT factors: about +1 dB (1.1225, 1.125), +1.06 dB, +2 dB, +3.05 dB and -1 dB.
constexpr float kOutP1a = 1.1225f, kOutP1b = 1.125f, kOut113 = 1.13f, kOutP2 = 1.26f;
constexpr float kOutP3 = 1.42f, kOutM1 = 0.8912655971f;

// A row's position is its setup id, so inserting or moving a row changes the ids after it and can
// break the id range that IsVocalSetup tests. The row count must match kBuiltinSetupCount: a
// missing row would leave a null name, from which the name functions would build a string. Names
// must differ by more than case, because the lookup returns the first match.
const SetupDef kSetups[kBuiltinSetupCount] = {
    {"VOC_soft", 1.6f, kOff, 0, 29152.13523, 8, 5, 1.0f,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{-10, 2.5f, 6, 10, 1, 0}, {-9, 2.5f, 6, 10, 1, 0}, {-14, 2.5f, 3, 11, 1, 0}}},
    {"VOC_hard", 2.0f, kFast, 0, 29152.13523, 7, 4, 1.0f,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{-8, 4, 3, 6, kOut113, 0}, {-7, 4, 3, 6, 1, 0}, {-12, 4, 2, 6, 1, 0}}},
    {"MUS_soft", 1.6f, kSlow, 0, 28997.34513, 8, 3, 1.0f,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{-13, 2.25f, 12, 15, kOutP1a, 0}, {-12, 2.25f, 13, 16, 1, 0},
      {-20, 2.25f, 9, 9, kOutM1, 0}}},
    {"MUS_hard", 2.0f, kFast, 0, 29178.09439, 7, 3, 1.0f,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{-10, 3.5f, 11, 13, kOutP1a, 0}, {-9, 3.5f, 11, 13, 1, 0}, {-14, 3.5f, 8, 8, 1, 0}}},

    {"Soprano_Soft", 2.0f, kFast, 150, 29178.09439, 9, 6, 1.0f,
     {0, 0, 2, 0, 0, -1, -1, 0, 1, 0, 1, 0},
     {{-15, 1.75f, 7, 9, 1, 0}, {-9, 1.75f, 9, 10, 1, 0}, {-14, 1.75f, 7, 8, 1, 0}}},
    {"Soprano_Medium", 2.0f, kFast, 150, 29178.09439, 7, 5, 1.0f,
     {0, 0, 2, 0.5f, 0, -1, -1, 0, 1, 0, 1, 0},
     {{-15, 2.25f, 5, 7, kOut113, 0}, {-9, 2.25f, 7, 8, kOut113, 0},
      {-14, 2.25f, 5, 6, kOut113, 0}}},
    {"Soprano_Hard", 2.0f, kFast, 150, 29178.09439, 7, 5, 1.0f,
     {0, 0, 2, 0.5f, 0, -1, -1, 0, 1, 0, 1, 0},
     {{-15, 3, 4, 5, kOutP2, 0}, {-9, 3, 4, 5, kOutP2, 0}, {-14, 3, 3, 4, kOutP2, 0}}},
    {"Alto_Soft", 2.0f, kFast, 120, 29178.09439, 9, 6, 1.0f,
     {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0},
     {{-14, 1.75f, 8, 10, 1, 0}, {-9, 1.75f, 10, 11, 1, 0}, {-14, 1.75f, 8, 9, 1, 0}}},
    {"Alto_Medium", 2.0f, kFast, 120, 29178.09439, 8, 5, 1.0f,
     {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0},
     {{-14, 2.25f, 6, 8, 1, 0}, {-9, 2.25f, 8, 9, 1, 0}, {-14, 2.25f, 6, 7, 1, 0}}},
    {"Alto_Hard", 2.0f, kFast, 120, 29178.09439, 6, 5, 1.0f,
     {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0},
     {{-14, 3, 4, 6, 1, 0}, {-9, 3, 4, 7, 1, 0}, {-14, 3, 4, 5, 1, 0}}},
    {"Bass_Soft", 2.0f, kFast, 100, 29178.09439, 10, 7, 1.0f,
     {1, 1, -1, -1, 0, 0, 0, 0, 2, 0, 0, 0},
     {{-12, 1.75f, 9, 11, 1, 0}, {-9, 1.75f, 11, 12, 1, 0}, {-14, 1.75f, 9, 10, kOutP1b, 0}}},
    {"Bass_Medium", 2.0f, kFast, 100, 29178.09439, 8, 6, 1.0f,
     {1, 1, -1, -1, 0, 0, 0, 0, 2, 0, 0, 0},
     {{-12, 2.25f, 7, 9, 1, 0}, {-9, 2.25f, 9, 9, 1, 0}, {-14, 2.25f, 7, 8, kOutP1b, 0}}},
    {"Bass_Hard", 2.0f, kFast, 100, 29178.09439, 7, 5, 1.0f,
     {1, 1, -1, -1, 0, 0, 0, 0, 2, 0, 0, 0},
     {{-12, 3, 5, 7, 1, 0}, {-9, 3, 7, 7, 1, 0}, {-14, 3, 5, 6, kOutP1b, 0}}},

    {"BassDrum: general", 2.0f, kOff, 0, 26005.55556, 7, 11, 1.0f,
     {5, -1, -5, -8, -4, 0, 0, 4, 9, 6, 2, -3},
     {{-12, 3, 5, 6, kOutP1b, 6}, {-20, 3, 5, 7, 1, 5}, {-30, 3, 5, 6, 1, 4}}},
    {"BassDrum: more drive", 2.0f, kOff, 0, 26005.55556, 7, 11, 1.0f,
     {6, 0, -5, -8, -4, 0, 0, 4, 9, 6, 2, -3},
     {{-10, 4, 7, 6, kOutP2, 6}, {-18, 4, 7, 7, 1, 5}, {-30, 4, 7, 6, kOutP2, 4}}},
    {"Snare: general", 2.0f, kOff, 100, 29178.09439, 7, 5, 1.0f,
     {0, 3, 1, -1, -3, 0, 0, 0, 2, 3, 0, -1},
     {{-14, 3, 4, 7, kOutP2, 5}, {-12, 3, 4, 7, 1, 5}, {-14, 3, 4, 7, kOutP1b, 4}}},
    {"Snare: controlled", 2.0f, kOff, 100, 16383.5, 3, 8, kOutP3,
     {0, 3, 1, -1, -3, 0, 0, 0, 2, 3, 0, -1},
     {{-14, 4, 3, 9, kOutP2, 5}, {-12, 4, 3, 9, 1, 5}, {-27, 4, 1, 10, kOutP1b, 4}}},
    {"Snare: popping", 2.0f, kOff, 100, 20608.1761, 3, 8, kOutP2,
     {0, 3, 1, -1, -3, 0, 0, 0, 2, 3, 0, -1},
     {{-20, 3, 9, 7, kOutP2, 5}, {-18, 3, 9, 7, 1, 5}, {-26, 3, 9, 7, kOutP1b, 4}}},
    {"Toms: general", 2.0f, kOff, 0, 26005.55556, 7, 11, 1.0f,
     {0, 0, 0, -2, -3, 0, 0, 3, 5, 2, 1, 0},
     {{-12, 2.5f, 6, 7, kOutP2, 6}, {-20, 2.5f, 6, 8, 1, 6}, {-30, 2.5f, 6, 7, 1, 4}}},
    {"Overhead: general", 2.0f, kFast, 150, 29178.09439, 7, 5, 1.0f,
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, -1},
     {{-12, 2.5f, 8, 11, 1, 0}, {-9, 2.5f, 8, 11, 1, 0}, {-14, 2.5f, 8, 11, 1, 0}}},
    {"E-Bass: general", 2.0f, kOff, 0, 26005.55556, 7, 9, 1.0f,
     {0, 1, 2, 1, -1, 1, 3, 0, -2, 0, -2, -6},
     {{-9, 2, 9, 12, 1, 0}, {-21, 2, 9, 12, 1, 0}, {-30, 2, 9, 12, 1, 0}}},
    {"Slap-Bass: general", 2.0f, kOff, 0, 28997.34513, 7, 9, 1.0f,
     {0, 1, 3, 1, -1, 0, 3, 1, 3, 1, 0, -6},
     {{-9, 2.25f, 6, 7, kOut113, 0}, {-21, 2.25f, 7, 8, 1, 0}, {-30, 2.25f, 7, 8, 1, 0}}},
    {"Slap-Bass: dense", 2.0f, kOff, 0, 20479.375, 13, 15, 1.0f,
     {0, 1, 3, 1, -1, 0, 3, 1, 3, 1, 0, -6},
     {{-9, 2.25f, 6, 7, kOut113, 0}, {-21, 2.25f, 7, 8, 1, 0}, {-30, 2.25f, 7, 8, 1, 0}}},
    {"E-Git: clean", 2.0f, kFast, 100, 29178.09439, 7, 5, 1.0f,
     {1, 2, 2, 1, 0, -1, -1, 0, -4, -4, -4, -4},
     {{-12, 2, 5, 7, 1, 0}, {-9, 2, 7, 7, 1, 0}, {-14, 2, 5, 6, kOutP1b, 4}}},
    {"E-Git: lead", 2.0f, kFast, 100, 29178.09439, 7, 5, 1.0f,
     {1, 2, 2, 1, 0, -1, -1, 1, -2, -4, -4, -4},
     {{-12, 3, 6, 8, 1, 0}, {-9, 3, 7, 8, 1, 0}, {-14, 3, 6, 7, kOutP1b, 4}}},
    {"A-Git: general", 2.0f, kFast, 100, 29178.09439, 7, 5, 1.0f,
     {0, -2, 1, 1, -2, -1, -1, -3, -3, -2, -2, -3},
     {{-12, 2, 7, 9, 1, 0}, {-9, 2, 7, 9, 1, 0}, {-14, 2, 7, 9, kOutP1b, 4}}},
    {"Strings: general", 2.0f, kFast, 100, 29178.09439, 7, 5, 1.0f,
     {1, 1, -1, -1, 0, 0, 0, 0, 2, 0, 0, 0},
     {{-9, 2, 5, 8, 1, 0}, {-9, 2, 7, 8, 1, 0}, {-12, 2, 5, 8, kOutP1b, 0}}},
};

// What the vocal attributes change.
constexpr float kMuddyEq3 = -2.0f, kMuddyEq4 = -1.0f;    // less muddy
constexpr float kMuddyLowOut = 1.123f;
// Thresholds are amplitudes, so lowering one means dividing: 20·log10(1.26) is 2.007 dB, which the
// later snap turns into a whole 2 dB.
constexpr double kMuddyLowThresholdDivisor = 1.26;       // about 2 dB lower
constexpr float kHissEq10 = -2.5f;                       // less hissing
constexpr float kHissHighOut = 1.123f;
// 20·log10(1.8) is 5.1 dB, which ends as a whole 5 dB after the snap.
constexpr double kHissHighThresholdDivisor = 1.8;        // about 5 dB lower
constexpr float kNoseEq5 = -2.5f, kNoseEq6 = -1.0f;      // less nose
constexpr float kPresenceEq3 = -2.0f, kPresenceEq8 = 1.0f, kPresenceEq9 = 2.5f;
constexpr float kPresenceHighOut = 1.26f;                // more presence
constexpr float kEqLimit = 9.0f;

// Amplitude of a whole-dB level: nearest(32767·10^(d/20)).
int32_t AmplitudeOfDb(int db) {
  // -10 dB is 10361.8, stored as 10362.
  return static_cast<int32_t>(NearestEven(kFullScale * std::pow(10.0, db / 20.0)));
}

// Band THRE onto whole dB: d = nearest(20·log10(t/32767)); t = nearest(32767·10^(d/20)).
int32_t SnapBandThreshold(int32_t threshold) {
  // The threshold must be above zero, since log10(0) gives minus infinity, which no int can hold.
  int db = static_cast<int>(NearestEven(20.0 * std::log10(double(threshold) / kFullScale)));
  return AmplitudeOfDb(db);
}

// Adds to and multiplies what is already in the settings, so it must run exactly once on freshly
// loaded setup values; a second run would apply every change again. The attributes are independent
// and their effects combine.
void ApplyVocalAttributes(ProcessingSettings& s, const VocalAttributes& a) {
  // Takes band numbers from 1 to 12, as the setup table counts them, and shifts them to the
  // array's zero-based index.
  auto eq = [&s](int band, float change) { s.EqGain[band - 1] += change; };
  BandSettings& low = s.Bands[kLow];
  BandSettings& high = s.Bands[kHigh];
  if (a.LessMuddy) {
    eq(3, kMuddyEq3);
    eq(4, kMuddyEq4);
    low.OutputGain = low.OutputGain * kMuddyLowOut;
    low.Threshold = static_cast<int32_t>(NearestEven(low.Threshold / kMuddyLowThresholdDivisor));
  }
  if (a.LessHissing) {
    eq(10, kHissEq10);
    high.OutputGain = high.OutputGain * kHissHighOut;
    high.Threshold =
        static_cast<int32_t>(NearestEven(high.Threshold / kHissHighThresholdDivisor));
  }
  if (a.LessNose) {
    eq(5, kNoseEq5);
    eq(6, kNoseEq6);
  }
  if (a.MorePresence) {
    // Band 3 is also lowered by LessMuddy; with both attributes on, it drops by 4 dB in all.
    eq(3, kPresenceEq3);
    eq(8, kPresenceEq8);
    eq(9, kPresenceEq9);
    // With LessHissing also on, the HIGH output is multiplied by 1.123 · 1.26, about 1.415 or 3
    // dB.
    high.OutputGain = high.OutputGain * kPresenceHighOut;
  }
  // Limited once, after all changes, so that attributes touching the same band are summed in full
  // before the ±9 dB limit applies.
  for (float& g : s.EqGain) {
    if (g < -kEqLimit) g = -kEqLimit;
    if (g > kEqLimit) g = kEqLimit;
  }
}

}  // namespace

// An id outside the table gives an empty text, not null. The pointer refers to a string literal,
// so the caller must not free it.
const char* BuiltinSetupName(int id) {
  if (id < 0 || id >= kBuiltinSetupCount) return "";
  return kSetups[id].name;
}

// The names come in table order, so an index into the result is also the setup id.
std::vector<std::string> BuiltinSetupNames() {
  std::vector<std::string> names;
  for (const SetupDef& d : kSetups) names.emplace_back(d.name);
  return names;
}

// The -1 for an unknown name can be passed on: ApplyBuiltinSetupValues refuses it and
// BuiltinSetupName answers with an empty text.
int FindBuiltinSetup(const std::string& name) {
  for (int id = 0; id < kBuiltinSetupCount; ++id)
    if (SameIgnoringCase(name, kSetups[id].name)) return id;
  return -1;
}

// Both ends are included. This works only while the vocal setups have consecutive ids.
bool IsVocalSetup(int id) { return id >= kSopranoSoft && id <= kBassHard; }

// The order of the steps matters: indices before the times derived from them, plain band values
// before the vocal changes, and the snap to whole dB after those. The engine is not updated here;
// ApplyBuiltinSetupToEngine does that afterwards.
bool ApplyBuiltinSetupValues(ProcessingSettings& s, int id, const VocalAttributes& attributes) {
  // Checked before the first write, so an unknown id leaves the settings as they were.
  if (id < 0 || id >= kBuiltinSetupCount) return false;
  const SetupDef& d = kSetups[id];

  // The eight ATT./REL. indices.
  for (int b = 0; b < kBandCount; ++b) {
    // The indices must be in place before UpdateDerivedFields, which works out the times from
    // them.
    s.Bands[b].AttackIndex = d.band[b].attack_index;
    s.Bands[b].ReleaseIndex = d.band[b].release_index;
  }
  s.LimiterAttackIndex = d.limiter_attack_index;
  s.LimiterReleaseIndex = d.limiter_release_index;
  s.HpfFrequency = d.hpf;
  // Overwrites every equalizer band, so vocal changes from an earlier setup do not pile up when
  // another is applied.
  for (int k = 0; k < kEqBandCount; ++k) s.EqGain[k] = d.eq[k];

  // Derived times and the leveler with its pair; OFF takes the FAST pair.
  s.LevelerMode = d.leveler_mode == kSlow ? kSlow : kFast;
  UpdateDerivedFields(s);
  // The mode set above served only to choose the pair; the setup's own mode, which may be OFF,
  // goes in now.
  s.LevelerMode = d.leveler_mode;
  s.LevelerThreshold = kLevelerThreshold;

  s.InputGain = d.input_gain;
  for (int b = 0; b < kBandCount; ++b) s.Bands[b].Ratio = d.band[b].ratio;
  for (int b = 0; b < kBandCount; ++b) s.Bands[b].OutputGain = d.band[b].output_gain;
  // Stored as an amplitude, since the vocal changes below divide it.
  for (int b = 0; b < kBandCount; ++b) s.Bands[b].Threshold = AmplitudeOfDb(d.band[b].threshold_db);

  // Setups outside the vocal range ignore the attributes.
  if (IsVocalSetup(id)) ApplyVocalAttributes(s, attributes);
  // Brings divided thresholds back to whole dB. Soprano_Soft LOW at -15 dB is 5827; LessMuddy
  // makes it 4625, or -17.007 dB, and the snap stores 4628 for -17 dB. An unchanged threshold
  // comes back the same: 11626 gives -9 dB and again 11626.
  for (int b = 0; b < kBandCount; ++b)
    s.Bands[b].Threshold = SnapBandThreshold(s.Bands[b].Threshold);

  for (int b = 0; b < kBandCount; ++b)
    s.Bands[b].GatePreset = static_cast<int16_t>(d.band[b].gate_preset);
  // The limiter times follow their indices (set above); output and threshold.
  UpdateDerivedFields(s);
  s.LimiterOutput = d.limiter_output;
  // The table's fractions are dropped here: 29152.13523 becomes 29152, which is shown as -1 dB.
  s.LimiterThreshold = static_cast<int32_t>(NearestEven(d.limiter_threshold));

  // SetupDef has no field for these two, so every built-in setup resets them: the crossover goes
  // back to 250 Hz and any bypass is cleared.
  s.Crossover = 0;
  s.Bypass = 0;
  return true;
}

}  // namespace vol
