// START in the window (the real program on the offscreen driver, fake clock) and
// --process (the real executable) give the same bytes for the same source and setup;
// STOP in the window leaves no buffer and the older copy as it was; a write failure in
// the middle of a headless run leaves no copy and no buffer.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "app/state.h"
#include "audio/source_reader.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "common/cli_runner.h"
#include "run/run_fixture.h"
#include "setups/setups_ui.h"
#include "setups/user_setups.h"

namespace vol::test {
namespace {

constexpr double kStartupSeconds = 2.0;
constexpr int kStartX = 760, kStartY = 83;   // on the START (and STOP) button
constexpr int kAwayX = 300, kAwayY = 300;

class WindowRun : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("TEMP", folder_.c_str(), 1);
    plat::SetTestMode(true);
    std::string error;
    ASSERT_TRUE(plat::OpenWindow(&error)) << error;
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    plat::InjectMouse(kAwayX, kAwayY, 0);
  }
  void TearDown() override {
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    plat::InjectMouse(kAwayX, kAwayY, 0);
    unsetenv("TEMP");
    RunTest::TearDown();
  }
  // The copy a window run left beside its source (names in this test's folder): the source
  // unchanged, no buffer left behind.
  std::vector<uint8_t> WindowCopy(const std::string& source, const std::vector<uint8_t>& bytes,
                                  const std::string& copy) const {
    EXPECT_EQ(ReadFile(Path(source)), bytes);
    EXPECT_FALSE(std::filesystem::exists(Path(copy + ".buf")));
    return ReadFile(Path(copy));
  }

  // The window's copy moved aside, the command line run on the source with `args` before
  // it: it names its copy as the window did, and the copy equals the window's byte for byte.
  CliResult ExpectCliCopyEqualsWindow(std::vector<std::string> args, const std::string& source,
                                      const std::string& copy, const std::vector<uint8_t>& window) {
    std::filesystem::rename(Path(copy), Path("window.bin"));
    args.push_back(Path(source));
    const CliResult cli = RunCli(args);
    EXPECT_EQ(cli.code, 0) << cli.err;
    EXPECT_EQ(cli.out, Path(source) + " -> " + Path(copy) + "\n");
    const std::vector<uint8_t> headless = ReadFile(Path(copy));
    EXPECT_EQ(headless.size(), window.size());
    EXPECT_TRUE(headless == window) << "the copies differ";
    return cli;
  }

  static bool Idle() {
    return ErrorHandlerInstalled && plat::Timer() - g.ProgramStartTime > kStartupSeconds;
  }

  // The window program: optionally a built-in setup, the file opened through the path
  // prompt, START clicked; `during` is called at every tick of the run, `answer` when a
  // message of the run shows (return true to answer it). Returns the exit code.
  enum Stage { kWaitIdle, kWaitPrompt, kWaitLoaded, kWaitStart, kRunning, kAfterMessage, kDone };
  int Drive(const std::string& file_name, const std::function<void()>& apply_setup,
            const std::function<void()>& during,
            const std::function<bool()>& answer) {
    Stage stage = kWaitIdle;
    bool configured = false;
    plat::SetTestTick([&] {
      // The user setups file is the test's own from the first pause on (before start-up
      // reads it), never the program's.
      if (!configured) {
        configured = true;
        g.UserSetups.FilePath = Path(kUserSetupFile);
      }
      switch (stage) {
        case kWaitIdle:
          if (!Idle()) return;
          stage = kWaitPrompt;   // first: applying a setup pauses, and so ticks
          if (apply_setup) apply_setup();
          g.LastFolder = folder_ + "/";
          plat::InjectKey("o");
          return;
        case kWaitPrompt:
          if (gfx::ReadText(48, 3, 2, 0) != " /") return;
          for (char c : file_name + "\r") plat::InjectKey(std::string(1, c));
          stage = kWaitLoaded;
          return;
        case kWaitLoaded:
          if (g.LoadedPath != Path(file_name) || g.MessageMode != 0) return;
          loaded_at_ = plat::Timer();
          stage = kWaitStart;
          return;
        case kWaitStart:
          if (plat::Timer() - loaded_at_ < 4.0) return;   // the closing notice has blinked
          if (g.StartRequested == 1) {
            plat::InjectMouse(kAwayX, kAwayY, 0);
            stage = kRunning;
          } else {
            plat::InjectMouse(kStartX, kStartY, 1);
          }
          return;
        case kRunning:
          if (during) during();
          if (g.MessageMode != 0 && answer()) {
            plat::InjectMouse(kAwayX, kAwayY, 0);
            plat::InjectKey("a");
            stage = kAfterMessage;
          }
          return;
        case kAfterMessage:
          if (g.MessageMode != 0 || g.StartRequested != 0) return;
          plat::InjectKey(kCloseKey);
          stage = kDone;
          return;
        case kDone:
          return;
      }
    });
    const int code = RunProgramForTest({});
    plat::SetTestTick(nullptr);
    EXPECT_EQ(stage, kDone);
    return code;
  }

