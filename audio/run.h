// The processing run: one source read in overlapping blocks through the dynamics engine
// into the temporary output, which becomes the copy beside the source. This is the one
// run code path: the window (audio/run_ui.cpp) and the command line (cli/run_pass.cpp)
// drive it through a RunObserver, which takes what the run reports and adds the drawing,
// the waiting and the listening of the window (audio/run_listening_ui.h) or the progress
// line of a terminal. Core: no window, no keyboard; the source is only read.
//
//   source ──read L elements at ReadPosition──> block array ──processBlock──> block output
//     (first block: D elements of silence in front; end of data: tail cleared)
//   block output ──> OutputRing (20 slots) ──flush──> BufferPath (never more than
//     DataLength sample bytes) ──end──> padding, header, old copy freed, rename to CopyPath
//   ReadPosition advances by the block output's length (less D samples after the first)
//
// Positions are 1-based file byte positions, as in the source check (audio/wavfile.h).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/conversion.h"
#include "audio/format.h"
#include "audio/loudness.h"
#include "audio/output.h"
#include "engine/engine.h"
#include "engine/meters.h"
#include "engine/state.h"
#include "settings/settings.h"

namespace vol {

constexpr int kOutputRingSlots = 20;          // blocks collected before a flush
constexpr int kEndMarginPerChannel = 400;     // the loop ends this close to DataEnd (bytes)
constexpr double kEstimateAfterSeconds = 0.5; // the duration is estimated from then on
constexpr int kRunRehearsalFadeFrames = 6000; // soft edges of the rehearsal

// The run group of the application state; reset at every START (the drawing state
// keeps what the meters keep from run to run).
struct RunState {
  int32_t BlockLength = 0;            // L, elements per block
  int32_t BytesPerSample = 2;         // b, from the source at every run
  int64_t ReadPosition = 0;           // 1-based position of the next block's first byte
  int32_t FirstShift = 0;             // D elements; 0 until the first block was read
  bool FirstCorrectionDone = false;
  std::array<std::vector<uint8_t>, kOutputRingSlots> OutputRing;
  int RingCount = 0;
  int64_t BytesWritten = 0;           // sample bytes in the output so far
  int64_t SourceMeasured = 0;         // source sample bytes handed to SourceSamples
  std::vector<uint8_t> BlockOutput;   // what processBlock appended for this block
  std::vector<uint8_t> SourceWindow;  // the source's bytes read ahead of the blocks
  // The window's listening, keys and pacing (audio/run_listening_ui.h).
  std::string LastRunKey;
  int16_t ListenRequested = 0, ListenOffered = 0, ListenPlaying = 0;
  std::vector<uint8_t> RehearsalBytes;
  int32_t CollectedFlushes = 0;
  double ListenEnd = 0;
  int32_t EstimatedRunSeconds = 0;
  double StartTime = 0;               // timer when the output was ready
  double LoopStart = 0;               // timer when the block loop began
  int16_t HintCounter = 0, PauseCounter = 0;
  int64_t BlocksDone = 0;
  RunDrawState Drawing;
  // The loudness of source and result, measured by the window's run (shown with the
  // result's envelope).
  LoudnessFigures SourceLoudness, ResultLoudness;
};

// What one run works on. The pointers stay owned by the caller (the window passes the
// groups of the application state; the command line its own).
struct RunJob {
  ProcessingSettings* Settings = nullptr;
  EngineState* Engine = nullptr;
  AudioFormat* Format = nullptr;      // filled by the start check; SampleWidthCode kept
  RunState* Run = nullptr;
  std::string ReadPath;               // the WAV file the samples come from
  std::string SourcePath;             // the names of copy and buffer come from it
  int OutputFormat = 1;               // 1 WAV copy, 2..9 MP3
  bool BatchActive = false;
  // A measuring pass: the chain runs and the observer sees every sample, but no output
  // file is made or named.
  bool MeasureOnly = false;
  bool StripMetadata = false;         // the copy without the source's chunks and tags
  // Set by the start check: what the source file holds (nullptr when it was not looked
  // at), and for a source the engine does not read as it stands, its conversion.
  std::shared_ptr<const SourceInfo> Source;
  std::shared_ptr<const ConversionPlan> Conversion;
  // A true-peak ceiling after the chain (engine/true_peak.h): the copy's true peak stays
  // at or under CeilingDbtp. Off: the chain's bytes as they are.
  bool TruePeakCeiling = false;
  double CeilingDbtp = -1.0;
  // Set by the run:
  std::string CopyPath;               // the result's name (may become an alternative)
  std::string BufferPath;             // the temporary output
  int RenameError = 0;                // errno of a failed final rename
};

enum class RunOutcome {
  kNotStarted,   // the start check refused the source; nothing was written
  kLeftOverStays,// a left-over buffer could not be deleted; nothing was written
  kFinished,     // the copy is complete under CopyPath
  kAborted,      // STOP: the buffer was closed; the observer deletes it
  kNoFreeName,   // all alternative names are taken: the finished buffer stays
  kRenameFailed, // the finished file could not take its name (RenameError); it was removed
  kMp3Failed,    // the MP3 result could not be made (the WAV was complete)
  kMeasured,     // a measuring pass ended; nothing was written
  kNotAccepted,  // the observer turned the finished result down; it was removed
};

// The window or the command line around the run: what the run reports (its checks and
// files, its blocks and the samples of source and result, the meters, the outcome) and
// the few answers it asks for (STOP, a result taken or turned down). Every hook has a
// quiet default, so the plainest observer runs a file at full speed and shows nothing.
// The window's listening, keys, title and pacing are built on these reports
// (audio/run_listening_ui.h).
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // Timer in seconds (the window's timer or a monotonic clock).
  virtual double Now() = 0;
  // Messages of the output operations (old copies, left-over buffers), in order.
  virtual void ShowMessages(const std::vector<Message>& messages) {}

