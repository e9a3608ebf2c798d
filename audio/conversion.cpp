// Converted sources: the plan, the stream into the engine, the copy out of it.
#include "audio/conversion.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "audio/file_failure.h"
#include "audio/metadata.h"
#include "audio/wav_header.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Upper bound in frames for one piece of work: a read from the source, a block of silence, a block
// of zeros at the end of the copy. It caps the buffers below however long the source is.
constexpr int64_t kChunkFrames = 8192;
constexpr int64_t kStreamStart = kWavHeaderBytes;   // virtual offset of the first sample byte
// ReadEngineStretch starts this far ahead of the wanted position so that the resampler's filter is
// already fed with real samples when the stretch begins.
constexpr int64_t kRehearsalPreroll = 2048;          // source frames converted before a stretch

// Full scale of `bits`-bit samples, and a float sample rounded to them (clamped, never
// wrapped).
double FullScale(int bits) { return static_cast<double>(int64_t{1} << (bits - 1)); }
// With 16 bits full is 32768: 1.0 scales to 32768 and is clamped to 32767, while -1.0 gives -32768
// and fits. Clamping comes before the rounding, so the cast cannot overflow.
inline int32_t Quantize(double x, double full) {
  const double v = std::clamp(x * full, -full, full - 1);
  return static_cast<int32_t>(std::lrint(v));
}

// A left-justified 32-bit sample to `bits` bits, rounded to the nearest.
int32_t Narrow(int32_t v, int bits) {
  // Full width must leave here: the shift would be 0 and the rounding term below would shift by
  // -1, which is undefined.
  if (bits == 32) return v;
  const int shift = 32 - bits;
  // The sum is formed in 64 bits because half a step added to a sample near the top overflows 32.
  // 0x7FFFFFFF to 16 bits gives 32768, which the limit below brings to 32767; the lowest value
  // gives -32768 and needs no limit.
  const int64_t r = (static_cast<int64_t>(v) + (int64_t{1} << (shift - 1))) >> shift;
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  return static_cast<int32_t>(std::min(r, top));
}

// Writes the low `bytes` bytes of v, lowest first, whatever the byte order of the machine.
void PutSample(uint8_t* p, int32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

// Hands out up to n bytes of pieces that `next` fills (false: no more); answers how many.
template <typename Next>
size_t ReadPieces(std::vector<uint8_t>& piece, size_t& at, uint8_t* out, size_t n, Next next) {
  // `at` is the read position in `piece` and stays with the caller between calls, so a piece may
  // be spread over several reads. Fewer than n bytes come back only when `next` has answered
  // false.
  size_t done = 0;
  while (done < n) {
    if (at == piece.size()) {
      // Reset before `next` is asked. A `next` that answers false must leave the piece empty;
      // otherwise position 0 would hand the old bytes out again at the following call.
      at = 0;
      if (!next()) break;
    }
    const size_t take = std::min(n - done, piece.size() - at);
    if (take == 0) continue;   // an empty piece: the next one
    std::memcpy(out + done, piece.data() + at, take);
    at += take;
    done += take;
  }
  return done;
}

// Interleaved 32-bit floats on both sides, very high quality, one thread. The caller owns the
// result and frees it with soxr_delete; nullptr means that it could not be created.
soxr_t MakeResampler(double from, double to, int channels) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &q, &rt);
  return error ? nullptr : s;
}

// Runs frames through a resampler (nullptr input: its tail), appending what comes out.
void Resample(soxr_t s, const float* in, size_t frames, int channels, double ratio,
              std::vector<float>* out) {
  // soxr may take only part of the input and give only part of the output in one call, so the loop
  // carries on from done_in. With input it ends when all frames are taken; for the tail it ends at
  // the first round that makes nothing.
  size_t done_in = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    // The expected output plus some reserve: 8192 frames from 44100 to 48000 Hz make room for 8916
    // + 256 = 9172. For the tail, where frames is 0, the 256 alone are the room of each round.
    const size_t room = static_cast<size_t>((frames - done_in) * ratio) + 256;
    const size_t at = out->size();
    out->resize(at + room * static_cast<size_t>(channels));
    size_t used = 0, made = 0;
    soxr_process(s, in ? in + done_in * static_cast<size_t>(channels) : nullptr, in ? frames - done_in : 0,
                 &used, out->data() + at, room, &made);
    // Cuts the buffer back to the frames really made, so that `out` holds no unfilled samples and
    // the next round appends directly behind them.
    out->resize(at + made * static_cast<size_t>(channels));
    done_in += used;
    if (in ? done_in >= frames : made == 0) return;
  }
}

// ---- in -------------------------------------------------------------------------------

class ConvertedInput : public EngineInput {
 public:
  ConvertedInput(const ConversionPlan& plan, std::unique_ptr<FrameReader> reader)
      : plan_(plan), reader_(std::move(reader)), ch_(plan.channels),
        b_(plan.BytesPerSample()) {}
  // The resampler exists only if Prepare made one; the reader frees itself.
  ~ConvertedInput() override {
    if (soxr_) soxr_delete(soxr_);
  }

  // The peak of a float source, and from it the gain; then the resampler.
  bool Prepare(bool scan_peak, int64_t from_frame) {
    // Only float samples can lie beyond full scale, so integer sources skip this pass. It reads
    // the whole source once, which is why the reader has to go back to frame 0 afterwards.
    if (scan_peak && !IsIntegerEncoding(plan_.source->encoding)) {
      std::vector<float> f(static_cast<size_t>(kChunkFrames * ch_));
      double peak = 0;
      for (;;) {
        const int64_t n = reader_->ReadFloat(f.data(), kChunkFrames);
        if (n < 0) return false;
        if (n == 0) break;
        for (int64_t i = 0; i < n * ch_; ++i) peak = std::max(peak, std::fabs(static_cast<double>(f[static_cast<size_t>(i)])));
      }
      // Only a peak above 1.0 changes the level: a peak of 2.0 gives a gain of 0.5, a peak of 0.8
      // leaves the gain at 1.0.
      if (peak > 1.0) gain_ = 1.0 / peak;
      if (!reader_->Seek(0)) return false;
    }
    // from_frame counts frames of the source, at its own rate, not engine frames.
    if (from_frame > 0 && !reader_->Seek(from_frame)) return false;
    if (plan_.resample()) {
      soxr_ = MakeResampler(static_cast<double>(plan_.source->sample_rate),
                            static_cast<double>(plan_.engine_rate), ch_);
      if (!soxr_) return false;
    }
    return true;
  }