  double loaded_at_ = 0;
};

// The answer to the run's closing message: it must be the "finished" one.
std::function<bool()> FinishedMessage(bool* finished) {
  return [finished] {
    *finished = g.HintLine1.rfind(" Fertig. Zieldatei ist  ... ", 0) == 0;
    EXPECT_TRUE(*finished) << g.HintLine1;
    return true;
  };
}

struct SameBytesCase {
  const char* name;
  int channels, rate, bits;
  int builtin;            // -1: the start-up settings; kUserSlot: user slot 3
  const char* cli_setup;  // the same built-in setup by name, or nullptr
};
// User slot 3 of a setups file written by the test: MUS_hard with HPF 120 and all
// twelve EQ bands, so that the filter stage is part of the comparison.
constexpr int kUserSlot = 100;
constexpr int kTestSlot = 3;
void WriteTestSetups(const std::string& path) {
  Chain chain(kMusHard);
  chain.settings.HpfFrequency = 120;
  for (int k = 0; k < 12; ++k) chain.settings.EqGain[k] = (k % 2 ? -1.0f : 1.0f) * (1.5f + 0.5f * (k % 4));
  ASSERT_EQ(SaveUserSetup(path, kTestSlot, "run test", "/tmp/", chain.settings), UserSetupWrite::kWritten);
}

class SameBytes : public WindowRun, public ::testing::WithParamInterface<SameBytesCase> {};

TEST_P(SameBytes, StartInTheWindowEqualsProcess) {
  const SameBytesCase c = GetParam();
  const double loud = (c.bits == 24 ? 256.0 : 1.0) * 20000;   // every stage acts
  const SourceTone layout = ToneOf(c.channels, c.rate, c.bits, c.rate * 6, loud);
  const std::vector<uint8_t> source = MakeWav(layout);
  WriteFile(Path("take.wav"), source);

  const std::string setups = Path("setups-file");
  if (c.builtin == kUserSlot) WriteTestSetups(setups);
  bool drawn_checked = false;
  bool finished = false;
  const int code = Drive(
      "take.wav",
      [&] {
        if (c.builtin == kUserSlot) {
          g.UserSetups.FilePath = setups;
          ApplyUserSetupSlot(kTestSlot);
          EXPECT_EQ(g.Settings.HpfFrequency, 120);
        } else if (c.builtin >= 0) {
          ApplyBuiltinSetup(c.builtin);
        }
      },
      [&] {
        if (drawn_checked || g.Run.BlocksDone < 8 || g.LockOwner != kLockNone) return;
        drawn_checked = true;
        // the first progress column, the strips' frames, the limiter's LED 1
        EXPECT_EQ(gfx::Point(10, 399), 54);
        EXPECT_EQ(gfx::Point(9, 440), 0);
        EXPECT_EQ(gfx::Point(790, 500), 0);
        const int led = gfx::Point(768 - 8 + 3, 227);
        EXPECT_TRUE(led == 144 || led == 150 || led == 160) << led;
      },
      FinishedMessage(&finished));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(drawn_checked);
  const std::vector<uint8_t> window = WindowCopy("take.wav", source, "take---copy.WAV");
  ASSERT_GT(window.size(), 44u);

  std::vector<std::string> args = {"--process", "--quiet"};
  if (c.cli_setup) args.insert(args.end(), {"--setup", c.cli_setup});
  if (c.builtin == kUserSlot)
    args.insert(args.end(), {"--user-setup", std::to_string(kTestSlot), "--setup-file", setups});
  const CliResult cli = ExpectCliCopyEqualsWindow(args, "take.wav", "take---copy.WAV", window);
  EXPECT_TRUE(cli.err.empty()) << cli.err;
  EXPECT_EQ(ReadFile(Path("take.wav")), source);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SameBytes,
    ::testing::Values(SameBytesCase{"Stereo16Factory", 2, 44100, 16, -1, nullptr},
                      SameBytesCase{"Mono24SopranoSoft", 1, 48000, 24, kSopranoSoft, "soprano_soft"},
                      SameBytesCase{"Stereo24UserSlotWithEq", 2, 96000, 24, kUserSlot, nullptr}),
    [](const ::testing::TestParamInfo<SameBytesCase>& info) { return std::string(info.param.name); });

