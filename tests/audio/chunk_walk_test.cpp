// The chunk walk and the header part of the start check on generated headers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/wavfile.h"
#include "settings/settings_text.h"
#include "common/wav_bytes.h"

using namespace wavtest;

namespace {

// The header check on a file that starts with `bytes` and holds all the data its data
// chunk claims (zero bytes after them: a sparse file).
vol::StartCheckResult Check(const std::string& bytes, vol::AudioFormat* out = nullptr) {
  // The folder is shared by all calls and the file name is fixed, so each call overwrites the file
  // of the one before.
  static TempFolder dir;
  const std::string path = dir.path + "whole.wav";
  WriteFile(path, bytes);
  // This first walk runs on the bytes in memory and only serves to learn how long the file has to
  // be.
  const vol::ChunkWalk walk = vol::WalkChunks(
      vol::HeaderFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // Positions count from 1. In the plain header the data tag is at 37, so with 441000 bytes of
  // data the file ends at 37 + 8 - 1 + 441000 = 441044 bytes.
  const int64_t claimed_end = walk.data_pos + 8 - 1 + walk.data_length;
  // Only a completed walk has a usable data length, and the file is only ever extended, not
  // shortened.
  if (walk.stage == vol::WalkStage::kComplete && claimed_end > static_cast<int64_t>(bytes.size())) {
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(claimed_end)), 0);
  }
  vol::AudioFormat fmt;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  // The check itself reads through the file source, so these cases cover HeaderFromFile as well as
  // the walk over memory.
  vol::StartCheckResult r = vol::CheckSourceHeader(vol::HeaderFromFile(f), fmt);
  std::fclose(f);
  if (out) *out = fmt;
  return r;
}

// The parameter is a plain function pointer, so the lambdas passed here cannot capture anything.
WavLayout With(void (*edit)(WavLayout&)) {
  WavLayout s;
  edit(s);
  return s;
}

std::vector<std::string> Junk(int n, const std::string& tag = "JUNK") {
  std::vector<std::string> chunks;
  // The lengths grow as 10, 12, 14 and so on, which makes every skip depend on the length of its
  // own chunk. They stay even, so padding plays no part.
  for (int i = 0; i < n; ++i) chunks.push_back(Chunk(tag, std::string(10 + 2 * i, 'j')));
  return chunks;
}

struct WalkCase {
  const char* name;
  std::string bytes;
  int code;
  // Rows that expect no warning about the format tag leave this out.
  bool non_pcm = false;
};