  // The start check of job.ReadPath into job.Format (and job.Source, job.Conversion: the
  // check over every readable source, CheckAnySource). False: the run does not start (the
  // observer has reported why). Without a window there is no load check before it, so
  // the default sets SampleWidthCode as the load check does (SampleWidthCodeFor); the
  // window keeps the value of its load check.
  virtual bool StartCheck(RunJob& job);
  // Creates the buffer with its header; sets job.CopyPath and job.BufferPath. Throws
  // FileFailure when it cannot.
  virtual OutputFile CreateOutput(RunJob& job, const std::string& header);
  // The result is finished (header complete): true to give it its name. A caller that
  // measures the result may turn it down (another pass follows); it is then removed.
  virtual bool AcceptResult(RunJob& job) { return true; }
  // Frees job.CopyPath for the result (may change it to an alternative name).
  virtual ReplaceOutcome FreeCopyName(RunJob& job);
  // Makes the MP3 result from the finished job.BufferPath (output formats 2..9), still
  // open and owned by the run, and deletes the buffer; false when the result could not be
  // made (nothing is left under the MP3 name then).
  virtual bool EncodeMp3(RunJob& job) { return false; }

  // The output exists and the engine is prepared: the strips are prepared.
  virtual void OutputReady(const RunJob& job) {}
  // The block loop begins (RunState::LoopStart is set).
  virtual void LoopBegins(const RunJob& job) {}
  // Start of each block (the STOP caption pulse).
  virtual void BlockBegins(const RunJob& job) {}
  // After processBlock, with the block's peaks (drawRunProgress) and the read position of
  // the block.
  virtual void BlockProcessed(const RunJob& job, const BlockMeters& meters,
                              int64_t read_position) {}
  // The source bytes that this block's output stands for: each sample of the source's
  // data once, in order, up to where the run ends.
  virtual void SourceSamples(const RunJob& job, const uint8_t* bytes, size_t count) {}
  // The result's sample bytes as they are written (or would be, in a measuring pass).
  virtual void ResultSamples(const RunJob& job, const uint8_t* bytes, size_t count) {}
  // The output ring was flushed (its samples went through ResultSamples).
  virtual void RingFlushed(const RunJob& job) {}
  // After the output went into the ring: the meters (updateMeters). The run resets the
  // minimum gains afterwards.
  virtual void Meters(const RunJob& job, const EngineState& engine) {}
  // After the read position advanced (the output-format field blinks).
  virtual void BlockAdvanced(const RunJob& job) {}
  // The STOP button is held: the run aborts.
  virtual bool StopRequested() { return false; }
  // The run goes on after a block: `now` is the timer of this moment, for which the
  // duration's estimate (RunState::EstimatedRunSeconds) has just been updated.
  virtual void BetweenBlocks(const RunJob& job, double now) {}

