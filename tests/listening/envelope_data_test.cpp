// Envelope data without a window: the load check and its reasons in both languages, the
// piece size, the peak rules, and whole files against a brute-force reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "listening/envelope_data.h"
#include "listening/wav_fixture.h"
#include "settings/settings_text.h"

namespace vol::test {
namespace {

// Builds small WAV files from a WavLayout in a temporary folder, runs the load checks and the
// envelope code on them, and compares the answers with fixed values or with peaks recomputed from
// the known samples. The fixture owns the folder: SetUp must have made it before Path or Check is
// used, and TearDown removes it with its files. PieceSize and PiecePeaks are tested alone first.
// The tests of whole files then build on both, because the piece size decides which samples each
// fine peak stands for.
class EnvelopeDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // from writing into each other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("vol-envdata-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    // With the error code passed in, a removal that fails is ignored instead of throwing out of
    // TearDown.
    std::filesystem::remove_all(folder_, ec);
  }
  std::string Path(const std::string& name) { return (folder_ / name).string(); }

  // Writes `frames` frames with the ramp 0 to 49 in each channel and hands back the header that
  // the load check read. Each call reuses the name check.wav, so only the file of the latest call
  // is left on disk.
  SourceHeader Check(const WavLayout& layout, int64_t frames = 100) {
    const std::string p = Path("check.wav");
    WriteWav(p, layout, frames, [](int64_t n, int) { return static_cast<int32_t>(n % 50); });
    std::FILE* f = std::fopen(p.c_str(), "rb");
    SourceHeader h = SourceLoadCheck(f);
    std::fclose(f);
    return h;
  }
  std::filesystem::path folder_;
};

// One header that must be refused. The texts are compared exactly, leading blanks included, after
// Cp437 has converted them to the program's character set.
struct RejectCase {
  const char* name;
  WavLayout layout;
  LoadFailure failure;
  const char* german;
  const char* english;
};

TEST_F(EnvelopeDataTest, EveryRejectionReasonInBothLanguages) {
  // Each case starts from a default WavLayout and changes only the fields it names. The refusal
  // can then come from that change alone, since AcceptedHeaders shows that the remaining defaults
  // pass.
  auto with = [](auto change) {
    WavLayout s;
    change(s);
    return s;
  };
  // The chunk cases sit just past the limit: four chunks before fmt or before data are refused,
  // while AcceptedHeaders passes three on each side. In the extensible case the tag 0xFFFE leads
  // to the refusal, not the length, because a 40-byte fmt chunk with the default tag is accepted.
  const std::vector<RejectCase> cases = {
      {"four chunks before fmt", with([](WavLayout& s) { s.chunks_before_fmt = {"LIST", "junk", "bext", "fact"}; }),
       LoadFailure::kNoFmt, " FMT-Eintrag nicht gefunden.", " FMT-Entry not found."},
      {"22050 Hz", with([](WavLayout& s) { s.rate = 22050; }), LoadFailure::kSampleRate,
       " Samplerate nicht 44,48,64,88,96 kHz  =>  22050", " Samplerate not 44,48,64,88,96 kHz  =>  22050"},
      {"32000 Hz", with([](WavLayout& s) { s.rate = 32000; }), LoadFailure::kSampleRate,
       " Samplerate nicht 44,48,64,88,96 kHz  =>  32000", " Samplerate not 44,48,64,88,96 kHz  =>  32000"},
      {"192000 Hz", with([](WavLayout& s) { s.rate = 192000; }), LoadFailure::kSampleRate,
       " Samplerate nicht 44,48,64,88,96 kHz  =>  192000", " Samplerate not 44,48,64,88,96 kHz  =>  192000"},
      {"8 bit", with([](WavLayout& s) { s.bits = 8; }), LoadFailure::kNotBits,
       " Format ist nicht 16bit oder 24bit.", " Format isn't not 16bit or 24bit."},
      {"32 bit", with([](WavLayout& s) { s.bits = 32; }), LoadFailure::kNotBits,
       " Format ist nicht 16bit oder 24bit.", " Format isn't not 16bit or 24bit."},
      {"extensible", with([](WavLayout& s) { s.format_tag = 0xFFFE; s.fmt_length = 40; }), LoadFailure::kNotPcm,
       " Format ist nicht PCM.", " Format isn't PCM.."},
      {"three channels", with([](WavLayout& s) { s.channels = 3; }), LoadFailure::kNotMonoStereo,
       " Format ist nicht  oder Stereo.", " Format isn't not Mono or Stereo."},
      {"four chunks before data", with([](WavLayout& s) { s.chunks_before_data = {"fact", "LIST", "junk", "PEAK"}; }),
       LoadFailure::kNoData, "Audiodaten nicht gefunden.", "Audiodata not found."},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceHeader h = Check(c.layout);
    EXPECT_EQ(h.failure, c.failure);
    // The second argument selects the language, 1 for German and 2 for English. The sample rate
    // texts end with the rate found, so the load check must fill in sample_rate even when it
    // refuses the file.
    EXPECT_EQ(LoadFailureReason(h.failure, 1, h.sample_rate), Cp437(c.german));
    EXPECT_EQ(LoadFailureReason(h.failure, 2, h.sample_rate), Cp437(c.english));
  }
}