// Each row changes a few fields of the default layout, which is 16-bit stereo PCM at 44100 with
// 441000 bytes of data, and names the code the check must give.
std::vector<WalkCase> Cases() {
  std::vector<WalkCase> c;
  c.push_back({"canonical", BuildWav(WavLayout{}), vol::kCheckOk});
  c.push_back({"LIST before fmt, two between", BuildWav(With([](WavLayout& s) {
                 s.before_fmt = {Chunk("LIST", std::string(26, 'l'))};
                 s.between = Junk(2, "fact");
               })),
               vol::kCheckOk});
  // Three foreign chunks may stand before fmt; the fourth ends the search. The chunks between fmt
  // and data are counted separately, with the same limit.
  c.push_back({"three before fmt", BuildWav(With([](WavLayout& s) { s.before_fmt = Junk(3); })),
               vol::kCheckOk});
  c.push_back({"four before fmt", BuildWav(With([](WavLayout& s) { s.before_fmt = Junk(4); })),
               vol::kCheckNoFmt});
  c.push_back({"three between", BuildWav(With([](WavLayout& s) { s.between = Junk(3); })),
               vol::kCheckOk});
  c.push_back({"four between", BuildWav(With([](WavLayout& s) { s.between = Junk(4); })),
               vol::kCheckNoData});
  // An odd-length chunk written without a pad byte is walked over exactly; with the usual
  // pad byte the next tag is looked for one byte early and data is missed.
  c.push_back({"odd chunk, no pad", BuildWav(With([](WavLayout& s) {
                 s.between = {Chunk("odd ", "12345")};
               })),
               vol::kCheckOk});
  // The next tag is read as a zero byte and "dat". Its length then starts with the last "a" of the
  // real tag and comes to about 112 million, which leads past the end of the file.
  c.push_back({"odd chunk with pad", BuildWav(With([](WavLayout& s) {
                 s.between = {ChunkWithLength("odd ", 5, std::string("12345") + '\0')};
               })),
               vol::kCheckNoData});
  // The data chunk must be found through the length of fmt, as a longer fmt moves it away from its
  // usual position.
  c.push_back({"fmt of 18", BuildWav(With([](WavLayout& s) { s.fmt_extra = 2; })), vol::kCheckOk});
  c.push_back({"fmt of 40", BuildWav(With([](WavLayout& s) { s.fmt_extra = 24; })), vol::kCheckOk});
  c.push_back({"RIFX", "RIFX" + BuildWav(WavLayout{}).substr(4), vol::kCheckNoRiffWave});
  c.push_back({"not WAVE", BuildWav(With([](WavLayout& s) { s.form = "AVI "; })),
               vol::kCheckNoRiffWave});
  c.push_back({"no data chunk", BuildWav(With([](WavLayout& s) { s.with_data = false; })),
               vol::kCheckNoData});
  c.push_back({"channels 0", BuildWav(With([](WavLayout& s) { s.channels = 0; })),
               vol::kCheckNotMonoStereo});
  c.push_back({"channels 3", BuildWav(With([](WavLayout& s) { s.channels = 3; })),
               vol::kCheckNotMonoStereo});
  c.push_back({"8 bit", BuildWav(With([](WavLayout& s) { s.bits = 8; })), vol::kCheckNot16Or24Bit});
  c.push_back({"32 bit", BuildWav(With([](WavLayout& s) { s.bits = 32; })), vol::kCheckNot16Or24Bit});
  // The bit depth does not enter the minimum size: 5 x 2 x 44100 = 441000 is enough here too,
  // although it is only about 1.7 seconds of 24-bit stereo.
  c.push_back({"24 bit", BuildWav(With([](WavLayout& s) { s.bits = 24; s.data_length = 441000; })),
               vol::kCheckOk});
  // Order of the checks: channels before bits before rate before data.
  c.push_back({"channels 3 and 8 bit", BuildWav(With([](WavLayout& s) { s.channels = 3; s.bits = 8; })),
               vol::kCheckNotMonoStereo});
  c.push_back({"8 bit at 22050", BuildWav(With([](WavLayout& s) { s.bits = 8; s.rate = 22050; })),
               vol::kCheckNot16Or24Bit});
  c.push_back({"22050 without data", BuildWav(With([](WavLayout& s) { s.rate = 22050; s.with_data = false; })),
               vol::kCheckSampleRate});
  // Format tag 3 passes after the warning; with another fault the warning comes first.
  c.push_back({"tag 3", BuildWav(With([](WavLayout& s) { s.format_tag = 3; })), vol::kCheckOk, true});
  c.push_back({"tag 3, channels 0", BuildWav(With([](WavLayout& s) { s.format_tag = 3; s.channels = 0; })),
               vol::kCheckNotMonoStereo, true});
  // Any tag in this table other than 1 raises the warning, and the file is still accepted.
  c.push_back({"extensible", BuildWav(With([](WavLayout& s) { s.format_tag = 0xFFFE; s.fmt_extra = 24; })),
               vol::kCheckOk, true});
  // DataLength: at least 5 x channels x rate bytes, at most 1999888000.
  c.push_back({"2.5 s stereo 16 bit", BuildWav(With([](WavLayout& s) { s.data_length = 441000; })),
               vol::kCheckOk});
  c.push_back({"one byte short", BuildWav(With([](WavLayout& s) { s.data_length = 440999; })),
               vol::kCheckTooSmall});
  // With one channel the minimum halves: 5 x 1 x 44100 = 220500.
  c.push_back({"mono limit", BuildWav(With([](WavLayout& s) { s.channels = 1; s.data_length = 220500; })),
               vol::kCheckOk});
  // The upper limit itself is still accepted; the next row is one byte over it.
  c.push_back({"largest", BuildWav(With([](WavLayout& s) { s.data_length = 1999888000u; })),
               vol::kCheckOk});
  c.push_back({"too big", BuildWav(With([](WavLayout& s) { s.data_length = 1999888001u; })),
               vol::kCheckTooBig});
  // The length has to be taken as unsigned. As a signed 32-bit number it would be -1 and end as
  // too small.
  c.push_back({"length FFFFFFFF", BuildWav(With([](WavLayout& s) { s.data_length = 0xFFFFFFFFu; })),
               vol::kCheckTooBig});
  return c;
}

