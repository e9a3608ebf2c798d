// The load check of a source header and the peak reading behind the envelope strip:
// files are read once, piece by piece, and each piece leaves one fine peak per channel.
#include "listening/envelope_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "audio/wavfile.h"
#include "settings/settings_text.h"

namespace vol {
namespace {

// Fine peaks are stored from index 1, so the highest index, 4000, is the last one column 799 takes
// in. ReadNextPiece and Finish both stop there.
constexpr int kMaxFineIndex = 4000;          // fine peaks that columns can use (5*799+5)
constexpr int kColumnsComputed = 800;        // column peaks 0..799 are computed
constexpr int kPlainFmtLength = 18;          // longer fmt chunks carry extended infos
// Result files: fmt at position 13 or one chunk later, data at most two chunks after it.
constexpr int kResultFmtSkips = 1;
constexpr int kResultDataSkips = 2;

// Takes the fmt chunk's length and the data chunk's place from the walk; false, with the
// failure kNoData, when the walk did not reach a data chunk.
bool TakeDataChunk(const ChunkWalk& walk, SourceHeader* h) {
  // The fmt length is copied before the stage test, so a header without a data chunk still reports
  // it.
  h->fmt_length = static_cast<int32_t>(walk.fmt_length);
  if (walk.stage != WalkStage::kComplete) {
    h->failure = LoadFailure::kNoData;
    return false;
  }
  h->reached_data = true;
  h->data_header_pos = walk.data_pos;
  h->data_length = walk.data_length;
  return true;
}

}  // namespace

// The fields are filled in the order of the tests, and the first failing test decides the reason
// shown. Fields behind it keep their defaults. The rate is stored before it is tested because the
// reason text prints it.
SourceHeader SourceLoadCheck(std::FILE* f) {
  SourceHeader h;
  const HeaderSource src = HeaderFromFile(f);
  const ChunkWalk walk = WalkChunks(src);
  h.musifile = walk.is_musifile;
  if (walk.stage == WalkStage::kNoRiff) {
    h.failure = LoadFailure::kNotRiffWave;
    return h;
  }
  if (walk.stage == WalkStage::kNoFmt) {
    h.failure = LoadFailure::kNoFmt;
    return h;
  }
  h.format_tag = walk.format_tag;
  if (!IsPcmFormat(walk)) {
    h.failure = LoadFailure::kNotPcm;
    return h;
  }
  h.channels = static_cast<int16_t>(walk.channels);
  if (h.channels != 1 && h.channels != 2) {
    h.failure = LoadFailure::kNotMonoStereo;
    return h;
  }
  h.sample_rate = static_cast<int32_t>(walk.sample_rate);
  h.bits = static_cast<int16_t>(walk.bits_per_sample);
  h.wide_flag = h.bits == 24 ? h.channels : 0;
  if (h.bits != 16 && h.bits != 24) {
    h.failure = LoadFailure::kNotBits;
    return h;
  }
  if (!SampleRateAccepted(h.sample_rate)) {
    h.failure = LoadFailure::kSampleRate;
    return h;
  }
  h.extended_fmt = walk.fmt_length > kPlainFmtLength;
  if (!TakeDataChunk(walk, &h)) return h;
  // The limit is tested against the length field, before that is cut down to what the file holds.
  if (h.data_length > kMaxDataLength) {
    h.failure = LoadFailure::kTooBig;
    return h;
  }
  // A file that ends before its data does (a broken download): what is there is read.
  const int64_t present = DataBytesPresent(src, walk.data_pos, h.data_length, h.frame_bytes());
  if (present < h.data_length) {
    // From here on the piece size and the reading work with the shortened length. The value from
    // the length field is kept only for the notice. The comparison needs channels and bits, which
    // frame_bytes() multiplies, so it has to follow their tests.
    h.data_cut = true;
    h.claimed_length = h.data_length;
    h.data_length = present;
  }
  return h;
}

// A missing RIFF header is folded into kNoFmt, since ResultFailureText has no text of its own for
// it. Only the plain format tag 1 passes here. Channels and wide_flag stay 0, so a caller must set
// them before a piece size is computed from this header.
SourceHeader ResultLoadCheck(std::FILE* f) {
  SourceHeader h;
  const ChunkWalk walk = WalkChunks(HeaderFromFile(f), kResultFmtSkips, kResultDataSkips);
  if (walk.stage == WalkStage::kNoRiff || walk.stage == WalkStage::kNoFmt) {
    h.failure = LoadFailure::kNoFmt;
    return h;
  }
  h.format_tag = walk.format_tag;
  if (h.format_tag != 1) {
    h.failure = LoadFailure::kNotPcm;
    return h;
  }
  // The answer can be dropped: on a miss the failure is already in h.
  TakeDataChunk(walk, &h);
  return h;
}

std::string ResultFailureText(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::kNoFmt: return Cp437("Ausgabedatei: FMT-Eintrag wurde nicht gefunden.");
    case LoadFailure::kNotPcm: return Cp437("Ausgabedatei: Audioformat ist nicht PCM.");
    case LoadFailure::kNoData: return Cp437("Ausgabedatei: Audiodaten nicht gefunden.");
    default: return "";
  }
}