  // Moves forward only, by reading and dropping bytes, since the stream is made as it is read.
  // Offsets count from the start of the virtual file, header included. An offset past the end
  // still answers true unless the source failed; the next Read then gives 0.
  bool SeekTo(int64_t offset) override {
    if (offset < pos_) return false;
    std::vector<uint8_t> skip(64 << 10);
    while (pos_ < offset) {
      const size_t n = Read(skip.data(), static_cast<size_t>(std::min<int64_t>(offset - pos_, static_cast<int64_t>(skip.size()))));
      if (n == 0) return !failed_;
    }
    return true;
  }

  size_t Read(uint8_t* out, size_t n) override {
    // an empty piece (the resampler still filling) reads on
    const size_t done = ReadPieces(pending_, at_, out, n, [&] {
      pending_.clear();
      return Produce();
    });
    // Only the bytes handed out count here. What is still waiting in pending_ is already in made_
    // but not yet in pos_.
    pos_ += static_cast<int64_t>(done);
    return done;
  }

  bool failed() const override { return failed_; }
  double gain() const override { return gain_; }

 private:
  // The next piece of the stream into pending_; false at its end or on failure.
  bool Produce() {
    // The stream is longer than the source by the closing pad, which is always silence. A failure
    // ends the stream at once, without the pad.
    const int64_t total = plan_.engine_frames + kConversionPadFrames;
    if (made_ >= total || failed_) return false;
    if (made_ >= plan_.engine_frames || source_done_) {
      // silence: what the source did not fill, then the closing pad
      const int64_t n = std::min<int64_t>(kChunkFrames, total - made_);
      pending_.assign(static_cast<size_t>(n * ch_ * b_), 0);
      made_ += n;
      return true;
    }
    // The silence branch above has taken the case of made_ at engine_frames, so at least one frame
    // is wanted here.
    const int64_t want = std::min<int64_t>(kChunkFrames, plan_.engine_frames - made_);
    // Integer samples at an unchanged rate take the direct way, with no detour through float: each
    // one is only narrowed to the engine's width.
    if (!plan_.resample() && IsIntegerEncoding(plan_.source->encoding)) {
      ints_.resize(static_cast<size_t>(want * ch_));
      const int64_t n = reader_->ReadInt(ints_.data(), want);
      if (n < 0) return Fail();
      if (n == 0) return SourceEnded();
      Emit(static_cast<size_t>(n * ch_), [&](size_t i) { return Narrow(ints_[i], plan_.engine_bits); });
      made_ += n;
      return true;
    }
    // The float way reads a full chunk even near the end, because a source frame need not equal an
    // engine frame when resampling; the surplus is cut off further down.
    floats_.resize(static_cast<size_t>(kChunkFrames * ch_));
    const int64_t n = reader_->ReadFloat(floats_.data(), kChunkFrames);
    if (n < 0) return Fail();
    if (gain_ != 1.0)
      for (int64_t i = 0; i < n * ch_; ++i) floats_[static_cast<size_t>(i)] = static_cast<float>(floats_[static_cast<size_t>(i)] * gain_);
    const float* samples = floats_.data();
    int64_t frames = n;
    if (soxr_) {
      resampled_.clear();
      const double ratio = static_cast<double>(plan_.engine_rate) / plan_.source->sample_rate;
      // Once the reader gives 0 frames the resampler gets nullptr and hands out its tail. This is
      // repeated by later calls until nothing more comes.
      Resample(soxr_, n > 0 ? floats_.data() : nullptr, static_cast<size_t>(n), ch_, ratio, &resampled_);
      samples = resampled_.data();
      frames = static_cast<int64_t>(resampled_.size()) / ch_;
    }
    // Both must be dry: no frames with n above 0 only means that the resampler is still filling,
    // and the empty piece makes ReadPieces ask again.
    if (n == 0 && frames == 0) return SourceEnded();
    // A resampler can give a few frames more than the rounded length of the plan; they are dropped
    // so that the stream keeps the length announced in the format.
    frames = std::min(frames, plan_.engine_frames - made_);
    const double full = FullScale(plan_.engine_bits);
    Emit(static_cast<size_t>(frames * ch_), [&](size_t i) { return Quantize(samples[i], full); });
    made_ += frames;
    return true;
  }