  // The loop has ended normally, before the last flush (the hand pointer goes).
  virtual void LoopEnded(const RunJob& job) {}
  // The files are closed: the progress bar is completed.
  virtual void FilesClosed(const RunJob& job) {}
  // The header is finished: the result envelope is read from job.BufferPath.
  virtual void OutputFinished(const RunJob& job) {}
  // The result has its name: the finishing message.
  virtual void Finished(const RunJob& job) {}
  // STOP was pressed; the files are closed. The observer deletes the buffer.
  virtual void Aborted(const RunJob& job) {}
};

// Runs one file: start check, output, block loop, end or abort. Throws FileFailure when
// the source cannot be read or the output cannot be created or written; the files are
// closed then and the run's own buffer is removed. A result is never placed under
// CopyPath before it is complete, and never over a file of that name.
RunOutcome RunFile(RunJob& job, RunObserver& observer);

// How a run uses the other processors. Helper threads read the blocks ahead of the loop
// and run the stages that need nothing from earlier blocks (decoding, the EQ/HPF filter,
// IN GAIN, the band split, the detectors' inputs) and, one block after another, the
// leveler and (with two helpers or more) the compressor, while the loop runs the rest of
// the chain for the blocks before; the bytes and the observer's hooks (all on the run's
// thread, in the same order) are those of one thread. kAuto: as many helpers as pay off
// (RunHelperThreadsFor) for the processors this program may use, less those that other runs, their
// helpers and loudness measurements in this program hold (so that --jobs N on N
// processors starts none); kSingle: never, nor the threads that convert another format's
// source and copy (the run's thread does that work); kHelper: `helpers` of them (1 to 7),
// unless a thread cannot start. Process-wide; the default is kAuto.
enum class RunThreads { kAuto, kSingle, kHelper };
void SetRunThreads(RunThreads choice, int helpers = 1);

// The helpers that pay off for a run of this geometry (in the build in use) with
// `processors` usable processors (as nproc counts them), taken where processors are free
// (N runs at once, with their helpers, take no more than there are): with the EQ/HPF filter (the heaviest pass, all of it ahead of the
// serial chain) or the plain build's slower split, one fewer than the processors, up to
// 7; else up to 4 (beyond them the serial stages, the leveler, the compressor and the
// limiter, set the pace).
int RunHelperThreadsFor(const BlockGeometry& geo, int processors);

// ---- pieces of the run, for the drivers and the tests ---------------------------------

// The sample-width code the load check gives a format: the channel count for 24-bit
// sources, else 0.
int16_t SampleWidthCodeFor(const AudioFormat& f);
// Bytes per sample of the current source: 2 when SampleWidthCode is 0, else 3.
int RunBytesPerSample(const AudioFormat& f);
// The format the engine is prepared with: the source's channels and rate, 16 or 24 bits
// as the bytes per sample say.
AudioFormat EngineFormat(const AudioFormat& f);

// True when the loop may end: fewer than 400 x Channels bytes remain before DataEnd.
bool RunLoopEnds(int64_t read_position, int channels, int64_t data_end);
// True when the blocks up to read_position have put out every sample of the data (the
// output runs first_shift elements ahead of the read position): only then does the loop
// end, so that the copy is as long as the source.
bool OutputCoversData(int64_t read_position, int32_t first_shift, int bytes_per_sample,
                      const AudioFormat& f);
// The blocks a run of the source (its start check done) works through, for the engine's
// geometry of the run (every block advances the read position by OutputBytes, the first
// one by D samples less).
int64_t RunBlockCount(const AudioFormat& fmt, const BlockGeometry& geo);
// The sample bytes of the finished result: the blocks' output up to the source's
// DataLength, padded to an even count.
int64_t RunResultBytes(const AudioFormat& fmt, const BlockGeometry& geo);

// The rehearsal audio of collected output: 24-bit samples keep their upper two bytes;
// 6000 frames of fade-in and of fade-out (factor f from 0 in steps of 1/6000, rounded
// down).
std::vector<uint8_t> RunRehearsalAudio(const std::vector<uint8_t>& bytes, int channels,
                                       bool wide);
// Writes the rehearsal WAV into its (new, empty) working file: a canonical 16-bit header
// (source's channels and rate, RIFF length placeholder, data length 0) and the audio.
// False when it cannot be written.
bool WriteRunRehearsal(std::FILE* file, const std::vector<uint8_t>& audio, int channels,
                       int32_t sample_rate);
// Writes its length - 8 at byte 5 and its length - 44 at byte 41. False on failure.
bool PatchRunRehearsal(std::FILE* file);

}  // namespace vol
