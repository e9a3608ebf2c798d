// The user setups reader on arbitrary file bytes. Whatever the file holds, the settings it
// gives stay within what the panel can set, and the engine runs them on full-scale input
// (16 and 24 bit) without undefined behaviour (the sanitizers watch the arithmetic).
#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "fuzz/targets.h"
#include "setups/apply.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"

namespace vol::fuzz {
namespace {

constexpr double kDbSlack = 0.06;          // rounding of values stored as floats
constexpr int kBlocksPerFormat = 3;
constexpr int kSquareHalfPeriod = 37;      // samples per half period of the test square

double Db(double factor) { return 20.0 * std::log10(factor); }
bool GainWithin(float g, double low_db, double high_db) {
  return std::isfinite(g) && g > 0 && Db(g) >= low_db - kDbSlack && Db(g) <= high_db + kDbSlack;
}
bool AmplitudeWithin(int32_t a, double low_db, double high_db) {
  return a >= 1 && a <= kFullScale && GainWithin(static_cast<float>(a) / kFullScale, low_db, high_db);
}

// Every field within the panel's ranges.
void CheckRanges(const ProcessingSettings& s) {
  FUZZ_CHECK(GainWithin(s.InputGain, -6, 20));
  FUZZ_CHECK(s.LevelerMode >= 0 && s.LevelerMode <= 2);
  for (const BandSettings& b : s.Bands) {
    FUZZ_CHECK(AmplitudeWithin(b.Threshold, -36, -1));
    FUZZ_CHECK(std::isfinite(b.Ratio) && b.Ratio >= 1 && b.Ratio <= 6);
    FUZZ_CHECK(b.AttackIndex >= 1 && b.AttackIndex <= 16);
    FUZZ_CHECK(b.ReleaseIndex >= 1 && b.ReleaseIndex <= 16);
    FUZZ_CHECK(b.OutputGain == 0 || GainWithin(b.OutputGain, -18, 16.05));
    FUZZ_CHECK(b.GatePreset >= 0 && b.GatePreset <= 6);
    FUZZ_CHECK(b.AttackTime > 0 && b.ReleaseTime > 0);
  }
  FUZZ_CHECK(s.LimiterThreshold >= 1 && GainWithin(static_cast<float>(s.LimiterThreshold) / kFullScale, -15, 5));
  FUZZ_CHECK(s.LimiterAttackIndex >= 1 && s.LimiterAttackIndex <= 16);
  FUZZ_CHECK(s.LimiterReleaseIndex >= 1 && s.LimiterReleaseIndex <= 16);
  FUZZ_CHECK(GainWithin(s.LimiterOutput, -6, 14.05));
  FUZZ_CHECK(s.HpfFrequency == 0 || s.HpfFrequency == 100 || s.HpfFrequency == 120 ||
             s.HpfFrequency == 150);
  for (float g : s.EqGain) FUZZ_CHECK(g >= -9 && g <= 9 && std::fmod(g * 2, 1.0f) == 0);
  FUZZ_CHECK(s.Crossover <= 2);
  FUZZ_CHECK(s.Bypass == 0 || s.Bypass == 1);
}

// A few blocks of a full-scale square wave, stereo, through the whole chain.
void RunEngine(EngineState& e, const ProcessingSettings& s, int bits) {
  AudioFormat f;
  f.Channels = 2;
  f.SampleRate = 44100;
  f.BitsPerSample = static_cast<int16_t>(bits);
  f.SampleWidthCode = static_cast<int16_t>(bits == 24 ? 2 : 0);
  prepareRun(e, s, f);
  const BlockGeometry geo = blockGeometry(e);
  const int b = bits / 8;
  const int32_t peak = bits == 24 ? 8388607 : 32767;
  std::vector<uint8_t> bytes(static_cast<size_t>(geo.L) * static_cast<size_t>(b));
  for (int32_t i = 0; i < geo.L; ++i) {
    const int32_t v = (i / 2 / kSquareHalfPeriod) % 2 ? peak : -peak - 1;
    for (int k = 0; k < b; ++k)
      bytes[static_cast<size_t>(i) * b + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
  }
  std::vector<uint8_t> out;
  for (int block = 0; block < kBlocksPerFormat; ++block) {
    loadBlock(e, bytes.data(), bytes.size(), block == 0 ? geo.FirstShift : 0);
    out.clear();
    processBlock(e, out);
    FUZZ_CHECK(static_cast<int32_t>(out.size()) == geo.OutputBytes);
    resetMinimumGains(e);
  }
}

}  // namespace

int UserSetupsTarget(const uint8_t* data, size_t size) {
  static const std::string path = ScratchFolder() + kUserSetupFile;
  static std::unique_ptr<EngineState> engine(new EngineState());
  FUZZ_CHECK(WriteBytes(path, data, size));

  ProcessingSettings factory;
  ApplyBuiltinSetupToEngine(factory, *engine, kFactorySetup, VocalAttributes(), 0);

  // Start-up: the names of every slot; the language and folder as read.
  for (int slot = 1; slot <= kUserSlotReadCount; ++slot) {
    ProcessingSettings s = factory;
    const UserSetupRead read = ReadUserSetup(path, slot, true, s);
    FUZZ_CHECK(!read.applied);
    FUZZ_CHECK(read.UiLanguage == 1 || read.UiLanguage == 2);
    FUZZ_CHECK(read.LastFolder.empty() || read.LastFolder[0] == '/');
    FUZZ_CHECK(!read.slot_used || read.SlotName.size() == kSlotNameLength);
  }

  // One slot applied (chosen by the first byte) and run.
  const int slot = size > 0 ? data[0] % kUserSlotReadCount + 1 : 1;
  ProcessingSettings s = factory;
  const UserSetupRead read = ApplyUserSetupToEngine(s, *engine, path, slot, 0);
  CheckRanges(s);
  if (read.applied) {
    RunEngine(*engine, s, 16);
    RunEngine(*engine, s, 24);
  }
  return 0;
}

}  // namespace vol::fuzz
