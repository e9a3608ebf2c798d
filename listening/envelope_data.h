// Envelope data from WAV files without a window: the load check of a source header with
// its reasons, the piece size, and the piece-by-piece peak reading that fills an Envelope.
// Used by the envelope builder (window code) and by the tests.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/conversion.h"
#include "listening/envelope.h"

namespace vol {

// A file opened for reading, closed when the holder goes (f stays nullptr when none was opened).
struct OpenFile {
  std::FILE* f = nullptr;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (f) std::fclose(f);
  }
};

enum class LoadFailure {
  kNone,
  kNotRiffWave,
  kNoFmt,
  kNotPcm,
  kNotMonoStereo,
  kNotBits,
  kSampleRate,
  kNoData,
  kTooBig,
};

// What the load check found in a source header.
struct SourceHeader {
  LoadFailure failure = LoadFailure::kNone;
  bool musifile = false;        // a MUSIFILE prefix stands before the RIFF header
  bool extended_fmt = false;    // fmt chunk longer than 18 bytes (a notice, not a failure)
  int32_t format_tag = 0;
  int16_t channels = 0;
  int32_t sample_rate = 0;      // bytes 13..15 of the fmt window, 24 bits
  int16_t bits = 0;
  int16_t wide_flag = 0;        // 24-bit sources: the channel count; else 0
  int32_t fmt_length = 0;
  int64_t data_header_pos = 0;  // 1-based position of the "data" tag
  int64_t data_length = 0;      // L, bytes: what the file holds (see data_cut)
  bool reached_data = false;    // the data chunk was found (later notices are due)
  bool data_cut = false;        // the file holds less than the data chunk's length field
                                // says (a notice, not a failure): L is cut to the whole
                                // frames there are
  int64_t claimed_length = 0;   // the length field when data_cut is set
  int frame_bytes() const { return channels * (bits == 24 ? 3 : 2); }
};

// The load check of a source header over the chunk walk of audio/. PCM is format tag 1
// or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format (whose 40-byte fmt chunk brings the
// extended-format notice).
SourceHeader SourceLoadCheck(std::FILE* f);
// The header walk of a result file the run has written: fmt at position 13 or one chunk
// later, data at most two chunks after fmt. failure is kNone, kNoFmt, kNotPcm or kNoData;
// channels and sample width are not read (the result has the source's).
SourceHeader ResultLoadCheck(std::FILE* f);
// The German-only reason texts of a result file (shown in both languages).
std::string ResultFailureText(LoadFailure failure);
// The reason text of a failure in code page 437 (language 1 German, 2 English); the
// sample rate is shown after the rate reason.
std::string LoadFailureReason(LoadFailure failure, int ui_language, int64_t sample_rate);

// Piece size P in bytes for L data bytes: about L / 3900 in whole frames, never fewer than
// L / 3900 bytes, so that at most 3900 pieces cover the data.
int64_t PieceSize(int64_t data_length, int channels, int wide_flag);

// Piece-by-piece reading of the sample data into an Envelope.
struct PieceReader {
  std::FILE* file = nullptr;
  int64_t data_start = 0;    // 0-based file offset of the first sample byte
  int64_t data_length = 0;   // L
  int64_t piece = 0;         // P
  int channels = 1;
  bool wide = false;         // 24-bit samples
  bool result_rule = false;  // read a piece while it starts inside the data (result)
  EngineInput* stream = nullptr;  // a converted source: its stream instead of the file
  int pieces_read = 0;       // k
  bool done = false;
};

// A reader of the data the header walk found in the open file f (piece size from PieceSize).
PieceReader ReaderForData(std::FILE* f, const SourceHeader& h);

// A reader of a converted source's stream (its frames without the closing silence).
PieceReader ReaderForStream(EngineInput* stream, const ConversionPlan& plan);

// Clears the peaks and prepares the reading; the file stays owned by the caller.
void BeginPieces(PieceReader& reader, Envelope& envelope);
// Reads the next piece into fine peak k; returns false when there is none left.
bool ReadNextPiece(PieceReader& reader, Envelope& envelope);
// Share of the data read so far, 0..1.
double PiecesShare(const PieceReader& reader);
// Column peak i = largest of fine peaks 5i+1..5i+5, i = 0..799, per channel.
void FinishColumns(Envelope& envelope, int channels);
// Peak of one piece of sample bytes, per channel (for the reader and the tests).
void PiecePeaks(const uint8_t* bytes, int64_t count, int channels, bool wide, int16_t* left,
                int16_t* right);

// The result rule's envelope of sample bytes as they are written, for a caller that knows
// the data length L beforehand (a run knows what it will write): the fine peaks of the
// pieces that reading the finished file back gives (ReadNextPiece with the result rule),
// without reading it. Take the bytes in order; Finish fills the envelope (columns too)
// when exactly L bytes came, and answers whether they did (else the file is to be read).
class EnvelopeOfWrittenData {
 public:
  EnvelopeOfWrittenData(int64_t data_length, int channels, bool wide);
  void Take(const uint8_t* bytes, size_t count);
  bool Finish(Envelope& envelope) const;

 private:
  void Close();
  int64_t length_, piece_;
  int channels_;
  bool wide_;
  int64_t taken_ = 0;
  std::vector<uint8_t> frame_;    // the start of a frame that ended a call
  int16_t peak_[2] = {0, 0};      // of the current piece
  std::vector<std::array<int16_t, 2>> pieces_;
};

// Whole file at once (tests and headless use): checks the header, fills the envelope.
// Returns the header; the envelope is filled only when failure is kNone.
// For the result rule the channel count and 24-bit flag are those given.
SourceHeader EnvelopeFromFile(const std::string& path, Envelope& envelope, bool result_rule,
                              int result_channels = 0, int result_wide_flag = 0);

// A converted file's envelope, read once through its stream (tests and headless use):
// false when it cannot be read.
bool EnvelopeFromConverted(const ConversionPlan& plan, Envelope& envelope, bool result_rule);

}  // namespace vol
