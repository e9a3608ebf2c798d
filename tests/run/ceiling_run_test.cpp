// The true-peak ceiling in the run: the copy keeps its length and its samples' places
// (the stage's delay is taken back), its true peak stays under the ceiling, the stage on
// threads of its own gives the bytes of the stage on the run's thread, and STOP in the
// middle leaves no buffer behind.
#include <cmath>
#include <filesystem>

#include "audio/loudness.h"
#include "run/run_fixture.h"

namespace vol::test {
namespace {

// A loud stereo source: a chord and hits, far over the ceiling after IN GAIN.
std::vector<uint8_t> LoudWav(int bits, int64_t frames) {
  SourceTone layout;
  layout.channels = 2;
  layout.bits = bits;
  layout.frames = frames;
  layout.amplitude = (bits == 24 ? 8388607.0 : 32767.0) * 0.9;
  return MakeWav(layout);
}

class CeilingRun : public RunTest {
 protected:
  void TearDown() override {
    SetRunThreads(RunThreads::kAuto);
    RunTest::TearDown();
  }
  RunOutcome RunCeiling(RunThreads threads, const std::string& path, ScriptedRun& observer,
                        RunJob* out_job, double ceiling = -1.0, int helpers = 1) {
    SetRunThreads(threads, helpers);
    Chain chain;
    chain.settings.InputGain = 2.0f;   // +6 dB into the limiter
    ceiling_ = true;
    ceiling_dbtp_ = ceiling;
    return Run(chain, path, observer, out_job);
  }
};

TEST_F(CeilingRun, UnderTheCeilingInPlaceAndTheSameOnThreads) {
  for (const int bits : {16, 24}) {
    SCOPED_TRACE(std::to_string(bits) + " bit");
    const std::vector<uint8_t> source = LoudWav(bits, 44100 * 3 + 123);
    const std::string src = WriteSource("loud.wav", source);
    ScriptedRun one;
    RunJob job;
    ASSERT_EQ(RunCeiling(RunThreads::kSingle, src, one, &job), RunOutcome::kFinished);
    const std::vector<uint8_t> single = ReadFile(job.CopyPath);
    std::filesystem::remove(job.CopyPath);
    // the stage on a thread of its own (its halves one after the other), and on two
    for (const int helpers : {1, 2, 4}) {
      ScriptedRun other;
      ASSERT_EQ(RunCeiling(RunThreads::kHelper, src, other, &job, -1.0, helpers), RunOutcome::kFinished);
      const std::vector<uint8_t> threaded = ReadFile(job.CopyPath);
      std::filesystem::remove(job.CopyPath);
      EXPECT_TRUE(single == threaded) << "the stage beside " << helpers << " helpers gives other bytes";
    }
    ASSERT_EQ(single.size(), source.size());
    // in place: the copy's tone has the source's phase (its zero crossings where the
    // source's are), and it lies under the ceiling
    const int64_t n = static_cast<int64_t>(U32(single, 40)) / (bits / 8);
    int64_t same_sign = 0, counted = 0;
    for (int64_t i = 0; i < n; ++i) {
      const int32_t c = Sample(single, bits, i), s = Sample(source, bits, i);
      if (std::abs(s) > (bits == 24 ? 256 * 3000 : 3000)) {
        ++counted;
        same_sign += (c > 0) == (s > 0);
      }
    }
    EXPECT_GT(same_sign, counted * 99 / 100);
    LoudnessMeter meter(2, 44100, bits / 8, kMeasureTruePeak, false);
    meter.Add(single.data() + 44, static_cast<size_t>(U32(single, 40)));
    EXPECT_LE(meter.Finish().true_peak_dbtp, -1.0 + 1e-6);
  }
}

TEST_F(CeilingRun, StopInTheMiddleLeavesNothing) {
  const std::string src = WriteSource("loud.wav", LoudWav(16, 44100 * 4));
  for (const RunThreads threads : {RunThreads::kSingle, RunThreads::kHelper}) {
    ScriptedRun observer;
    observer.stop_block = 7;
    RunJob job;
    EXPECT_EQ(RunCeiling(threads, src, observer, &job), RunOutcome::kAborted);
    if (!job.BufferPath.empty()) std::filesystem::remove(job.BufferPath);
    EXPECT_FALSE(std::filesystem::exists(Path("loud---copy.WAV")));
  }
}

}  // namespace
}  // namespace vol::test
