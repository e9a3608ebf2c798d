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
#include <immintrin.h>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "audio/ceiling_stage.h"
#include "audio/processors.h"
#include "audio/run_signal.h"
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
  explicit SourceFile(std::vector<uint8_t>& kept) : window(kept) {}
  std::FILE* file = nullptr;
  EngineInput* stream = nullptr;   // a converted source: its bytes instead of the file's
  std::vector<uint8_t>& window;    // the run state's, kept from run to run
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

// Reads the block's bytes at the 1-based position and answers how many of them are
// sample data: a block that reaches data_stop, the position after the last sample byte,
// answers the bytes before it (the engine clears the elements no sample arrived for, so
// the last samples of the data are processed and whatever follows them in the file is
// not). A read that ends before data_stop means the source became shorter during the
// run: that is a failure, never silence.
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
  return std::min(got, static_cast<size_t>(std::max<int64_t>(data_stop - position, 0)));
}

// ---- reading ahead --------------------------------------------------------------------
//
//   helper threads (one or more), each taking the next block k of the run:
//     [in block order] the source bytes at k's read position
//     -> block array (first-block shift, elements past the data 0) -> filterBlock
//     -> IN GAIN and the leveler detector's inputs (gainAhead)
//     -> [in block order] the leveler, whose state goes from block to block (levelAhead)
//     -> a share of the split and the band detectors' inputs (splitAhead)
//     -> slot k % slots; the slot's Ready = k + 1 (release)
//   run thread: waits until the slot of block `taken` is Ready (acquire) -> finishFilter
//     (a share of the filter left to it) -> processFiltered, the hooks, the ring;
//     taken = k + 1: the slot is the helpers' again
// With the EQ/HPF filter and a single helper, the filter (the heaviest pass) is the
// helper's and the leveler stays with the run's thread, which takes a share of the filter
// instead of the split (finishFilter); with two helpers and more, or without the filter,
// the helpers work the leveler too.
//
// No helper touches a slot the run has not given back, and the run never sees a slot
// before it is complete. Every block yields the geometry's OutputBytes (the last ones
// too: their tail is cleared, not cut), so each block's read position is known in
// advance: the first at FirstSampleByte, the second OutputBytes less D samples later,
// every further one OutputBytes later, the last the one after which RunLoopEnds and the
// output covers the data (OutputCoversData). The run compares each block's position with
// its own; were they ever to differ, it ends the helpers and reads the rest itself. A
// failed read travels in its slot and is thrown by
// the run at that block, as one thread would have thrown it there.

constexpr int kAheadSlotsBase = 8;    // blocks in flight: room for the run's bursts (ring flush)
constexpr int kAheadSlotsPerHelper = 2;
constexpr int kMostHelpers = 7;       // more leave the run's thread the only one working
// Without the EQ/HPF filter a run alone takes up to 4: the leveler and the compressor,
// each in block order, move on on the helpers beside the limiter on the run's thread, so
// that the three serial stages overlap; beyond 4 they set the pace.
constexpr int kHelpersWithoutFilter = 4;
constexpr int kCeilingThreads = 1;    // the true-peak ceiling's as a rule: its halves on one
constexpr int kMostCeilingThreads = 2;   // a half on each (a run held to 3 threads and more)

// A pass over one block's positions that the helper working the block shares with the
// run's thread while the run waits for its next block: positions First..Last in pieces of
// Piece, each piece taken by one thread (Claim moves on by one per piece taken), Done
// counting those finished. Claim holds the block's number + 1 in its upper half while the
// pass is open; the run looks only at blocks it has not given back, so a slot's fields
// are never those of another block while it reads them.
struct SharedPass {
  std::atomic<uint64_t> Claim{0};
  std::atomic<int> Done{0};
  int32_t First = 0, Last = -1, Piece = 1;
  int Pieces = 0;
};

struct AheadBlock {
  int64_t ReadPosition = 0;
  std::vector<uint8_t> Bytes;         // the block's source bytes as read
  size_t Got = 0;                     // how many arrived
  bool Whole = false;                 // no element cleared or missing
  std::vector<int32_t> X;             // the block array
  FilteredBlock Filtered;
  std::exception_ptr Failure;         // the read failed: the run throws it at this block
  std::atomic<uint64_t> FilteredAs{0};  // k + 1 once block k's filter stage is done here
  std::atomic<uint64_t> Ready{0};       // k + 1 once block k is complete here
  SharedPass Filter, Split;           // the filter's and the split's pieces, shared
};

