// Sources the engine does not read as they stand, brought to it and back. The engine works
// on 16- or 24-bit integer samples at rates within its windows (44.1, 48, 64, 88.2, 96
// kHz); every other readable source is converted on the way in, block by block as the
// run reads, and its copy converted back on the way out, in its own container, sample
// format, rate, channels and exact length:
//
//   source frames ──(float sources over full scale: scaled down by their peak)──>
//     libsoxr to the engine's rate (when the source's is none of its) ──> 16 or 24 bits
//     ──> the run's blocks ... the run's output ──> libsoxr back to the source's rate ──>
//     the source's sample format ──> the copy (WAV written here, other containers through
//     libsndfile, their tags through TagLib)
//
// 8- and 16-bit sources take the engine's 16-bit path, all others the 24-bit path. The
// converted stream ends with some silence, so that the run's end rule (it stops within a
// few hundred bytes of the end of the data) never cuts a frame of the source; the copy
// takes exactly the source's frames.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/format.h"
#include "audio/source_reader.h"
#include "audio/wavfile.h"

namespace vol {

constexpr int64_t kConversionPadFrames = 512;

// The rate the engine works at for a source rate: the rate itself when one of the
// engine's windows holds it, else 44100 or 88200 for rates of the 44.1 kHz family below
// or above the windows, 48000 or 96000 for the others, and the next window's rate for a
// rate between two windows.
int64_t EngineRateFor(int64_t rate);
// 16 for 8- and 16-bit sources, 24 for all others.
int EngineBitsFor(SampleEncoding encoding);

struct ConversionPlan {
  std::shared_ptr<const SourceInfo> source;
  int channels = 0;
  int64_t engine_rate = 0;
  int engine_bits = 16;
  int64_t engine_frames = 0;   // the source's length at the engine's rate
  bool resample() const { return engine_rate != source->sample_rate; }
  int BytesPerSample() const { return engine_bits / 8; }
  // Sample bytes of the converted stream: its frames and the closing silence.
  int64_t DataLength() const {
    return (engine_frames + kConversionPadFrames) * channels * BytesPerSample();
  }
};

ConversionPlan PlanConversion(std::shared_ptr<const SourceInfo> source);

// The AudioFormat the run and the envelopes see for a converted source: the engine's
// channels, rate and width, a canonical 44-byte header's positions, the stream's length.
void FillConvertedFormat(const ConversionPlan& plan, AudioFormat* fmt);

// ---- the start check over every source ------------------------------------------------
// The check of the Parts first: a file it takes is processed as it stands (native), with
// its metadata chunks read alongside. A file it refuses that the reader takes becomes a
// converted source (fmt describes the converted stream). Otherwise the check's code stands
// and `info` says what was found.
struct SourceCheck {
  StartCheckResult check;                       // code 0: the source is taken
  std::shared_ptr<const SourceInfo> info;       // what the reader found (nullptr: not probed)
  std::shared_ptr<const ConversionPlan> plan;   // set for a converted source
};
SourceCheck CheckAnySource(const std::string& path, AudioFormat* fmt);
// The reason a refused source's problem adds to the Parts' text: " (6 channels. Mix down
// ...)" in the language (code page 437); "" when there is nothing to add.
std::string ProblemDetail(const SourceInfo* info, int ui_language);

// ---- in: the engine's bytes -----------------------------------------------------------
// The converted stream as bytes of 16- or 24-bit little-endian interleaved samples,
// starting at the virtual file offset FirstSampleByte - 1 of FillConvertedFormat.
class EngineInput {
 public:
  // Opens the source; float sources are first read once for their peak. nullptr when the
  // source cannot be opened. `ahead`: a thread of its own converts the stream ahead of the
  // reader (otherwise the reader's thread converts as it reads; the bytes are the same).
  static std::unique_ptr<EngineInput> Open(const ConversionPlan& plan, bool ahead = true);
  virtual ~EngineInput() = default;
  // Moves to a 0-based virtual file offset at or after the current one (reading on to
  // it); false for an offset behind.
  virtual bool SeekTo(int64_t offset) = 0;
  // Up to n bytes; fewer only at the end of the stream (0 there). Sets failed() when the
  // source could not be read.
  virtual size_t Read(uint8_t* out, size_t n) = 0;
  virtual bool failed() const = 0;
  // The factor a float source over full scale is brought in with (1 otherwise).
  virtual double gain() const = 0;
};

// Engine frames [first, first + count) of a converted source, for the zoom rehearsal: the
// source is sought near the stretch and converted from a little before it.
std::vector<uint8_t> ReadEngineStretch(const ConversionPlan& plan, int64_t first, int64_t count);

// ---- out: the copy --------------------------------------------------------------------
// The copy of a converted source, written into the run's open buffer file: engine bytes
// in (everything after the source's length is dropped), the source's format out. An MP3
// result's WAV (output formats 2 to 9) is a canonical WAV of the engine's width at the
// source's rate. Throws FileFailure on a failed write.
class CopyWriter {
 public:
  // keep_metadata: WAV chunks after the data, container tags and pictures. `behind`: a
  // thread of its own converts and writes behind the caller (otherwise the caller's thread
  // does, in the same pieces; a failed write then throws from the Write that found it).
  static std::unique_ptr<CopyWriter> Create(const ConversionPlan& plan, std::FILE* out,
                                            const std::string& out_path, bool mp3_result,
                                            bool keep_metadata, bool behind = true);
  virtual ~CopyWriter() = default;
  virtual void Write(const uint8_t* bytes, size_t n) = 0;
  // The rest of the copy: the resampler's tail, exactly the source's frames, the header's
  // sizes, the chunks or tags. The file stays open.
  virtual void Finish() = 0;
};

// The WAV copy of a source the engine reads as it stands but whose file carries chunks:
// they follow the sample data, and the sizes are set after them. `samples_end` is the
// file length after the samples (and their pad byte).
bool AppendKeptChunks(std::FILE* out, int64_t samples_end, const std::vector<std::string>& chunks);

// ---- names ----------------------------------------------------------------------------
// The extension of the copy of a source: "" for the Parts' names (WAV, MP3 and what the
// WAV reader reads of .wav files), else the source's own extension with its dot (".flac").
std::string CopyExtensionFor(const std::string& source_path);

}  // namespace vol
