// The run driver without a window: every source kind gives a canonical, sample-aligned
// copy; the block geometry; the end padding; STOP; a second run after a 24-bit source;
// the listening offer on a fake clock.
#include <algorithm>
#include <filesystem>

#include "run/run_fixture.h"
#include "setups/builtin.h"

namespace vol::test {
namespace {

// A quiet source stays below every threshold of the factory setup: the copy is the
// source times IN GAIN, within the rounding of the filters (16-bit units).
constexpr double kQuietAmplitude16 = 1000;
constexpr double kSampleTolerance16 = 4;
// The comparison runs to the last sample: the end of the data is where the samples end,
// not where DataEnd lies (8 bytes before).
constexpr int64_t kTailFramesSkipped = 0;

struct Kind {
  int channels;
  int32_t rate;
  int bits;
};

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.rate) + "Hz_" +
         std::to_string(info.param.bits) + "bit";
}

class EveryKind : public RunTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(EveryKind, CanonicalSampleAlignedCopy) {
  const Kind k = GetParam();
  const double unit = k.bits == 24 ? 256.0 : 1.0;   // one 16-bit unit in sample units
  const SourceTone layout = ToneOf(k.channels, k.rate, k.bits, k.rate * 3, kQuietAmplitude16 * unit);
  const std::string src = Path("take.wav");
  const std::vector<uint8_t> source = MakeWav(layout);
  WriteFile(src, source);