TEST_F(EnvelopeDataTest, NotRiffAndTooBigAndUnknownReasons) {
  const std::string p = Path("text.wav");
  std::FILE* f = std::fopen(p.c_str(), "wb");
  // These 47 bytes are more than a plain 44-byte WAV header, so the file is refused for its
  // content and not for being too short.
  std::fputs("This is not a wave file at all, only some text.", f);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(SourceLoadCheck(f).failure, LoadFailure::kNotRiffWave);
  std::fclose(f);
  EXPECT_EQ(LoadFailureReason(LoadFailure::kNotRiffWave, 1, 0), Cp437(" Datei ist nicht RIFF / WAVE."));
  EXPECT_EQ(LoadFailureReason(LoadFailure::kNotRiffWave, 2, 0), Cp437(" File isn't RIFF / WAVE."));

  // A data chunk claiming more than the limit.
  WavLayout s;
  // Only the header goes into the file, without a single sample. The answer must still be kTooBig,
  // so the claimed length is judged before the check looks at how much data is really there.
  std::vector<uint8_t> head = WavHeader(s, 2000000000u);
  f = std::fopen(p.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(SourceLoadCheck(f).failure, LoadFailure::kTooBig);
  std::fclose(f);
  EXPECT_EQ(LoadFailureReason(LoadFailure::kTooBig, 1, 0), "Datei zu gross.");
  EXPECT_EQ(LoadFailureReason(LoadFailure::kTooBig, 2, 0), "File too big.");
  // kNone is no failure and has no text of its own. It gets the fallback line, which mixes both
  // languages whatever language is asked for.
  EXPECT_EQ(LoadFailureReason(LoadFailure::kNone, 2, 0), " unknown  ... nicht bekannt.");
}

TEST_F(EnvelopeDataTest, AcceptedHeaders) {
  struct Case {
    const char* name;
    WavLayout layout;
    bool extended;
  };
  auto with = [](auto change) {
    WavLayout s;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"LIST before fmt, fact before data",
       with([](WavLayout& s) { s.chunks_before_fmt = {"LIST"}; s.chunks_before_data = {"fact"}; }), false},
      {"three chunks each side",
       with([](WavLayout& s) { s.chunks_before_fmt = {"LIST", "junk", "bext"}; s.chunks_before_data = {"fact", "LIST", "PEAK"}; }), false},
      {"fmt of 18 bytes", with([](WavLayout& s) { s.fmt_length = 18; }), false},
      {"fmt of 40 bytes", with([](WavLayout& s) { s.fmt_length = 40; }), true},
      {"48000", with([](WavLayout& s) { s.rate = 48000; }), false},
      {"64000", with([](WavLayout& s) { s.rate = 64000; }), false},
      {"88200", with([](WavLayout& s) { s.rate = 88200; }), false},
      {"96000 24-bit mono", with([](WavLayout& s) { s.rate = 96000; s.bits = 24; s.channels = 1; }), false},
      {"MUSIFILE prefix", with([](WavLayout& s) {
         // The explicit length 4 is needed because a plain C string would end at the first zero
         // byte. The prefix has 8 + 4 + 20 = 32 bytes, and the four middle bytes read as a
         // little-endian number also give 32.
         s.musifile_prefix = std::string("MUSIFILE") + std::string("\x20\0\0\0", 4) + std::string(20, '.');
       }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceHeader h = Check(c.layout, 100);
    EXPECT_EQ(h.failure, LoadFailure::kNone);
    EXPECT_EQ(h.extended_fmt, c.extended);
    EXPECT_EQ(h.sample_rate, c.layout.rate);
    EXPECT_EQ(h.channels, c.layout.channels);
    // wide_flag is more than a yes or no: it holds the channel count for 24-bit data and 0 for
    // 16-bit data, so 24-bit mono gives 1.
    EXPECT_EQ(h.wide_flag, c.layout.bits == 24 ? c.layout.channels : 0);
    EXPECT_EQ(h.data_length, 100 * c.layout.channels * c.layout.bits / 8);
    EXPECT_EQ(h.musifile, !c.layout.musifile_prefix.empty());
  }
}

TEST_F(EnvelopeDataTest, PieceSizeRules) {
  // The data length is divided by the 3900 pieces: 7800 / 3900 = 2 bytes, exactly one 16-bit mono
  // frame.
  EXPECT_EQ(PieceSize(7800, 1, 0), 2);
  EXPECT_EQ(PieceSize(3900000, 1, 0), 1000);
  EXPECT_EQ(PieceSize(3900000, 2, 0), 1000);
  EXPECT_EQ(PieceSize(100, 2, 0), 4);     // shorter than 3900 frames: one frame per piece
  EXPECT_EQ(PieceSize(100, 1, 1), 3);
  // For every format and many lengths: whole frames, and at most 3900 pieces.
  const int formats[][2] = {{1, 0}, {2, 0}, {1, 1}, {2, 2}};
  for (const auto& fm : formats) {
    // A non-zero third argument of PieceSize means three bytes per sample instead of two, so the
    // frames here are 2, 4, 3 and 6 bytes long.
    const int frame = fm[1] ? 3 * fm[0] : 2 * fm[0];
    for (int64_t l = frame; l < 200000; l += 7 * frame) {
      const int64_t p = PieceSize(l, fm[0], fm[1]);
      ASSERT_EQ(p % frame, 0) << l;
      // The piece size must round up, or the end of the data would fall outside the 3900 pieces.
      // For 16-bit mono and l = 7814, pieces of 2 bytes cover only 7800, so the size must be at
      // least 4.
      ASSERT_GE(p * kEnvelopePieces, l) << "channels " << fm[0] << " wide " << fm[1] << " L " << l;
    }
  }
}

TEST_F(EnvelopeDataTest, PeakRules) {
  // A piece of -32768 samples has the peak 0.
  std::vector<uint8_t> b;
  for (int i = 0; i < 8; ++i) AppendLe(b, 0x8000, 2);
  // Starting at -1 shows that PiecePeaks itself writes both results: for mono data the right peak
  // must be set to 0, not left alone.
  int16_t l = -1, r = -1;
  PiecePeaks(b.data(), static_cast<int64_t>(b.size()), 1, false, &l, &r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 0);
  // -32767 counts as 32767.
  b.clear();
  AppendLe(b, 0x8001, 2);
  AppendLe(b, 100, 2);
  PiecePeaks(b.data(), 4, 1, false, &l, &r);
  EXPECT_EQ(l, 32767);
  // 16-bit stereo: left from bytes 0-1, right from 2-3 of each frame.
  b.clear();
  // The two frames are (1000, -3000) and (-1500, 20). The larger magnitude wins in each channel,
  // whatever its sign, which gives 1500 and 3000.
  AppendLe(b, 1000, 2); AppendLe(b, static_cast<uint16_t>(-3000), 2);
  AppendLe(b, static_cast<uint16_t>(-1500), 2); AppendLe(b, 20, 2);
  PiecePeaks(b.data(), 8, 2, false, &l, &r);
  EXPECT_EQ(l, 1500);
  EXPECT_EQ(r, 3000);
  // 24-bit: only the upper two bytes of each sample; the low byte never counts.
  b.clear();
  AppendLe(b, 0x1234FF, 3);   // left: upper bytes 0x1234
  AppendLe(b, 0xFF00FF, 3);   // right: upper bytes 0xFF00 = -256
  AppendLe(b, 0x0000FF, 3);   // left 0 (low byte ignored)
  AppendLe(b, 0x800000, 3);   // right: -32768 does not count
  PiecePeaks(b.data(), 12, 2, true, &l, &r);
  EXPECT_EQ(l, 0x1234);
  EXPECT_EQ(r, 256);
  // The same 12 bytes read as mono put all four samples into one channel: 4660, 256, 0 and the
  // skipped -32768. The peak stays 4660, which is 0x1234.
  PiecePeaks(b.data(), 12, 1, true, &l, &r);  // as mono: four samples
  EXPECT_EQ(l, 0x1234);
}

// Brute-force reference: fine peak k from the samples of piece k.
void ExpectEnvelopeMatches(const Envelope& e, const std::vector<std::vector<int32_t>>& samples,
                           int bits, int64_t piece_frames, int pieces) {
  const int channels = static_cast<int>(samples.size());
  // Pieces count from 1, so piece k covers the frames from (k - 1) * piece_frames up to, but not
  // including, k * piece_frames.
  for (int k = 1; k <= pieces; ++k) {
    for (int c = 0; c < channels; ++c) {
      int expect = 0;
      for (int64_t n = (k - 1) * piece_frames; n < k * piece_frames; ++n) {
        // The shift drops the low byte of a 24-bit sample, leaving the 16 bits that PiecePeaks
        // looks at.
        const int16_t v = static_cast<int16_t>(bits == 24 ? samples[c][n] >> 8 : samples[c][n]);
        if (v != INT16_MIN) expect = std::max(expect, std::abs(static_cast<int>(v)));
      }
      // A failed ASSERT here leaves only this helper. The calling test goes on with its next
      // lines.
      ASSERT_EQ(e.Fine[c][k], expect) << "piece " << k << " channel " << c;
    }
  }
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < 800; ++i) {
      int16_t m = 0;
      // Column i is the largest of the fine peaks 5i + 1 to 5i + 5. The last column, 799, reaches
      // index 4000, so Fine needs entries beyond the 3900 pieces, and unused ones must be 0.
      for (int j = 1; j <= 5; ++j) m = std::max(m, e.Fine[c][5 * i + j]);
      ASSERT_EQ(e.Column[c][i], m) << "column " << i;
    }
}

TEST_F(EnvelopeDataTest, SixteenBitStereoAndTwentyFourBitMonoFiles) {
  struct Case {
    const char* name;
    int channels, rate, bits;
    int64_t frames;
  };
  const Case cases[] = {{"16-bit stereo 44.1 kHz", 2, 44100, 16, 44100},
                        {"24-bit mono 96 kHz", 1, 96000, 24, 96000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavLayout s;
    s.channels = c.channels;
    s.rate = c.rate;
    s.bits = c.bits;
    std::vector<std::vector<int32_t>> samples(c.channels);
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    const int32_t full = c.bits == 24 ? 8388607 : 32767;
    for (int ch = 0; ch < c.channels; ++ch)
      for (int64_t n = 0; n < c.frames; ++n) {
        seed = seed * 1103515245u + 12345u;
        const double envelope = double(n) / c.frames * (ch == 0 ? 1.0 : 0.5);
        // The shifted seed fits in 24 bits and is never negative, so the samples run from 0 to
        // full scale before the rising envelope scales them.
        samples[ch].push_back(static_cast<int32_t>((int32_t(seed >> 8) % (full + 1)) * envelope));
      }
    const std::string p = Path("file.wav");
    WriteWav(p, s, c.frames, [&](int64_t n, int ch) { return samples[ch][n]; });
    Envelope e;
    const SourceHeader h = EnvelopeFromFile(p, e, false);
    ASSERT_EQ(h.failure, LoadFailure::kNone);
    const int frame = c.channels * c.bits / 8;
    const int64_t piece = PieceSize(c.frames * frame, c.channels, h.wide_flag);
    // Pieces are read while the next one ends before the last byte of the data.
    const int64_t L = c.frames * frame;
    // Repeats the reading rule for sources independently. With 176400 bytes and pieces of 48, the
    // data holds 3675 pieces, but the strict comparison stops at 3674 because the last one ends
    // exactly at the end of the data.
    int pieces = 1;
    while ((pieces + 1) * piece < L) ++pieces;
    ASSERT_LE(pieces, kEnvelopePieces);
    ExpectEnvelopeMatches(e, samples, c.bits, piece / frame, pieces);
    // The piece after the last one read keeps the peak 0, although the file has samples there.
    EXPECT_EQ(e.Fine[0][pieces + 1], 0);
    // The left channel rises to nearly full scale at the end of the data.
    EXPECT_GT(e.Column[0][(pieces - 1) / 5], 32767 * 9 / 10);
  }
}

TEST_F(EnvelopeDataTest, LargeSparseFilePieceSizeAndPlacement) {
  // 3900000 data bytes of 16-bit mono, written once as a sparse file: P = 1000, the
  // source reads 3899 pieces (the last one ends at the last byte), the result 3900.
  WavLayout s;
  s.channels = 1;
  const int64_t L = 3900000;
  std::vector<uint8_t> head = WavHeader(s, static_cast<uint32_t>(L));
  const std::string p = Path("big.wav");
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  // One loud sample in piece 2000 (bytes 1999000..1999999) and one in the last piece.
  std::fseek(f, static_cast<long>(head.size() + 1999000 + 500), SEEK_SET);
  const uint8_t loud[2] = {0x10, 0x27};  // 10000
  std::fwrite(loud, 1, 2, f);
  // Writing the very last sample also brings the file to its full claimed length, so the data does
  // not count as cut short.
  std::fseek(f, static_cast<long>(head.size() + L - 2), SEEK_SET);
  std::fwrite(loud, 1, 2, f);
  std::fclose(f);
  ASSERT_EQ(PieceSize(L, 1, 0), 1000);
  Envelope e;
  ASSERT_EQ(EnvelopeFromFile(p, e, false).failure, LoadFailure::kNone);
  EXPECT_EQ(e.Fine[0][2000], 10000);
  EXPECT_EQ(e.Fine[0][1999], 0);
  EXPECT_EQ(e.Fine[0][3900], 0);         // the source rule leaves the last piece unread
  EXPECT_EQ(e.Column[0][399], 10000);    // fine peaks 1996..2000
  Envelope r;
  // `true` selects the rule for results, and the channel count and wide flag are then passed in by
  // the caller.
  ASSERT_EQ(EnvelopeFromFile(p, r, true, 1, 0).failure, LoadFailure::kNone);
  EXPECT_EQ(r.Fine[0][3900], 10000);     // the result rule reads it
  EXPECT_EQ(r.Column[0][779], 10000);
}

// The result's envelope from its bytes as they are written equals the one read back from
// the finished file, whatever the pieces the bytes come in: 16- and 24-bit, mono and
// stereo, a length of whole pieces and one whose last piece is short, and an odd 24-bit
// length with its padding byte. Another length than announced is refused.
TEST_F(EnvelopeDataTest, WrittenBytesGiveTheEnvelopeOfTheFile) {
  struct Case {
    int channels, bits;
    int64_t frames;
  };
  // 3900 * 7 mono frames are 54600 bytes, exactly 14 per piece. 48001 frames of 24-bit mono are
  // 144003 bytes, the odd length. 1000 frames are fewer than the pieces, so most pieces stay
  // empty.
  const Case cases[] = {{2, 16, 44100 * 3 + 17}, {1, 16, 3900 * 7}, {1, 24, 48001},
                        {2, 24, 96000 + 5}, {1, 16, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.bits) + " bit " +
                 std::to_string(c.frames) + " frames");
    WavLayout s;
    s.channels = c.channels;
    s.bits = c.bits;
    const int width = c.bits / 8;
    uint32_t seed = 99;
    std::vector<uint8_t> data;
    for (int64_t n = 0; n < c.frames * c.channels; ++n) {
      seed = seed * 1103515245u + 12345u;
      const int32_t full = c.bits == 24 ? 8388607 : 32767;
      const double swell = 0.1 + 0.9 * std::abs(std::sin(n * 0.0007));
      const int32_t v = static_cast<int32_t>((static_cast<int32_t>(seed >> 8) % full) * swell);
      for (int k = 0; k < width; ++k) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    }
    const size_t written = data.size();
    if (data.size() % 2) data.push_back(0);   // the run's padding byte
    // The header counts the padding byte as data, so for the odd case it announces 144004 bytes,
    // which is no whole number of 3-byte samples.
    std::vector<uint8_t> file = WavHeader(s, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    const std::string p = Path("result.wav");
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    Envelope read;
    ASSERT_EQ(EnvelopeFromFile(p, read, true, c.channels, c.bits == 24 ? c.channels : 0).failure,
              LoadFailure::kNone);
    // Portions of 1 and 7 bytes cut through samples and frames, and 18068 is no multiple of 3, so
    // it splits 24-bit samples. Take must therefore carry an unfinished sample over to the next
    // call.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{18068}, data.size()}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      EnvelopeOfWrittenData built(static_cast<int64_t>(data.size()), c.channels, c.bits == 24);
      for (size_t at = 0; at < written; at += piece)
        built.Take(data.data() + at, std::min(piece, written - at));
      Envelope e;
      if (written != data.size()) {
        // A refused Finish must not spoil the object: it still takes the missing byte and then
        // finishes with the right envelope.
        EXPECT_FALSE(built.Finish(e)) << "the padding byte is still missing";
        built.Take(data.data() + written, 1);
      }
      ASSERT_TRUE(built.Finish(e));
      EXPECT_TRUE(e.Fine == read.Fine);
      EXPECT_TRUE(e.Column == read.Column);
    }
    // Two bytes more are announced than ever arrive, so Finish must refuse although all the real
    // data was taken.
    EnvelopeOfWrittenData longer(static_cast<int64_t>(data.size()) + 2, c.channels, c.bits == 24);
    longer.Take(data.data(), data.size());
    Envelope e;
    EXPECT_FALSE(longer.Finish(e));
  }
}

TEST_F(EnvelopeDataTest, ResultHeaderFailuresAreGermanTexts) {
  // ResultFailureText has no language argument, unlike LoadFailureReason, so these texts are the
  // same for both program languages.
  EXPECT_EQ(ResultFailureText(LoadFailure::kNoFmt), "Ausgabedatei: FMT-Eintrag wurde nicht gefunden.");
  EXPECT_EQ(ResultFailureText(LoadFailure::kNotPcm), "Ausgabedatei: Audioformat ist nicht PCM.");
  EXPECT_EQ(ResultFailureText(LoadFailure::kNoData), "Ausgabedatei: Audiodaten nicht gefunden.");
  WavLayout s;
  s.chunks_before_fmt = {"LIST", "junk"};  // results allow only one chunk before fmt
  const std::string p = Path("result.wav");
  WriteWav(p, s, 10, [](int64_t, int) { return 0; });
  std::FILE* f = std::fopen(p.c_str(), "rb");
  // The check for results is stricter than the one for sources, which accepts even three chunks
  // before fmt.
  EXPECT_EQ(ResultLoadCheck(f).failure, LoadFailure::kNoFmt);
  std::fclose(f);
}

}  // namespace
}  // namespace vol::test
