// The settings model: every value the panel sets, a run uses and a setup stores,
// with the derived times and the click operations that change them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace vol {

constexpr int32_t kFullScale = 32767;   // 0 dBFS in 16-bit units

enum Band { kLow = 0, kMid = 1, kHigh = 2, kBandCount = 3 };

// One compressor band (LOW, MID or HIGH).
struct BandSettings {
  int32_t Threshold = 0;      // amplitude, whole dB from -36 to -1 dBFS
  float Ratio = 1.0f;         // 1.0 .. 6.0
  int AttackIndex = 1;        // 1..16 into the band's attack table
  int ReleaseIndex = 1;       // 1..16 into the band's release table
  float OutputGain = 1.0f;    // linear factor; 0 = MUTE
  int16_t GatePreset = 0;     // 0 off, 1..3 slow, 4..6 fast
  // derived
  int32_t AttackTime = 0;     // 0.1 ms units, time for 20 dB
  int32_t ReleaseTime = 0;    // 0.1 ms units, time for 20 dB
};

struct ProcessingSettings {
  float InputGain = 1.0f;                 // linear factor
  int LevelerMode = 0;                    // 0 OFF, 1 FAST, 2 SLOW
  std::array<BandSettings, kBandCount> Bands{};  // indexed by Band
  int32_t LimiterThreshold = kFullScale;  // amplitude
  int LimiterAttackIndex = 1;             // 1..16
  int LimiterReleaseIndex = 1;            // 1..16
  float LimiterOutput = 1.0f;             // linear factor
  int HpfFrequency = 0;                   // Hz: 0 off, 100, 120, 150
  std::array<float, 12> EqGain{};         // dB, -9 .. +9 in 0.5 steps, bands 1..12 at [0..11]
  uint8_t Crossover = 0;                  // 0, 1, 2: lower crossover 250, 450, 690 Hz
  int16_t Bypass = 0;                     // 0 off, 1 on
  // derived
  int32_t LimiterAttackTime = 0;          // 0.1 ms units
  int32_t LimiterReleaseTime = 0;         // 0.1 ms units
  int32_t LevelerAttack = 4000;           // 0.1 ms units
  int32_t LevelerRelease = 60000;         // 0.1 ms units
  int32_t LevelerThreshold = 13003;       // FullScale / 2.52, never changed by the user
};

}  // namespace vol

// ---- the time tables, the derived fields and the click operations ----------------------