// kNone ends in the closing "unknown" text. BuildSourceEnvelope uses that when a file passed the
// first check but could then not be opened.
std::string LoadFailureReason(LoadFailure failure, int ui_language, int64_t sample_rate) {
  const int l = ui_language;
  switch (failure) {
    case LoadFailure::kNotRiffWave:
      return Lang(l, " Datei ist nicht RIFF / WAVE.", " File isn't RIFF / WAVE.");
    case LoadFailure::kNoFmt:
      return Lang(l, " FMT-Eintrag nicht gefunden.", " FMT-Entry not found.");
    case LoadFailure::kNotPcm:
      return Lang(l, " Format ist nicht PCM.", " Format isn't PCM..");
    case LoadFailure::kNotMonoStereo:
      return Lang(l, " Format ist nicht  oder Stereo.", " Format isn't not Mono or Stereo.");
    case LoadFailure::kNotBits:
      return Lang(l, " Format ist nicht 16bit oder 24bit.", " Format isn't not 16bit or 24bit.");
    case LoadFailure::kSampleRate:
      return Lang(l, " Samplerate nicht 44,48,64,88,96 kHz", " Samplerate not 44,48,64,88,96 kHz") +
             "  =>  " + std::to_string(sample_rate);
    case LoadFailure::kNoData:
      return Lang(l, "Audiodaten nicht gefunden.", "Audiodata not found.");
    case LoadFailure::kTooBig:
      return Lang(l, "Datei zu gross.", "File too big.");
    case LoadFailure::kNone:
      break;
  }
  return Cp437(" unknown  ... nicht bekannt.");
}

// Example for 16-bit stereo with L = 1,000,000: L / 3900 gives 256, already whole frames, but 256
// * 3900 = 998,400 falls short, so P becomes 260 and 3847 pieces cover the data. Data shorter than
// 3900 bytes starts at 0 and gets one frame; no data gives P = 0. channels must be 1 or 2, because
// with 0 the loop would add nothing and not end.
int64_t PieceSize(int64_t data_length, int channels, int wide_flag) {
  const int frame = wide_flag ? 3 * channels : 2 * channels;
  int64_t p = data_length / kEnvelopePieces;
  p = channels == 2 ? p / 4 * 4 : p / 2 * 2;
  if (wide_flag == 1) p = p / 3 * 3;
  // Example for 24-bit stereo with L = 6,017,700: 1543 is rounded to 1540 and then to 1536. The
  // loop below needs two steps, 1542 and 1548, before 3900 pieces reach L.
  if (wide_flag == 2) p = p / 6 * 6;
  // One frame more when the pieces fall short of the data; repeated, because the rounding
  // to 24-bit frames can take more than one frame off, and more than 3900 pieces would not
  // fit the fine peaks.
  while (p * kEnvelopePieces < data_length) p += frame;
  return p;
}

// Peaks are 16-bit for both widths: of a 24-bit sample the lowest byte is skipped, so bytes 56 34
// 12 (hex) count as 0x1234 = 4660. An incomplete frame at the end of the bytes is ignored. right
// may be null, left may not.
void PiecePeaks(const uint8_t* bytes, int64_t count, int channels, bool wide, int16_t* left,
                int16_t* right) {
  const int sample = wide ? 3 : 2;
  const int frame = sample * channels;
  const int hi = wide ? 1 : 0;  // offset of the two bytes taken from each sample
  int16_t peak[2] = {0, 0};
  for (int64_t at = 0; at + frame <= count; at += frame) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t* s = bytes + at + c * sample + hi;
      const int16_t v = static_cast<int16_t>(s[0] | (s[1] << 8));
      if (v == INT16_MIN) continue;  // no positive counterpart in 16 bits
      const int16_t m = static_cast<int16_t>(v < 0 ? -v : v);
      if (m > peak[c]) peak[c] = m;
    }
  }
  *left = peak[0];
  if (right) *right = channels == 2 ? peak[1] : 0;
}

// The tag position is 1-based and the tag and length field take 8 bytes: a tag at position 37
// gives file offset 44. The reader starts with the source rule; callers that want the result rule
// set it before the first piece.
PieceReader ReaderForData(std::FILE* f, const SourceHeader& h) {
  PieceReader r;
  r.file = f;
  r.data_start = h.data_header_pos - 1 + 8;
  r.data_length = h.data_length;
  r.channels = h.channels;
  r.wide = h.wide_flag != 0;
  r.piece = PieceSize(h.data_length, h.channels, h.wide_flag);
  return r;
}