  // Packs the samples as little-endian bytes, two each for a 16-bit engine and three otherwise.
  // `sample` is called with the index over all channels, interleaved.
  template <typename Sample>
  void Emit(size_t samples, Sample sample) {
    pending_.resize(samples * static_cast<size_t>(b_));
    uint8_t* p = pending_.data();
    if (b_ == 2) {
      for (size_t i = 0; i < samples; ++i, p += 2) {
        const uint32_t v = static_cast<uint32_t>(sample(i));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
    } else {
      for (size_t i = 0; i < samples; ++i, p += 3) {
        const uint32_t v = static_cast<uint32_t>(sample(i));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
      }
    }
  }

  // What a decoder leaves short at the end becomes silence; a stream that ends more than a
  // second before the length it gave is damaged, not silent (that length may be anything:
  // a FLAC's total of hours in a file of a few hundred bytes).
  bool SourceEnded() {
    // At an engine rate of 48000, up to 48000 missing frames are filled with silence; 48001
    // missing frames make the stream fail.
    if (plan_.engine_frames - made_ > plan_.engine_rate) return Fail();
    source_done_ = true;
    // Goes straight into the silence branch, as source_done_ is now set, so the call nests only
    // once.
    return Produce();
  }
  bool Fail() {
    failed_ = true;
    return false;
  }

  // A copy, not a reference: ReadEngineStretch hands in a shortened plan of its own.
  ConversionPlan plan_;
  std::unique_ptr<FrameReader> reader_;
  const int ch_, b_;
  soxr_t soxr_ = nullptr;
  double gain_ = 1.0;
  int64_t pos_ = kStreamStart;
  int64_t made_ = 0;              // engine frames made, silence included
  bool source_done_ = false, failed_ = false;
  std::vector<uint8_t> pending_;
  size_t at_ = 0;
  std::vector<int32_t> ints_;
  std::vector<float> floats_, resampled_;
};

// ---- out ------------------------------------------------------------------------------

sf_count_t VioLength(void* user) {
  // libsndfile asks for the length in the middle of its work, so the file position is put back
  // before returning.
  std::FILE* f = static_cast<std::FILE*>(user);
  const off_t at = ftello(f);
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(f);
  fseeko(f, at, SEEK_SET);
  return end;
}
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
  std::FILE* f = static_cast<std::FILE*>(user);
  if (fseeko(f, static_cast<off_t>(offset), whence) != 0) return -1;
  return ftello(f);
}
// The copy is opened for writing only, so this has nothing to deliver.
sf_count_t VioRead(void*, sf_count_t, void*) { return 0; }
// Counts in bytes, since the element size is 1; a short count tells libsndfile that the disk did
// not take everything.
sf_count_t VioWrite(const void* p, sf_count_t n, void* user) {
  return static_cast<sf_count_t>(std::fwrite(p, 1, static_cast<size_t>(n), static_cast<std::FILE*>(user)));
}
sf_count_t VioTell(void* user) { return ftello(static_cast<std::FILE*>(user)); }

// The largest value of a 32-bit size field. In RF64 it also stands in those fields as the sign
// that the real sizes are in the ds64 chunk.
constexpr uint32_t kRiffLimit = 0xFFFFFFFFu;

// Turns the engine's bytes back into the source's rate and length, and into its format or a WAV
// for lame. The order is Open, any number of Write calls, then Finish; without Finish an own WAV
// keeps a header with sizes 0. `out` is not closed here.
class ConvertedCopy : public CopyWriter {
 public:
  ConvertedCopy(const ConversionPlan& plan, std::FILE* out, const std::string& path, bool mp3,
                bool keep)
      : plan_(plan), out_(out), path_(path), mp3_(mp3), keep_(keep), ch_(plan.channels),
        b_(plan.BytesPerSample()) {}
  // sf_ is still set only if Finish did not get as far as closing it. Closing it leaves the FILE
  // open, because libsndfile reaches it only through the callbacks.
  ~ConvertedCopy() override {
    if (soxr_) soxr_delete(soxr_);
    if (sf_) sf_close(sf_);
  }

  void Open() {
    const SourceInfo& s = *plan_.source;
    if (plan_.resample()) {
      // The reverse of the input's direction: from the engine's rate to the source's.
      soxr_ = MakeResampler(static_cast<double>(plan_.engine_rate), static_cast<double>(s.sample_rate), ch_);
      if (!soxr_) throw FileFailure(FileAction::kWrite, path_, ENOMEM);
    }
    if (!mp3_ && s.container == SourceContainer::kLibsndfile) {
      SF_INFO si{};
      si.channels = ch_;
      si.samplerate = static_cast<int>(s.sample_rate);
      si.format = s.sf_format;
      SF_VIRTUAL_IO vio{VioLength, VioSeek, VioRead, VioWrite, VioTell};
      sf_ = sf_open_virtual(&vio, SFM_WRITE, &si, out_);
      if (!sf_) throw FileFailure(FileAction::kWrite, path_, EINVAL);
      // Without this, a float beyond full scale could wrap around when libsndfile converts it to
      // an integer format; with it the value is limited.
      sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
      const int sub = s.sf_format & SF_FORMAT_SUBMASK;
      if (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS) {
        double level = 0.3;   // about quality 7 of 10
        sf_command(sf_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
      }
      // Done before the first sample is written, while strings can still go into the header.
      if (keep_) CopyStrings();
      return;
    }
    // A WAV of its own: the source's sample format, or the engine's width for lame.
    encoding_ = mp3_ ? (plan_.engine_bits == 24 ? SampleEncoding::kPcm24 : SampleEncoding::kPcm16)
                     : s.encoding;
    // An own WAV holds integers, 32-bit floats or 64-bit floats; every other encoding is written
    // as 32-bit float.
    if (!mp3_ && !IsIntegerEncoding(encoding_) && encoding_ != SampleEncoding::kFloat64)
      encoding_ = SampleEncoding::kFloat32;
    bytes_ = encoding_ == SampleEncoding::kPcm8 ? 1 : encoding_ == SampleEncoding::kPcm16 ? 2
           : encoding_ == SampleEncoding::kPcm24 ? 3 : encoding_ == SampleEncoding::kFloat64 ? 8 : 4;
    chunks_ = keep_ && !mp3_ ? s.kept_chunks : std::vector<std::string>{};
    int64_t chunk_bytes = 0;
    for (const std::string& c : chunks_) chunk_bytes += static_cast<int64_t>(c.size());
    const int64_t data = s.frames * ch_ * bytes_;
    // Decided now, from the planned length, because the choice fixes the header's size: a ds64
    // chunk takes 36 bytes, and adding it at the end would overwrite samples. Two hours of stereo
    // 32-bit float at 96000 Hz are 5529600000 bytes and therefore need RF64.
    rf64_ = kWavHeaderBytes + data + (data & 1) + chunk_bytes - 8 > int64_t{kRiffLimit} - 1;
    // Reserves the header's place with empty sizes; Finish writes it again with the real ones.
    WriteHeader(0);
  }

  // Accepts bytes split anywhere. With 6-byte frames, a write of 4 bytes only fills partial_; a
  // following write of 8 completes that frame with 2 and passes on one whole frame from the other
  // 6.
  void Write(const uint8_t* bytes, size_t n) override {
    const size_t frame = static_cast<size_t>(ch_ * b_);
    // a frame split between two writes is completed first
    if (!partial_.empty()) {
      const size_t take = std::min(n, frame - partial_.size());
      partial_.insert(partial_.end(), bytes, bytes + take);
      bytes += take;
      n -= take;
      if (partial_.size() < frame) return;
      Frames(partial_.data(), 1);
      partial_.clear();
    }
    const size_t whole = n / frame;
    Frames(bytes, whole);
    partial_.assign(bytes + whole * frame, bytes + n);
  }

  // Whole engine frames; everything after the source's length is dropped.
  void Frames(const uint8_t* p, size_t count) {
    // The engine's stream runs on past the source because of the closing pad; counting against
    // engine_frames keeps that surplus out of the copy.
    const int64_t frames = std::min(static_cast<int64_t>(count), plan_.engine_frames - taken_);
    if (frames <= 0) return;
    const size_t samples = static_cast<size_t>(frames * ch_);
    taken_ += frames;
    if (soxr_) {
      floats_.resize(samples);
      // Brings a sample to the range -1 to 1: at 16 bits, 16384 becomes 0.5.
      const float scale = b_ == 2 ? 1.0f / 32768 : 1.0f / 8388608;
      if (b_ == 2) {
        for (size_t i = 0; i < samples; ++i, p += 2) floats_[i] = static_cast<int16_t>(GetLe16(p)) * scale;
      } else {
        // The three bytes are put into the upper 24 bits and shifted back by 8, which extends the
        // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
        for (size_t i = 0; i < samples; ++i, p += 3)
          floats_[i] = (static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24) >> 8) * scale;
      }
      Back(floats_.data(), static_cast<size_t>(frames));
      return;
    }
    // Without a resampler the samples stay integers, left-justified in 32 bits, as EmitInts and
    // Narrow expect them: a 16-bit 1 becomes 65536.
    ints_.resize(samples);
    if (b_ == 2) {
      for (size_t i = 0; i < samples; ++i, p += 2) ints_[i] = static_cast<int32_t>(static_cast<uint32_t>(GetLe16(p)) << 16);
    } else {
      for (size_t i = 0; i < samples; ++i, p += 3)
        ints_[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                        static_cast<uint32_t>(p[2]) << 24);
    }
    EmitInts(ints_.data(), frames);
  }

