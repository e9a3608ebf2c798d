// The run driver: start check, output, the block loop with its ring, the end and the
// abort. Everything the window and the command line share; drawing and waiting go
// through the RunObserver.
#include "audio/run.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "audio/wav_header.h"
#include "audio/wavfile.h"
#include "engine/engine.h"
#include "engine/rounding.h"
#include "platform/os.h"

namespace vol {

namespace {

// The source, read through a window of the file: the blocks overlap and move forward,
// so each byte is read once, in large pieces and without seeking; a block elsewhere
// moves the window there. Closed on every way out of the run.
struct SourceFile {
  static constexpr size_t kWindowBytes = 256 << 10;
  std::FILE* file = nullptr;
  EngineInput* stream = nullptr;   // a converted source: its bytes instead of the file's
  std::vector<uint8_t> window;
  int64_t start = 0;      // file offset of window[0]
  size_t have = 0;        // bytes of the file in the window
  bool at_end = false;    // the file ended after them
  ~SourceFile() {
    if (file) std::fclose(file);
  }
};
// The run's own temporary output: removed on every way out of the run (a failure
// included) unless the run has handed it on (renamed, or kept for the observer).
struct OwnOutput {
  OutputFile* out = nullptr;
  bool keep = false;
  ~OwnOutput() {
    if (!out) return;
    if (keep) {
      out->writer.reset();
      if (out->file) std::fclose(out->file);
      out->file = nullptr;
    } else {
      DiscardOutput(*out);
    }
  }
};

// Reads the block's bytes at the 1-based position; a read past the end of the file
// answers fewer bytes (the engine clears what no byte arrived for). A read that ends
// before data_stop, the position after the last sample byte, means the source became
// shorter during the run: that is a failure, never silence.
size_t ReadBlockBytes(SourceFile& s, int64_t position, std::vector<uint8_t>& buffer,
                      int64_t data_stop, const std::string& path) {
  const int64_t offset = position - 1;
  const size_t want = buffer.size();
  if (s.window.size() < want) s.window.resize(std::max(want, SourceFile::kWindowBytes));
  const int64_t end = s.start + static_cast<int64_t>(s.have);
  if (offset < s.start || offset > end) {   // elsewhere: the window moves there
    if (s.stream ? !s.stream->SeekTo(offset)
                 : fseeko(s.file, static_cast<off_t>(offset), SEEK_SET) != 0)
      throw FileFailure(FileAction::kRead, path, errno);
    s.start = offset;
    s.have = 0;
    s.at_end = false;
  } else if (offset + static_cast<int64_t>(want) > s.start + static_cast<int64_t>(s.window.size())) {
    // the block runs past the window: its bytes already read move to the front
    const size_t keep = static_cast<size_t>(end - offset);
    std::memmove(s.window.data(), s.window.data() + (offset - s.start), keep);
    s.start = offset;
    s.have = keep;
  }
  if (!s.at_end && s.start + static_cast<int64_t>(s.have) < offset + static_cast<int64_t>(want)) {
    const size_t room = s.window.size() - s.have;
    const size_t n = s.stream ? s.stream->Read(s.window.data() + s.have, room)
                              : std::fread(s.window.data() + s.have, 1, room, s.file);
    s.have += n;
    if (n < room) {
      if (s.stream ? s.stream->failed() : std::ferror(s.file) != 0)
        throw FileFailure(FileAction::kRead, path, errno);
      s.at_end = true;
    }
  }
  const int64_t in_window = s.start + static_cast<int64_t>(s.have) - offset;
  const size_t got = std::min(want, static_cast<size_t>(std::max<int64_t>(in_window, 0)));
  std::memcpy(buffer.data(), s.window.data() + (offset - s.start), got);
  if (got < want && position + static_cast<int64_t>(got) < data_stop)
    throw FileFailure(FileAction::kShortRead, path, 0);
  return got;
}

// ---- reading ahead --------------------------------------------------------------------
//
//   helper thread: block k at its read position -> source bytes -> block array (first-block
//     shift, end-of-data clearing) -> filterBlock -> prepareAhead (IN GAIN; without EQ/HPF
//     also the leveler, whose state it carries from block to block, and a share of the
//     split) -> slot k % 8;
//     published = k + 1 (release)
//   run thread: waits until published > taken (acquire) -> finishFilter (the share of the
//     EQ/HPF filter the helper left) -> processFiltered, the hooks, the ring;
//     taken = k + 1 (release): the slot is the helper's again
//
// The helper never touches a slot the run has not given back, and the run never sees a
// slot before it is complete. Every block yields the geometry's OutputBytes (the last
// ones too: their tail is cleared, not cut), so each block's read position is known in
// advance: the first at FirstSampleByte, the second OutputBytes less D samples later,
// every further one OutputBytes later, the last the one after which RunLoopEnds. The run
// compares each block's position with its own; were they ever to differ, it ends the
// helper and reads the rest itself. A failed read travels in its slot and is thrown by
// the run at that block, as one thread would have thrown it there.

constexpr uint64_t kAheadSlots = 8;   // blocks in flight: room for the run's bursts (ring flush)

struct AheadBlock {
  int64_t ReadPosition = 0;
  std::vector<uint8_t> Bytes;         // the block's source bytes as read
  size_t Got = 0;                     // how many arrived
  std::vector<int32_t> X;             // the block array
  FilteredBlock Filtered;
  std::exception_ptr Failure;         // the read failed: the run throws it at this block
};

std::atomic<RunThreads> g_run_threads{RunThreads::kAuto};
std::atomic<int> g_runs{0};           // RunFile calls going on in this program
std::atomic<int> g_helpers{0};        // helper threads going on

// Counts a run while it goes on.
struct RunCounted {
  RunCounted() { g_runs.fetch_add(1); }
  ~RunCounted() { g_runs.fetch_sub(1); }
};

// A helper thread for this run, counted, when the choice and the free processors allow.
bool TakeHelper() {
  switch (g_run_threads.load()) {
    case RunThreads::kSingle: return false;
    case RunThreads::kHelper: g_helpers.fetch_add(1); return true;
    case RunThreads::kAuto: break;
  }
  const int cores = plat::UsableProcessors();
  int helpers = g_helpers.load();
  do {
    if (g_runs.load() + helpers >= cores) return false;
  } while (!g_helpers.compare_exchange_weak(helpers, helpers + 1));
  return true;
}

class ReadAhead {
 public:
  ReadAhead(const EngineState& engine, const BlockGeometry& geo, const AudioFormat& fmt,
            SourceFile& source, const std::string& path)
      : engine_(engine), leveler_(levelerCarry(engine)), geo_(geo), fmt_(fmt), source_(source),
        path_(path) {
    for (AheadBlock& slot : slots_)
      slot.Bytes.resize(static_cast<size_t>(geo.L) * static_cast<size_t>(geo.BytesPerSample));
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // Starts the helper (counted by TakeHelper; Stop gives the count back); false when it
  // cannot start.
  bool Start() {
    try {
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // The next block in order, once it is complete; nullptr when the helper has ended
  // without it.
  AheadBlock* Next() {
    const uint64_t taken = taken_.load(std::memory_order_relaxed);
    if (published_.load(std::memory_order_acquire) <= taken) {
      run_waits_.fetch_add(1, std::memory_order_relaxed);
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return published_.load(std::memory_order_acquire) > taken ||
               ended_.load(std::memory_order_acquire);
      });
      if (published_.load(std::memory_order_acquire) <= taken) return nullptr;
    }
    return &slots_[taken % kAheadSlots];
  }

  // The run is done with the block Next gave: its slot is free.
  void Release() {
    taken_.store(taken_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    Wake();
  }

  // Ends the helper and waits for it; on every way out of the run.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    Wake();
    thread_.join();
    g_helpers.fetch_sub(1);
  }

 private:
  void Wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_one();
  }