  Chain chain;
  ScriptedRun observer;
  RunJob job;
  ASSERT_EQ(Run(chain, src, observer, &job), RunOutcome::kFinished);
  EXPECT_EQ(job.CopyPath, Path("take---copy.WAV"));
  EXPECT_FALSE(std::filesystem::exists(job.BufferPath));
  const std::vector<uint8_t> copy = ReadFile(job.CopyPath);
  ASSERT_GE(copy.size(), 44u);
  // canonical header with the finished lengths and the source's format
  EXPECT_EQ(std::string(copy.begin(), copy.begin() + 4), "RIFF");
  EXPECT_EQ(U32(copy, 4), copy.size() - 8);
  EXPECT_EQ(std::string(copy.begin() + 8, copy.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32(copy, 16), 16u);
  EXPECT_EQ(U16(copy, 20), 1);
  for (size_t at : {22u, 24u, 28u, 32u, 34u}) EXPECT_EQ(U16(copy, at), U16(source, at)) << at;
  EXPECT_EQ(std::string(copy.begin() + 36, copy.begin() + 40), "data");
  EXPECT_EQ(U32(copy, 40), copy.size() - 44);
  // never more sample bytes than the source (one pad byte aside)
  const uint32_t source_data = U32(source, 40);
  EXPECT_LE(U32(copy, 40), source_data + (source_data % 2));
  EXPECT_EQ(copy.size() % 2, 0u);
  // output sample k is source sample k times the snapped IN GAIN
  const double gain = chain.settings.InputGain;
  const int64_t samples = static_cast<int64_t>(U32(copy, 40)) / (k.bits / 8);
  ASSERT_GT(samples, (layout.frames - kTailFramesSkipped) * k.channels / 2);
  double worst = 0;
  int64_t worst_at = 0;
  for (int64_t i = 0; i < std::min<int64_t>(samples, (layout.frames - kTailFramesSkipped) * k.channels); ++i) {
    const double err = std::abs(Sample(copy, k.bits, i) - gain * Sample(source, k.bits, i)) / unit;
    if (err > worst) {
      worst = err;
      worst_at = i;
    }
  }
  EXPECT_LE(worst, kSampleTolerance16) << "at sample " << worst_at << ", gain " << gain;
  // the source is untouched
  EXPECT_EQ(ReadFile(src), source);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EveryKind,
    ::testing::ValuesIn([] {
      std::vector<Kind> kinds;
      for (int bits : {16, 24})
        for (int channels : {1, 2})
          for (int32_t rate : {44100, 48000, 64000, 88200, 96000}) kinds.push_back({channels, rate, bits});
      return kinds;
    }()),
    KindName);

// Mono, 16 bit, 44100 Hz, HPF and EQ off: L = 4900, D = 85; the read position advances
// by 9034 bytes per block, by 8864 after the first.
TEST_F(RunTest, MonoGeometry) {
  SourceTone layout;
  WriteFile(Path("g.wav"), MakeWav(layout));
  Chain chain;
  chain.settings.HpfFrequency = 0;
  chain.settings.EqGain.fill(0.0f);
  ScriptedRun observer;
  AudioFormat f;
  ASSERT_EQ(Run(chain, Path("g.wav"), observer, nullptr, &f), RunOutcome::kFinished);
  EXPECT_EQ(chain.run.BlockLength, 4900);
  EXPECT_EQ(chain.run.FirstShift, 85);
  ASSERT_GE(observer.read_positions.size(), 3u);
  EXPECT_EQ(observer.read_positions[0], f.FirstSampleByte);
  EXPECT_EQ(observer.read_positions[1] - observer.read_positions[0], 8864);
  for (size_t i = 2; i < observer.read_positions.size(); ++i)
    EXPECT_EQ(observer.read_positions[i] - observer.read_positions[i - 1], 9034) << i;
  // the loop ended as soon as fewer than 400 bytes remained before DataEnd
  const int64_t last = chain.run.ReadPosition;
  EXPECT_GE(last + 400, f.DataEnd);
  EXPECT_LT(observer.read_positions.back() + 400, f.DataEnd);
}

// A source whose end lies less than 400 bytes past the point where a block's output
// ends: the loop goes on for one more block, so that the copy is as long as the source
// and its last samples follow the source as every other sample does.
TEST_F(RunTest, CopyIsAsLongAsTheSourceWhereverItEnds) {
  for (const int bits : {16, 24}) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bit");
      Chain probe_chain;
      SourceTone layout;
      layout.channels = channels;
      layout.bits = bits;
      const double unit = bits == 24 ? 256.0 : 1.0;
      layout.amplitude = kQuietAmplitude16 * unit;
      WriteFile(Path("probe.wav"), MakeWav(layout));
      ScriptedRun probe;
      ASSERT_EQ(Run(probe_chain, Path("probe.wav"), probe), RunOutcome::kFinished);
      const BlockGeometry g = blockGeometry(probe_chain.engine);
      // the output of 40 blocks ends one frame before the end of the data
      layout.frames = 40 * static_cast<int64_t>(g.OutputFrames) + 1;
      const std::vector<uint8_t> source = MakeWav(layout);
      const std::string src = WriteSource("end.wav", source);
      Chain chain;
      ScriptedRun observer;
      RunJob job;
      ASSERT_EQ(Run(chain, src, observer, &job), RunOutcome::kFinished);
      EXPECT_EQ(observer.blocks, 41);
      const std::vector<uint8_t> copy = ReadFile(job.CopyPath);
      ASSERT_EQ(U32(copy, 40), U32(source, 40) + U32(source, 40) % 2);
      const int64_t samples = layout.frames * channels;
      for (int64_t i = samples - 8 * channels; i < samples; ++i)
        EXPECT_NEAR(Sample(copy, bits, i) / unit, chain.settings.InputGain * Sample(source, bits, i) / unit,
                    kSampleTolerance16)
            << "sample " << i << " of " << samples;
      std::filesystem::remove(job.CopyPath);
      std::filesystem::remove(Path("probe---copy.WAV"));
    }
  }
}

TEST_F(RunTest, OddTwentyFourBitMonoIsPadded) {
  SourceTone layout;
  layout.bits = 24;
  layout.frames = 44100 * 3 + 1;   // 3 bytes x an odd count: odd DataLength
  const std::vector<uint8_t> source = MakeWav(layout);
  ASSERT_EQ(U32(source, 40) % 2, 1u);
  WriteFile(Path("odd.wav"), source);
  Chain chain;
  ScriptedRun observer;
  RunJob job;
  ASSERT_EQ(Run(chain, Path("odd.wav"), observer, &job), RunOutcome::kFinished);
  const std::vector<uint8_t> copy = ReadFile(job.CopyPath);
  EXPECT_EQ(chain.run.BytesWritten % 2, 0);
  EXPECT_EQ(U32(copy, 40), U32(source, 40) + 1);
  EXPECT_EQ(copy.back(), 0);
  EXPECT_EQ(copy.size(), source.size() + 1);
}