TEST(ChunkWalk, TableOfHeaders) {
  for (const WalkCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const vol::StartCheckResult r = Check(c.bytes);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.non_pcm_notice, c.non_pcm);
    // No row has a MUSIFILE prefix, so this notice must stay off throughout.
    EXPECT_FALSE(r.musifile_notice);
  }
}

TEST(ChunkWalk, CanonicalPositions) {
  vol::AudioFormat fmt;
  WavLayout s;
  // A length other than the default proves that DataLength is read from the header.
  s.data_length = 500000;
  ASSERT_EQ(Check(BuildWav(s), &fmt).code, vol::kCheckOk);
  EXPECT_EQ(fmt.Channels, 2);
  EXPECT_EQ(fmt.SampleRate, 44100);
  EXPECT_EQ(fmt.BitsPerSample, 16);
  EXPECT_EQ(fmt.FormatTag, 1);
  EXPECT_EQ(fmt.FormatLength, 16);
  EXPECT_EQ(fmt.DataLength, 500000);
  // RIFF and WAVE take 12 bytes, fmt 24 and the data header 8, which makes 44; counted from 1, the
  // first sample byte is 45.
  EXPECT_EQ(fmt.FirstSampleByte, 45);
  EXPECT_EQ(fmt.DataStart, 45);
  EXPECT_EQ(fmt.DataEnd, 37 + 500000);  // 8 bytes before the end of the samples
}

TEST(ChunkWalk, PositionsBehindForeignChunks) {
  WavLayout s;
  s.before_fmt = {Chunk("LIST", std::string(26, 'l'))};  // 34 bytes
  s.fmt_extra = 24;                                      // fmt of 40: 48 bytes
  s.between = {Chunk("fact", "1234"), Chunk("odd ", "12345")};  // 12 + 13 bytes
  vol::AudioFormat fmt;
  ASSERT_EQ(Check(BuildWav(s), &fmt).code, vol::kCheckOk);
  // The first chunk stands at 13. The sizes are 8 header bytes plus contents, the odd chunk
  // without a pad byte, and add up to 120. The first sample is therefore at 128.
  const int64_t data_header = 13 + 34 + 48 + 12 + 13;
  EXPECT_EQ(fmt.FormatLength, 40);
  EXPECT_EQ(fmt.FirstSampleByte, data_header + 8);
  EXPECT_EQ(fmt.DataEnd, data_header + 441000);
}

// Every window is tried at both ends and one hertz outside them; the bounds themselves belong to
// the window.
TEST(ChunkWalk, SampleRateWindowsAtTheirBounds) {
  struct { uint32_t rate; bool ok; } table[] = {
      {42999, false}, {43000, true},  {44100, true},  {45000, true},  {45001, false},
      {46999, false}, {47000, true},  {48000, true},  {49000, true},  {49001, false},
      {62999, false}, {63000, true},  {64000, true},  {66500, true},  {66501, false},
      {86999, false}, {87000, true},  {88200, true},  {89000, true},  {89001, false},
      {94999, false}, {95000, true},  {96000, true},  {96001, false}, {22050, false},
      {32000, false}, {192000, false},
      // Only bytes 13 to 15 are read: a set byte 16 is not seen.
      {44100 + (1u << 24), true}, {96001 + (5u << 24), false}};
  for (const auto& t : table) {
    SCOPED_TRACE(t.rate);
    WavLayout s;
    s.channels = 1;
    // This is the minimum for mono at 96000, the highest accepted rate, so no row can fail for its
    // size instead of its rate.
    s.data_length = 5 * 96000;
    vol::AudioFormat fmt;
    s.rate = t.rate;
    EXPECT_EQ(Check(BuildWav(s), &fmt).code,
              t.ok ? vol::kCheckOk : vol::kCheckSampleRate);
    // The rate is stored even when it is refused, and without its top byte: 44100 + 2^24 is kept
    // as 44100 and passes, while 96001 stays out of range.
    EXPECT_EQ(fmt.SampleRate, static_cast<int32_t>(t.rate & 0xFFFFFF));
    EXPECT_EQ(vol::SampleRateAccepted(t.rate & 0xFFFFFF), t.ok);
  }
}