// A FLAC at a rate the engine converts (32 kHz), with tags: the window opens it (its
// envelope read through the conversion), START writes take---copy.flac, and --process
// writes the same bytes.
TEST_F(WindowRun, FlacStartEqualsProcess) {
  const int rate = 32000, frames = rate * 5;
  {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path("take.flac").c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    sf_set_string(f, SF_STR_TITLE, "Take One");
    sf_set_string(f, SF_STR_ARTIST, "The Band");
    std::vector<short> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
      samples[2 * static_cast<size_t>(i)] = static_cast<short>(20000 * std::sin(2 * M_PI * 440.0 * i / rate));
      samples[2 * static_cast<size_t>(i) + 1] = static_cast<short>(15000 * std::sin(2 * M_PI * 660.0 * i / rate));
    }
    ASSERT_EQ(sf_writef_short(f, samples.data(), frames), frames);
    sf_close(f);
  }
  const std::vector<uint8_t> source = ReadFile(Path("take.flac"));
  bool converted = false, drawn = false, finished = false;
  const int code = Drive(
      "take.flac", nullptr,
      [&] {
        converted = converted || (g.Conversion && g.Format.SampleRate == 48000);
        drawn = drawn || g.Listening.SourceEnvelope.Column[0][400] > 10000;
      },
      FinishedMessage(&finished));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(converted);
  EXPECT_TRUE(drawn);
  const std::vector<uint8_t> window = WindowCopy("take.flac", source, "take---copy.flac");
  ASSERT_GT(window.size(), 1000u);
  const SourceInfo copy = ProbeSource(Path("take---copy.flac"));
  EXPECT_TRUE(copy.readable);
  EXPECT_EQ(copy.sample_rate, rate);
  EXPECT_EQ(copy.frames, frames);
  EXPECT_EQ(copy.tags.title, "Take One");
  ExpectCliCopyEqualsWindow({"--process", "--quiet"}, "take.flac", "take---copy.flac", window);
}