// STOP: the driver closes the files and leaves the buffer to the observer; nothing
// takes the copy's name, and an older copy stays as it was.
TEST_F(RunTest, StopLeavesTheOlderCopy) {
  SourceTone layout;
  layout.frames = 44100 * 8;
  WriteFile(Path("s.wav"), MakeWav(layout));
  const std::vector<uint8_t> older = {'o', 'l', 'd'};
  WriteFile(Path("s---copy.WAV"), older);
  Chain chain;
  ScriptedRun observer;
  observer.stop_block = 30;
  bool buffer_open_at_abort = true;
  observer.on_abort = [&](const RunJob& job) {
    // the buffer is closed: it can be removed at once
    buffer_open_at_abort = !std::filesystem::exists(job.BufferPath);
    std::filesystem::remove(job.BufferPath);
  };
  RunJob job;
  ASSERT_EQ(Run(chain, Path("s.wav"), observer, &job), RunOutcome::kAborted);
  EXPECT_TRUE(observer.aborted);
  EXPECT_FALSE(buffer_open_at_abort);
  EXPECT_EQ(observer.blocks, 30);
  EXPECT_EQ(ReadFile(Path("s---copy.WAV")), older);
  EXPECT_FALSE(std::filesystem::exists(Path("s---copy.WAV.buf")));
}

// A run after a 24-bit source reads its 16-bit source with 2 bytes per sample again.
TEST_F(RunTest, SecondRunAfterTwentyFourBitUsesTwoBytes) {
  SourceTone wide;
  wide.bits = 24;
  wide.amplitude = kQuietAmplitude16 * 256;
  SourceTone narrow;
  WriteFile(Path("w.wav"), MakeWav(wide));
  const std::vector<uint8_t> source = MakeWav(narrow);
  WriteFile(Path("n.wav"), source);
  Chain chain;
  AudioFormat f;   // one format record for both runs, as in the window
  ScriptedRun first, second;
  ASSERT_EQ(Run(chain, Path("w.wav"), first, nullptr, &f), RunOutcome::kFinished);
  EXPECT_EQ(chain.run.BytesPerSample, 3);
  RunJob job;
  ASSERT_EQ(Run(chain, Path("n.wav"), second, &job, &f), RunOutcome::kFinished);
  EXPECT_EQ(chain.run.BytesPerSample, 2);
  const std::vector<uint8_t> copy = ReadFile(job.CopyPath);
  EXPECT_EQ(U16(copy, 34), 16);
  EXPECT_EQ(U32(copy, 40), U32(source, 40));
  const double gain = chain.settings.InputGain;
  for (int64_t i = 1000; i < 1100; ++i)
    EXPECT_NEAR(Sample(copy, 16, i), gain * Sample(source, 16, i), kSampleTolerance16) << i;
}

// Listening: with the clock running at the speed of the audio, P typed 5 s into a 30 s
// run is accepted; five flushes later the rehearsal (about 100 blocks, faded in and
// out) plays. In a 20 s run the offer is never made and P stays unused.
struct ListenCase {
  double seconds;
  bool accepted;
};

class Listening : public RunTest, public ::testing::WithParamInterface<ListenCase> {};