namespace vol {

constexpr int kTimeIndexMin = 1;     // first entry of every time table
constexpr int kTimeIndexMax = 16;    // last entry of every time table
constexpr int kEqBandCount = 12;
// The output-format field: kOutputCopyFormat, a copy in the source's format; 2 to
// kOutputFormatMax, an MP3 at that step's bit rate.
constexpr int16_t kOutputCopyFormat = 1;
constexpr int kOutputFormatMax = 9;
constexpr bool IsMp3Output(int output_format) { return output_format > kOutputCopyFormat; }
constexpr int32_t kLevelerThreshold = 13003;  // FullScale / 2.52, to the nearest integer

// Times in 0.1 ms units (time for 20 dB of gain change), entry i at [i - 1].
using TimeTable = std::array<int32_t, 16>;
const TimeTable& AttackTable(Band band);
const TimeTable& ReleaseTable(Band band);
const TimeTable& LimiterAttackTable();   // the same values as the MID table
const TimeTable& LimiterReleaseTable();  // the same values as the MID table
// Table entry at a 1-based index (clamped to 1..16).
int32_t TableTime(const TimeTable& table, int index);

// Recomputes every derived field: band and limiter times from their indices, the leveler
// pair from LevelerMode (OFF keeps the previous pair) and LevelerThreshold.
void UpdateDerivedFields(ProcessingSettings& s);

// Result of one click. Button 1 = left, 2 = right; any other button changes nothing.
enum class ClickResult {
  kChanged,   // the value stepped
  kAtLimit,   // the limit test failed: nothing changed (the element is redrawn unchanged)
  kRefused,   // limiter interlock: nothing changed, the caller shows InterlockHint
};
// What the caller must do after a click besides redrawing the element.
struct ClickOutcome {
  ClickResult result = ClickResult::kAtLimit;
  bool redesign_eq_kernel = false;     // HPF changed: designEqKernel now
  bool rebuild_limiter_table = false;  // LIMITER THRE clicked: rebuildLimiterTable now
};

// Each operation checks its limit on the current value, steps, snaps and updates the
// derived fields. Bands are kLow, kMid, kHigh; eq_band is 1..12.
ClickOutcome ClickInputGain(ProcessingSettings& s, int button);
ClickOutcome ClickLeveler(ProcessingSettings& s, int button);
ClickOutcome ClickHpf(ProcessingSettings& s, int button);
ClickOutcome ClickEqBand(ProcessingSettings& s, int eq_band, int button);  // left raises
ClickOutcome ClickBandThreshold(ProcessingSettings& s, Band band, int button);
ClickOutcome ClickBandRatio(ProcessingSettings& s, Band band, int button);
ClickOutcome ClickBandAttack(ProcessingSettings& s, Band band, int button);
ClickOutcome ClickBandRelease(ProcessingSettings& s, Band band, int button);
ClickOutcome ClickBandOutput(ProcessingSettings& s, Band band, int button);
ClickOutcome ClickBandGate(ProcessingSettings& s, Band band, int button);
ClickOutcome ClickLimiterThreshold(ProcessingSettings& s, int button);  // may be kRefused
ClickOutcome ClickLimiterAttack(ProcessingSettings& s, int button);
ClickOutcome ClickLimiterRelease(ProcessingSettings& s, int button);
ClickOutcome ClickLimiterOutput(ProcessingSettings& s, int button);     // may be kRefused
ClickOutcome ClickCrossover(ProcessingSettings& s, int button);
ClickOutcome ClickBypass(ProcessingSettings& s, int button);
// Left steps down (1 wraps to 9), right up (9 wraps to 1). The encoder check is the
// caller's (it may set the format back to 1).
ClickOutcome ClickOutputFormat(int16_t& output_format, int button);
ClickOutcome ClickLanguage(int16_t& ui_language, int button);  // 1 German <-> 2 English

// The two hint-line texts of a refused limiter step (code page 437, each line led by 50
// blanks). The caller draws them on the hint line and then waits 550 ms.
enum class Interlock { kLimiterThreshold, kLimiterOutput };
constexpr int kInterlockWaitMs = 550;
void InterlockHint(Interlock which, int ui_language, std::string* line1, std::string* line2);

// The message lines when the MP3 encoder is missing after an output-format click.
void EncoderMissingMessage(int ui_language, const std::string& encoder_path,
                           std::string* line1, std::string* line2);

// ---- drawing normalisations (the panel drawing calls these) ----------------------------
// IN GAIN onto its 0.1 dB grid; returns the grid value in dB.
double NormaliseInputGain(ProcessingSettings& s);
// LIMITER THRE onto whole dB; returns the dB value.
int NormaliseLimiterThreshold(ProcessingSettings& s);
// Band THRE onto whole dB (no change for values already snapped); returns the dB value.
int NormaliseBandThreshold(BandSettings& b);

// ---- displayed values ------------------------------------------------------------------
double InputGainDb(float input_gain);          // floor(0.03 + 200·log10(g))/10
int BandThresholdDb(int32_t threshold);        // floor(0.01 + 20·log10(t/32767))
double RatioDisplay(float ratio);              // floor(4·r + 0.001)/4
double BandOutputDb(float output_gain);        // floor(0.1 + 40·log10(g))/2 (not for MUTE)
int LimiterThresholdDb(int32_t threshold);     // floor(0.2 + 20·log10(t/32767))
double LimiterOutputDb(float output);          // floor(0.1 + 200·log10(g))/10

// Shortest decimal text of a number without a trailing ".0" (4, -17.5, 0.8).
std::string FormatNumber(double value);

// The knobs of the panel. Gain knobs (IN GAIN, band OUT, limiter OUT) get the gain face.
enum class KnobKind {
  kInGain, kBandThreshold, kBandRatio, kBandAttack, kBandRelease, kBandOutput,
  kLimiterThreshold, kLimiterAttack, kLimiterRelease, kLimiterOutput,
};
bool IsGainKnob(KnobKind kind);
// A knob's value text (before the window rules) and its pointer position 0..100, from the
// current values (no normalisation is done here). `band` matters for the band knobs.
struct KnobView {
  std::string text;
  int position = 0;
};
KnobView ViewKnob(const ProcessingSettings& s, KnobKind kind, Band band = kLow);
// The at most four characters shown in a knob's value window.
std::string KnobWindowText(const std::string& value_text, KnobKind kind);
// Release text of a band: ms below 1 s, "1.6s" style from 10000 (1 s) on.
std::string BandReleaseText(int32_t release_time);
std::string AttackText(int32_t attack_time);   // ms: 0.2, 14, 550

// ---- switch faces ----------------------------------------------------------------------
std::string LevelerWord(int leveler_mode);     // "OFF ", "FAST", "SLOW"
std::string HpfText(int hpf_frequency);        // "off", "100", "120", "150"
std::string GateText(int gate_preset);         // "Gate 0" .. "Gate 6"
std::string CrossoverText(int crossover);      // "250 Hz / 5800 Hz" ...
int CrossoverFrequency(int crossover);         // 250, 450, 690
// "WAV" or the MP3 bit rate of OutputFormat 1..9 for a mono (1) or stereo (2) source.
std::string OutputFormatText(int output_format, int channels);
std::string LanguageCode(int ui_language);     // the other language: "ENG" / "DEU"

// Floating-point to integer conversions used throughout the settings.
double Floor(double x);           // towards minus infinity
double NearestEven(double x);     // to the nearest integer, an exact half to the even one

}  // namespace vol
