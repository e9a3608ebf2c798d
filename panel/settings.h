// The settings model: every value the panel sets, a run uses and a setup stores,
// with the derived times and the click operations that change them.
#pragma once
#include <array>
#include <cstdint>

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