// After a run the label rows of the envelope strip show the loudness of source and
// result, the same figures that --process --report=json gives for the file.
TEST_F(WindowRun, LoudnessOfSourceAndResultBesideTheLabels) {
  SourceTone layout;
  layout.channels = 2;
  layout.frames = 44100 * 6;
  layout.amplitude = 9000;
  WriteFile(Path("take.wav"), MakeWav(layout));
  const int code = Drive("take.wav", nullptr, nullptr, [] { return true; });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(g.Run.SourceLoudness.valid);
  ASSERT_TRUE(g.Run.ResultLoudness.valid);
  for (const auto& [row, figures] : {std::pair{51, g.Run.SourceLoudness}, std::pair{59, g.Run.ResultLoudness}}) {
    const std::string text = LoudnessShort(figures, g.UiLanguage);
    EXPECT_EQ(gfx::ReadText(row, 98 - static_cast<int>(text.size()), static_cast<int>(text.size()), 0), text);
  }
  EXPECT_EQ(gfx::ReadText(59, 4, 10, 0), "bearbeitet");   // the label itself stays
  const CliResult cli = RunCli({"--process", "--quiet", "--report=json", Path("take.wav")});
  ASSERT_EQ(cli.code, 0) << cli.err;
  auto field = [&](const std::string& group, const std::string& name) {
    const size_t at = cli.out.find(name, cli.out.find(group));
    return std::stod(cli.out.substr(cli.out.find(':', at) + 1));
  };
  EXPECT_NEAR(g.Run.SourceLoudness.integrated_lufs, field("source_loudness", "integrated_lufs"), 0.01);
  EXPECT_NEAR(g.Run.ResultLoudness.integrated_lufs, field("result_loudness", "integrated_lufs"), 0.01);
  EXPECT_NEAR(g.Run.ResultLoudness.true_peak_dbtp, field("result_loudness", "true_peak_dbtp"), 0.01);
}

TEST_F(WindowRun, StopLeavesNoBufferAndTheOlderCopy) {
  SourceTone layout;
  layout.frames = 44100 * 10;
  layout.amplitude = 12000;
  const std::vector<uint8_t> source = MakeWav(layout);
  WriteFile(Path("take.wav"), source);
  const std::vector<uint8_t> older = {'o', 'l', 'd', ' ', 'c', 'o', 'p', 'y'};
  WriteFile(Path("take---copy.WAV"), older);
  bool held = false, stopped = false;
  const int code = Drive(
      "take.wav", nullptr,
      [&] {
        if (held || g.Run.BlocksDone < 10) return;
        held = true;
        EXPECT_TRUE(std::filesystem::exists(Path("take---copy.WAV.buf")));
        plat::InjectMouse(kStartX, kStartY + 5, 1);   // STOP, held as a block ends
      },
      [&] {
        stopped = g.HintLine1.rfind(" Abbruch durch Nutzer.  Letzte Copy bleibt erhalten.", 0) == 0;
        EXPECT_TRUE(stopped) << g.HintLine1;
        return true;
      });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(std::filesystem::exists(Path("take---copy.WAV.buf")));
  EXPECT_EQ(ReadFile(Path("take---copy.WAV")), older);
  EXPECT_EQ(ReadFile(Path("take.wav")), source);
}

// A write failure in the middle of a headless run (the file size limit stands in for a
// full medium): the file is reported as failed, no buffer stays, no copy appears and an
// older copy is untouched; the next file is still processed.
TEST_F(RunTest, WriteFailureLeavesNoCopy) {
  SourceTone big;
  big.channels = 2;
  big.frames = 44100 * 12;   // about 2 MB of samples
  const std::vector<uint8_t> source = MakeWav(big);
  WriteFile(Path("big.wav"), source);
  const std::vector<uint8_t> older = {'o', 'l', 'd'};
  WriteFile(Path("big---copy.WAV"), older);
  SourceTone small;
  small.frames = 44100 * 3;
  WriteFile(Path("small.wav"), MakeWav(small));
  const long long kLimit = 600 * 1000;   // above the small copy, below the big one
  const CliResult cli = RunCli({"--process", "--lang", "en", Path("big.wav"), Path("small.wav")}, kLimit);
  EXPECT_EQ(cli.code, 1);
  EXPECT_NE(cli.err.find("volumarizer: " + Path("big.wav") + ": cannot write"), std::string::npos) << cli.err;
  EXPECT_EQ(cli.out, Path("small.wav") + " -> " + Path("small---copy.WAV") + "\n");
  EXPECT_FALSE(std::filesystem::exists(Path("big---copy.WAV.buf")));
  EXPECT_EQ(ReadFile(Path("big---copy.WAV")), older);
  EXPECT_EQ(ReadFile(Path("big.wav")), source);
  EXPECT_TRUE(std::filesystem::exists(Path("small---copy.WAV")));
}

}  // namespace
}  // namespace vol::test
