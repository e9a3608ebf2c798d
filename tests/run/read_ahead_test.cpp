// The run with a helper thread that reads and filters ahead against the run in one
// thread: the same copy, the same hooks with the same values in the same order, and the
// same engine state afterwards (detector states carry into the next run), for every
// format, several settings and lengths whose last blocks are short; STOP in the middle;
// a source that becomes shorter before or during the run; a full medium.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "audio/file_failure.h"
#include "run/run_fixture.h"
#include "platform/os.h"
#include "setups/builtin.h"

namespace vol::test {
namespace {

namespace fs = std::filesystem;

// A programme-like source: two tones and noise whose level jumps by up to 30 dB every
// 0.3 s, so that leveler, compressors, gates and limiter all work.
std::vector<uint8_t> ProgrammeWav(int channels, int32_t rate, int bits, int64_t frames) {
  SourceTone layout;
  layout.channels = channels;
  layout.rate = rate;
  layout.bits = bits;
  layout.frames = frames;
  std::vector<uint8_t> w = MakeWav(layout);   // the header; the samples are replaced
  const int b = bits / 8;
  const double full = bits == 24 ? 8388607.0 : 32767.0;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  double level = 0.5;
  size_t at = 44;
  for (int64_t i = 0; i < frames; ++i) {
    if (i % (rate * 3 / 10) == 0) level = std::pow(10.0, -30.0 * (random() % 100) / 100.0 / 20.0);
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(i) / rate;
      const double x = 0.55 * std::sin(2 * M_PI * (c ? 97.0 : 110.0) * t) +
                       0.3 * std::sin(2 * M_PI * (c ? 2900.0 : 3100.0) * t) + 0.15 * noise(random);
      const int32_t v = static_cast<int32_t>(std::lround(level * x * full));
      for (int k = 0; k < b; ++k) w[at++] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
    }
  }
  return w;
}

int BuiltinIndex(const std::string& name) {
  const auto& names = BuiltinSetupNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  ADD_FAILURE() << "no built-in setup " << name;
  return 0;
}

// What the observer was told, hook by hook.
class RecordingRun : public ScriptedRun {
 public:
  std::vector<std::string> calls;
  std::vector<uint8_t> source_bytes, result_bytes;
  void BlockProcessed(const RunJob& job, const BlockMeters& m, int64_t read_position) override {
    ScriptedRun::BlockProcessed(job, m, read_position);
    calls.push_back("block " + std::to_string(read_position) + " in " +
                    std::to_string(m.InputPeak[0]) + "/" + std::to_string(m.InputPeak[1]) +
                    " out " + std::to_string(m.OutputPeak[0]) + "/" +
                    std::to_string(m.OutputPeak[1]) + " frames " + std::to_string(m.Frames));
  }
  void SourceSamples(const RunJob&, const uint8_t* bytes, size_t count) override {
    calls.push_back("source " + std::to_string(count));
    source_bytes.insert(source_bytes.end(), bytes, bytes + count);
  }
  void ResultSamples(const RunJob&, const uint8_t* bytes, size_t count) override {
    calls.push_back("result " + std::to_string(count));
    result_bytes.insert(result_bytes.end(), bytes, bytes + count);
  }
  void Meters(const RunJob&, const EngineState& e) override {
    std::string line = "meters";
    for (int chain = 0; chain < kMeterChains; ++chain)
      line += " " + std::to_string(ChainMinimumGain(e, chain));
    for (const GateState& g : e.Gates) line += " " + std::to_string(g.Gain);
    calls.push_back(line);
  }
  void BlockAdvanced(const RunJob&) override { calls.push_back("advanced"); }
  void RunHint(bool offered) override {
    ScriptedRun::RunHint(offered);
    calls.push_back("hint");
  }
};

// The states a run leaves in the engine for the next one.
std::string EngineStates(const EngineState& e) {
  std::string s;
  auto add = [&](double v) { s += std::to_string(v) + " "; };
  for (int32_t d : e.BandDetector) add(d);
  add(e.LevelerDetector);
  add(e.LimiterDetector);
  for (const GainSmoother* g : {&e.BandGain[0], &e.BandGain[1], &e.BandGain[2], &e.Limiter, &e.Leveler}) {
    add(g->Gain);
    add(g->HoldEnd);
    add(g->MinGain);
  }
  for (const GateState& g : e.Gates) add(g.Gain);
  return s;
}

struct Setting {
  const char* name;      // a built-in setup
  bool bypass;
};

struct Case {
  Setting setting;
  int channels;
  int32_t rate;
  int bits;
  int64_t frames;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  std::string name = c.setting.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  if (c.setting.bypass) name += "_bypass";
  return name + "_" + std::to_string(c.channels) + "ch_" + std::to_string(c.rate) + "Hz_" +
         std::to_string(c.bits) + "bit_" + std::to_string(c.frames) + "frames";
}

// One run of the case with the given use of threads, from a fresh chain; the engine
// states carry into a second run of the same source, whose copy counts too.
struct Outcome {
  RunOutcome outcome = RunOutcome::kNotStarted;
  std::vector<uint8_t> copy, second_copy;
  std::vector<std::string> calls;
  std::vector<uint8_t> source_bytes, result_bytes;
  std::string states;
};

// The thread counts every comparison with one thread covers.
constexpr int kHelperThreadCounts[] = {2, 4, 8};

void SetThreads(int threads) {
  if (threads <= 1) SetRunThreads(RunThreads::kSingle);
  else SetRunThreads(RunThreads::kHelper, threads - 1);
}

class ReadAhead : public RunTest {
 protected:
  void TearDown() override {
    SetRunThreads(RunThreads::kAuto);
    RunTest::TearDown();
  }

