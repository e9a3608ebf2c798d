// The run on damaged and unusual input: a file cut short before the run, a file that
// becomes shorter during the run, a WAVE_FORMAT_EXTENSIBLE source, and a user setup
// with gains no panel can set. The source stays as it was, and no file lies under the
// copy's name unless it is complete.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <cstring>

#include "audio/file_failure.h"
#include "run/run_fixture.h"
#include "setups/apply.h"
#include "setups/user_setups.h"

namespace vol::test {
namespace {

namespace fs = std::filesystem;

// The same source with a WAVE_FORMAT_EXTENSIBLE fmt chunk of 40 bytes (PCM sub-format).
std::vector<uint8_t> AsExtensible(std::vector<uint8_t> w) {
  const uint16_t bits = U16(w, 34);
  const uint16_t channels = U16(w, 22);
  std::vector<uint8_t> ext = {22, 0, static_cast<uint8_t>(bits), 0,
                              static_cast<uint8_t>(channels == 2 ? 3 : 4), 0, 0, 0,
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  w.insert(w.begin() + 36, ext.begin(), ext.end());
  PutLe32(&w[4], U32(w, 4) + static_cast<uint32_t>(ext.size()));
  PutLe32(&w[16], 40);
  w[20] = 0xFE;
  w[21] = 0xFF;
  return w;
}

// Names in the test's folder.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A source that claims 20 s but holds 6 s gives the copy that the same 6 s with an honest
// header give: the run processes what is there and pads nothing.
TEST_F(RunTest, CutSourceGivesTheCopyOfWhatIsThere) {
  SourceTone layout;
  layout.frames = 44100 * 6;
  const std::vector<uint8_t> honest = MakeWav(layout);
  std::vector<uint8_t> cut = honest;
  PutLe32(&cut[40], 20 * 44100 * 2);
  const std::string a = Path("honest.wav"), b = Path("cut.wav");
  WriteFile(a, honest);
  WriteFile(b, cut);

  Chain chain_a, chain_b;
  ScriptedRun obs_a, obs_b;
  RunJob job_a, job_b;
  AudioFormat format_b;
  ASSERT_EQ(Run(chain_a, a, obs_a, &job_a), RunOutcome::kFinished);
  ASSERT_EQ(Run(chain_b, b, obs_b, &job_b, &format_b), RunOutcome::kFinished);
  EXPECT_EQ(format_b.DataLength, 44100 * 6 * 2);
  const std::vector<uint8_t> copy_a = ReadFile(job_a.CopyPath), copy_b = ReadFile(job_b.CopyPath);
  ASSERT_GT(copy_b.size(), 44u);
  EXPECT_LE(U32(copy_b, 40), 44100u * 6 * 2);
  EXPECT_TRUE(copy_a == copy_b) << copy_a.size() << " against " << copy_b.size();
  EXPECT_EQ(ReadFile(b), cut);
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"cut---copy.WAV", "cut.wav",
                                                      "honest---copy.WAV", "honest.wav"}));
}

// 52,964 bytes whose header claims 1,999,888,000 data bytes: less than the engine's own
// minimum is there, and it is processed as far as it goes (converted: the copy holds
// exactly the whole frames that are there).
TEST_F(RunTest, CutBelowTheMinimumIsProcessedAsFarAsItGoes) {
  SourceTone layout;
  layout.channels = 2;
  layout.frames = (52964 - 44) / 4;
  std::vector<uint8_t> w = MakeWav(layout);
  PutLe32(&w[40], 1999888000u);
  ASSERT_EQ(w.size(), 52964u);
  const std::string src = WriteSource("broken.wav", w);
  Chain chain;
  ScriptedRun obs;
  RunJob job;
  EXPECT_EQ(Run(chain, src, obs, &job), RunOutcome::kFinished);
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"broken---copy.WAV", "broken.wav"}));
  const std::vector<uint8_t> copy = ReadFile(Path("broken---copy.WAV"));
  ASSERT_EQ(copy.size(), 52964u);
  EXPECT_EQ(GetLe32(&copy[40]), 52920u);
  EXPECT_EQ(ReadFile(src), w);
}

// The source is cut short while the run reads it: the run ends as a failure, never with
// silence in place of the missing audio, and nothing is left under the copy's name. (The
// source is much longer than what a run reads from the file at once, so the run meets
// the cut.)
class ShrinkingSource : public ScriptedRun {
 public:
  std::string path;
  int64_t at_block = 3;
  off_t keep = 0;
  void BlockAdvanced(const RunJob&) override {
    if (blocks == at_block) {
      EXPECT_EQ(truncate(path.c_str(), keep), 0);
    }
  }
};