  void Work() {
    const int b = geo_.BytesPerSample;
    const int channels = fmt_.Channels == 2 ? 2 : 1;
    const int64_t data_stop = fmt_.FirstSampleByte + fmt_.DataLength;
    int64_t position = fmt_.FirstSampleByte;
    // The block before, when none of its elements was cleared or missing: the overlap's
    // filtered positions are copied from it (its slot is not given out again before
    // this block is published).
    const FilteredBlock* previous = nullptr;
    for (uint64_t k = 0;; ++k) {
      bool waited = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          const bool ready = stop_.load(std::memory_order_acquire) ||
                             k - taken_.load(std::memory_order_acquire) < kAheadSlots;
          waited = waited || !ready;
          return ready;
        });
      }
      if (stop_.load(std::memory_order_acquire)) break;
      AheadBlock& slot = slots_[k % kAheadSlots];
      slot.ReadPosition = position;
      slot.Failure = nullptr;
      try {
        slot.Got = ReadBlockBytes(source_, position, slot.Bytes, data_stop, path_);
        loadBlockInto(engine_, slot.X, slot.Bytes.data(), slot.Got, k == 0 ? geo_.FirstShift : 0);
        const int32_t cleared = EndOfDataFirstCleared(position, geo_.L, b, fmt_.DataEnd);
        if (cleared >= 0) clearBlockFrom(engine_, slot.X, cleared);
        const bool whole = cleared < 0 && slot.Got == slot.Bytes.size();
        const int who = WhoWaited(waited);
        const int32_t leave = LevelHere() ? 0 : FilterLeft(who);
        filterBlock(engine_, slot.X.data(), slot.Filtered, whole ? previous : nullptr, leave);
        if (LevelHere()) prepareAhead(engine_, slot.Filtered, leveler_, SplitEnd(who));
        else if (leave == 0) prepareAhead(engine_, slot.Filtered, false);
        previous = whole ? &slot.Filtered : nullptr;
      } catch (...) {
        slot.Failure = std::current_exception();
      }
      published_.store(k + 1, std::memory_order_release);
      Wake();
      if (slot.Failure) break;
      position += geo_.OutputBytes;
      if (k == 0) position -= static_cast<int64_t>(geo_.FirstShift) * b;
      if (RunLoopEnds(position, channels, fmt_.DataEnd)) break;
    }
    ended_.store(true, std::memory_order_release);
    Wake();
  }

  // Whether this thread also works the leveler and (part of) the split. Without the
  // EQ/HPF filter it has little else to do; with the filter (the heaviest pass of all)
  // both stay with the run's thread.
  bool LevelHere() const { return geo_.N == 0; }

  // Which thread waited since the last block: +1 this one (for a free slot: it is ahead
  // and can take on more), -1 the run's (for a block: it has room to spare), else 0.
  int WhoWaited(bool waited) {
    const uint64_t run_waits = run_waits_.load(std::memory_order_relaxed);
    if (run_waits != seen_run_waits_) {
      seen_run_waits_ = run_waits;
      return -1;
    }
    return waited ? 1 : 0;
  }

  // The last position of the block that this thread splits; the run's thread splits the
  // rest. The share moves by a sixteenth per block towards the thread that waited.
  int32_t SplitEnd(int waited) {
    split_share_ = std::clamp(split_share_ + waited, 0, kSplitShares);
    const int64_t positions = std::max(geo_.E1 - geo_.M, 0);
    return geo_.M + static_cast<int32_t>(positions * split_share_ / kSplitShares);
  }

  static constexpr int kSplitShares = 16;

  // With the EQ/HPF filter (the heaviest pass, this thread's), how many of a block's new
  // positions the run's thread filters itself (finishFilter; IN GAIN then stays with it
  // too): more while the run waits for blocks, fewer while this thread waits for slots.
  int32_t FilterLeft(int waited) {
    filter_left_ = std::clamp(filter_left_ - waited * kFilterLeftStep, 0,
                              std::max(geo_.OutputFrames, 0));
    return filter_left_;
  }

  static constexpr int32_t kFilterLeftStep = 32;
  int32_t filter_left_ = 0;
  uint64_t seen_run_waits_ = 0;
  std::atomic<uint64_t> run_waits_{0};   // times the run found no block ready

  const EngineState& engine_;   // read only: the kernels and the run's parameters
  LevelerCarry leveler_;        // the leveler's state, from block to block (LevelHere)
  int split_share_ = kSplitShares * 3 / 4;   // sixteenths of the split this thread does
  const BlockGeometry geo_;
  const AudioFormat fmt_;
  SourceFile& source_;          // the helper's alone while it runs
  const std::string path_;
  std::array<AheadBlock, kAheadSlots> slots_;
  std::atomic<uint64_t> published_{0};   // blocks complete
  std::atomic<uint64_t> taken_{0};       // blocks the run is done with
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;                     // only for waiting
  std::condition_variable changed_;
  std::thread thread_;
};