TEST_P(Listening, OfferRule) {
  const ListenCase c = GetParam();
  SourceTone layout;
  layout.frames = static_cast<int64_t>(44100 * c.seconds);
  layout.amplitude = 8000;
  WriteFile(Path("l.wav"), MakeWav(layout));
  Chain chain;
  chain.settings.HpfFrequency = 0;
  chain.settings.EqGain.fill(0.0f);
  ScriptedRun observer;
  observer.run = &chain.run;
  constexpr double kBlockAudioSeconds = 4517.0 / 44100.0;   // output per block
  observer.block_seconds = kBlockAudioSeconds;
  observer.key_block = static_cast<int64_t>(5.0 / kBlockAudioSeconds);
  ASSERT_EQ(Run(chain, Path("l.wav"), observer), RunOutcome::kFinished);
  ASSERT_FALSE(observer.hints.empty());
  if (!c.accepted) {
    EXPECT_TRUE(observer.rehearsals.empty());
    EXPECT_TRUE(observer.listen_requested_blocks.empty());
    for (bool offered : observer.hints) EXPECT_FALSE(offered);
    EXPECT_EQ(chain.run.LastRunKey, "P");   // typed, upper-cased, never taken
    return;
  }
  ASSERT_FALSE(observer.listen_requested_blocks.empty());
  EXPECT_EQ(observer.listen_requested_blocks.front(), observer.key_block + 1);
  ASSERT_EQ(observer.rehearsals.size(), 1u);
  const std::vector<uint8_t>& audio = observer.rehearsals[0];
  const size_t block_bytes = 4517 * 2;
  EXPECT_EQ(audio.size(), 100 * block_bytes);   // five flushes of 20 blocks
  // collecting began at the next flush (1 to 20 blocks later); it played 80 blocks after
  EXPECT_GE(observer.rehearsal_blocks[0] - observer.key_block, 81);
  EXPECT_LE(observer.rehearsal_blocks[0] - observer.key_block, 100);
  // soft edges: the first and last frames are silent
  EXPECT_EQ(audio[0] | audio[1], 0);
  EXPECT_EQ(audio[audio.size() - 2] | audio[audio.size() - 1], 0);
  EXPECT_TRUE(std::count(observer.hints.begin(), observer.hints.end(), true) > 0);
  EXPECT_TRUE(chain.run.LastRunKey.empty());
  EXPECT_EQ(chain.run.ListenRequested, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, Listening,
                         ::testing::Values(ListenCase{30, true}, ListenCase{20, false}),
                         [](const ::testing::TestParamInfo<ListenCase>& info) {
                           return "Seconds" + std::to_string(static_cast<int>(info.param.seconds)) +
                                  (info.param.accepted ? "KeyTaken" : "KeyRefused");
                         });

TEST(RunPieces, LoopEnd) {
  EXPECT_TRUE(RunLoopEnds(1000, 2, 1800));
  EXPECT_FALSE(RunLoopEnds(1000, 2, 1801));
}

TEST(RunPieces, RehearsalAudioKeepsUpperBytesAndFades) {
  // 24-bit mono: 12000 frames of the value 0x123456 -> 16-bit 0x1234
  std::vector<uint8_t> wide;
  for (int i = 0; i < 13000; ++i) wide.insert(wide.end(), {0x56, 0x34, 0x12});
  const std::vector<uint8_t> audio = RunRehearsalAudio(wide, 1, true);
  ASSERT_EQ(audio.size(), 26000u);
  auto at = [&](size_t frame) { return static_cast<int16_t>(audio[2 * frame] | (audio[2 * frame + 1] << 8)); };
  EXPECT_EQ(at(0), 0);
  EXPECT_NEAR(at(3000), 0x1234 * 0.5, 1);   // f = 3000/6000, summed step by step
  EXPECT_EQ(at(6500), 0x1234);
  EXPECT_EQ(at(12999), 0);
}

// The run's rehearsal file: written with its sizes unknown, then patched to its length.
TEST_F(RunTest, RehearsalFileWrittenThenPatched) {
  const std::string path = Path("listen.wav");
  const std::vector<uint8_t> audio(4000, 0x11);
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteRunRehearsal(file, audio, 2, 48000));
  std::vector<uint8_t> bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 4044u);
  EXPECT_EQ(GetLe32(bytes.data() + 40), 0u);   // data size 0 until patched
  EXPECT_EQ(GetLe16(bytes.data() + 22), 2);
  EXPECT_EQ(GetLe32(bytes.data() + 24), 48000u);
  EXPECT_EQ(GetLe16(bytes.data() + 34), 16);
  ASSERT_TRUE(PatchRunRehearsal(file));
  std::fclose(file);
  bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 4044u);
  EXPECT_EQ(GetLe32(bytes.data() + 4), 4036u);
  EXPECT_EQ(GetLe32(bytes.data() + 40), 4000u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()), audio);
  // nothing to patch: no file, a file shorter than a header
  EXPECT_FALSE(PatchRunRehearsal(nullptr));
  WriteFile(Path("short.wav"), std::vector<uint8_t>(20, 0));
  std::FILE* short_file = std::fopen(Path("short.wav").c_str(), "r+b");
  ASSERT_NE(short_file, nullptr);
  EXPECT_FALSE(PatchRunRehearsal(short_file));
  std::fclose(short_file);
}

}  // namespace
}  // namespace vol::test