PieceReader ReaderForStream(EngineInput* stream, const ConversionPlan& plan) {
  PieceReader r;
  r.stream = stream;
  AudioFormat f;
  FillConvertedFormat(plan, &f);
  // FirstSampleByte is 1-based, while the stream is sought by a 0-based offset.
  r.data_start = f.FirstSampleByte - 1;
  r.data_length = plan.engine_frames * plan.channels * plan.BytesPerSample();
  r.channels = plan.channels;
  r.wide = plan.engine_bits == 24;
  r.piece = PieceSize(r.data_length, r.channels, r.wide ? r.channels : 0);
  return r;
}

// Must run before the first ReadNextPiece. Clearing matters for short data too, as fine peaks and
// columns that no piece reaches are expected to be 0.
void BeginPieces(PieceReader& reader, Envelope& envelope) {
  for (auto& ch : envelope.Fine) ch.fill(0);
  for (auto& ch : envelope.Column) ch.fill(0);
  reader.pieces_read = 0;
  reader.done = false;
}

bool ReadNextPiece(PieceReader& r, Envelope& envelope) {
  if (r.done) return false;
  const int64_t k = r.pieces_read;  // pieces read so far
  // The first piece is read without a test, so empty data still leaves one zero peak and then
  // ends. With L = 1,000,000 and P = 260 the result rule reads 3847 pieces, the last one starting
  // at byte 999,960. The source rule wants the piece to end before the data does and stops after
  // 3846.
  if (k > 0) {
    const bool more = r.result_rule ? k * r.piece < r.data_length
                                    : (k + 1) * r.piece < r.data_length;
    if (!more || k + 1 > kMaxFineIndex) {
      r.done = true;
      return false;
    }
  }
  // One buffer serves all calls and readers, so pieces must be read from one thread at a time.
  static std::vector<uint8_t> buffer;
  buffer.assign(static_cast<size_t>(std::max<int64_t>(r.piece, 0)), 0);
  size_t got = 0;
  if (r.stream) {
    // Each piece is sought from the start of the data, so the current position does not matter. A
    // failed seek or a short read does not end the loop: the peak is taken from the bytes that
    // came, or is 0.
    if (r.piece > 0 && r.stream->SeekTo(r.data_start + k * r.piece))
      got = r.stream->Read(buffer.data(), buffer.size());
  } else if (r.piece > 0 && fseeko(r.file, r.data_start + k * r.piece, SEEK_SET) == 0) {
    got = std::fread(buffer.data(), 1, buffer.size(), r.file);
  }
  int16_t left = 0, right = 0;
  PiecePeaks(buffer.data(), static_cast<int64_t>(got), r.channels, r.wide, &left, &right);
  r.pieces_read = static_cast<int>(k + 1);
  envelope.Fine[0][r.pieces_read] = left;
  envelope.Fine[1][r.pieces_read] = right;
  return true;
}

// Empty data counts as fully read, which also avoids dividing by zero. The cap is needed because
// whole pieces can exceed the data: 3847 * 260 = 1,000,220 for L = 1,000,000.
double PiecesShare(const PieceReader& r) {
  if (r.data_length <= 0) return 1.0;
  return std::min(1.0, static_cast<double>(r.pieces_read) * r.piece / r.data_length);
}

// At most 3900 pieces fill columns 0..779, and the columns after them come out as 0. For mono the
// second channel's columns are not touched.
void FinishColumns(Envelope& envelope, int channels) {
  for (int c = 0; c < std::min(channels, 2); ++c) {
    for (int i = 0; i < kColumnsComputed; ++i) {
      int16_t m = 0;
      for (int j = 1; j <= kPiecesPerColumn; ++j)
        m = std::max(m, envelope.Fine[c][kPiecesPerColumn * i + j]);
      envelope.Column[c][i] = m;
    }
  }
}

// The piece size must come from the same function as for reading back, or the peaks would belong
// to different stretches of the data.
EnvelopeOfWrittenData::EnvelopeOfWrittenData(int64_t data_length, int channels, bool wide)
    : length_(data_length), channels_(channels == 2 ? 2 : 1), wide_(wide) {
  piece_ = PieceSize(length_, channels_, wide_ ? channels_ : 0);
}

void EnvelopeOfWrittenData::Close() {
  pieces_.push_back({peak_[0], peak_[1]});
  peak_[0] = peak_[1] = 0;
}