// Writes the ring's slots to the buffer, never past the source's DataLength. During the
// loop the slots also feed the listening; at 5 collected flushes the rehearsal plays.
void FlushRing(RunJob& job, RunObserver& obs, OutputFile& out, bool in_loop) {
  RunState& run = *job.Run;
  const int64_t data_length = job.Format->DataLength;
  for (int i = 0; i < run.RingCount; ++i) {
    std::vector<uint8_t>& slot = run.OutputRing[static_cast<size_t>(i)];
    size_t n = slot.size();
    if (run.BytesWritten + static_cast<int64_t>(n) > data_length)
      n = static_cast<size_t>(std::max<int64_t>(data_length - run.BytesWritten, 0));
    obs.ResultSamples(job, slot.data(), n);
    if (!job.MeasureOnly) AppendOutput(out, slot.data(), n);
    if (in_loop && run.ListenRequested)
      run.RehearsalBytes.insert(run.RehearsalBytes.end(), slot.begin(), slot.begin() + static_cast<long>(n));
    run.BytesWritten += static_cast<int64_t>(n);
  }
  run.RingCount = 0;
  if (!in_loop || !run.ListenRequested) return;
  if (++run.CollectedFlushes < kRehearsalFlushes) return;
  // The rehearsal: the observer writes and plays it.
  const std::vector<uint8_t> audio = RunRehearsalAudio(
      run.RehearsalBytes, job.Format->Channels, run.BytesPerSample == 3);
  run.RehearsalBytes.clear();
  const double seconds = obs.PlayRehearsal(job, audio);
  run.ListenPlaying = 1;
  run.ListenEnd = obs.Now() + seconds + kListenEndExtra;
  run.ListenRequested = 0;
  run.CollectedFlushes = 0;
}

}  // namespace