TEST(ChunkWalk, MusifilePrefix) {
  WavLayout s;
  s.prefix = MusifilePrefix(300);
  vol::AudioFormat fmt;
  vol::StartCheckResult r = Check(BuildWav(s), &fmt);
  EXPECT_EQ(r.code, vol::kCheckOk);
  EXPECT_TRUE(r.musifile_notice);
  EXPECT_EQ(fmt.IsMusifile, 0);            // cleared once the notice is due
  // The prefix of 300 bytes moves every position by 300, so positions count from the start of the
  // file and not from RIFF.
  EXPECT_EQ(fmt.FirstSampleByte, 300 + 45);
  EXPECT_EQ(fmt.DataEnd, 300 + 37 + 441000);

  // Compared in upper case.
  s.prefix = MusifilePrefix(64, "MusiFile");
  EXPECT_TRUE(Check(BuildWav(s)).musifile_notice);

  // A number that misses the RIFF header: code 2 with IsMusifile still set.
  s.prefix = MusifilePrefix(300);
  std::string bytes = BuildWav(s);
  // The four bytes after the word MUSIFILE say how many bytes precede the RIFF header. 299 leads
  // one byte too early, where RIFF does not match.
  bytes.replace(8, 4, U32(299));
  r = Check(bytes, &fmt);
  EXPECT_EQ(r.code, vol::kCheckNoRiffWave);
  EXPECT_FALSE(r.musifile_notice);
  EXPECT_EQ(fmt.IsMusifile, 1);

  // RIFF found behind the prefix, but no fmt: code 5 with IsMusifile set.
  s.before_fmt = Junk(4);
  r = Check(BuildWav(s), &fmt);
  EXPECT_EQ(r.code, vol::kCheckNoFmt);
  EXPECT_EQ(fmt.IsMusifile, 1);
}

