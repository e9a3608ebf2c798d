// Shared pieces of the run tests: generated WAV sources, reading results back, a run
// observer with a fake clock and scripted keys and STOP, and a private folder per test.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "audio/run.h"
#include "engine/engine.h"
#include "setups/apply.h"

namespace vol::test {

// A sine source: `channels` interleaved sines (1 kHz left, 1.25 kHz right) of peak
// `amplitude` in the sample's own units, `frames` frames.
struct SourceSpec {
  int channels = 1;
  int32_t rate = 44100;
  int bits = 16;
  int64_t frames = 44100 * 3;
  double amplitude = 1000;
};

inline std::vector<uint8_t> MakeWav(const SourceSpec& s) {
  const int b = s.bits / 8;
  const uint32_t data = static_cast<uint32_t>(s.frames * s.channels * b);
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag("RIFF"); u32(36 + data); tag("WAVE"); tag("fmt "); u32(16); u16(1);
  u16(static_cast<uint16_t>(s.channels)); u32(static_cast<uint32_t>(s.rate));
  u32(static_cast<uint32_t>(s.rate * s.channels * b)); u16(static_cast<uint16_t>(s.channels * b));
  u16(static_cast<uint16_t>(s.bits)); tag("data"); u32(data);
  for (int64_t i = 0; i < s.frames; ++i) {
    for (int c = 0; c < s.channels; ++c) {
      const double f = c == 0 ? 1000.0 : 1250.0;
      const int32_t v = static_cast<int32_t>(std::lround(s.amplitude * std::sin(2 * M_PI * f * i / s.rate)));
      for (int k = 0; k < b; ++k) w.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    }
  }
  return w;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline uint32_t U32(const std::vector<uint8_t>& w, size_t at) {
  return w[at] | (w[at + 1] << 8) | (w[at + 2] << 16) | (static_cast<uint32_t>(w[at + 3]) << 24);
}
inline uint16_t U16(const std::vector<uint8_t>& w, size_t at) {
  return static_cast<uint16_t>(w[at] | (w[at + 1] << 8));
}
// Sample i (all channels interleaved) of the data after a 44-byte header.
inline int32_t Sample(const std::vector<uint8_t>& w, int bits, int64_t i) {
  const size_t at = 44 + static_cast<size_t>(i) * static_cast<size_t>(bits / 8);
  if (bits == 16) return static_cast<int16_t>(U16(w, at));
  const uint32_t u = (w[at] << 8) | (w[at + 1] << 16) | (static_cast<uint32_t>(w[at + 2]) << 24);
  return static_cast<int32_t>(u) >> 8;
}

// The settings of the command line (the window after start-up), with an optional
// built-in setup.
struct Chain {
  ProcessingSettings settings;
  EngineState engine;
  RunState run;
  explicit Chain(int builtin = -1) {
    StartupSettingsForCommandLine(settings, engine);
    NormaliseAsPanelDraws(settings);
    if (builtin >= 0) {
      ApplyBuiltinSetupToEngine(settings, engine, builtin, VocalAttributes(), 0);
      NormaliseAsPanelDraws(settings);
    }
  }
};

// A run observer for the core tests: the clock advances by `block_seconds` at the start
// of every block; a key can be typed at a block; STOP can be held at a block. It records
// what the window would have been told.
class ScriptedRun : public RunObserver {
 public:
  double block_seconds = 0.1;
  int64_t key_block = -1;        // the key arrives after this block (1-based)
  std::string key = "p";
  int64_t stop_block = -1;       // STOP is held when this block ends
  double now = 1000.0;
  int64_t blocks = 0;
  std::vector<int64_t> read_positions;   // of every block
  std::vector<bool> hints;               // the offer state of every run hint
  std::vector<std::vector<uint8_t>> rehearsals;
  std::vector<int64_t> rehearsal_blocks; // the block at which each rehearsal started
  std::vector<int64_t> listen_requested_blocks;  // blocks that ended with P accepted
  bool aborted = false;
  std::function<void(const RunJob&)> on_abort;
  RunState* run = nullptr;

  double Now() override { return now; }
  void BlockBegins(const RunJob& job) override {
    now += block_seconds;
    ++blocks;
  }
  void BlockProcessed(const RunJob&, const BlockMeters&, int64_t read_position) override {
    read_positions.push_back(read_position);
  }
  void RunHint(bool offered) override { hints.push_back(offered); }
  bool StopRequested() override { return blocks == stop_block; }
  std::string TakeLastKey() override {
    if (run && run->ListenRequested) listen_requested_blocks.push_back(blocks);
    return blocks == key_block ? key : std::string();
  }
  double PlayRehearsal(const RunJob&, const std::vector<uint8_t>& audio) override {
    rehearsals.push_back(audio);
    rehearsal_blocks.push_back(blocks);
    return 11.0;
  }
  void Aborted(const RunJob& job) override {
    aborted = true;
    if (on_abort) on_abort(job);
  }
};

// A private folder for one test.
class RunTest : public ::testing::Test {
 public:
  // The system's temporary folder, taken before any test changes TEMP.
  static const std::filesystem::path& BaseFolder() {
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    return base;
  }

 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder_ = (BaseFolder() /
               ("volumarizer-run-" + std::to_string(getpid()) + "-" + name)).string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs one file through the core driver.
  RunOutcome Run(Chain& chain, const std::string& path, RunObserver& observer, RunJob* out_job = nullptr,
                 AudioFormat* format = nullptr) {
    AudioFormat local;
    AudioFormat& f = format ? *format : local;
    RunJob job;
    job.Settings = &chain.settings;
    job.Engine = &chain.engine;
    job.Format = &f;
    job.Run = &chain.run;
    job.TitleTimer = &title_timer_;
    job.ReadPath = path;
    job.SourcePath = path;
    const RunOutcome outcome = RunFile(job, observer);
    if (out_job) *out_job = job;
    return outcome;
  }

  std::string folder_;
  double title_timer_ = 0;
};

}  // namespace vol::test