// ---- default hooks --------------------------------------------------------------------

bool RunObserver::StartCheck(RunJob& job) {
  const SourceCheck c = CheckAnySource(job.ReadPath, job.Format);
  if (c.check.code != kCheckOk) return false;
  job.Source = c.info;
  job.Conversion = c.plan;
  job.Format->SampleWidthCode = SampleWidthCodeFor(*job.Format);
  return true;
}

int16_t SampleWidthCodeFor(const AudioFormat& f) {
  return f.BitsPerSample == 24 ? f.Channels : 0;
}

OutputFile RunObserver::CreateOutput(RunJob& job, const std::string& header) {
  int16_t marker = 0;
  return vol::CreateOutput(job.SourcePath, job.OutputFormat, header, marker, &job.CopyPath,
                           &job.BufferPath,
                           [this](const std::vector<Message>& m) { ShowMessages(m); });
}

ReplaceOutcome RunObserver::FreeCopyName(RunJob& job) {
  ReplaceResult r = ReplaceOldCopy(job.CopyPath, job.OutputFormat > 1);
  ShowMessages(r.messages);
  return r.outcome;
}

// ---- pieces ---------------------------------------------------------------------------

void SetRunThreads(RunThreads choice) { g_run_threads.store(choice); }

int RunHelperThreads(int processors) { return processors >= 2 ? 1 : 0; }

int RunBytesPerSample(const AudioFormat& f) { return f.SampleWidthCode == 0 ? 2 : 3; }

AudioFormat EngineFormat(const AudioFormat& f) {
  AudioFormat e = f;
  e.BitsPerSample = RunBytesPerSample(f) == 3 ? 24 : 16;
  return e;
}

