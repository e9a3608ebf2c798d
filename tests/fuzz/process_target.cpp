// A hostile source through the path of `volumarizer --process`: the load check, then the
// run with its start check into the temporary file and the copy beside the source. The
// source must stay byte for byte as it was; a refused file leaves nothing behind; a
// finished copy is complete and consistent and never holds more audio than the source;
// reading a source the engine reads as it stands never fails (the file does not change
// while the run reads it). A source the reader takes otherwise (other layouts, formats,
// rates, containers through libsndfile) is converted: its copy has the source's format
// and exactly its frames, or the run fails on a damaged stream and leaves nothing.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/output.h"
#include "audio/run.h"
#include "audio/source_reader.h"
#include "audio/wav_header.h"
#include "audio/wavfile.h"
#include "engine/engine.h"
#include "fuzz/targets.h"
#include "listening/envelope_data.h"
#include "platform/os.h"
#include "setups/apply.h"
#include "setups/builtin.h"

namespace vol::fuzz {
namespace {

// The run without a window: a clock that moves on, every other hook quiet, except that
// a converted stream longer than the largest file is stopped there, as STOP stops a run (a
// converted source of a few kilobytes can hold minutes of sound at a low rate; the loop
// does for its later blocks what it did for the earlier ones). The buffer of a stopped
// run goes as the command line's goes.
class QuietRun : public RunObserver {
 public:
  explicit QuietRun(bool converted) : converted_(converted) {}
  double Now() override { return now_ += 0.01; }
  void BlockAdvanced(const RunJob& job) override {
    if (converted_ && job.Run->ReadPosition - job.Format->FirstSampleByte >= kProcessMaxFileBytes)
      stopped_ = true;
  }
  bool StopRequested() override { return stopped_; }
  void Aborted(const RunJob& job) override {
    static const FileOps ops = [] {
      FileOps o = RealFileOps();
      o.Pause = [](int) {};   // nothing else writes here: no wait for a deletion to settle
      return o;
    }();
    DeleteBufferFile(job.BufferPath, ops);
  }
  bool stopped() const { return stopped_; }

 private:
  const bool converted_;
  double now_ = 0;
  bool stopped_ = false;
};

// A byte buffer kept from input to input: it grows when it must and is never cleared,
// so that a large file costs no allocation and no zeroing at every input.
struct Bytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0, capacity = 0;
  void Resize(size_t n) {
    if (n > capacity) {
      data.reset(new uint8_t[n]);   // not zeroed: every byte is written before it is read
      capacity = n;
    }
    size = n;
  }
  bool operator==(const Bytes& o) const {
    return size == o.size && (size == 0 || std::memcmp(data.get(), o.data.get(), size) == 0);
  }
};

// The file's bytes into `out` (empty when it cannot be read).
void Read(const std::string& path, Bytes* out) {
  out->size = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      out->Resize(static_cast<size_t>(size));
      out->size = std::fread(out->data.get(), 1, out->size, f);
    }
  }
  std::fclose(f);
}

uint32_t U32(const Bytes& b, size_t at) { return GetLe32(&b.data[at]); }
uint16_t U16(const Bytes& b, size_t at) { return GetLe16(&b.data[at]); }

// Names in the folder other than the source.
std::vector<std::string> Others(const std::string& folder, const std::string& source) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().string() != source) names.push_back(e.path().string());
  return names;
}

// The copy as the run left it: canonical header, lengths that match the file, the
// source's format, no more sample bytes than the source has (one pad byte aside).
// The source's metadata chunks follow the samples, whole.
void CheckCopy(const Bytes& copy, const AudioFormat& f, const SourceInfo* info) {
  int64_t chunks = 0;
  if (info)
    for (const std::string& c : info->kept_chunks) chunks += static_cast<int64_t>(c.size());
  const uint8_t* c = copy.data.get();
  FUZZ_CHECK(copy.size >= 44 && copy.size % 2 == 0);
  FUZZ_CHECK(std::memcmp(c, "RIFF", 4) == 0 && U32(copy, 4) == copy.size - 8);
  FUZZ_CHECK(std::memcmp(c + 8, "WAVEfmt ", 8) == 0 && U32(copy, 16) == 16);
  FUZZ_CHECK(U16(copy, 20) == 1 && U16(copy, 22) == f.Channels);
  FUZZ_CHECK(U32(copy, 24) == static_cast<uint32_t>(f.SampleRate));
  FUZZ_CHECK(U16(copy, 34) == 8 * BytesPerSample(f));
  FUZZ_CHECK(std::memcmp(c + 36, "data", 4) == 0 &&
             U32(copy, 40) == copy.size - 44 - static_cast<uint64_t>(chunks));
  if (info && chunks > 0)
    FUZZ_CHECK(std::memcmp(c + copy.size - chunks, info->kept_chunks[0].data(), 8) == 0);
  const int64_t data = static_cast<int64_t>(copy.size) - 44 - chunks;
  FUZZ_CHECK(data <= f.DataLength + f.DataLength % 2);
  FUZZ_CHECK(data >= f.DataLength / 2);
}

}  // namespace