namespace vol::test {
namespace {

// The name of the copy is taken by another run's copy between freeing it and the rename:
// different bytes are never replaced, and the finished result takes the next alternative
// name, with the notice that another name is tried; the same bytes make room, as an older
// copy does. No finished buffer is left behind either way.
class NameTakenMeanwhile : public ScriptedRun {
 public:
  std::vector<uint8_t> intruder;
  ReplaceOutcome FreeCopyName(RunJob& job) override {
    const ReplaceOutcome outcome = ScriptedRun::FreeCopyName(job);
    WriteFile(job.CopyPath, intruder);
    return outcome;
  }
  void ShowMessages(const std::vector<Message>& m) override {
    for (const Message& one : m) shown.push_back(one.english1);
  }
  std::vector<std::string> shown;
};

TEST_F(RunTest, NameTakenAtTheRenameGivesTheNextNameOrReplacesTheSameCopy) {
  SourceTone layout;
  layout.channels = 2;
  layout.frames = 44100 * 6;
  const std::vector<uint8_t> source = MakeWav(layout);
  WriteFile(Path("take.wav"), source);
  Chain chain;
  NameTakenMeanwhile other;
  const std::string text = "somebody else's file";
  other.intruder.assign(text.begin(), text.end());
  RunJob job;
  EXPECT_EQ(Run(chain, Path("take.wav"), other, &job), RunOutcome::kFinished);
  EXPECT_EQ(job.CopyPath, Path("take-A-copy.WAV"));
  EXPECT_EQ(ReadFile(Path("take---copy.WAV")), other.intruder);
  const std::vector<uint8_t> copy = ReadFile(job.CopyPath);
  ASSERT_EQ(copy.size(), source.size());
  EXPECT_EQ(U32(copy, 4), copy.size() - 8);
  EXPECT_EQ(U32(copy, 40), copy.size() - 44);
  EXPECT_EQ(other.shown, std::vector<std::string>{" VOLUMARIZER tries other target filename."});
  EXPECT_FALSE(std::filesystem::exists(job.BufferPath));
  // The same run again, with that very copy appearing under the name meanwhile.
  NameTakenMeanwhile same;
  same.intruder = copy;
  std::filesystem::remove(job.CopyPath);
  EXPECT_EQ(Run(chain, Path("take.wav"), same, &job), RunOutcome::kFinished);
  EXPECT_EQ(job.CopyPath, Path("take---copy.WAV"));
  EXPECT_EQ(ReadFile(job.CopyPath), copy);
  EXPECT_TRUE(same.shown.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("take-A-copy.WAV")));
  EXPECT_FALSE(std::filesystem::exists(job.BufferPath));
  EXPECT_EQ(ReadFile(Path("take.wav")), source);
}

// A write failure removes the run's own buffer (a full medium leaves nothing behind) and
// carries the system's reason.
TEST_F(RunTest, WriteFailureRemovesTheBufferWithItsReason) {
  SourceTone layout;
  layout.frames = 44100 * 6;
  WriteFile(Path("take.wav"), MakeWav(layout));
  class FullMedium : public ScriptedRun {
   public:
    OutputFile CreateOutput(RunJob& job, const std::string& header) override {
      OutputFile out = ScriptedRun::CreateOutput(job, header);
      std::fclose(out.file);
      out.file = std::fopen("/dev/full", "wb");   // every write fails: no space left
      return out;
    }
  } observer;
  Chain chain;
  RunJob job;
  try {
    Run(chain, Path("take.wav"), observer, &job);
    ADD_FAILURE() << "the run did not fail";
  } catch (const FileFailure& failure) {
    EXPECT_EQ(failure.Error, ENOSPC);
    EXPECT_EQ(FileFailureText(failure, 2).substr(0, 13), "cannot write ");
    EXPECT_NE(FileFailureText(failure, 2).find(": no space left on the medium"), std::string::npos);
    EXPECT_NE(FileFailureText(failure, 1).find("kein Platz mehr auf dem Datenträger"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("take---copy.WAV.buf")));
  EXPECT_FALSE(std::filesystem::exists(Path("take---copy.WAV")));
}

}  // namespace
}  // namespace vol::test