std::atomic<RunThreads> g_run_threads{RunThreads::kAuto};
std::atomic<int> g_forced_helpers{1}; // helpers of a run under kHelper

// A run under kSingle starts no thread at all: a converted source too is converted on
// the run's own thread.
bool RunsAlone() { return g_run_threads.load() == RunThreads::kSingle; }

}  // namespace

int RunHelperThreadsFor(const BlockGeometry& geo, int processors) {
  if (geo.N > 0 || std::string(engineBuildName()) == "plain")
    return std::clamp(processors - 1, 0, kMostHelpers);
  return std::clamp(processors - 1, 0, kHelpersWithoutFilter);
}

namespace {

// Threads for this run, their processors taken (ProcessorsTaken counts this run already),
// as many as the choice allows (a run held to N threads: N - 1, at most `most`) or, by
// default, as many of `wanted` as there are free processors (0: none).
int TakeThreads(int most, int wanted) {
  switch (g_run_threads.load()) {
    case RunThreads::kSingle: return 0;
    case RunThreads::kHelper: {
      const int n = std::clamp(g_forced_helpers.load(), 1, most);
      TakeProcessors(n);
      return n;
    }
    case RunThreads::kAuto: break;
  }
  return TakeFreeProcessors(wanted);
}

// Helper threads for this run (0: the run works alone).
int TakeHelpers(const BlockGeometry& geo) {
  return TakeThreads(kMostHelpers, g_run_threads.load() == RunThreads::kAuto
                                       ? RunHelperThreadsFor(geo, plat::UsableProcessors())
                                       : 0);
}

// The processors of the ceiling's threads, given back when it goes.
struct CeilingProcessors {
  int count = 0;
  CeilingProcessors() = default;
  CeilingProcessors(const CeilingProcessors&) = delete;
  CeilingProcessors& operator=(const CeilingProcessors&) = delete;
  ~CeilingProcessors() { TakeProcessors(-count); }
};

// The ceiling's threads, as the choice and the free processors allow: kCeilingThreads
// where a processor is free (one thread keeps ahead of the run's where the limiter has
// little to do; where it works on almost every sample, two were no faster than one, the
// run's helpers and the ceiling's threads then sharing the processors), up to
// kMostCeilingThreads for a run held to N threads (N - 1 at most).
int TakeCeilingProcessors() { return TakeThreads(kMostCeilingThreads, kCeilingThreads); }

class ReadAhead {
 public:
  ReadAhead(const EngineState& engine, const BlockGeometry& geo, const AudioFormat& fmt,
            SourceFile& source, const std::string& path, int helpers)
      : engine_(engine), leveler_(levelerCarry(engine)), compressor_(compressorCarry(engine)),
        geo_(geo), fmt_(fmt), source_(source), path_(path), helpers_(helpers),
        level_here_(geo.N == 0 || helpers > 1), compress_here_(helpers > 1),
        slots_(static_cast<size_t>(kAheadSlotsBase + kAheadSlotsPerHelper * helpers)) {
    for (AheadBlock& slot : slots_)
      slot.Bytes.resize(static_cast<size_t>(geo.L) * static_cast<size_t>(geo.BytesPerSample));
    blocks_ = static_cast<uint64_t>(RunBlockCount(fmt_, geo_));
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // Starts the helpers (counted by TakeHelpers; Stop gives the count back); false when
  // none can start.
  bool Start() {
    for (int i = 0; i < helpers_; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    started_ = static_cast<int>(threads_.size());
    TakeProcessors(-(helpers_ - started_));
    helpers_ = started_;
    return started_ > 0;
  }

  // The next block in order, once it is complete; nullptr when the helpers have ended
  // without it.
  AheadBlock* Next() {
    const uint64_t k = taken_.load();
    AheadBlock& slot = Slot(k);
    const auto ready = [&] {
      return slot.Ready.load(std::memory_order_acquire) == k + 1 || finished_.load() == started_;
    };
    if (slot.Ready.load(std::memory_order_acquire) != k + 1) {
      run_waits_.fetch_add(1, std::memory_order_relaxed);
      // while it waits, the run's thread takes pieces of the passes the helpers share
      // near: the block's helper is past its last step in block order
      const auto near = [&] {
        return compress_here_ ? compressed_.load() > k : level_here_ ? leveled_.load() > k
                                                                     : slot.FilteredAs.load() == k + 1;
      };
      while (!ready()) {
        if (!near() && HelpOnce()) continue;
        ready_signal_.Wait([&] { return ready() || (!near() && HelpWanted()); }, near);
      }
      if (slot.Ready.load(std::memory_order_acquire) != k + 1) return nullptr;
    }
    return &slot;
  }

  // The run is done with the block Next gave: its slot is free.
  void Release() {
    taken_.store(taken_.load() + 1);
    free_signal_.Notify();
  }

  // Ends the helpers and waits for them; on every way out of the run.
  void Stop() {
    if (threads_.empty()) return;
    stop_.store(true);
    free_signal_.Notify();
    order_signal_.Notify();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    TakeProcessors(-started_);
  }

 private:
  AheadBlock& Slot(uint64_t k) { return slots_[k % slots_.size()]; }

  void Work() {
    CompressorWork work;   // this helper's rows for the compressor
    for (;;) {
      const uint64_t k = next_.fetch_add(1);
      if (k >= blocks_ || !WorkOn(k, work)) break;
    }
    finished_.fetch_add(1);
    ready_signal_.Notify();
  }

  // Block k, through every step this run's helpers take; false when the helpers end.
  bool WorkOn(uint64_t k, CompressorWork& work) {
    const uint64_t slots = slots_.size();
    // a free slot; one more is kept, so that the block before stays readable until this
    // one is complete (its filtered positions are copied from it)
    bool waited = false;
    free_signal_.Wait([&] {
      const bool ready = stop_.load() || k - std::min(k, taken_.load()) + 1 < slots;
      waited = waited || !ready;
      return ready;
    });
    if (stop_.load()) return false;
    AheadBlock& slot = Slot(k);
    slot.Failure = nullptr;
    slot.ReadPosition = Position(k);
    // the bytes, in block order
    order_signal_.Wait([&] { return stop_.load() || read_.load() == k; },
                       [&] { return read_.load() + 1 >= k; });
    if (stop_.load() || failed_.load()) return Skip(k);
    try {
      slot.Got = ReadBlockBytes(source_, slot.ReadPosition, slot.Bytes,
                                fmt_.FirstSampleByte + fmt_.DataLength, path_);
    } catch (...) {
      slot.Failure = std::current_exception();
      failed_.store(true);
    }
    read_.store(k + 1);
    order_signal_.Notify();
    if (slot.Failure) {
      Skip(k);
      Publish(k, slot);
      return false;
    }
    try {
      loadBlockInto(engine_, slot.X, slot.Bytes.data(), slot.Got, k == 0 ? geo_.FirstShift : 0);
      slot.Whole = slot.Got == slot.Bytes.size();
      // the block before, filtered already from every one of its samples: the overlap's
      // filtered positions are copied from it
      const FilteredBlock* previous = nullptr;
      if (k > 0 && slot.Whole) {
        AheadBlock& before = Slot(k - 1);
        if (before.FilteredAs.load(std::memory_order_acquire) == k && before.Whole)
          previous = &before.Filtered;
      }
      const int who = WhoWaited(waited);
      const bool level = LevelHere();
      // sharing, the filter leaves all it may to the pieces; else a share to the run
      const int32_t leave = compress_here_ ? geo_.J : level ? 0 : FilterLeft(who);
      filterBlock(engine_, slot.X.data(), slot.Filtered, previous, leave);
      if (compress_here_) {
        FilteredBlock& f = slot.Filtered;
        if (!Share(k, slot.Filter, f.LeftFirst, f.LeftLast, kFilterPiece, [&](int32_t a, int32_t z) {
              filterPositions(engine_, slot.X.data(), f, a, z, f.Scratch);
            }))
          return false;
        leftFiltered(f);
      }
      slot.FilteredAs.store(k + 1, std::memory_order_release);
      if (!level) ready_signal_.Notify();   // the run's wait for block k is near
      if (level) {
        gainAhead(engine_, slot.Filtered);
        // the leveler, in block order
        order_signal_.Wait([&] { return stop_.load() || leveled_.load() == k; },
                           [&] { return leveled_.load() + 1 >= k; });
        if (stop_.load()) return false;
        levelAhead(engine_, slot.Filtered, leveler_);
        leveled_.store(k + 1);
        order_signal_.Notify();
        if (!compress_here_) ready_signal_.Notify();   // the run's wait for block k is near
        if (compress_here_) {
          // the whole split (shared), then the compressor, in block order (its state goes
          // from block to block too)
          FilteredBlock& f = slot.Filtered;
          prepareSplit(engine_, f);
          if (!Share(k, slot.Split, geo_.M + 1, geo_.E1, kSplitPiece, [&](int32_t a, int32_t z) {
                splitPositions(engine_, f, a, z, f.SplitScratch);
              }))
            return false;
          splitDone(engine_, f);
          order_signal_.Wait([&] { return stop_.load() || compressed_.load() == k; },
                             [&] { return compressed_.load() + 1 >= k; });
          if (stop_.load()) return false;
          bandsAhead(engine_, f, compressor_, work);
          compressed_.store(k + 1);
          order_signal_.Notify();
          ready_signal_.Notify();   // the run's wait for block k is near
          sumAhead(engine_, f, work);
        } else {
          splitAhead(engine_, slot.Filtered, SplitEnd(who));
        }
      } else if (leave == 0) {
        prepareAhead(engine_, slot.Filtered, false);
      }
    } catch (...) {
      slot.Failure = std::current_exception();
      failed_.store(true);
      Skip(k);
      Publish(k, slot);
      return false;
    }
    Publish(k, slot);
    return true;
  }

  // Block k's read is passed without working it (a failure before it, the end), so that
  // no helper waits for it.
  bool Skip(uint64_t k) {
    if (read_.load() == k) read_.store(k + 1);
    order_signal_.Notify();
    return false;
  }

  void Publish(uint64_t k, AheadBlock& slot) {
    slot.Ready.store(k + 1, std::memory_order_release);
    ready_signal_.Notify();
  }

  // ---- passes shared with the run's thread ----

  static constexpr int32_t kFilterPiece = 512;   // positions: a few tens of microseconds
  static constexpr int32_t kSplitPiece = 1024;

  // Block k's positions first..last through work(a, z), in pieces that the run's thread
  // may take a share of while it waits; returns once all are done (false: the run ends).
  template <class Work>
  bool Share(uint64_t k, SharedPass& pass, int32_t first, int32_t last, int32_t piece, Work work) {
    if (last < first) return true;
    pass.First = first;
    pass.Last = last;
    pass.Piece = piece;
    pass.Pieces = (last - first) / piece + 1;
    pass.Done.store(0, std::memory_order_relaxed);
    pass.Claim.store((k + 1) << 32, std::memory_order_release);
    ready_signal_.Notify();   // a run asleep waiting wakes to help
    for (int i; (i = TakePiece(k, pass)) >= 0;) {
      work(PieceFirst(pass, i), PieceLast(pass, i));
      pass.Done.fetch_add(1, std::memory_order_release);
    }
    // the pieces the run's thread took: a few tens of microseconds at most
    for (int n = 0; pass.Done.load(std::memory_order_acquire) != pass.Pieces; ++n) {
      if (stop_.load()) return false;
      _mm_pause();
      if (n % 64 == 63) std::this_thread::yield();
    }
    return true;
  }

  static int32_t PieceFirst(const SharedPass& pass, int i) { return pass.First + i * pass.Piece; }
  static int32_t PieceLast(const SharedPass& pass, int i) {
    return std::min(pass.Last, PieceFirst(pass, i) + pass.Piece - 1);
  }

  // The next piece of block k's pass for this thread, or -1 when none is left (or the
  // pass is not block k's).
  static int TakePiece(uint64_t k, SharedPass& pass) {
    uint64_t c = pass.Claim.load(std::memory_order_acquire);
    for (;;) {
      if ((c >> 32) != k + 1) return -1;
      const int i = static_cast<int>(c & 0xffffffffu);
      if (i >= pass.Pieces) return -1;
      if (pass.Claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) return i;
    }
  }

  // Whether a block the run has not given back has a piece left in a shared pass.
  bool HelpWanted() {
    const uint64_t from = taken_.load();
    for (uint64_t b = from; b < from + slots_.size(); ++b) {
      AheadBlock& slot = Slot(b);
      for (SharedPass* pass : {&slot.Filter, &slot.Split}) {
        const uint64_t c = pass->Claim.load(std::memory_order_acquire);
        if ((c >> 32) == b + 1 && static_cast<int>(c & 0xffffffffu) < pass->Pieces) return true;
      }
    }
    return false;
  }

  // The run's thread takes one piece of a shared pass, the earliest block's first; false
  // when there was none.
  bool HelpOnce() {
    const uint64_t from = taken_.load();
    for (uint64_t b = from; b < from + slots_.size(); ++b) {
      AheadBlock& slot = Slot(b);
      int i = TakePiece(b, slot.Filter);
      if (i >= 0) {
        filterPositions(engine_, slot.X.data(), slot.Filtered, PieceFirst(slot.Filter, i),
                        PieceLast(slot.Filter, i), run_filter_scratch_);
        slot.Filter.Done.fetch_add(1, std::memory_order_release);
        return true;
      }
      i = TakePiece(b, slot.Split);
      if (i >= 0) {
        splitPositions(engine_, slot.Filtered, PieceFirst(slot.Split, i),
                       PieceLast(slot.Split, i), run_split_scratch_);
        slot.Split.Done.fetch_add(1, std::memory_order_release);
        return true;
      }
    }
    return false;
  }

  // The read position of block k.
  int64_t Position(uint64_t k) const {
    int64_t p = fmt_.FirstSampleByte + static_cast<int64_t>(k) * geo_.OutputBytes;
    if (k > 0) p -= static_cast<int64_t>(geo_.FirstShift) * geo_.BytesPerSample;
    return p;
  }

  // Whether the helpers also work the leveler and (part of) the split. Without the
  // EQ/HPF filter a helper has little else to do; with the filter (the heaviest pass of
  // all) and a single helper both stay with the run's thread.
  bool LevelHere() const { return level_here_; }

  // Which thread waited since the last block: +1 a helper (for a free slot: the helpers
  // are ahead and can take on more), -1 the run's (for a block: it has room to spare),
  // else 0.
  int WhoWaited(bool waited) {
    const uint64_t run_waits = run_waits_.load(std::memory_order_relaxed);
    if (seen_run_waits_.exchange(run_waits) != run_waits) return -1;
    return waited ? 1 : 0;
  }

  // The last position of the block that the helpers split; the run's thread splits the
  // rest. The share moves by a sixteenth per block towards the thread that waited.
  int32_t SplitEnd(int waited) {
    int share = split_share_.load(std::memory_order_relaxed);
    int next = 0;
    do {
      next = std::clamp(share + waited, 0, kSplitShares);
    } while (!split_share_.compare_exchange_weak(share, next, std::memory_order_relaxed));
    const int64_t positions = std::max(geo_.E1 - geo_.M, 0);
    return geo_.M + static_cast<int32_t>(positions * next / kSplitShares);
  }

  static constexpr int kSplitShares = 16;

  // With the EQ/HPF filter and a single helper, how many of a block's new positions the
  // run's thread filters itself (finishFilter; IN GAIN then stays with it too): more
  // while the run waits for blocks, fewer while the helper waits for slots.
  int32_t FilterLeft(int waited) {
    filter_left_ = std::clamp(filter_left_ - waited * kFilterLeftStep, 0,
                              std::max(geo_.OutputFrames, 0));
    return filter_left_;
  }

  static constexpr int32_t kFilterLeftStep = 32;
  int32_t filter_left_ = 0;     // the single helper's alone
  std::atomic<uint64_t> seen_run_waits_{0};
  std::atomic<uint64_t> run_waits_{0};   // times the run found no block ready

  const EngineState& engine_;   // read only: the kernels and the run's parameters
  LevelerCarry leveler_;        // the leveler's state, from block to block (in block order)
  CompressorCarry compressor_;  // the compressor's, likewise
  std::atomic<int> split_share_{kSplitShares * 3 / 4};   // sixteenths the helpers split
  const BlockGeometry geo_;
  const AudioFormat fmt_;
  SourceFile& source_;          // the helpers' alone while they run, in block order
  const std::string path_;
  int helpers_;
  const bool level_here_;       // see LevelHere
  const bool compress_here_;    // the helpers work the compressor too (two helpers or more)
  int started_ = 0;
  uint64_t blocks_ = 0;         // blocks of the run
  std::vector<AheadBlock> slots_;
  std::vector<std::thread> threads_;
  std::atomic<uint64_t> next_{0};      // the next block a helper takes
  std::atomic<uint64_t> read_{0};      // blocks whose bytes were read
  std::atomic<uint64_t> leveled_{0};   // blocks through the leveler (or passed)
  std::atomic<uint64_t> compressed_{0};   // blocks through the compressor
  std::vector<float> run_filter_scratch_;    // the run's thread's, for the pieces it takes
  std::vector<double> run_split_scratch_;
  std::atomic<uint64_t> taken_{0};     // blocks the run is done with
  std::atomic<int> finished_{0};       // helpers that ended
  std::atomic<bool> failed_{false};    // a read failed: no later block is read
  std::atomic<bool> stop_{false};
  // Who waits for what: the run for a complete block, the helpers for a free slot and for
  // their turn in block order; each counter's move wakes only those waiting for it.
  RunSignal ready_signal_, free_signal_, order_signal_;
};

// Writes the ring's slots to the buffer, never past the source's DataLength.
void FlushRing(RunJob& job, RunObserver& obs, OutputFile& out) {
  RunState& run = *job.Run;
  const int64_t data_length = job.Format->DataLength;
  for (int i = 0; i < run.RingCount; ++i) {
    std::vector<uint8_t>& slot = run.OutputRing[static_cast<size_t>(i)];
    size_t n = slot.size();
    if (run.BytesWritten + static_cast<int64_t>(n) > data_length)
      n = static_cast<size_t>(std::max<int64_t>(data_length - run.BytesWritten, 0));
    obs.ResultSamples(job, slot.data(), n);
    if (!job.MeasureOnly) AppendOutput(out, slot.data(), n);
    run.BytesWritten += static_cast<int64_t>(n);
  }
  run.RingCount = 0;
  obs.RingFlushed(job);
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

void SetRunThreads(RunThreads choice, int helpers) {
  g_forced_helpers.store(helpers);
  g_run_threads.store(choice);
}


int RunBytesPerSample(const AudioFormat& f) { return f.SampleWidthCode == 0 ? 2 : 3; }

AudioFormat EngineFormat(const AudioFormat& f) {
  AudioFormat e = f;
  e.BitsPerSample = RunBytesPerSample(f) == 3 ? 24 : 16;
  return e;
}

bool RunLoopEnds(int64_t read_position, int channels, int64_t data_end) {
  return read_position + static_cast<int64_t>(kEndMarginPerChannel) * channels >= data_end;
}

bool OutputCoversData(int64_t read_position, int32_t first_shift, int bytes_per_sample,
                      const AudioFormat& f) {
  return read_position - f.FirstSampleByte + static_cast<int64_t>(first_shift) * bytes_per_sample >=
         f.DataLength;
}

int64_t RunBlockCount(const AudioFormat& fmt, const BlockGeometry& geo) {
  // the first block, then every one after which the loop goes on
  const int channels = fmt.Channels == 2 ? 2 : 1;
  int64_t position = fmt.FirstSampleByte;
  int64_t blocks = 1;
  for (;; ++blocks) {
    position += geo.OutputBytes;
    if (blocks == 1) position -= static_cast<int64_t>(geo.FirstShift) * geo.BytesPerSample;
    if ((RunLoopEnds(position, channels, fmt.DataEnd) &&
         OutputCoversData(position, geo.FirstShift, geo.BytesPerSample, fmt)) ||
        geo.OutputBytes <= 0)
      break;
  }
  return blocks;
}

int64_t RunResultBytes(const AudioFormat& fmt, const BlockGeometry& geo) {
  int64_t bytes = std::min<int64_t>(RunBlockCount(fmt, geo) * geo.OutputBytes, fmt.DataLength);
  bytes = std::max<int64_t>(bytes, 0);
  return bytes + bytes % 2;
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

bool WriteRunRehearsal(std::FILE* file, const std::vector<uint8_t>& audio, int channels,
                       int32_t sample_rate) {
  if (!file) return false;
  AudioFormat f;
  f.Channels = static_cast<int16_t>(channels);
  f.SampleRate = sample_rate;
  f.BitsPerSample = 16;
  f.SampleWidthCode = 0;
  f.DataLength = 0;
  const std::string header = BuildOutputHeader(f);
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  if (ok && !audio.empty()) ok = std::fwrite(audio.data(), 1, audio.size(), file) == audio.size();
  return std::fflush(file) == 0 && ok;
}

bool PatchRunRehearsal(std::FILE* file) {
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long length = ok ? std::ftell(file) : -1;
  ok = ok && length >= kWavHeaderBytes && PatchWavSizes(file, length);
  return std::fflush(file) == 0 && ok;
}

// ---- the run --------------------------------------------------------------------------

namespace {

// What the copy carries besides the samples of a source read as it stands (its chunks, in
// a WAV copy), or the writer of a converted source's own format.
void AttachCopyFormat(const RunJob& job, OutputFile& out) {
  if (job.Conversion) {
    out.writer = CopyWriter::Create(*job.Conversion, out.file, out.path, job.OutputFormat > 1,
                                    !job.StripMetadata, !RunsAlone());
  } else if (job.Source && job.OutputFormat == 1 && !job.StripMetadata) {
    out.trailing = job.Source->kept_chunks;
  }
}

// A fresh run state; the drawing keeps its progress column and LED times, the buffers
// their memory (whatever they held is never read again: each is filled before it is read).
void ResetRun(RunJob& job) {
  RunState& run = *job.Run;
  RunDrawState drawing = run.Drawing;
  drawing.X = 0;
  drawing.WrapCount = 0;
  std::vector<uint8_t> window = std::move(run.SourceWindow), block = std::move(run.BlockOutput);
  std::array<std::vector<uint8_t>, kOutputRingSlots> ring = std::move(run.OutputRing);
  run = RunState{};
  run.Drawing = drawing;
  run.SourceWindow = std::move(window);
  run.BlockOutput = std::move(block);
  run.BlockOutput.clear();
  run.OutputRing = std::move(ring);
  for (std::vector<uint8_t>& slot : run.OutputRing) slot.clear();
  job.CopyPath.clear();
  job.BufferPath.clear();
}

// The helper threads that read, decode and filter the blocks ahead, when any are to be
// had; nullptr when the run's thread reads itself.
std::unique_ptr<ReadAhead> StartReadAhead(const EngineState& engine, const BlockGeometry& geo,
                                          const AudioFormat& fmt, SourceFile& source,
                                          const std::string& path) {
  std::unique_ptr<ReadAhead> ahead;
  const int helpers = TakeHelpers(geo);
  if (helpers == 0) return ahead;
  bool started = false;
  try {
    ahead = std::make_unique<ReadAhead>(engine, geo, fmt, source, path, helpers);
    started = ahead->Start();
  } catch (const std::bad_alloc&) {
    // no room for the slots: one thread
  }
  if (!started) {
    if (!ahead) TakeProcessors(-helpers);
    ahead.reset();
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
// shifted by the filter's delay, elements past the end of the data are 0. A block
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
  return block;
}

// Hands the observer the source samples that this block's output stands for (`produced`
// bytes from the chain), each sample once over the run.
void MeasureSource(RunJob& job, RunObserver& obs, RunState& run, const SourceBlock& block,
                   size_t produced) {
  const AudioFormat& fmt = *job.Format;
  const int64_t from = fmt.FirstSampleByte + run.SourceMeasured - run.ReadPosition;
  int64_t count = std::min<int64_t>(static_cast<int64_t>(produced),
                                    fmt.DataLength - run.SourceMeasured);
  count = std::min<int64_t>(count, static_cast<int64_t>(block.got) - from);
  if (from >= 0 && count > 0) {
    obs.SourceSamples(job, block.bytes + from, static_cast<size_t>(count));
    run.SourceMeasured += count;
  }
}

// The processed block's way out: the output ring (flushed when full), the meters, and
// the read position of the next block, which moves by the `produced` bytes of the chain
// (the first block's shift taken back once). With a true-peak ceiling the block output
// holds the frames the ceiling's stage gave out, which follow the chain's by its latency.
void StoreBlock(RunJob& job, RunObserver& obs, RunState& run, EngineState& engine, OutputFile& out,
                size_t produced) {
  // the block's bytes move into the ring (the slot's old bytes come back to be cleared)
  const size_t bytes = produced;
  run.OutputRing[static_cast<size_t>(run.RingCount)].swap(run.BlockOutput);
  if (++run.RingCount == kOutputRingSlots) FlushRing(job, obs, out);
  obs.Meters(job, engine);
  resetMinimumGains(engine);
  run.ReadPosition += static_cast<int64_t>(bytes);
  if (!run.FirstCorrectionDone) {
    run.ReadPosition -= static_cast<int64_t>(run.FirstShift) * run.BytesPerSample;
    run.FirstCorrectionDone = true;
  }
  ++run.BlocksDone;
}

// What happens between two blocks of a run that goes on: the duration estimate, then
// the observer's turn.
void BetweenBlocks(RunJob& job, RunObserver& obs, RunState& run) {
  const AudioFormat& fmt = *job.Format;
  const double now = obs.Now();
  const double elapsed = now - run.LoopStart;
  if (elapsed > kEstimateAfterSeconds && run.ReadPosition > 0)
    run.EstimatedRunSeconds = roundToInt(elapsed * static_cast<double>(fmt.DataEnd) /
                                         static_cast<double>(run.ReadPosition));
  obs.BetweenBlocks(job, now);
}

// The blocks from the first to the end of the data, or to STOP. True when STOP ended
// them. The helper has ended and is joined when this returns, on every way out.
bool ProcessBlocks(RunJob& job, RunObserver& obs, EngineState& engine, const BlockGeometry& geo,
                   SourceFile& source, OutputFile& out, std::unique_ptr<CeilingStage>& stage,
                   CeilingProcessors& stage_helpers) {
  RunState& run = *job.Run;
  const AudioFormat& fmt = *job.Format;
  const int channels = fmt.Channels == 2 ? 2 : 1;
  std::vector<uint8_t> block_bytes(static_cast<size_t>(geo.L) * static_cast<size_t>(run.BytesPerSample));
  // The ceiling's stage: on a thread of its own where a processor is free beside the run
  // (taken before the helpers take theirs: inline, the stage would hold up the run's
  // thread far longer than a helper more saves), else inline.
  if (job.TruePeakCeiling) {
    stage_helpers.count = TakeCeilingProcessors();
    stage = std::make_unique<CeilingStage>(job.CeilingDbtp, engine, stage_helpers.count);
  }
  std::unique_ptr<ReadAhead> ahead = StartReadAhead(engine, geo, fmt, source, job.ReadPath);
  CeilingStage* const ceiling = stage.get();

  run.LoopStart = obs.Now();
  obs.LoopBegins(job);
  for (;;) {
    obs.BlockBegins(job);
    const SourceBlock block = TakeBlock(job, run, engine, geo, ahead, source, block_bytes);
    run.BlockOutput.clear();
    if (block.ahead) {
      finishFilter(engine, block.ahead->X.data(), block.ahead->Filtered);
      processFiltered(engine, block.ahead->Filtered, run.BlockOutput);
    } else {
      processBlock(engine, run.BlockOutput);
    }
    const size_t produced = run.BlockOutput.size();
    if (ceiling) ceiling->Block(engine, run.BlockOutput);
    obs.BlockProcessed(job, engine.Meters, run.ReadPosition);
    MeasureSource(job, obs, run, block, produced);
    if (block.ahead) ahead->Release();
    StoreBlock(job, obs, run, engine, out, produced);
    // the output-format field, then STOP
    obs.BlockAdvanced(job);
    if (obs.StopRequested()) return true;
    BetweenBlocks(job, obs, run);
    if (RunLoopEnds(run.ReadPosition, channels, fmt.DataEnd) &&
        OutputCoversData(run.ReadPosition, run.FirstShift, run.BytesPerSample, fmt))
      return false;
  }
}

}  // namespace

RunOutcome RunFile(RunJob& job, RunObserver& obs) {
  const ProcessorShare counted;   // this run's own thread
  RunState& run = *job.Run;
  AudioFormat& fmt = *job.Format;
  EngineState& engine = *job.Engine;
  ResetRun(job);

  // Start check; the source is then opened for reading only.
  if (!obs.StartCheck(job)) return RunOutcome::kNotStarted;
  run.BytesPerSample = RunBytesPerSample(fmt);
  SourceFile source(run.SourceWindow);
  std::unique_ptr<EngineInput> converted;
  if (job.Conversion) {
    converted = EngineInput::Open(*job.Conversion, !RunsAlone());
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
  CeilingProcessors ceiling_helpers;   // (given back after the stage's threads have ended)
  std::unique_ptr<CeilingStage> ceiling;
  obs.OutputReady(job);

  if (ProcessBlocks(job, obs, engine, geo, source, out, ceiling, ceiling_helpers)) {
    if (source.file) std::fclose(source.file);
    source.file = nullptr;
    out.writer.reset();
    if (out.file) {
      std::fclose(out.file);
      out.file = nullptr;
    }
    own.keep = true;  // the observer deletes it, with its messages when it stays
    obs.Aborted(job);
    return RunOutcome::kAborted;
  }

  // End: the frames the ceiling's stage still holds, last flush, padding to an even
  // length, source closed, header finished through the open buffer (which stays the
  // run's own until it has its name).
  obs.LoopEnded(job);
  if (ceiling) {   // a ring slot is free: a full ring was flushed at once
    std::vector<uint8_t>& slot = run.OutputRing[static_cast<size_t>(run.RingCount++)];
    slot.clear();
    ceiling->Finish(slot);
  }
  FlushRing(job, obs, out);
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
    own.keep = true;   // the finished result stays under its temporary name, as said
    plat::ReleaseWorkingFile(out.path);
    return RunOutcome::kNoFreeName;
  }
  if (job.OutputFormat > 1) {
    // The encoder reads the finished buffer; the buffer goes afterwards in any case.
    if (!obs.EncodeMp3(job)) return RunOutcome::kMp3Failed;
  } else {
    // Where the name cannot be had after all, the finished buffer goes with the run.
    std::vector<Message> placed;
    job.RenameError = CommitOutput(out, job.CopyPath, &placed);
    obs.ShowMessages(placed);
    if (job.RenameError != 0) return RunOutcome::kRenameFailed;
  }
  obs.Finished(job);
  return RunOutcome::kFinished;
}

}  // namespace vol
