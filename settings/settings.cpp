// The settings model: time tables, derived fields and the click operations of every
// control, each with its limit test, its step and the snapping onto the control's grid.
#include "settings/settings.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "settings/settings_text.h"

namespace vol {

namespace {

// Time tables in 0.1 ms units, index 1..16.
constexpr TimeTable kLowAttack{20, 30, 50, 70, 100, 140, 200, 280,
                               400, 600, 850, 1300, 1800, 2600, 3800, 5500};
// From 60 ms at index 1 to 15 s at index 16. Every table must hold rising times, because StepIndex
// treats a higher index as a longer time.
constexpr TimeTable kLowRelease{600, 800, 1300, 1800, 2600, 3800, 5500, 8000,
                                11000, 16000, 25000, 36000, 51000, 74000, 100000, 150000};
// Serves the limiter's attack as well as the MID band, through LimiterAttackTable; a change here
// alters both.
constexpr TimeTable kMidAttack{8, 11, 15, 20, 30, 45, 60, 90,
                               130, 200, 280, 400, 600, 850, 1300, 1800};
// Shared with the limiter too, through LimiterReleaseTable.
constexpr TimeTable kMidRelease{280, 400, 600, 800, 1300, 1800, 2600, 3800,
                                5500, 8000, 11000, 16000, 25000, 36000, 51000, 74000};
constexpr TimeTable kHighAttack{2, 3, 5, 8, 11, 15, 20, 30,
                                45, 60, 90, 130, 200, 280, 400, 600};
constexpr TimeTable kHighRelease{100, 140, 200, 280, 400, 600, 800, 1300,
                                 1800, 2600, 3800, 5500, 8000, 11000, 16000, 25000};

// Leveler attack/release pairs (0.1 ms).
constexpr int32_t kLevelerFastAttack = 4000, kLevelerFastRelease = 60000;
// 0.8 s attack and 10 s release, used for LevelerMode 2.
constexpr int32_t kLevelerSlowAttack = 8000, kLevelerSlowRelease = 100000;

// IN GAIN.
constexpr double kInGainLeftDivisor = 1.122;
// 1.15 is about 1.21 dB. Cutting down to whole dB afterwards leaves a step of exactly 1 dB from a
// whole-dB gain.
constexpr double kInGainRightFactor = 1.15;
constexpr double kInGainLeftBias = 0.02;
// 0.52 lies between -6 dB (0.501) and -5 dB (0.562), so the last left click goes from -5 to -6 dB.
constexpr float kInGainLowest = 0.52f;    // left clicks only from here up
// 19 dB (8.91) may still step up; 20 dB (10.0) may not.
constexpr float kInGainHighest = 9.5f;    // right clicks only below this

// Band THRE.
constexpr double kThreLeftDivisor = 1.122;
constexpr double kThreRightFactor = 1.128;
// 1.123 is about 1.008 dB, so on the whole-dB grid it moves one dB either way, as the factors of
// the other bands do.
constexpr double kThreLowBandFactor = 1.123;  // LOW band, both directions
constexpr double kThreLowest = 524.272;       // left clicks only from here up
constexpr double kThreHighest = 27300;        // right clicks only below this

// Band RATIO.
constexpr double kRatioMin = 1.0, kRatioMax = 6.0;

// Band OUT.
constexpr double kOutStep = 1.07;
// 0.125 is just under -18 dB, so the lowest audible grid point (0.126 or 0.127) still accepts the
// left click that mutes it.
constexpr double kOutMuteBelow = 0.125;       // left clicks only above; below -> MUTE
constexpr double kOutFromMute = 0.13;
// The 15.5 dB position (5.991) passes this test and steps to the 16 dB position (about 6.35),
// where right clicks end.
constexpr double kOutHighest = 6.2;           // right clicks only below this

// LIMITER.
constexpr double kLimThreLeftDivisor = 1.1;
constexpr double kLimThreRightFactor = 1.2;
constexpr double kLimThreLowest = 5898.06;    // left clicks only from here up
constexpr double kLimOutLowest = 0.5;
// The margin leaves room for the step itself: just under 0.8, times 1.2, brings THRE·OUT to about
// 0.96 of full scale.
constexpr double kThreInterlock = 0.8;        // THRE right refused from 0.8·FS/OUT
// OUT steps by 1.07 only, so its limit may be higher: 0.85 · 1.07 is about 0.91, and snapping adds
// at most 0.1 dB.
constexpr double kOutInterlock = 0.85;        // OUT right refused from 0.85·FS/THRE

// ClickBandRatio calculates with these numbers, so they are more than labels.
constexpr int kLeft = 1, kRight = 2;
constexpr int kInterlockIndent = 50;

// The floor of 1e-30 turns a gain of zero into -600 dB instead of minus infinity, which the
// snapping could not use.
double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }
double FromDb(double db) { return std::pow(10.0, db / 20.0); }
// Clamps before the cast, because converting a double outside the int32_t range is undefined in
// C++.
int32_t ToInt32(double x) {
  return static_cast<int32_t>(std::clamp(x, -2147483648.0, 2147483647.0));
}

// Covers only changed and at-limit results; the limiter clicks set kRefused themselves.
ClickOutcome Outcome(bool changed) {
  ClickOutcome o;
  o.result = changed ? ClickResult::kChanged : ClickResult::kAtLimit;
  return o;
}

// Steps a 1..16 index.
ClickOutcome StepIndex(int& index, int button) {
  // Left shortens the time and right lengthens it. Only the index moves here, so the caller must
  // run UpdateDerivedFields afterwards.
  if (button == kLeft && index > kTimeIndexMin) { --index; return Outcome(true); }
  if (button == kRight && index < kTimeIndexMax) { ++index; return Outcome(true); }
  return Outcome(false);
}

// Band THRE snapped to whole dB: nearest dB, then the nearest amplitude of that dB.
int32_t SnapBandThreshold(int32_t threshold) {
  // A click factor is only roughly 1 dB; rounding here keeps repeated clicks from drifting. Right
  // from -10 dB gives about -8.95 dB, which becomes -9.
  double d = NearestEven(Db(threshold / double(kFullScale)));
  return ToInt32(NearestEven(kFullScale * FromDb(d)));
}

// Band OUT on the half-dB grid, 0.05 dB above the grid point, cut to three decimals.
float SnapBandOutput(double gain, Band band) {
  // The 0.1 catches steps that land just under a grid point. From 1.065 (0.5 dB position) a left
  // click gives 0.9953, or -0.041 dB; doubled plus 0.1 that is 0.019, which floors to 0. Without
  // it the click would fall to -0.5 dB. The result is 0.05 dB, or 1.0058.
  double d = Floor(0.1 + 2.0 * Db(gain)) / 2.0 + 0.05;
  double x = FromDb(d);
  // The LOW band rounds to three decimals where the others cut: 1.0058 becomes 1.006 in LOW and
  // 1.005 in the others.
  x = band == kLow ? Floor(1000.0 * x + 0.5) / 1000.0 : Floor(1000.0 * x) / 1000.0;
  return static_cast<float>(x);
}

float SnapLimiterOutput(double output) {
  // The same half-dB grid as SnapBandOutput, but without reducing the gain to three decimals.
  double d = Floor(2.0 * Db(output) + 0.1) / 2.0 + 0.05;
  return static_cast<float>(FromDb(d));
}

}  // namespace