  void Finish() override {
    // The resampler's tail comes first; only what is still missing after it is filled with zeros.
    if (soxr_) Back(nullptr, 0);
    // The copy gets exactly as many frames as the source, even if the run gave fewer. Each
    // EmitInts either advances written_ or throws, so the loop comes to an end.
    const int64_t missing = plan_.source->frames - written_;
    if (missing > 0) {
      std::vector<int32_t> zero(static_cast<size_t>(std::min<int64_t>(missing, kChunkFrames) * ch_), 0);
      while (written_ < plan_.source->frames)
        EmitInts(zero.data(), std::min<int64_t>(plan_.source->frames - written_, kChunkFrames));
    }
    if (sf_) {
      const int closed = sf_close(sf_);
      // Cleared before any throw, or the destructor would close the same handle a second time.
      sf_ = nullptr;
      if (closed != 0 || std::ferror(out_)) throw FileFailure(FileAction::kWrite, path_, errno);
      // Only after the close, when libsndfile has finished the file and no longer writes to it.
      if (keep_ && !CarryContainerTags(plan_.source->path, out_, path_))
        throw FileFailure(FileAction::kWrite, path_, errno);
      return;
    }
    const int64_t data = written_ * ch_ * bytes_;
    // RIFF chunks start at even offsets: 101 data bytes are followed by one zero byte. It is
    // missing from the data chunk's size but counts in the RIFF length, which comes from
    // file_bytes_.
    if (data & 1) Put("\0", 1);
    for (const std::string& c : chunks_) Put(c.data(), c.size());
    if (std::fflush(out_) != 0) throw FileFailure(FileAction::kWrite, path_, errno);
    WriteHeader(data);
    // Rewriting the header left the position near the start; whoever uses the FILE next finds it
    // at the end again.
    if (std::fseek(out_, 0, SEEK_END) != 0) throw FileFailure(FileAction::kWrite, path_, errno);
  }

 private:
  // All bytes of an own WAV pass through here, so that file_bytes_ follows the file's length
  // without asking the file.
  void Put(const void* p, size_t n) {
    if (std::fwrite(p, 1, n, out_) != n) throw FileFailure(FileAction::kWrite, path_, errno);
    file_bytes_ += static_cast<int64_t>(n);
  }