int32_t EndOfDataFirstCleared(int64_t read_position, int32_t block_length,
                              int bytes_per_sample, int64_t data_end) {
  const int64_t block_end = read_position + static_cast<int64_t>(block_length) * bytes_per_sample;
  if (block_end + 1 <= data_end) return -1;
  const int32_t c = roundToInt(static_cast<double>(block_end - data_end + bytes_per_sample) /
                               bytes_per_sample);
  return block_length - c;
}

bool RunLoopEnds(int64_t read_position, int channels, int64_t data_end) {
  return read_position + static_cast<int64_t>(kEndMarginPerChannel) * channels >= data_end;
}

void UpdateListenOffer(RunState& run, double e) {
  if (!run.ListenPlaying && run.EstimatedRunSeconds > kListenMinRunSeconds &&
      e > kListenOfferAfter && e < run.EstimatedRunSeconds - kListenOfferUntil &&
      !run.ListenRequested)
    run.ListenOffered = 1;
  if (e > run.EstimatedRunSeconds - kListenWithdraw) run.ListenOffered = 0;
}

std::vector<uint8_t> RunRehearsalAudio(const std::vector<uint8_t>& bytes, int channels,
                                       bool wide) {
  std::vector<uint8_t> audio;
  if (wide) {
    audio.reserve(bytes.size() / 3 * 2);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
      audio.push_back(bytes[i + 1]);
      audio.push_back(bytes[i + 2]);
    }
  } else {
    audio = bytes;
  }
  const size_t frame = static_cast<size_t>(channels == 2 ? 4 : 2);
  const size_t frames = audio.size() / frame;
  auto scale = [&](size_t f, double factor) {
    for (size_t c = 0; c < frame; c += 2) {
      uint8_t* p = &audio[f * frame + c];
      const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
      const int32_t s = static_cast<int32_t>(std::floor(v * factor));
      const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(s));
      p[0] = static_cast<uint8_t>(u & 0xFF);
      p[1] = static_cast<uint8_t>(u >> 8);
    }
  };
  const double step = 1.0 / kRunRehearsalFadeFrames;
  double f = 0;
  for (size_t i = 0; i < frames && i < static_cast<size_t>(kRunRehearsalFadeFrames); ++i) {
    scale(i, f);
    f += step;
  }
  f = 0;
  for (size_t i = 0; i < frames && i < static_cast<size_t>(kRunRehearsalFadeFrames); ++i) {
    scale(frames - 1 - i, f);
    f += step;
  }
  return audio;
}