// Calls may cut the data anywhere, even inside a sample. Example for 16-bit stereo with P = 260,
// 250 bytes taken and 20 arriving: the first pass takes 10 bytes, 2 to complete the waiting frame
// and 8 as whole frames, and closes the piece. The second pass puts the other 10 into the next
// piece.
void EnvelopeOfWrittenData::Take(const uint8_t* bytes, size_t count) {
  const int frame = (wide_ ? 3 : 2) * channels_;
  while (count > 0 && piece_ > 0) {
    // the bytes up to the end of the current piece (pieces hold whole frames)
    const int64_t in_piece = piece_ - taken_ % piece_;
    const size_t n = static_cast<size_t>(std::min<int64_t>(in_piece, static_cast<int64_t>(count)));
    // whole frames, a frame cut by the call put together first
    size_t used = 0;
    if (!frame_.empty()) {
      used = std::min(n, static_cast<size_t>(frame) - frame_.size());
      frame_.insert(frame_.end(), bytes, bytes + used);
      // A call too short to complete the frame leaves it waiting; then nothing remains for the
      // steps below.
      if (frame_.size() == static_cast<size_t>(frame)) {
        int16_t l = 0, r = 0;
        PiecePeaks(frame_.data(), frame, channels_, wide_, &l, channels_ == 2 ? &r : nullptr);
        peak_[0] = std::max(peak_[0], l);
        peak_[1] = std::max(peak_[1], r);
        frame_.clear();
      }
    }
    const size_t whole = (n - used) / static_cast<size_t>(frame) * static_cast<size_t>(frame);
    int16_t l = 0, r = 0;
    PiecePeaks(bytes + used, static_cast<int64_t>(whole), channels_, wide_, &l,
               channels_ == 2 ? &r : nullptr);
    peak_[0] = std::max(peak_[0], l);
    peak_[1] = std::max(peak_[1], r);
    // What is kept here is shorter than a frame, and the next pass or call completes it.
    frame_.insert(frame_.end(), bytes + used + whole, bytes + n);
    taken_ += static_cast<int64_t>(n);
    bytes += n;
    count -= n;
    if (taken_ % piece_ == 0) {
      Close();
      frame_.clear();   // (pieces end on frames)
    }
  }
}

// Works on a copy of the closed pieces, so the object stays unchanged. On false the envelope is
// left as it was; that includes a length of 0, where the piece size is 0 and Take accepts nothing.
bool EnvelopeOfWrittenData::Finish(Envelope& envelope) const {
  if (taken_ != length_ || piece_ <= 0) return false;
  std::vector<std::array<int16_t, 2>> pieces = pieces_;
  if (taken_ % piece_ != 0) pieces.push_back({peak_[0], peak_[1]});   // the last, shorter piece
  for (auto& ch : envelope.Fine) ch.fill(0);
  for (auto& ch : envelope.Column) ch.fill(0);
  const size_t count = std::min(pieces.size(), static_cast<size_t>(kMaxFineIndex));
  for (size_t k = 0; k < count; ++k) {
    envelope.Fine[0][k + 1] = pieces[k][0];
    envelope.Fine[1][k + 1] = pieces[k][1];
  }
  FinishColumns(envelope, channels_);
  return true;
}

// A file that cannot be opened is reported as kNotRiffWave. On a failure the envelope keeps its
// old contents, as it is cleared only once the header has passed.
SourceHeader EnvelopeFromFile(const std::string& path, Envelope& envelope, bool result_rule,
                              int result_channels, int result_wide_flag) {
  SourceHeader h;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    h.failure = LoadFailure::kNotRiffWave;
    return h;
  }
  h = result_rule ? ResultLoadCheck(f) : SourceLoadCheck(f);
  // These must be set before ReaderForData, which derives the piece size from them. With the
  // result rule the caller therefore has to pass 1 or 2 channels.
  if (result_rule) {
    h.channels = static_cast<int16_t>(result_channels);
    h.wide_flag = static_cast<int16_t>(result_wide_flag);
    h.bits = result_wide_flag ? 24 : 16;
  }
  if (h.failure == LoadFailure::kNone) {
    PieceReader r = ReaderForData(f, h);
    r.result_rule = result_rule;
    BeginPieces(r, envelope);
    while (ReadNextPiece(r, envelope)) {
    }
    FinishColumns(envelope, h.channels);
  }
  std::fclose(f);
  return h;
}

// The reader only borrows the stream, so input has to live until the loop ends. Read errors do not
// stop the loop and are asked for at the end, so after false the envelope may hold partial peaks.
bool EnvelopeFromConverted(const ConversionPlan& plan, Envelope& envelope, bool result_rule) {
  std::unique_ptr<EngineInput> input = EngineInput::Open(plan);
  if (!input) return false;
  PieceReader r = ReaderForStream(input.get(), plan);
  r.result_rule = result_rule;
  BeginPieces(r, envelope);
  while (ReadNextPiece(r, envelope)) {
  }
  FinishColumns(envelope, r.channels);
  return !input->failed();
}

}  // namespace vol