  // The header at the start of the file: while writing, sizes 0; at the end the real
  // ones (RIFF length file - 8 and the data's length, or their ds64 fields in RF64).
  void WriteHeader(int64_t data_bytes) {
    const bool is_float = encoding_ == SampleEncoding::kFloat32 || encoding_ == SampleEncoding::kFloat64;
    const int64_t total = file_bytes_;
    std::vector<uint8_t> h;
    auto u32 = [&](uint32_t v) { uint8_t b[4]; PutLe32(b, v); h.insert(h.end(), b, b + 4); };
    auto u16 = [&](uint16_t v) { uint8_t b[2]; PutLe16(b, v); h.insert(h.end(), b, b + 2); };
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    auto u64 = [&](uint64_t v) { u32(static_cast<uint32_t>(v)); u32(static_cast<uint32_t>(v >> 32)); };
    // At the first call nothing has been written and both values are 0. At the end file_bytes_ is
    // above 0 even for a copy without samples, since the first header was counted.
    const bool finished = data_bytes > 0 || total > 0;
    tag(rf64_ ? "RF64" : "RIFF");
    u32(rf64_ ? kRiffLimit : static_cast<uint32_t>(finished ? total - 8 : 0));
    tag("WAVE");
    if (rf64_) {
      tag("ds64");
      // 28 bytes follow: three 64-bit values for the RIFF length, the data length and the frame
      // count, then a 32-bit table length, which is 0 as there is no table.
      u32(28);
      u64(static_cast<uint64_t>(finished ? total - 8 : 0));
      u64(static_cast<uint64_t>(data_bytes));
      u64(static_cast<uint64_t>(written_));
      u32(0);
    }
    // Floats as the format asks: an 18-byte fmt chunk and the frame count in a fact chunk.
    tag("fmt ");
    u32(is_float ? 18 : 16);
    u16(is_float ? 3 : 1);
    u16(static_cast<uint16_t>(ch_));
    u32(static_cast<uint32_t>(plan_.source->sample_rate));
    u32(static_cast<uint32_t>(plan_.source->sample_rate * ch_ * bytes_));
    u16(static_cast<uint16_t>(ch_ * bytes_));
    u16(static_cast<uint16_t>(8 * bytes_));
    if (is_float) {
      u16(0);
      tag("fact");
      u32(4);
      u32(static_cast<uint32_t>(std::min<int64_t>(written_, kRiffLimit)));
    }
    tag("data");
    u32(rf64_ ? kRiffLimit : static_cast<uint32_t>(data_bytes));
    if (std::fseek(out_, 0, SEEK_SET) != 0) throw FileFailure(FileAction::kWrite, path_, errno);
    // The second header lies over the first and must not be counted twice. In a file of 1044 bytes
    // with a 44-byte header, Put would leave 1088; the larger of 1044 and 44 restores the true
    // length. At the first call the header's own size wins over 0.
    const int64_t keep = file_bytes_;
    Put(h.data(), h.size());
    file_bytes_ = std::max<int64_t>(keep, static_cast<int64_t>(h.size()));
  }

  // The tags libsndfile itself carries (AIFF names, CAF and W64 strings, FLAC comments).
  void CopyStrings() {
    SF_INFO si{};
    SNDFILE* from = sf_open(plan_.source->path.c_str(), SFM_READ, &si);
    // A source that libsndfile cannot open here costs only its tags; the copy goes on without
    // them.
    if (!from) return;
    for (int t = SF_STR_FIRST; t <= SF_STR_LAST; ++t)
      if (const char* s = sf_get_string(from, t)) {
        // Vorbis comments (FLAC, Ogg) must be UTF-8, and libsndfile does not check what
        // libFLAC refuses: a source's tag of other bytes is carried as its Latin-1 reading.
        sf_set_string(sf_, t, AsUtf8(s).c_str());
      }
    sf_close(from);
  }

  // Resamples to the source's rate and writes what came out, which may be nothing while the filter
  // fills. nullptr fetches the tail.
  void Back(const float* in, size_t frames) {
    back_.clear();
    Resample(soxr_, in, frames, ch_, static_cast<double>(plan_.source->sample_rate) / plan_.engine_rate, &back_);
    EmitFloats(back_.data(), static_cast<int64_t>(back_.size()) / ch_);
  }

  // Takes left-justified 32-bit samples. Frames beyond the source's length are dropped silently,
  // so callers need not trim what the resampler gives too much.
  void EmitInts(const int32_t* v, int64_t frames) {
    frames = std::min(frames, plan_.source->frames - written_);
    if (frames <= 0) return;
    if (sf_) {
      if (sf_writef_int(sf_, v, frames) != frames) throw FileFailure(FileAction::kWrite, path_, errno);
    } else {
      const size_t samples = static_cast<size_t>(frames * ch_);
      raw_.resize(samples * static_cast<size_t>(bytes_));
      for (size_t i = 0; i < samples; ++i) {
        uint8_t* p = &raw_[i * static_cast<size_t>(bytes_)];
        switch (encoding_) {
          // WAV stores 8-bit samples unsigned with the zero line at 128: -128 becomes 0, 0 becomes
          // 128 and 127 becomes 255.
          case SampleEncoding::kPcm8: p[0] = static_cast<uint8_t>(Narrow(v[i], 8) + 128); break;
          case SampleEncoding::kPcm16: PutSample(p, Narrow(v[i], 16), 2); break;
          case SampleEncoding::kPcm24: PutSample(p, Narrow(v[i], 24), 3); break;
          case SampleEncoding::kPcm32: PutSample(p, v[i], 4); break;
          case SampleEncoding::kFloat64: {
            // Divides by 2 to the power of 31, so the lowest sample becomes exactly -1.0 and the
            // highest stays just below 1.0.
            const double d = v[i] / 2147483648.0;
            uint64_t u;
            std::memcpy(&u, &d, 8);
            PutLe32(p, static_cast<uint32_t>(u));
            PutLe32(p + 4, static_cast<uint32_t>(u >> 32));
            break;
          }
          default: {
            const float f = static_cast<float>(v[i] / 2147483648.0);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            PutLe32(p, u);
          }
        }
      }
      Put(raw_.data(), raw_.size());
    }
    // Counted only after the write went through; a failure has thrown before this.
    written_ += frames;
  }

  void EmitFloats(const float* v, int64_t frames) {
    frames = std::min(frames, plan_.source->frames - written_);
    if (frames <= 0) return;
    const size_t samples = static_cast<size_t>(frames * ch_);
    if (sf_) {
      if (sf_writef_float(sf_, v, frames) != frames) throw FileFailure(FileAction::kWrite, path_, errno);
      written_ += frames;
      return;
    }
    // 32-bit floats are stored as the resampler gave them, without clamping: values beyond 1.0 are
    // valid in this format.
    if (encoding_ == SampleEncoding::kFloat32) {
      raw_.resize(samples * 4);
      for (size_t i = 0; i < samples; ++i) {
        uint32_t u;
        std::memcpy(&u, &v[i], 4);
        PutLe32(&raw_[4 * i], u);
      }
      Put(raw_.data(), raw_.size());
      written_ += frames;
      return;
    }
    // integers: quantized at their own width, then left-justified again
    const int bits = encoding_ == SampleEncoding::kPcm8 ? 8 : encoding_ == SampleEncoding::kPcm16 ? 16
                   : encoding_ == SampleEncoding::kPcm24 ? 24 : 32;
    const double full = FullScale(bits);
    quantized_.resize(samples);
    // Quantizing at the final width first avoids rounding twice. At 16 bits, 0.5 becomes 16384
    // and, shifted, 1073741824; Narrow in EmitInts then returns exactly 16384.
    for (size_t i = 0; i < samples; ++i)
      quantized_[i] = static_cast<int32_t>(static_cast<uint32_t>(Quantize(v[i], full)) << (32 - bits));
    EmitInts(quantized_.data(), frames);
  }

