// How the settings are shown: the value texts and pointer positions of the knobs, the
// rules of the four-character value window, and the texts on the switches.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// The floor of 1e-30 keeps the logarithm finite: a ratio of zero or below comes out as -600 dB,
// which still fits an int, where minus infinity would not.
double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }
// Truncates toward zero, so callers round first; a bare cast would turn -9.5 into -9, where Floor
// gives -10.
int ToInt(double x) { return static_cast<int>(x); }

constexpr size_t kWindowChars = 4;  // characters of a knob's value window

// Linear in the index and shared by the attack and release knobs: index 7 gives 45.85 - 6 = 39.85,
// so position 40.
int TimePosition(int index) { return ToInt(NearestEven(6.55 * index - 6)); }

}  // namespace

// Tenths of a dB, rounded down; the 0.03 (in tenths) lets a value a hair under a step still reach
// it. A gain of 2.0 is 6.0206 dB, so floor(60.236) / 10 = 6.0; a gain of 0.5 gives floor(-60.176)
// / 10 = -6.1.
double InputGainDb(float input_gain) { return Floor(0.03 + 10.0 * Db(input_gain)) / 10.0; }

// The 0.01 dB makes up for thresholds being stored as rounded integers: -9 dB is stored as 11626,
// really -9.0001 dB, and a plain floor would show -10.
int BandThresholdDb(int32_t threshold) {
  return ToInt(Floor(0.01 + Db(threshold / double(kFullScale))));
}

// Quarter steps, rounded down: 2.4 gives floor(9.601) / 4 = 2.25.
double RatioDisplay(float ratio) { return Floor(4.0 * ratio + 0.001) / 4.0; }

// Half-dB steps: a factor of 1.13 is 1.06 dB, so floor(2.22) / 2 = 1.0.
double BandOutputDb(float output_gain) { return Floor(0.1 + 2.0 * Db(output_gain)) / 2.0; }

// A wider allowance than for the bands: 29152 lies at about -1.015 dB and still reads -1, where an
// allowance of 0.01 would give -2.
int LimiterThresholdDb(int32_t threshold) {
  return ToInt(Floor(0.2 + Db(threshold / double(kFullScale))));
}

double LimiterOutputDb(float output) { return Floor(0.1 + 10.0 * Db(output)) / 10.0; }