double Floor(double x) { return std::floor(x); }

// Examples: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
double NearestEven(double x) {
  // Independent of the current rounding mode: exact halves go to the even neighbour.
  double f = std::floor(x);
  double diff = x - f;
  if (diff > 0.5) return f + 1.0;
  if (diff < 0.5) return f;
  // The remainder is compared with 0 and not with 1, since fmod of a negative odd number is -1.
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

const TimeTable& AttackTable(Band band) {
  // Any band other than kLow and kMid gets the HIGH table.
  return band == kLow ? kLowAttack : band == kMid ? kMidAttack : kHighAttack;
}
const TimeTable& ReleaseTable(Band band) {
  return band == kLow ? kLowRelease : band == kMid ? kMidRelease : kHighRelease;
}
const TimeTable& LimiterAttackTable() { return kMidAttack; }
const TimeTable& LimiterReleaseTable() { return kMidRelease; }

// Maps index 1 to element 0. An index outside 1..16 reads the nearest end of the table, but the
// stored index is not corrected.
int32_t TableTime(const TimeTable& table, int index) {
  return table[std::clamp(index, kTimeIndexMin, kTimeIndexMax) - 1];
}

// Times are stored beside the indexes and modes they come from and do not follow by themselves.
// Run this after changing an attack or release index or LevelerMode; the click operations here do
// so.
void UpdateDerivedFields(ProcessingSettings& s) {
  for (int b = 0; b < kBandCount; ++b) {
    BandSettings& band = s.Bands[b];
    band.AttackTime = TableTime(AttackTable(Band(b)), band.AttackIndex);
    band.ReleaseTime = TableTime(ReleaseTable(Band(b)), band.ReleaseIndex);
  }
  s.LimiterAttackTime = TableTime(LimiterAttackTable(), s.LimiterAttackIndex);
  s.LimiterReleaseTime = TableTime(LimiterReleaseTable(), s.LimiterReleaseIndex);
  if (s.LevelerMode == 1) {
    s.LevelerAttack = kLevelerFastAttack;
    s.LevelerRelease = kLevelerFastRelease;
  } else if (s.LevelerMode == 2) {
    s.LevelerAttack = kLevelerSlowAttack;
    s.LevelerRelease = kLevelerSlowRelease;
  }  // OFF keeps the previous pair
  s.LevelerThreshold = kLevelerThreshold;
}

// ---- click operations -----------------------------------------------------------------

ClickOutcome ClickInputGain(ProcessingSettings& s, int button) {
  double d;
  if (button == kLeft && s.InputGain >= kInGainLowest) {
    // From 1.122 (1 dB) the division gives almost exactly 0 dB; the small bias holds it above the
    // whole number, so Floor yields 0 and not -1.
    d = Floor(kInGainLeftBias + Db(s.InputGain / kInGainLeftDivisor));
  } else if (button == kRight && s.InputGain < kInGainHighest) {
    // From gain 1.0 this is 1.21 dB, cut to 1, so the new gain is 1.122.
    d = Floor(Db(kInGainRightFactor * s.InputGain));
  } else {
    return Outcome(false);
  }
  s.InputGain = static_cast<float>(FromDb(d));
  return Outcome(true);
}

ClickOutcome ClickLeveler(ProcessingSettings& s, int button) {
  if (button != kLeft && button != kRight) return Outcome(false);
  // Both buttons go forward through 0, 1, 2 and back to 0; right does not step backwards.
  s.LevelerMode = (s.LevelerMode + 1) % 3;
  UpdateDerivedFields(s);
  return Outcome(true);
}

ClickOutcome ClickHpf(ProcessingSettings& s, int button) {
  if (button != kLeft && button != kRight) return Outcome(false);
  // Both buttons run the same circle of off, 100, 120, 150 and off again. The default case also
  // brings an unlisted value back to 0.
  switch (s.HpfFrequency) {
    case 0: s.HpfFrequency = 100; break;
    case 100: s.HpfFrequency = 120; break;
    case 120: s.HpfFrequency = 150; break;
    default: s.HpfFrequency = 0; break;
  }
  ClickOutcome o = Outcome(true);
  // Asks the caller to design the EQ kernel anew, since the changed filter frequency goes into it;
  // nothing is rebuilt here.
  o.redesign_eq_kernel = true;
  return o;
}

ClickOutcome ClickEqBand(ProcessingSettings& s, int eq_band, int button) {
  // Bands are numbered from 1; other numbers change nothing and count as at the limit.
  if (eq_band < 1 || eq_band > kEqBandCount) return Outcome(false);
  float& gain = s.EqGain[eq_band - 1];
  // Left raises the gain here, while it lowers values such as the band thresholds. Half steps are
  // exact in float, so a gain on the grid meets 9.0 exactly and stops there.
  if (button == kLeft && gain < 9.0f) { gain += 0.5f; return Outcome(true); }
  if (button == kRight && gain > -9.0f) { gain -= 0.5f; return Outcome(true); }
  return Outcome(false);
}

ClickOutcome ClickBandThreshold(ProcessingSettings& s, Band band, int button) {
  int32_t& t = s.Bands[band].Threshold;
  const double down = band == kLow ? kThreLowBandFactor : kThreLeftDivisor;
  const double up = band == kLow ? kThreLowBandFactor : kThreRightFactor;
  // The limit is tested before the step, so the last accepted click may end below kThreLowest.
  if (button == kLeft && t >= kThreLowest) {
    t = ToInt32(NearestEven(t / down));
  } else if (button == kRight && t < kThreHighest) {
    t = ToInt32(NearestEven(t * up));
  } else {
    return Outcome(false);
  }
  t = SnapBandThreshold(t);
  return Outcome(true);
}

ClickOutcome ClickBandRatio(ProcessingSettings& s, Band band, int button) {
  float& r = s.Bands[band].Ratio;
  if (!((button == kLeft && r > kRatioMin) || (button == kRight && r < kRatioMax)))
    return Outcome(false);
  // Quarter steps up to 2.6 (left) or 2.4 (right), half steps above.
  const double step = r <= 2.8 - 0.2 * button ? 0.25 : 0.5;
  // The step limit is 2.6 for left and 2.4 for right, so 2.5 is the turning point in both
  // directions: left goes to 2.25 by a quarter, right to 3.0 by a half, and left from 3.0 returns
  // to 2.5.
  const double stepped = button == kLeft ? r - step : r + step;
  // Puts the ratio on the quarter grid; the 0.01 keeps a value a hair under a quarter from
  // dropping to the one below.
  r = static_cast<float>(Floor(4.0 * stepped + 0.01) / 4.0);
  return Outcome(true);
}

ClickOutcome ClickBandAttack(ProcessingSettings& s, Band band, int button) {
  ClickOutcome o = StepIndex(s.Bands[band].AttackIndex, button);
  UpdateDerivedFields(s);
  return o;
}

ClickOutcome ClickBandRelease(ProcessingSettings& s, Band band, int button) {
  ClickOutcome o = StepIndex(s.Bands[band].ReleaseIndex, button);
  // Also runs at the limit, where it just writes the same times again.
  UpdateDerivedFields(s);
  return o;
}

ClickOutcome ClickBandOutput(ProcessingSettings& s, Band band, int button) {
  float& g = s.Bands[band].OutputGain;
  if (button == kLeft && g > kOutMuteBelow) {
    float stepped = static_cast<float>(g / kOutStep);
    // MUTE is stored as exactly 0, which the right click below tests for. Example: 0.126 / 1.07 is
    // 0.118, under 0.125, so the band is muted.
    g = stepped < kOutMuteBelow ? 0.0f : SnapBandOutput(stepped, band);
  } else if (button == kRight && g < kOutHighest) {
    // Multiplying zero would never leave MUTE, so the way up starts at 0.13, which snaps to 0.127
    // in LOW and 0.126 in the other bands.
    float stepped = g == 0.0f ? static_cast<float>(kOutFromMute)
                              : static_cast<float>(g * kOutStep);
    g = SnapBandOutput(stepped, band);
  } else {
    return Outcome(false);
  }
  return Outcome(true);
}

ClickOutcome ClickBandGate(ProcessingSettings& s, Band band, int button) {
  int16_t& p = s.Bands[band].GatePreset;
  // The presets 0..6 form a ring: left from 0 goes to 6, right from 6 goes to 0.
  if (button == kLeft) p = p <= 0 ? 6 : p - 1;
  else if (button == kRight) p = p >= 6 ? 0 : p + 1;
  else return Outcome(false);
  return Outcome(true);
}

ClickOutcome ClickLimiterThreshold(ProcessingSettings& s, int button) {
  ClickOutcome o;
  // Set before any test, so the caller is asked to rebuild the table even when the click is
  // refused or at the limit.
  o.rebuild_limiter_table = true;
  int32_t& t = s.LimiterThreshold;
  if (button == kLeft) {
    if (t >= kLimThreLowest) {
      // The new threshold is not snapped to dB here; NormaliseLimiterThreshold does that when the
      // value is drawn.
      t = ToInt32(NearestEven(t / kLimThreLeftDivisor));
      o.result = ClickResult::kChanged;
    }
  } else if (button == kRight) {
    // The allowed threshold shrinks as OUT grows: with OUT at 2.0 clicks are refused from 0.4 of
    // full scale. The 1e-6 prevents a division by zero.
    if (t >= kThreInterlock * kFullScale / std::max<double>(s.LimiterOutput, 1e-6)) {
      o.result = ClickResult::kRefused;
    } else {
      t = ToInt32(NearestEven(t * kLimThreRightFactor));
      o.result = ClickResult::kChanged;
    }
  }
  return o;
}

ClickOutcome ClickLimiterAttack(ProcessingSettings& s, int button) {
  ClickOutcome o = StepIndex(s.LimiterAttackIndex, button);
  UpdateDerivedFields(s);
  return o;
}

ClickOutcome ClickLimiterRelease(ProcessingSettings& s, int button) {
  ClickOutcome o = StepIndex(s.LimiterReleaseIndex, button);
  UpdateDerivedFields(s);
  return o;
}

ClickOutcome ClickLimiterOutput(ProcessingSettings& s, int button) {
  float& out = s.LimiterOutput;
  if (button == kLeft && out >= kLimOutLowest) {
    float stepped = static_cast<float>(out / kOutStep);
    // The lower bound is applied before snapping, so the lowest position is -5.95 dB, a gain of
    // about 0.504.
    out = SnapLimiterOutput(std::max<double>(stepped, kLimOutLowest));
    return Outcome(true);
  }
  if (button == kRight) {
    // The counterpart of the test in ClickLimiterThreshold: with THRE at half of full scale, OUT
    // is refused from 1.7. A threshold below 1 counts as 1, which avoids dividing by zero.
    if (out >= kOutInterlock * kFullScale / std::max<double>(s.LimiterThreshold, 1)) {
      ClickOutcome o;
      o.result = ClickResult::kRefused;
      return o;
    }
    out = SnapLimiterOutput(static_cast<float>(out * kOutStep));
    return Outcome(true);
  }
  return Outcome(false);
}

ClickOutcome ClickCrossover(ProcessingSettings& s, int button) {
  if (button != kLeft && button != kRight) return Outcome(false);
  s.Crossover = static_cast<uint8_t>((s.Crossover + 1) % 3);
  return Outcome(true);
}

ClickOutcome ClickBypass(ProcessingSettings& s, int button) {
  if (button != kLeft && button != kRight) return Outcome(false);
  // Toggles between 0 and 1, so Bypass must hold one of these two.
  s.Bypass = static_cast<int16_t>(1 - s.Bypass);
  return Outcome(true);
}

ClickOutcome ClickOutputFormat(int16_t& output_format, int button) {
  // Wraps between kOutputCopyFormat and kOutputFormatMax; a value outside that range goes to an
  // end of it or steps on from there.
  if (button == kLeft) output_format = output_format <= kOutputCopyFormat ? kOutputFormatMax : output_format - 1;
  else if (button == kRight) output_format = output_format >= kOutputFormatMax ? kOutputCopyFormat : output_format + 1;
  else return Outcome(false);
  return Outcome(true);
}

ClickOutcome ClickLanguage(int16_t& ui_language, int button) {
  if (button != kLeft && button != kRight) return Outcome(false);
  // Whatever IsEnglish does not accept counts as German, so the click then selects English.
  ui_language = IsEnglish(ui_language) ? kGerman : kEnglish;
  return Outcome(true);
}

void InterlockHint(Interlock which, int ui_language, std::string* line1, std::string* line2) {
  const std::string indent(kInterlockIndent, ' ');
  // The argument names the control that was clicked, and the second line points to the other one,
  // which has to be lowered first.
  if (which == Interlock::kLimiterThreshold) {
    *line1 = indent + Lang(ui_language, "Sperre gegen Overload.", "Blocked to prevent overload.");
    *line2 = indent + Lang(ui_language, "Interaktiv mit OUT-Regler.",
                           "Interacting with OUT-control.");
  } else {
    *line1 = indent + Lang(ui_language, "Sperre gegen Overload.",
                           "Action blocked to prevent overload.");
    *line2 = indent + Lang(ui_language, "Interaktiv mit Threshold-Regler.",
                           "Interacting with threshold-value.");
  }
}

void EncoderMissingMessage(int ui_language, const std::string& encoder_path,
                           std::string* line1, std::string* line2) {
  *line1 = Lang(ui_language,
                " LAME.EXE nicht gefunden.  MP3 erzeugen nicht möglich. WAV ist OK.",
                " LAME.EXE not found.  Creating MP3 not possible.  WAV is OK.");
  // The path is converted before it is cut: code page 437 has one byte per character, so the cut
  // cannot split one.
  std::string line = "... " + Cp437(encoder_path);
  constexpr size_t kLongest = 65, kTail = 62;
  // Keeps the end of a long path, where the file name stands: for a path of 100 characters its
  // last 62 follow the dots.
  if (line.size() > kLongest) line = "... " + line.substr(line.size() - kTail);
  *line2 = line;
}

// ---- drawing normalisations ------------------------------------------------------------

double NormaliseInputGain(ProcessingSettings& s) {
  double d = InputGainDb(s.InputGain);
  // Drawing writes to the settings: the gain becomes exactly that of the dB value returned for
  // display, so the number shown and the gain used agree.
  s.InputGain = static_cast<float>(FromDb(d));
  return d;
}

int NormaliseLimiterThreshold(ProcessingSettings& s) {
  int d = LimiterThresholdDb(s.LimiterThreshold);
  // Replaces the stepped threshold by the amplitude of the whole dB shown, so the next click
  // starts from that value.
  s.LimiterThreshold = ToInt32(NearestEven(kFullScale * FromDb(d)));
  return d;
}

int NormaliseBandThreshold(BandSettings& b) {
  int d = BandThresholdDb(b.Threshold);
  // Matches the rounding in SnapBandThreshold, so a threshold on the dB grid stays put if
  // BandThresholdDb returns its dB.
  b.Threshold = ToInt32(NearestEven(kFullScale * FromDb(d)));
  return d;
}

}  // namespace vol