  ConversionPlan plan_;
  std::FILE* out_;
  std::string path_;
  const bool mp3_, keep_;
  const int ch_, b_;
  soxr_t soxr_ = nullptr;
  SNDFILE* sf_ = nullptr;
  SampleEncoding encoding_ = SampleEncoding::kPcm16;
  int bytes_ = 2;
  bool rf64_ = false;
  std::vector<std::string> chunks_;
  // Three different counts: engine frames accepted, frames written at the source's rate, and bytes
  // in an own WAV file.
  int64_t taken_ = 0, written_ = 0, file_bytes_ = 0;
  std::vector<uint8_t> partial_, raw_;
  std::vector<int32_t> ints_, quantized_;
  std::vector<float> floats_, back_;
};


// ---- threads of their own -------------------------------------------------------------
//
// The conversions work beside the run: the stream into the engine is made ahead on a
// thread of its own (the run's reader takes finished pieces), and the copy is converted
// and written on another (the run hands over its bytes). Pieces travel through a short
// queue; a failure travels with them and is thrown where one thread would have met it.

// A bounded queue of byte pieces between one producer and one consumer.
class PieceQueue {
 public:
  explicit PieceQueue(size_t depth) : depth_(depth) {}
  // False when the other side has gone.
  bool Push(std::vector<uint8_t>&& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits while the queue is full, which holds a fast producer back to the consumer's pace.
    // Close must be able to end this wait, or a producer whose consumer has left would hang.
    changed_.wait(lock, [&] { return pieces_.size() < depth_ || closed_; });
    if (closed_) return false;
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
  }
  // False at the end (after End) or when closed.
  bool Pop(std::vector<uint8_t>* piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !pieces_.empty() || ended_ || closed_; });
    // Tested on the pieces alone, so whatever was pushed before End still comes out; false comes
    // only from an empty queue.
    if (pieces_.empty()) return false;
    *piece = std::move(pieces_.front());
    pieces_.pop_front();
    changed_.notify_all();
    return true;
  }
  // Said by the producer after its last piece: a waiting consumer wakes up and, once the queue is
  // empty, learns that nothing follows.
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // Said by whichever side gives up. It wakes both, and from then on Push refuses pieces.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  const size_t depth_;
  std::deque<std::vector<uint8_t>> pieces_;
  bool ended_ = false, closed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Eight pieces of 256 KiB: at most 2 MiB wait in one queue, besides the piece each side is working
// on.
constexpr size_t kQueueDepth = 8;
constexpr size_t kPieceBytes = 256 << 10;

// The stream made ahead: the thread reads the converted input in pieces.
class InputAhead : public EngineInput {
 public:
  explicit InputAhead(std::unique_ptr<ConvertedInput> inner)
      : inner_(std::move(inner)), queue_(kQueueDepth) {
    // Started in the body, when all members exist, since the thread uses inner_, queue_ and
    // failed_ at once. After this only the thread reads from inner_.
    thread_ = std::thread([this] {
      for (;;) {
        std::vector<uint8_t> piece(kPieceBytes);
        piece.resize(inner_->Read(piece.data(), piece.size()));
        // An empty piece means the end or a failure, because ConvertedInput::Read already reads on
        // over pieces that are merely empty.
        if (piece.empty()) break;
        if (!queue_.Push(std::move(piece))) return;
      }
      // Stored before End, so that a reader that has just seen the end of the queue also finds the
      // right answer in failed().
      failed_ = inner_->failed();
      queue_.End();
    });
  }
  ~InputAhead() override {
    // Close comes before the join: the thread may be waiting for room in a full queue and would
    // otherwise not return. The join then makes sure that inner_ is no longer in use when it is
    // destroyed.
    queue_.Close();
    thread_.join();
  }
  bool SeekTo(int64_t offset) override {
    if (offset < pos_) return false;
    uint8_t skip[4096];
    while (pos_ < offset)
      if (Read(skip, static_cast<size_t>(std::min<int64_t>(offset - pos_, sizeof skip))) == 0) return !failed();
    return true;
  }
  size_t Read(uint8_t* out, size_t n) override {
    const size_t done = ReadPieces(piece_, at_, out, n, [&] {
      if (queue_.Pop(&piece_)) return true;
      // Pop leaves the old piece in place when it answers false; emptied here, it cannot be read a
      // second time.
      piece_.clear();
      return false;
    });
    pos_ += static_cast<int64_t>(done);
    return done;
  }
  // May turn true while good pieces still wait in the queue, since the thread is ahead of the
  // reader.
  bool failed() const override { return failed_.load(); }
  // Needs no lock: the gain is fixed in Prepare, which EngineInput::Open calls before this object
  // and its thread exist.
  double gain() const override { return inner_->gain(); }