bool WriteRunRehearsal(const std::string& path, const std::vector<uint8_t>& audio,
                       int channels, int32_t sample_rate) {
  AudioFormat f;
  f.Channels = static_cast<int16_t>(channels);
  f.SampleRate = sample_rate;
  f.BitsPerSample = 16;
  f.SampleWidthCode = 0;
  f.DataLength = 0;
  const std::string header = BuildOutputHeader(f);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  if (ok && !audio.empty()) ok = std::fwrite(audio.data(), 1, audio.size(), file) == audio.size();
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

bool PatchRunRehearsal(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long length = ok ? std::ftell(file) : -1;
  ok = ok && length >= kWavHeaderBytes && PatchWavSizes(file, length);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

// ---- the run --------------------------------------------------------------------------

namespace {

// What the copy carries besides the samples of a source read as it stands (its chunks, in
// a WAV copy), or the writer of a converted source's own format.
void AttachCopyFormat(const RunJob& job, OutputFile& out) {
  if (job.Conversion) {
    out.writer = CopyWriter::Create(*job.Conversion, out.file, out.path, job.OutputFormat > 1,
                                    !job.StripMetadata);
  } else if (job.Source && job.OutputFormat == 1 && !job.StripMetadata) {
    out.trailing = job.Source->kept_chunks;
  }
}

// A fresh run state; the drawing keeps its progress column and LED times.
void ResetRun(RunJob& job) {
  RunState& run = *job.Run;
  RunDrawState drawing = run.Drawing;
  drawing.X = 0;
  drawing.WrapCount = 0;
  run = RunState{};
  run.Drawing = drawing;
  job.CopyPath.clear();
  job.BufferPath.clear();
}

// The helper thread that reads, decodes and filters the blocks ahead, when one is to be
// had; nullptr when the run's thread reads itself.
std::unique_ptr<ReadAhead> StartReadAhead(const EngineState& engine, const BlockGeometry& geo,
                                          const AudioFormat& fmt, SourceFile& source,
                                          const std::string& path) {
  std::unique_ptr<ReadAhead> ahead;
  if (!TakeHelper()) return ahead;
  bool started = false;
  try {
    ahead = std::make_unique<ReadAhead>(engine, geo, fmt, source, path);
    started = ahead->Start();
  } catch (const std::bad_alloc&) {
    // no room for the slots: one thread
  }
  if (!started) {
    ahead.reset();
    g_helpers.fetch_sub(1);
  }
  return ahead;
}

// The bytes of the block at the read position, with the block the helper made of them
// (nullptr when this thread read and loaded them into the engine itself).
struct SourceBlock {
  const uint8_t* bytes = nullptr;
  size_t got = 0;
  AheadBlock* ahead = nullptr;
};

// Takes the block at ReadPosition from the helper, or reads it here: the first block is
// shifted by the filter's delay, elements past the end of the data are cleared. A block
// the helper made for another position ends the helper and this thread reads on.
SourceBlock TakeBlock(const RunJob& job, RunState& run, EngineState& engine, const BlockGeometry& geo,
                      std::unique_ptr<ReadAhead>& ahead, SourceFile& source,
                      std::vector<uint8_t>& block_bytes) {
  const AudioFormat& fmt = *job.Format;
  const bool first = run.FirstShift == 0;
  if (first) run.FirstShift = geo.FirstShift;
  SourceBlock block;
  if (ahead) {
    block.ahead = ahead->Next();
    if (!block.ahead || block.ahead->ReadPosition != run.ReadPosition) {
      ahead.reset();
      block.ahead = nullptr;
    } else if (block.ahead->Failure) {
      std::rethrow_exception(block.ahead->Failure);
    }
  }
  if (block.ahead) {
    block.bytes = block.ahead->Bytes.data();
    block.got = block.ahead->Got;
    return block;
  }
  block.bytes = block_bytes.data();
  block.got = ReadBlockBytes(source, run.ReadPosition, block_bytes,
                             fmt.FirstSampleByte + fmt.DataLength, job.ReadPath);
  loadBlock(engine, block_bytes.data(), block.got, first ? geo.FirstShift : 0);
  const int32_t cleared = EndOfDataFirstCleared(run.ReadPosition, geo.L, run.BytesPerSample, fmt.DataEnd);
  if (cleared >= 0) clearBlockFrom(engine, cleared);
  return block;
}

// Hands the observer the source samples that this block's output stands for, each
// sample once over the run.
void MeasureSource(RunJob& job, RunObserver& obs, RunState& run, const SourceBlock& block) {
  const AudioFormat& fmt = *job.Format;
  const int64_t from = fmt.FirstSampleByte + run.SourceMeasured - run.ReadPosition;
  int64_t count = std::min<int64_t>(static_cast<int64_t>(run.BlockOutput.size()),
                                    fmt.DataLength - run.SourceMeasured);
  count = std::min<int64_t>(count, static_cast<int64_t>(block.got) - from);
  if (from >= 0 && count > 0) {
    obs.SourceSamples(job, block.bytes + from, static_cast<size_t>(count));
    run.SourceMeasured += count;
  }
}

// The processed block's way out: the short pause after every sixth block, the output
// ring (flushed when full), the meters, and the read position of the next block (the
// first block's shift taken back once).
void StoreBlock(RunJob& job, RunObserver& obs, RunState& run, EngineState& engine, OutputFile& out) {
  if (run.PauseCounter == kRunPauseBlocks) {
    obs.Pause(kRunPauseMs);
    run.PauseCounter = 0;
  }
  ++run.PauseCounter;
  // the block's bytes move into the ring (the slot's old bytes come back to be cleared)
  const size_t bytes = run.BlockOutput.size();
  run.OutputRing[static_cast<size_t>(run.RingCount)].swap(run.BlockOutput);
  if (++run.RingCount == kOutputRingSlots) FlushRing(job, obs, out, true);
  obs.Meters(job, engine);
  resetMinimumGains(engine);
  run.ReadPosition += static_cast<int64_t>(bytes);
  if (!run.FirstCorrectionDone) {
    run.ReadPosition -= static_cast<int64_t>(run.FirstShift) * run.BytesPerSample;
    run.FirstCorrectionDone = true;
  }
  ++run.BlocksDone;
}

// What happens between two blocks of a run that goes on: the duration estimate, the end
// of a rehearsal's time, the listening offer, the hand pointer, the key P (also one
// pressed while listening was not offered yet), the progress in the title.
void BetweenBlocks(RunJob& job, RunObserver& obs, RunState& run) {
  const AudioFormat& fmt = *job.Format;
  const double now = obs.Now();
  const double elapsed = now - run.LoopStart;
  if (elapsed > kEstimateAfterSeconds && run.ReadPosition > 0)
    run.EstimatedRunSeconds = roundToInt(elapsed * static_cast<double>(fmt.DataEnd) /
                                         static_cast<double>(run.ReadPosition));
  if (now > run.ListenEnd) {
    run.ListenPlaying = 0;
    obs.ListeningOver();
  }
  UpdateListenOffer(run, elapsed);
  obs.PointerCheck();
  const std::string key = obs.TakeLastKey();
  if (!key.empty()) run.LastRunKey = key;
  for (char& c : run.LastRunKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (run.LastRunKey == "P" && !run.ListenRequested && run.ListenOffered) {
    run.ListenRequested = 1;
    run.LastRunKey.clear();
  }
  if (run.EstimatedRunSeconds > kTitleMinRunSeconds && job.TitleTimer &&
      now > *job.TitleTimer && !job.BatchActive) {
    *job.TitleTimer = now + kTitleEverySeconds;
    const int percent =
        fmt.DataLength > 0
            ? roundToInt(static_cast<double>(run.ReadPosition - fmt.FirstSampleByte) /
                         static_cast<double>(fmt.DataLength) * kTitleScale)
            : 0;
    obs.TitleProgress(percent);
  }
}

// The blocks from the first to the end of the data, or to STOP. True when STOP ended
// them. The helper has ended and is joined when this returns, on every way out.
bool ProcessBlocks(RunJob& job, RunObserver& obs, EngineState& engine, const BlockGeometry& geo,
                   SourceFile& source, OutputFile& out) {
  RunState& run = *job.Run;
  const AudioFormat& fmt = *job.Format;
  const int channels = fmt.Channels == 2 ? 2 : 1;
  std::vector<uint8_t> block_bytes(static_cast<size_t>(geo.L) * static_cast<size_t>(run.BytesPerSample));
  std::unique_ptr<ReadAhead> ahead = StartReadAhead(engine, geo, fmt, source, job.ReadPath);

  run.LoopStart = obs.Now();
  if (job.TitleTimer) *job.TitleTimer = run.LoopStart + kTitleFirstSeconds;
  run.HintCounter = 0;
  run.PauseCounter = 0;
  for (;;) {
    // the run hint every 25 blocks, then the STOP caption
    if (++run.HintCounter == kRunHintBlocks) {
      obs.RunHint(run.ListenOffered != 0);
      run.HintCounter = 0;
    }
    obs.BlockBegins(job);
    const SourceBlock block = TakeBlock(job, run, engine, geo, ahead, source, block_bytes);
    run.BlockOutput.clear();
    if (block.ahead) {
      finishFilter(engine, block.ahead->X.data(), block.ahead->Filtered);
      processFiltered(engine, block.ahead->Filtered, run.BlockOutput);
    } else {
      processBlock(engine, run.BlockOutput);
    }
    obs.BlockProcessed(job, engine.Meters, run.ReadPosition);
    MeasureSource(job, obs, run, block);
    if (block.ahead) ahead->Release();
    StoreBlock(job, obs, run, engine, out);
    // the output-format field, then STOP
    obs.BlockAdvanced(job);
    if (obs.StopRequested()) return true;
    BetweenBlocks(job, obs, run);
    if (RunLoopEnds(run.ReadPosition, channels, fmt.DataEnd)) return false;
  }
}

}  // namespace

RunOutcome RunFile(RunJob& job, RunObserver& obs) {
  const RunCounted counted;
  RunState& run = *job.Run;
  AudioFormat& fmt = *job.Format;
  EngineState& engine = *job.Engine;
  ResetRun(job);

  // Start check; the source is then opened for reading only.
  if (!obs.StartCheck(job)) return RunOutcome::kNotStarted;
  run.BytesPerSample = RunBytesPerSample(fmt);
  SourceFile source;
  std::unique_ptr<EngineInput> converted;
  if (job.Conversion) {
    converted = EngineInput::Open(*job.Conversion);
    if (!converted) throw FileFailure(FileAction::kOpen, job.ReadPath, errno);
    source.stream = converted.get();
  } else {
    source.file = std::fopen(job.ReadPath.c_str(), "rb");
    if (!source.file) throw FileFailure(FileAction::kOpen, job.ReadPath, errno);
    std::setvbuf(source.file, nullptr, _IONBF, 0);   // the window is the buffer
  }

  // Output header and buffer; a left-over buffer that stays stops the run (its messages
  // have been shown). A converted source's copy writes its own format.
  const std::string header = job.Conversion ? std::string() : BuildOutputHeader(fmt);
  OutputFile out;
  if (!job.MeasureOnly) {
    out = obs.CreateOutput(job, header);
    if (out.left_over_stays) return RunOutcome::kLeftOverStays;
  }
  OwnOutput own{&out};
  if (!job.MeasureOnly) AttachCopyFormat(job, out);
  run.ReadPosition = fmt.FirstSampleByte;
  run.StartTime = obs.Now();

  // The engine for this source: kernels, tables, run reset, coefficients, gates, L.
  prepareRun(engine, *job.Settings, EngineFormat(fmt));
  const BlockGeometry geo = blockGeometry(engine);
  run.BlockLength = geo.L;
  obs.OutputReady(job);

  if (ProcessBlocks(job, obs, engine, geo, source, out)) {
    if (source.file) std::fclose(source.file);
    source.file = nullptr;
    out.writer.reset();
    if (out.file) {
      std::fclose(out.file);
      out.file = nullptr;
    }
    own.keep = true;  // the observer deletes it, with its messages when it stays
    run.ListenRequested = 0;
    obs.Aborted(job);
    return RunOutcome::kAborted;
  }

  // End: last flush, padding to an even length, source closed, header finished through
  // the open buffer (which stays the run's own until it has its name).
  obs.LoopEnded(job);
  FlushRing(job, obs, out, false);
  if (job.MeasureOnly) return RunOutcome::kMeasured;
  if (run.BytesWritten % 2 != 0) {
    const uint8_t zero = 0;
    AppendOutput(out, &zero, 1);
    run.BytesWritten += 1;
  }
  if (source.file) std::fclose(source.file);
  source.file = nullptr;
  FinishOutputHeader(out);
  obs.FilesClosed(job);
  if (!obs.AcceptResult(job)) return RunOutcome::kNotAccepted;
  obs.OutputFinished(job);

  // The copy's name: an older copy goes (or an alternative name is taken), then the
  // finished buffer takes the name. Where that fails, the finished buffer stays.
  if (obs.FreeCopyName(job) == ReplaceOutcome::kNoFreeName) {
    own.keep = true;
    return RunOutcome::kNoFreeName;
  }
  if (job.OutputFormat > 1) {
    // The encoder reads the finished buffer; the buffer goes afterwards in any case.
    if (!obs.EncodeMp3(job)) return RunOutcome::kMp3Failed;
  } else {
    job.RenameError = CommitOutput(out, job.CopyPath);
    if (job.RenameError != 0) {
      own.keep = true;
      return RunOutcome::kRenameFailed;
    }
  }
  obs.Finished(job);
  return RunOutcome::kFinished;
}

}  // namespace vol