int ProcessTarget(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const std::string folder = ScratchFolder() + "process/";
  static const std::string source = folder + "take.wav";
  static std::unique_ptr<ProcessingSettings> settings(new ProcessingSettings());
  static std::unique_ptr<EngineState> engine(new EngineState());
  static std::unique_ptr<RunState> run(new RunState());
  static bool prepared = false;
  if (!prepared) {
    ApplyBuiltinSetupToEngine(*settings, *engine, kFactorySetup, VocalAttributes(), 0);
    // The files live in memory for one input each: nothing is worth writing through to a
    // medium, and one thread does the work (the bytes are those of two).
    plat::SetSyncToMedium(false);
    SetRunThreads(RunThreads::kSingle);
    prepared = true;
  }

  // The file: the body repeated to the length that the first four bytes give.
  static Bytes file, copy, after;
  const uint32_t wanted = GetLe32(data) % kProcessMaxFileBytes;
  const size_t body = size - 4;
  file.Resize(body == 0 ? 0 : std::max<size_t>(body, wanted));
  if (body > 0) {
    std::memcpy(file.data.get(), data + 4, body);
    for (size_t have = body; have < file.size; have *= 2)   // doubled in place
      std::memcpy(file.data.get() + have, file.data.get(), std::min(have, file.size - have));
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  FUZZ_CHECK(WriteBytes(source, file.data.get(), file.size));

  // The load check, as the command line makes it before the run.
  SourceHeader h;
  if (std::FILE* f = std::fopen(source.c_str(), "rb")) {
    h = SourceLoadCheck(f);
    std::fclose(f);
  }
  // The start check on its own: both checks measure the same data.
  AudioFormat checked;
  const StartCheckResult start = StartCheckFile(source, checked);
  if (start.code == kCheckOk && h.failure == LoadFailure::kNone) {
    FUZZ_CHECK(checked.DataLength == h.data_length);
    FUZZ_CHECK(start.data_cut == h.data_cut);
  }
  // What the reader makes of it when the checks of the engine's own files refuse it.
  const SourceInfo info = ProbeSource(source);
  const bool converted = start.code != kCheckOk && info.readable;
  if (h.failure == LoadFailure::kNone || info.readable) {
    AudioFormat format;
    RunJob job;
    job.Settings = settings.get();
    job.Engine = engine.get();
    job.Format = &format;
    job.Run = run.get();
    job.ReadPath = source;
    job.SourcePath = source;
    QuietRun observer(converted);
    RunOutcome outcome = RunOutcome::kNotStarted;
    bool failed = false;
    try {
      outcome = RunFile(job, observer);
    } catch (const FileFailure& failure) {
      // only a converted stream may turn out damaged while it is read
      if (!converted || failure.Action != FileAction::kRead) Fail(failure.what(), __FILE__, __LINE__);
      failed = true;
    }
    if (failed) {
      FUZZ_CHECK(Others(folder, source).empty());
    } else {
      if (observer.stopped()) {
        FUZZ_CHECK(outcome == RunOutcome::kAborted);
        FUZZ_CHECK(Others(folder, source).empty());
      } else {
        FUZZ_CHECK(outcome == RunOutcome::kNotStarted || outcome == RunOutcome::kFinished);
        FUZZ_CHECK((outcome == RunOutcome::kFinished) == (start.code == kCheckOk || info.readable));
      }
    }
    if (outcome == RunOutcome::kFinished) {
      const std::vector<std::string> others = Others(folder, source);
      FUZZ_CHECK(others.size() == 1 && others[0] == job.CopyPath);
      if (converted) {
        const SourceInfo copy = ProbeSource(job.CopyPath);
        FUZZ_CHECK(copy.readable && copy.channels == info.channels &&
                   copy.sample_rate == info.sample_rate && copy.frames == info.frames);
        if (info.container != SourceContainer::kLibsndfile) FUZZ_CHECK(copy.encoding == info.encoding);
      } else {
        Read(job.CopyPath, &copy);
        CheckCopy(copy, format, job.Source.get());
        FUZZ_CHECK(format.FirstSampleByte - 1 + format.DataLength <= static_cast<int64_t>(file.size));
      }
    }
  }
  if ((h.failure != LoadFailure::kNone || start.code != kCheckOk) && !info.readable)
    FUZZ_CHECK(Others(folder, source).empty());
  // The source is never changed.
  Read(source, &after);
  FUZZ_CHECK(after == file);
  std::filesystem::remove_all(folder, ec);
  return 0;
}

}  // namespace vol::fuzz