// Zero, infinities and NaN all give "0"; other values get the fewest decimals that still identify
// them.
std::string FormatNumber(double value) {
  if (value == 0.0 || !std::isfinite(value)) return "0";
  char buf[64];
  // Stops at the first text that reads back as exactly the same double: 4.1 fails as "4" and
  // passes as "4.1". If none passes, the text with 15 decimals stays.
  for (int decimals = 0; decimals <= 15; ++decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative value runs through all 15 decimals as zeros and is trimmed to "-0"; the sign
  // is dropped here.
  if (s == "-0") s = "0";
  return s;
}

std::string AttackText(int32_t attack_time) { return FormatNumber(attack_time / 10.0); }

// Milliseconds below one second, then seconds cut to tenths: 9999 gives "999.9", and 12340 gives
// floor(12.34) / 10 = 1.2, so "1.2s".
std::string BandReleaseText(int32_t release_time) {
  constexpr int32_t kSecondsFrom = 10000;  // 1 s in 0.1 ms units
  if (release_time < kSecondsFrom) return FormatNumber(release_time / 10.0);
  return FormatNumber(Floor(release_time / 1000.0) / 10.0) + "s";
}

bool IsGainKnob(KnobKind kind) {
  return kind == KnobKind::kInGain || kind == KnobKind::kBandOutput ||
         kind == KnobKind::kLimiterOutput;
}

// Gain, threshold and ratio pointers are computed from the rounded value that is shown, so pointer
// and text agree. Attack and release take the text from the time but the position from the index,
// so both fields must be in step before the call. The band must be a valid index for every kind,
// since its settings are looked up first.
KnobView ViewKnob(const ProcessingSettings& s, KnobKind kind, Band band) {
  const BandSettings& b = s.Bands[band];
  KnobView v;
  switch (kind) {
    case KnobKind::kInGain: {
      double d = InputGainDb(s.InputGain);
      v.text = FormatNumber(d);
      // 6.0 dB gives 22.2 + 22 = 44.2, so position 44.
      v.position = ToInt(Floor(100.0 * d / 27.0 + 22.0));
      break;
    }
    case KnobKind::kBandThreshold: {
      int d = BandThresholdDb(b.Threshold);
      v.text = FormatNumber(d);
      v.position = ToInt(Floor(2.8 * d + 100.0));
      break;
    }
    case KnobKind::kBandRatio: {
      double r = RatioDisplay(b.Ratio);
      v.text = FormatNumber(r);
      v.position = ToInt(Floor(115.0 * r / 6.0 - 17.0));
      break;
    }
    case KnobKind::kBandAttack:
      v.text = AttackText(b.AttackTime);
      v.position = TimePosition(b.AttackIndex);
      break;
    case KnobKind::kBandRelease:
      v.text = BandReleaseText(b.ReleaseTime);
      v.position = TimePosition(b.ReleaseIndex);
      break;
    case KnobKind::kBandOutput:
      // Tested before any dB conversion: a gain of zero would come out as -600 dB and put the
      // pointer at about -1330.
      if (b.OutputGain == 0.0f) {
        v.text = "MUTE";
        v.position = 1;
      } else {
        double d = BandOutputDb(b.OutputGain);
        v.text = FormatNumber(d);
        v.position = ToInt(NearestEven(2.3 * d + 50.0));
      }
      break;
    case KnobKind::kLimiterThreshold: {
      int d = LimiterThresholdDb(s.LimiterThreshold);
      v.text = FormatNumber(d);
      v.position = ToInt(Floor(7.0 * d + 100.0));
      break;
    }
    case KnobKind::kLimiterAttack:
      v.text = AttackText(s.LimiterAttackTime);
      v.position = TimePosition(s.LimiterAttackIndex);
      break;
    case KnobKind::kLimiterRelease:
      // Unlike a band release, 12000 reads "1200" here, not "1.2s".
      v.text = FormatNumber(s.LimiterReleaseTime / 10.0);  // ms always
      v.position = TimePosition(s.LimiterReleaseIndex);
      break;
    case KnobKind::kLimiterOutput: {
      double d = LimiterOutputDb(s.LimiterOutput);
      v.text = FormatNumber(d);
      v.position = ToInt(Floor(4.0 * d + 30.0));
      break;
    }
  }
  return v;
}

std::string KnobWindowText(const std::string& value_text, KnobKind kind) {
  std::string t = value_text;
  // 1. keep the last four characters
  if (t.size() > kWindowChars) t = t.substr(t.size() - kWindowChars);
  // 2. drop a trailing ".0" or "."
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, ".0") == 0) t = t.substr(0, 2);
  else if (!t.empty() && t.back() == '.') t = t.substr(0, 3);
  // 3. right-align in the window
  if (t.size() < kWindowChars) t = std::string(kWindowChars - t.size(), ' ') + t;
  // 4. muted OUT, ratio and output gains: the number itself, left-aligned
  if (kind == KnobKind::kBandOutput && value_text == "MUTE") return "MUTE";
  // These kinds discard the results of steps 1 to 3, so they are neither padded nor cut from the
  // front: a ratio of "2.5" stays three characters long, while an attack of "2.5" becomes " 2.5".
  if (kind == KnobKind::kBandRatio || kind == KnobKind::kBandOutput ||
      kind == KnobKind::kLimiterOutput)
    t = value_text;
  // 5. decimal commas become points
  if (!t.empty() && t.back() == ',') t.pop_back();
  for (char& c : t)
    if (c == ',') c = '.';
  // 6. at most four characters
  if (t.size() > kWindowChars) t = t.substr(0, kWindowChars);
  return t;
}

// Each word has four characters, the blank after OFF included; every mode other than 1 and 2 reads
// as off.
std::string LevelerWord(int leveler_mode) {
  return leveler_mode == 1 ? "FAST" : leveler_mode == 2 ? "SLOW" : "OFF ";
}

std::string HpfText(int hpf_frequency) {
  return hpf_frequency == 0 ? "off" : std::to_string(hpf_frequency);
}

std::string GateText(int gate_preset) { return "Gate " + std::to_string(gate_preset); }

// Every value other than 1 and 2 gives 250, including the 0 that the built-in setups store.
int CrossoverFrequency(int crossover) {
  return crossover == 1 ? 450 : crossover == 2 ? 690 : 250;
}

std::string CrossoverText(int crossover) {
  return std::to_string(CrossoverFrequency(crossover)) + " Hz / 5800 Hz";
}

// The format counts from 1 and is clamped, so 0 reads as "WAV". Any channel count but 2 uses the
// mono column, whose rates are half the stereo ones: format 3 is "256" in stereo and "128" in
// mono.
std::string OutputFormatText(int output_format, int channels) {
  static const char* const kMono[9] = {"WAV", "160", "128", "112", " 96",
                                       " 80", " 64", " 56", " 48"};
  static const char* const kStereo[9] = {"WAV", "320", "256", "224", "192",
                                         "160", "128", "112", " 96"};
  int i = output_format < 1 ? 1 : output_format > kOutputFormatMax ? kOutputFormatMax
                                                                    : output_format;
  return channels == 2 ? kStereo[i - 1] : kMono[i - 1];
}

// Gives the code of the language not in use: "DEU" while the texts are English, "ENG" otherwise.
std::string LanguageCode(int ui_language) { return IsEnglish(ui_language) ? "DEU" : "ENG"; }

}  // namespace vol