 private:
  std::unique_ptr<ConvertedInput> inner_;
  PieceQueue queue_;
  std::vector<uint8_t> piece_;
  size_t at_ = 0;
  int64_t pos_ = kStreamStart;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// The copy converted and written behind the run.
class CopyBehind : public CopyWriter {
 public:
  explicit CopyBehind(std::unique_ptr<ConvertedCopy> inner)
      : inner_(std::move(inner)), queue_(kQueueDepth) {
    thread_ = std::thread([this] {
      std::vector<uint8_t> piece;
      while (queue_.Pop(&piece)) {
        try {
          inner_->Write(piece.data(), piece.size());
        } catch (...) {
          // An exception must not leave the thread, so it is kept here. The caller looks at
          // failure_ only after joining, hence no lock. The Close that follows lets the caller's
          // next Push fail, which is how the caller learns of it.
          failure_ = std::current_exception();
          queue_.Close();
          return;
        }
      }
    });
  }
  // Without Finish (an abort, a failure elsewhere): what waits is dropped.
  ~CopyBehind() override {
    queue_.Close();
    if (thread_.joinable()) thread_.join();
  }
  // Gathers the run's small writes into pieces of at least 256 KiB, so that the queue is not
  // locked for each of them. A write failure therefore shows up some calls later than the bytes
  // that caused it.
  void Write(const uint8_t* bytes, size_t n) override {
    piece_.insert(piece_.end(), bytes, bytes + n);
    if (piece_.size() < kPieceBytes) return;
    if (!queue_.Push(std::move(piece_))) Rethrow();
    // A moved-from vector has no guaranteed content, so a new one is started. The 64 KiB on top
    // leave room for the write that crosses the limit, without another allocation.
    piece_ = std::vector<uint8_t>();
    piece_.reserve(kPieceBytes + (64 << 10));
  }
  // The order matters: the rest is pushed, the queue ended, the thread joined and its failure
  // thrown. Only then does inner_ finish the file, on the caller's thread, when nobody else writes
  // to it.
  void Finish() override {
    if (!piece_.empty() && !queue_.Push(std::move(piece_))) Rethrow();
    queue_.End();
    Join();
    Rethrow();
    inner_->Finish();
  }

 private:
  // May be called repeatedly: after the first join the thread is no longer joinable. End is needed
  // first, or the thread would go on waiting for pieces.
  void Join() {
    if (!thread_.joinable()) return;
    queue_.End();
    thread_.join();
  }
  void Rethrow() {
    Join();
    if (failure_) std::rethrow_exception(failure_);
  }
  std::unique_ptr<ConvertedCopy> inner_;
  PieceQueue queue_;
  std::vector<uint8_t> piece_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// The copy converted and written on the caller's thread, in the pieces CopyBehind hands
// on (one buffer, grown as far as a piece needs and kept).
class CopyInPieces : public CopyWriter {
 public:
  explicit CopyInPieces(std::unique_ptr<ConvertedCopy> inner) : inner_(std::move(inner)) {}
  void Write(const uint8_t* bytes, size_t n) override {
    piece_.insert(piece_.end(), bytes, bytes + n);
    if (piece_.size() < kPieceBytes) return;
    inner_->Write(piece_.data(), piece_.size());
    // clear keeps the capacity, which is what lets the one buffer serve the whole run.
    piece_.clear();
  }
  void Finish() override {
    if (!piece_.empty()) inner_->Write(piece_.data(), piece_.size());
    piece_.clear();
    inner_->Finish();
  }