TEST_F(RunTest, SourceShrinkingDuringTheRunIsAFailure) {
  SourceTone layout;
  layout.frames = 44100 * 20;
  const std::string src = WriteSource("take.wav", MakeWav(layout));
  Chain chain;
  ShrinkingSource obs;
  obs.path = src;
  obs.keep = 44 + 44100 * 2;   // one second of the six is left
  RunJob job;
  std::string message;
  try {
    Run(chain, src, obs, &job);
  } catch (const FileFailure& failure) {
    message = failure.what();
  }
  EXPECT_NE(message.find("became shorter during the run"), std::string::npos) << message;
  EXPECT_NE(message.find(src), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(Path("take---copy.WAV")));
  for (const std::string& name : Names(folder_))
    EXPECT_EQ(name.find("---copy.WAV"), name.find("---copy.WAV.buf")) << name;
}

// A 24-bit stereo source written as WAVE_FORMAT_EXTENSIBLE (as ffmpeg and sox write
// them) gives the same copy as the canonical file with the same samples.
TEST_F(RunTest, ExtensibleSourceGivesTheCanonicalCopy) {
  SourceTone layout;
  layout.channels = 2;
  layout.bits = 24;
  layout.rate = 48000;
  layout.frames = 48000 * 3;
  layout.amplitude = 3000000;
  const std::vector<uint8_t> canonical = MakeWav(layout);
  const std::vector<uint8_t> extensible = AsExtensible(canonical);
  const std::string a = Path("plain.wav"), b = Path("ext.wav");
  WriteFile(a, canonical);
  WriteFile(b, extensible);
  Chain chain_a, chain_b;
  ScriptedRun obs_a, obs_b;
  RunJob job_a, job_b;
  ASSERT_EQ(Run(chain_a, a, obs_a, &job_a), RunOutcome::kFinished);
  ASSERT_EQ(Run(chain_b, b, obs_b, &job_b), RunOutcome::kFinished);
  const std::vector<uint8_t> copy_a = ReadFile(job_a.CopyPath), copy_b = ReadFile(job_b.CopyPath);
  ASSERT_GT(copy_a.size(), 44u + 48000 * 6);
  EXPECT_EQ(U16(copy_b, 20), 1);   // the copy is canonical PCM
  EXPECT_TRUE(copy_a == copy_b);
  EXPECT_EQ(ReadFile(b), extensible);
}

// A user setups file whose slot holds IN GAIN and band OUT gains of 3e38 or 1e5 (written
// by hand or damaged): those fields keep the values they had, so the run gives the copy
// of the settings without them, not a full-scale square wave.
TEST_F(RunTest, UserSetupWithGainsNoPanelCanSetRunsWithTheGainsItKept) {
  for (float gain : {3e38f, 1e5f}) {
    SCOPED_TRACE(gain);
    SourceTone layout;
    layout.bits = 24;
    layout.frames = 44100 * 3;
    layout.amplitude = 4000000;
    const std::string src = WriteSource("take.wav", MakeWav(layout));
    Chain plain, hostile;
    // slot 1 holds the settings the command line starts with, but for the gains
    const std::string setups = Path(kUserSetupFile);
    ASSERT_EQ(SaveUserSetup(setups, 1, "loud", "/music/", hostile.settings), UserSetupWrite::kWritten);
    std::vector<uint8_t> file = ReadFile(setups);
    uint32_t word;
    std::memcpy(&word, &gain, 4);
    for (size_t offset : {31u, 66u, 70u, 74u}) PutLe32(&file[250 + offset], word);
    WriteFile(setups, file);
    const UserSetupRead read = ApplyUserSetupToEngine(hostile.settings, hostile.engine, setups, 1, 0);
    ASSERT_TRUE(read.applied);
    EXPECT_EQ(read.fields_skipped, 4);
    NormaliseAsPanelDraws(hostile.settings);

    ScriptedRun obs_a, obs_b;
    RunJob job_a, job_b;
    ASSERT_EQ(Run(plain, src, obs_a, &job_a), RunOutcome::kFinished);
    const std::vector<uint8_t> copy_a = ReadFile(job_a.CopyPath);
    ASSERT_EQ(Run(hostile, src, obs_b, &job_b), RunOutcome::kFinished);
    const std::vector<uint8_t> copy_b = ReadFile(job_b.CopyPath);
    ASSERT_GT(copy_a.size(), 44u + 44100 * 3);
    EXPECT_TRUE(copy_a == copy_b);
    fs::remove(job_b.CopyPath);
  }
}

}  // namespace
}  // namespace vol::test