TEST(ChunkWalk, HostileHeadersEndInTheirCodes) {
  const std::string good = BuildWav(WavLayout{});
  struct Hostile { const char* name; std::string bytes; int code; };
  // Bytes behind the end read as zero, and that decides the codes of the cut headers. After 22
  // bytes the channel count is missing and counts as 0; after 40 the data length is missing and is
  // too small. A MUSIFILE number of 0 leads back to the prefix itself, which must end in a code
  // and not in a loop.
  std::vector<Hostile> table = {
      {"empty", "", vol::kCheckNoRiffWave},
      {"RIFF only", "RIFF", vol::kCheckNoRiffWave},
      {"RIFF and WAVE only", good.substr(0, 12), vol::kCheckNoFmt},
      {"cut inside fmt", good.substr(0, 22), vol::kCheckNotMonoStereo},
      {"cut after fmt", good.substr(0, 36), vol::kCheckNoData},
      {"data header without length", good.substr(0, 40), vol::kCheckTooSmall},
      {"MUSIFILE only", "MUSIFILE", vol::kCheckNoRiffWave},
      {"MUSIFILE to itself", MusifilePrefix(0) + good, vol::kCheckNoRiffWave},
      {"MUSIFILE past 4 GB", "MUSIFILE" + U32(0xFFFFFFFFu) + good, vol::kCheckNoRiffWave},
  };
  // Chunk lengths past the end, and ones that would wrap a 32-bit position back onto
  // the same chunk.
  for (uint32_t length : {0x7FFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF4u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
    WavLayout s;
    // The chunk claims the given length but holds four bytes. It stands at 13, so with 0xFFFFFFF8
    // the next position is 13 + 8 + 4294967288; cut to 32 bits that is 13 again, and the walk
    // would stay on this chunk.
    s.before_fmt = {ChunkWithLength("JUNK", length, "abcd")};
    table.push_back({"huge chunk before fmt", BuildWav(s), vol::kCheckNoFmt});
    WavLayout t;
    t.between = {ChunkWithLength("JUNK", length, "abcd")};
    table.push_back({"huge chunk before data", BuildWav(t), vol::kCheckNoData});
    std::string fmt_huge = BuildWav(WavLayout{});
    // Offset 16 holds the length of fmt. Its fields are still in place and pass their checks, so
    // the failure shows only when data is looked for behind the claimed end.
    fmt_huge.replace(16, 4, U32(length));
    table.push_back({"huge fmt length", fmt_huge, vol::kCheckNoData});
  }
  // Zero-length chunks count as skips like any other.
  {
    WavLayout s;
    s.before_fmt = {Chunk("JUNK", ""), Chunk("JUNK", ""), Chunk("JUNK", "")};
    // Three skips are within the limit, so the data chunk is found. Its 441000 bytes are not
    // there, which gives the code for cut data.
    table.push_back({"three empty chunks, data not there", BuildWav(s), vol::kCheckDataCut});
    s.before_fmt.push_back(Chunk("JUNK", ""));
    table.push_back({"four empty chunks", BuildWav(s), vol::kCheckNoFmt});
    WavLayout t;
    t.between = {Chunk("JUNK", ""), Chunk("JUNK", ""), Chunk("JUNK", ""), Chunk("JUNK", "")};
    table.push_back({"four empty chunks before data", BuildWav(t), vol::kCheckNoData});
  }
  for (const Hostile& h : table) {
    SCOPED_TRACE(h.name);
    // An exact-size copy, so that a read past the end is one past the allocation.
    std::vector<uint8_t> exact(h.bytes.begin(), h.bytes.end());
    vol::AudioFormat fmt;
    const vol::HeaderSource src = vol::HeaderFromBytes(exact.data(), exact.size());
    // The check is called directly and not through the helper Check, which would extend the file
    // to the claimed length and hide the missing data.
    EXPECT_EQ(vol::CheckSourceHeader(src, fmt).code, h.code);
  }
}

TEST(ChunkWalk, WindowReadsZerosOutsideTheBytes) {
  const std::string bytes = "RIFF1234WAVE";
  const vol::HeaderSource src =
      vol::HeaderFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  vol::HeaderWindow w = vol::ReadHeaderWindow(src, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w.b), 4), "WAVE");
  // k counts from 1 like the positions. The window at 9 takes the last four bytes, and everything
  // behind them must be zero.
  for (int k = 5; k <= vol::kHeaderWindowBytes; ++k) EXPECT_EQ(w.b[k - 1], 0);
  w = vol::ReadHeaderWindow(src, -3);  // the window starts before the first byte
  // Index 0 stands for position -3, so index 3 is position 0 and still outside; position 1 with
  // the R falls on index 4.
  EXPECT_EQ(w.b[3], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w.b + 4), 4), "RIFF");
  // A position beyond 32 bits must not wrap back into the bytes.
  w = vol::ReadHeaderWindow(src, int64_t{1} << 40);
  EXPECT_EQ(w.b[0], 0);
}

TEST(ChunkWalk, ShorterSkipLimitsForOtherReaders) {
  WavLayout s;
  s.before_fmt = Junk(2);
  s.between = Junk(2);
  const std::string bytes = BuildWav(s);
  const vol::HeaderSource src =
      vol::HeaderFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The two numbers limit the skips before fmt and before data. With two foreign chunks in each
  // place, a limit of 1 fails at that place and a limit of 2 is just enough.
  EXPECT_EQ(vol::WalkChunks(src, 1, 3).stage, vol::WalkStage::kNoFmt);
  EXPECT_EQ(vol::WalkChunks(src, 2, 1).stage, vol::WalkStage::kNoData);
  const vol::ChunkWalk walk = vol::WalkChunks(src, 2, 2);
  EXPECT_EQ(walk.stage, vol::WalkStage::kComplete);
  EXPECT_EQ(walk.data_length, 441000u);
}

