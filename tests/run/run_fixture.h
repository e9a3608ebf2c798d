// Shared pieces of the run tests (the WAV sources come from tests/common): a run
// observer with a fake clock and scripted keys and STOP, and a private folder per test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/run.h"
#include "audio/run_listening_ui.h"
#include "cli/command_line.h"
#include "common/offscreen_window.h"
#include "common/wav_builder.h"
#include "engine/engine.h"
#include "setups/apply.h"

namespace vol::test {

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

// A run observer for the run's tests that plays the window's part (InteractiveRun): the
// clock advances by `block_seconds` at the start of every block; a key can be typed at a
// block; STOP can be held at a block. It records what the window would have been told.
class ScriptedRun : public InteractiveRun {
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
    InteractiveRun::BlockBegins(job);
    now += block_seconds;
    ++blocks;
  }
  void BlockProcessed(const RunJob& job, const BlockMeters& meters, int64_t read_position) override {
    InteractiveRun::BlockProcessed(job, meters, read_position);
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
    InteractiveRun::Aborted(job);
    aborted = true;
    if (on_abort) on_abort(job);
  }
};

// A private folder for one test.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FolderForThisTest("volumarizer-run").string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { RemoveFolder(folder_); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Writes the bytes into this test's folder under `name`; returns the file's path.
  std::string WriteSource(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = Path(name);
    WriteFile(path, bytes);
    return path;
  }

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
    job.ReadPath = path;
    job.SourcePath = path;
    job.TruePeakCeiling = ceiling_;
    job.CeilingDbtp = ceiling_dbtp_;
    const RunOutcome outcome = RunFile(job, observer);
    if (out_job) *out_job = job;
    return outcome;
  }

  std::string folder_;
  bool ceiling_ = false;        // Run's jobs with a true-peak ceiling (--true-peak) ...
  double ceiling_dbtp_ = 0;     // ... of this many dBTP
};

}  // namespace vol::test