 private:
  std::unique_ptr<ConvertedCopy> inner_;
  std::vector<uint8_t> piece_;
};

}  // namespace

// Chooses the engine's rate for a source; accepted rates stay as they are. Of the others,
// multiples of 11025 below 43000 go to 44100 and the rest there to 48000; above 96000, 176400
// becomes 88200 and 192000 becomes 96000.
int64_t EngineRateFor(int64_t rate) {
  if (SampleRateAccepted(rate)) return rate;
  const bool cd_family = rate % 11025 == 0;
  if (rate < 43000) return cd_family ? 44100 : 48000;
  if (rate > 96000) return cd_family ? 88200 : 96000;
  static const int64_t kWindowRates[] = {48000, 64000, 88200, 96000};
  // Between the two limits the next higher rate of the table is taken, so nothing is lost at the
  // top of the spectrum: 50000 becomes 64000.
  for (int64_t r : kWindowRates)
    if (rate < r) return r;
  return 96000;
}

// 8-bit sources are widened to 16; everything else, floats and 32-bit integers included, runs at
// 24.
int EngineBitsFor(SampleEncoding e) {
  return e == SampleEncoding::kPcm8 || e == SampleEncoding::kPcm16 ? 16 : 24;
}

ConversionPlan PlanConversion(std::shared_ptr<const SourceInfo> source) {
  ConversionPlan p;
  p.source = source;
  p.channels = source->channels;
  p.engine_rate = EngineRateFor(source->sample_rate);
  p.engine_bits = EngineBitsFor(source->encoding);
  // At an unchanged rate the frame count is taken over exactly. Otherwise it is scaled and
  // rounded: 1001 frames from 32000 to 48000 Hz give 1501.5 and so 1502. At least one frame is
  // planned, even when the result would round to 0.
  p.engine_frames = p.engine_rate == source->sample_rate
                        ? source->frames
                        : std::max<int64_t>(1, static_cast<int64_t>(std::llround(
                                                   static_cast<double>(source->frames) * p.engine_rate /
                                                   source->sample_rate)));
  return p;
}

// Describes the converted stream as if it were a PCM WAV file, so the engine's reader can treat
// both alike.
void FillConvertedFormat(const ConversionPlan& plan, AudioFormat* f) {
  f->Channels = static_cast<int16_t>(plan.channels);
  f->SampleRate = static_cast<int32_t>(plan.engine_rate);
  f->BitsPerSample = static_cast<int16_t>(plan.engine_bits);
  f->SampleWidthCode = static_cast<int16_t>(plan.engine_bits == 24 ? plan.channels : 0);
  f->FormatTag = kFormatTagPcm;
  f->FormatLength = 16;
  f->DataLength = plan.DataLength();
  // Positions in AudioFormat count from 1, while kStreamStart counts from 0, hence the 1 added.
  f->FirstSampleByte = kStreamStart + 1;
  f->DataStart = f->FirstSampleByte;
  f->DataEnd = f->FirstSampleByte - 8 + f->DataLength;
  f->IsMusifile = 0;
}

SourceCheck CheckAnySource(const std::string& path, AudioFormat* fmt) {
  SourceCheck c;
  // The start check works on a copy, so that a source that is converted after a refusal does not
  // get the refused header's values in *fmt.
  AudioFormat parts = *fmt;
  c.check = StartCheckFile(path, parts);
  // Readable by the engine directly: the info is filled in, but plan stays empty, which tells this
  // case from a converted source.
  if (c.check.code == kCheckOk) {
    *fmt = parts;
    auto info = std::make_shared<SourceInfo>(ProbeSource(path));
    c.info = info;
    return c;
  }
  if (c.check.code == kCheckNotFound) {
    *fmt = parts;
    return c;
  }
  auto info = std::make_shared<SourceInfo>(ProbeSource(path));
  c.info = info;
  // The refusal of the start check stands; info is handed back with it because ProblemDetail takes
  // its explanation from there.
  if (!info->readable) {
    *fmt = parts;
    return c;
  }
  c.plan = std::make_shared<ConversionPlan>(PlanConversion(info));
  FillConvertedFormat(*c.plan, fmt);
  // The earlier check had refused the file only as an engine WAV; with a plan in hand the result
  // is reset to its initial state.
  c.check = StartCheckResult{};
  return c;
}

// Gives an addition to a message, in brackets with a leading space, or an empty string if there is
// nothing to explain, so the caller can append it in every case.
std::string ProblemDetail(const SourceInfo* info, int ui_language) {
  if (!info || info->readable) return std::string();
  const std::string& p = IsEnglish(ui_language) ? info->problem_en : info->problem_de;
  return p.empty() ? std::string() : Cp437(" (" + p + ")");
}

std::unique_ptr<EngineInput> EngineInput::Open(const ConversionPlan& plan, bool ahead) {
  std::unique_ptr<FrameReader> reader = OpenFrameReader(*plan.source);
  if (!reader) return nullptr;
  auto input = std::make_unique<ConvertedInput>(plan, std::move(reader));
  // Scans a float source for its peak before returning, so opening a long one takes a full read of
  // it. Any failure gives nullptr, and the reader is released with the input.
  if (!input->Prepare(true, 0)) return nullptr;
  if (!ahead) return input;
  return std::make_unique<InputAhead>(std::move(input));
}

std::vector<uint8_t> ReadEngineStretch(const ConversionPlan& plan, int64_t first, int64_t count) {
  std::vector<uint8_t> bytes;
  std::unique_ptr<FrameReader> reader = OpenFrameReader(*plan.source);
  if (!reader || count <= 0) return bytes;
  const double ratio = static_cast<double>(plan.engine_rate) / plan.source->sample_rate;
  // first counts engine frames, from counts source frames. With a ratio of 2 and first at 10000,
  // the position 5000 less the preroll of 2048 gives 2952; near the start it stops at 0.
  const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(first / ratio) - kRehearsalPreroll);
  // the stream from `from` on, read as far as the stretch's end
  ConversionPlan rest = plan;
  // The same point in engine frames: 2952 becomes 5904. SeekTo below then drops 10000 - 5904 =
  // 4096 converted frames, which are the preroll.
  const int64_t skipped = static_cast<int64_t>(std::llround(from * ratio));
  rest.engine_frames = std::max<int64_t>(0, plan.engine_frames - skipped);
  auto input = std::make_unique<ConvertedInput>(rest, std::move(reader));
  if (!input->Prepare(false, from)) return bytes;
  const int64_t frame = int64_t{plan.channels} * plan.BytesPerSample();
  if (!input->SeekTo(kStreamStart + (first - skipped) * frame)) return bytes;
  bytes.resize(static_cast<size_t>(count * frame));
  // Shortened to what was really read, so a stretch that reaches past the end comes back smaller,
  // not filled up.
  bytes.resize(input->Read(bytes.data(), bytes.size()));
  return bytes;
}

std::unique_ptr<CopyWriter> CopyWriter::Create(const ConversionPlan& plan, std::FILE* out,
                                               const std::string& out_path, bool mp3_result,
                                               bool keep_metadata, bool behind) {
  auto copy = std::make_unique<ConvertedCopy>(plan, out, out_path, mp3_result, keep_metadata);
  // Opened before any thread is started: a failure to set up the file is thrown directly to the
  // caller.
  copy->Open();
  if (!behind) return std::make_unique<CopyInPieces>(std::move(copy));
  return std::make_unique<CopyBehind>(std::move(copy));
}

// Expects the samples to end at samples_end, which is also the end of the file, and the standard
// header in front. With a 44-byte header, samples_end 1044 and one chunk of 20 bytes, the RIFF
// size becomes 1056 and the data size 1000.
bool AppendKeptChunks(std::FILE* out, int64_t samples_end, const std::vector<std::string>& chunks) {
  int64_t end = samples_end;
  if (std::fseek(out, 0, SEEK_END) != 0) return false;
  for (const std::string& c : chunks) {
    if (std::fwrite(c.data(), 1, c.size(), out) != c.size()) return false;
    end += static_cast<int64_t>(c.size());
  }
  uint8_t riff[4], data[4];
  PutLe32(riff, static_cast<uint32_t>(end - 8));
  PutLe32(data, static_cast<uint32_t>(samples_end - kWavHeaderBytes));
  // The chain stops at the first step that fails. On success the file position is behind the data
  // size field, not at the end.
  return std::fflush(out) == 0 && std::fseek(out, kWavRiffSizeOffset, SEEK_SET) == 0 &&
         std::fwrite(riff, 1, 4, out) == 4 && std::fseek(out, kWavDataSizeOffset, SEEK_SET) == 0 &&
         std::fwrite(data, 1, 4, out) == 4 && std::fflush(out) == 0;
}

std::string CopyExtensionFor(const std::string& source_path) {
  // Searching for the slash as well keeps a dot in a folder name from counting: for "a.b/song" the
  // slash is found last and the answer is empty.
  const size_t dot = source_path.find_last_of("./");
  if (dot == std::string::npos || source_path[dot] != '.') return std::string();
  std::string ext = source_path.substr(dot);
  std::string lower = ext;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Compared in lower case, but returned as the source spells it: "Song.FLAC" keeps ".FLAC" if
  // that is a known audio extension.
  if (lower == ".wav" || lower == ".mp3" || !HasAudioExtension(source_path)) return std::string();
  return ext;
}

}  // namespace vol