  // threads: the run's own and its helpers (1: the run alone).
  Outcome RunWith(int threads, const Case& c, const std::string& src, int64_t stop_block = -1) {
    SetThreads(threads);
    Chain chain(BuiltinIndex(c.setting.name));
    chain.settings.Bypass = c.setting.bypass ? 1 : 0;
    RecordingRun observer;
    observer.stop_block = stop_block;
    Outcome o;
    RunJob job;
    o.outcome = Run(chain, src, observer, &job);
    if (o.outcome == RunOutcome::kFinished) {
      o.copy = ReadFile(job.CopyPath);
      fs::remove(job.CopyPath);
      RecordingRun again;
      EXPECT_EQ(Run(chain, src, again, &job), RunOutcome::kFinished);
      o.second_copy = ReadFile(job.CopyPath);
      fs::remove(job.CopyPath);
    } else if (!job.BufferPath.empty()) {
      o.copy = ReadFile(job.BufferPath);   // what an aborted run had written
      fs::remove(job.BufferPath);
    }
    o.calls = observer.calls;
    o.source_bytes = observer.source_bytes;
    o.result_bytes = observer.result_bytes;
    o.states = EngineStates(chain.engine);
    return o;
  }

  void ExpectSame(const Outcome& one, const Outcome& two) {
    EXPECT_EQ(one.outcome, two.outcome);
    EXPECT_TRUE(one.copy == two.copy) << "copies differ (" << one.copy.size() << " and "
                                      << two.copy.size() << " bytes)";
    EXPECT_TRUE(one.second_copy == two.second_copy) << "second copies differ";
    ASSERT_EQ(one.calls.size(), two.calls.size());
    for (size_t i = 0; i < one.calls.size(); ++i) ASSERT_EQ(one.calls[i], two.calls[i]) << "hook " << i;
    EXPECT_TRUE(one.source_bytes == two.source_bytes);
    EXPECT_TRUE(one.result_bytes == two.result_bytes);
    EXPECT_EQ(one.states, two.states);
  }
};

class SameBytesAhead : public ReadAhead, public ::testing::WithParamInterface<Case> {};

TEST_P(SameBytesAhead, AsInOneThread) {
  const Case c = GetParam();
  const std::string src = WriteSource("take.wav", ProgrammeWav(c.channels, c.rate, c.bits, c.frames));
  const Outcome one = RunWith(1, c, src);
  ASSERT_EQ(one.outcome, RunOutcome::kFinished);
  ASSERT_GT(one.copy.size(), 44u);
  for (int threads : kHelperThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ExpectSame(one, RunWith(threads, c, src));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SameBytesAhead,
    ::testing::ValuesIn([] {
      // leveler off (IN GAIN and split ahead too), on, with EQ/HPF, gates, BYPASS
      const Setting settings[] = {{"VOC_soft", false}, {"VOC_soft", true}, {"MUS_soft", false},
                                  {"Soprano_Medium", false}, {"Snare: controlled", false}};
      std::vector<Case> cases;
      for (const Setting& s : settings)
        for (int channels : {1, 2})
          for (int bits : {16, 24})
            // lengths: one frame above the shortest source the start check takes, and
            // two more whose last blocks are short by different amounts
            for (int64_t frames : {int64_t{44100 * 5 / 2 + 1}, int64_t{44100 * 3 + 777},
                                   int64_t{44100 * 4 - 2000}})
              cases.push_back({s, channels, 44100, bits, frames});
      cases.push_back({{"Bass_Hard", false}, 2, 96000, 24, 96000 * 3 + 333});
      cases.push_back({{"BassDrum: general", false}, 1, 48000, 16, 48000 * 3 + 5});
      return cases;
    }()),
    CaseName);

// STOP after some blocks: the same abort, the same hooks up to it, the same engine state
// (the blocks read ahead leave nothing behind) and the same bytes in the buffer.
TEST_F(ReadAhead, StopInTheMiddleAsInOneThread) {
  for (const char* setup : {"VOC_soft", "Soprano_Medium"}) {
    SCOPED_TRACE(setup);
    const Case c{{setup, false}, 2, 44100, 16, 44100 * 8};
    const std::string src = WriteSource("take.wav", ProgrammeWav(c.channels, c.rate, c.bits, c.frames));
    for (int64_t stop : {1, 7, 23}) {
      SCOPED_TRACE(stop);
      const Outcome one = RunWith(1, c, src, stop);
      ASSERT_EQ(one.outcome, RunOutcome::kAborted);
      for (int threads : kHelperThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ExpectSame(one, RunWith(threads, c, src, stop));
        EXPECT_FALSE(fs::exists(Path("take---copy.WAV")));
      }
    }
  }
}

// A source that becomes shorter before the loop starts: the helper's short read is
// thrown at its own block, after every block before it went through the run as in one
// thread; the run's buffer is removed.
class ShrinksBeforeTheLoop : public RecordingRun {
 public:
  std::string path;
  off_t keep = 0;
  void OutputReady(const RunJob&) override { EXPECT_EQ(truncate(path.c_str(), keep), 0); }
};

TEST_F(ReadAhead, ShortReadThrownAtItsBlock) {
  const std::string src = Path("take.wav");
  const std::vector<uint8_t> source = ProgrammeWav(2, 44100, 16, 44100 * 4);
  std::vector<std::vector<std::string>> calls;
  for (int threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WriteFile(src, source);
    SetThreads(threads);
    Chain chain;
    ShrinksBeforeTheLoop observer;
    observer.path = src;
    observer.keep = 44 + 44100 * 4;   // one second of the four
    std::string message;
    try {
      Run(chain, src, observer);
      ADD_FAILURE() << "the run did not fail";
    } catch (const FileFailure& failure) {
      message = failure.what();
    }
    EXPECT_NE(message.find("became shorter during the run"), std::string::npos) << message;
    EXPECT_GT(observer.blocks, 5);
    calls.push_back(observer.calls);
    EXPECT_FALSE(fs::exists(Path("take---copy.WAV")));
    EXPECT_FALSE(fs::exists(Path("take---copy.WAV.buf")));
  }
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[0], calls[i]);
}

// A source that becomes shorter during the run, with blocks already read ahead: still
// a failure, and nothing stays behind. (The source is much longer than what a run reads
// from the file at once, so the run meets the cut.)
class ShrinksDuringTheLoop : public RecordingRun {
 public:
  std::string path;
  void BlockAdvanced(const RunJob&) override {
    if (blocks == 3) {
      EXPECT_EQ(truncate(path.c_str(), 44 + 44100 * 2), 0);
    }
  }
};

TEST_F(ReadAhead, SourceShrinkingDuringTheRunIsAFailure) {
  const std::string src = Path("take.wav");
  for (int threads : kHelperThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WriteFile(src, ProgrammeWav(1, 44100, 16, 44100 * 20));
    SetThreads(threads);
    Chain chain;
    ShrinksDuringTheLoop observer;
    observer.path = src;
    EXPECT_THROW(Run(chain, src, observer), FileFailure);
    EXPECT_FALSE(fs::exists(Path("take---copy.WAV")));
    EXPECT_FALSE(fs::exists(Path("take---copy.WAV.buf")));
  }
}

// A write failure while the helper reads ahead: the system's reason, the helper joined,
// the buffer removed.
TEST_F(ReadAhead, WriteFailureWithTheHelperRemovesTheBuffer) {
  WriteFile(Path("take.wav"), ProgrammeWav(2, 44100, 16, 44100 * 6));
  class FullMedium : public ScriptedRun {
   public:
    OutputFile CreateOutput(RunJob& job, const std::string& header) override {
      OutputFile out = ScriptedRun::CreateOutput(job, header);
      std::fclose(out.file);
      out.file = std::fopen("/dev/full", "wb");
      return out;
    }
  } observer;
  for (int threads : kHelperThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SetThreads(threads);
    Chain chain;
    try {
      Run(chain, Path("take.wav"), observer);
      ADD_FAILURE() << "the run did not fail";
    } catch (const FileFailure& failure) {
      EXPECT_EQ(failure.Error, ENOSPC);
    }
    EXPECT_FALSE(fs::exists(Path("take---copy.WAV.buf")));
    EXPECT_FALSE(fs::exists(Path("take---copy.WAV")));
  }
}

// Waits until `count` threads have arrived.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ == count_) all_.notify_all();
    all_.wait(lock, [&] { return arrived_ >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int count_, arrived_ = 0;
};

int ThreadsOfThisProgram() {
  const auto tasks = fs::directory_iterator("/proc/self/task");
  return static_cast<int>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

// Runs that meet twice: after their start check (all of them counted as going on before
// any chooses its threads) and at their first block (every helper started, none ended),
// where the program's threads are counted.
class MeetingRun : public ScriptedRun {
 public:
  Meeting* checked = nullptr;
  Meeting* looping = nullptr;
  Meeting* counted = nullptr;
  int threads = 0;
  bool StartCheck(RunJob& job) override {
    const bool ok = ScriptedRun::StartCheck(job);
    checked->Arrive();
    return ok;
  }
  void BlockProcessed(const RunJob&, const BlockMeters&, int64_t) override {
    if (blocks != 1) return;
    looping->Arrive();
    threads = ThreadsOfThisProgram();
    counted->Arrive();   // counted before any run goes on
  }
};

// kAuto: a run takes helpers (up to RunHelperThreadsFor of the processors) only while runs
// and helpers leave processors free, so that runs at once never take more threads than
// there are processors, and as many runs as processors start none (--jobs N on N
// processors).
class ReadAheadThreads : public ReadAhead {
 protected:
  void ExpectHelpersForFreeProcessors(const std::string& name);
};

void ReadAheadThreads::ExpectHelpersForFreeProcessors(const std::string& name) {
  SetRunThreads(RunThreads::kAuto);
  const int cores = plat::UsableProcessors();
  for (int runs : {1, std::min(std::max(cores, 1), 4)}) {
    SCOPED_TRACE(std::to_string(runs) + " runs on " + std::to_string(cores) + " processors");
    Meeting checked(runs), looping(runs), counted(runs);
    std::vector<MeetingRun> observers(static_cast<size_t>(runs));
    std::vector<Chain> chains(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
      WriteFile(Path(name + std::to_string(i) + ".wav"), ProgrammeWav(2, 44100, 16, 44100 * 30));
      observers[static_cast<size_t>(i)].checked = &checked;
      observers[static_cast<size_t>(i)].looping = &looping;
      observers[static_cast<size_t>(i)].counted = &counted;
    }
    const int before = ThreadsOfThisProgram();
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
      threads.emplace_back([&, i] {
        const size_t k = static_cast<size_t>(i);
        EXPECT_EQ(Run(chains[k], Path(name + std::to_string(i) + ".wav"), observers[k]),
                  RunOutcome::kFinished);
      });
    }
    for (std::thread& t : threads) t.join();
    // every run has started its helpers when the threads are counted: all of them
    const int per_run = RunHelperThreadsFor(blockGeometry(chains[0].engine), cores);
    const int helpers = std::max(std::min(runs * per_run, cores - runs), 0);
    for (const MeetingRun& o : observers) EXPECT_EQ(o.threads - before - runs, helpers);
  }
}

TEST_F(ReadAheadThreads, AutoTakesHelpersOnlyForFreeProcessors) {
  ExpectHelpersForFreeProcessors("take");
}

// One helper fewer than the processors, up to four; with the EQ/HPF filter, or in the
// plain build, up to seven.
TEST(RunHelperThreads, AsManyAsPayOff) {
  const int cases[][3] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {5, 4, 4},
                          {8, 4, 7}, {15, 4, 7}, {64, 4, 7}};
  BlockGeometry plain, filtered;
  filtered.N = 350;
  const bool plainBuild = std::string(engineBuildName()) == "plain";
  for (const auto& c : cases) {
    EXPECT_EQ(RunHelperThreadsFor(plain, c[0]), plainBuild ? c[2] : c[1]) << c[0] << " processors";
    EXPECT_EQ(RunHelperThreadsFor(filtered, c[0]), c[2]) << c[0] << " processors";
  }
}

// Holds this thread, and the threads it starts, to the first processor it may use.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &one);
        break;
      }
    held_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OnOneProcessor() {
    if (held_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;
  bool held() const { return held_; }

 private:
  cpu_set_t saved_;
  bool held_ = false;
};

// A program held to one processor (taskset, a container's cpuset) has none free for a
// helper, however many the machine has.
TEST_F(ReadAheadThreads, AutoCountsOnlyTheProcessorsTheProgramMayUse) {
  OnOneProcessor one;
  ASSERT_TRUE(one.held());
  EXPECT_EQ(plat::UsableProcessors(), 1);
  ExpectHelpersForFreeProcessors("held");
}

}  // namespace
}  // namespace vol::test