TEST(SourceProblemScreen, EveryCodeWithItsLine) {
  // Codes start at 1, so entry 0 only fills the place and the code can serve as the index.
  const char* expected[10] = {
      "",
      " Not [MONO] or [STEREO]",
      " According to Fileheader no [RIFF----WAVE]",
      " No Data-Chunk found.  Data-Chunk nicht zu finden.",
      " Not 16-Bit Audio.",
      " Fileheader [RIFF----WAVE] but no [fmt]",
      " File too small.  Datei zu klein.",
      " File too big.    Datei zu gross.",
      " Samplerate. Only 44 kHz to 48 kHz.",
      " File not found.  Datei nicht gefunden."};
  for (int code = 1; code <= 9; ++code) {
    for (int lang : {1, 2}) {
      SCOPED_TRACE(code);
      const auto lines = vol::SourceProblemLines(code, "/music/take1.wav", false, lang);
      // A wrong count ends the test here, because the lines below are read by index.
      ASSERT_EQ(lines.size(), 8u);
      EXPECT_EQ(lines[0], "");
      EXPECT_EQ(lines[1], lang == 2 ? " Problem with your Original-Audio-File."
                                    : " Problem mit der  Original-Audio-Datei.");
      EXPECT_EQ(lines[3], " /music/take1.wav");
      EXPECT_EQ(lines[5], expected[code]);
      EXPECT_EQ(lines[6], "");
      EXPECT_EQ(lines[7], lang == 2 ? " EXIT TO SYSTEM - PRESS ANY KEY"
                                    : vol::Cp437(" ZURÜCK zum SYSTEM - Beliebige Taste."));
    }
  }
  const auto m2 = vol::SourceProblemLines(2, "/a.wav", true, 2);
  // The MUSIFILE form has two extra lines ahead of the code line, which moves the code line from 5
  // to 7 and the exit line from 7 to 9.
  ASSERT_EQ(m2.size(), 10u);
  EXPECT_EQ(m2[5], " The Fileheader begins with [MUSIFILE] instead of [RIFF....WAVE].");
  EXPECT_EQ(m2[6], "");
  EXPECT_EQ(m2[7], " Fileheader [Musifile] and no [RIFF----WAVE] following.");
  EXPECT_EQ(m2[9], " EXIT TO SYSTEM - PRESS ANY KEY");
  EXPECT_EQ(vol::SourceProblemCodeLine(5, true),
            " Fileheader [Musifile], found [RIFF----WAVE] but no [fmt]");
  // The Ü is the code-page character 154.
  EXPECT_EQ(vol::SourceProblemLines(9, "/a.wav", false, 1)[7][4], '\x9a');
}

TEST(SourceProblemScreen, LongPathShowsItsLast68Characters) {
  const std::string p69 = "/" + std::string(64, 'p') + ".wav";   // 69 characters
  const std::string p70 = "/" + std::string(65, 'q') + ".wav";   // 70 characters
  // A path of 69 characters is still shown whole. One of 70 is cut to its last 68, so it loses two
  // characters and not one.
  EXPECT_EQ(vol::SourceProblemLines(6, p69, false, 2)[3], " " + p69);
  EXPECT_EQ(vol::SourceProblemLines(6, p70, false, 2)[3], " " + p70.substr(2));
}

TEST(Notices, Texts) {
  std::string l1, l2;
  vol::MusifileNoticeLines(2, &l1, &l2);
  EXPECT_EQ(l1, " File with MUSIFILE-infos, normal audio data following.");
  EXPECT_EQ(l2, " The Musifile-infos will not be copied." + std::string(15, ' ') + "Press any key.");
  vol::MusifileNoticeLines(1, &l1, &l2);
  EXPECT_EQ(l1, " Datei mit MUSIFILE-Infos, normale Audiodaten folgen.");
  // The literal is split after \x81 because c is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(l2, " Die Musifile-Infos werden ignoriert." + std::string(15, ' ') +
                    "eine Taste dr\x81" "cken");
  const auto pcm = vol::NonPcmNoticeLines();
  ASSERT_EQ(pcm.size(), 7u);
  EXPECT_EQ(pcm[2], " It seem not to be the usual [PCM].");
  EXPECT_EQ(pcm[6], " GO ON  ANY KEY");
}

}  // namespace
