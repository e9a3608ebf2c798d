// The checks of a source on the same files: the load check (when a file is taken in), the
// start check (at every START) and the zoom rehearsal's. Damaged lengths and
// WAVE_FORMAT_EXTENSIBLE headers: what each check answers, what length of data each one
// takes, and that none touches the source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/wav_bytes.h"
#include "audio/wavfile.h"
#include "listening/envelope_data.h"
#include "listening/rehearsal_data.h"
#include "settings/settings_text.h"

namespace vol {
namespace {

using wavtest::WavLayout;

constexpr uint32_t kStereo16PerSecond = 4 * 44100;

struct SourceCase {
  const char* name;
  WavLayout layout;             // data_length is the length field
  uint32_t present;           // sample bytes the file holds behind the data header
  int start_code;             // the start check
  bool non_pcm_notice;
  int64_t start_length;       // DataLength after the start check (when it passes)
  LoadFailure load;           // the load check
  bool extended_notice;
  int64_t load_length;        // L after the load check (when it passes)
  RehearsalCheck rehearsal;   // the zoom rehearsal's silent check
};

WavLayout Layout(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_length) {
  WavLayout s;
  s.channels = channels;
  s.rate = rate;
  s.bits = bits;
  s.data_length = data_length;
  return s;
}

std::vector<SourceCase> Cases() {
  using wavtest::Extensible;
  using wavtest::FloatGuid;
  using wavtest::PcmGuid;
  const uint32_t s5 = 5 * kStereo16PerSecond;   // 5 s of 16-bit stereo at 44.1 kHz
  std::vector<SourceCase> c;
  c.push_back({"canonical", Layout(2, 44100, 16, s5), s5, kCheckOk, false, s5,
               LoadFailure::kNone, false, s5, RehearsalCheck::kOk});
  // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format is PCM for every check; its 40-byte
  // fmt chunk brings the load check's extended-format notice.
  c.push_back({"extensible_pcm_16_stereo", Extensible(Layout(2, 44100, 16, s5), PcmGuid()), s5,
               kCheckOk, false, s5, LoadFailure::kNone, true, s5, RehearsalCheck::kOk});
  c.push_back({"extensible_pcm_24_mono", Extensible(Layout(1, 48000, 24, 720000), PcmGuid()),
               720000, kCheckOk, false, 720000, LoadFailure::kNone, true, 720000,
               RehearsalCheck::kOk});
  c.push_back({"extensible_pcm_24_stereo_96k", Extensible(Layout(2, 96000, 24, 2880000), PcmGuid()),
               2880000, kCheckOk, false, 2880000, LoadFailure::kNone, true, 2880000,
               RehearsalCheck::kOk});
  // Other sub-formats stay what they were: not PCM.
  c.push_back({"extensible_float_32", Extensible(Layout(2, 44100, 32, 2 * s5), FloatGuid()), 2 * s5,
               kCheckNot16Or24Bit, true, 0, LoadFailure::kNotPcm, false, 0,
               RehearsalCheck::kUnsuitable});
  c.push_back({"extensible_float_24", Extensible(Layout(2, 44100, 24, s5), FloatGuid()), s5,
               kCheckOk, true, s5, LoadFailure::kNotPcm, false, 0, RehearsalCheck::kUnsuitable});
  c.push_back({"extensible_pcm_guid_short_extension",
               Extensible(Layout(2, 44100, 16, s5), PcmGuid(), 0), s5, kCheckOk, true, s5,
               LoadFailure::kNotPcm, false, 0, RehearsalCheck::kUnsuitable});
  c.push_back({"extensible_pcm_3_channels", Extensible(Layout(3, 44100, 16, s5), PcmGuid()), s5,
               kCheckNotMonoStereo, false, 0, LoadFailure::kNotMonoStereo, false, 0,
               RehearsalCheck::kUnsuitable});
  // A plain PCM fmt chunk of 20 bytes: taken, with the extended-format notice, but not
  // rehearsed (only the extensible form of a long fmt chunk is).
  WavLayout long_fmt = Layout(2, 44100, 16, s5);
  long_fmt.fmt_extra = 4;
  c.push_back({"pcm_fmt_20_bytes", long_fmt, s5, kCheckOk, false, s5, LoadFailure::kNone, true,
               s5, RehearsalCheck::kUnsuitable});
  // A header that claims more data than the file holds: what is there is taken, in whole
  // frames, when it is at least the minimum; below it the start check refuses (code 10).
  c.push_back({"cut_short_20s_holds_6s", Layout(2, 44100, 16, 20 * kStereo16PerSecond),
               6 * kStereo16PerSecond + 3, kCheckOk, false, 6 * kStereo16PerSecond,
               LoadFailure::kNone, false, 6 * kStereo16PerSecond, RehearsalCheck::kOk});
  c.push_back({"cut_24bit_mono", Layout(1, 44100, 24, 10 * 3 * 44100), 6 * 3 * 44100 + 2,
               kCheckOk, false, 6 * 3 * 44100, LoadFailure::kNone, false, 6 * 3 * 44100,
               RehearsalCheck::kOk});
  c.push_back({"cut_below_the_minimum_52964_bytes", Layout(2, 44100, 16, 1999888000),
               52964 - 44, kCheckDataCut, false, 0, LoadFailure::kNone, false, 52920,
               RehearsalCheck::kOk});
  // (the minimum: 5 x channels x rate bytes, 2.5 s of 16-bit stereo)
  c.push_back({"cut_to_2s", Layout(2, 44100, 16, 20 * kStereo16PerSecond), 2 * kStereo16PerSecond,
               kCheckDataCut, false, 0, LoadFailure::kNone, false, 2 * kStereo16PerSecond,
               RehearsalCheck::kOk});
  // The length field's own checks come first and stay as they were.
  c.push_back({"claims_too_much", Layout(2, 44100, 16, 1999888001), s5, kCheckTooBig, false, 0,
               LoadFailure::kTooBig, false, 0, RehearsalCheck::kTooBig});
  c.push_back({"claims_too_little", Layout(2, 44100, 16, 440996), s5, kCheckTooSmall, false, 0,
               LoadFailure::kNone, false, 440996, RehearsalCheck::kOk});
  return c;
}

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
std::string CaseName(const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; }

class SourceChecks : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceChecks, BothChecksOnTheSameFile) {
  const SourceCase& c = GetParam();
  wavtest::TempFolder dir;
  const std::string path = dir.path + "take.wav";
  WavLayout layout = c.layout;
  layout.data_bytes = c.present;
  const std::string bytes = wavtest::BuildWav(layout);
  wavtest::WriteFile(path, bytes);

  AudioFormat fmt;
  const StartCheckResult start = StartCheckFile(path, fmt);
  EXPECT_EQ(start.code, c.start_code);
  EXPECT_EQ(start.non_pcm_notice, c.non_pcm_notice);
  const bool cut = c.start_code == kCheckOk && c.start_length < c.layout.data_length;
  EXPECT_EQ(start.data_cut, cut);
  if (c.start_code == kCheckOk) {
    EXPECT_EQ(fmt.DataLength, c.start_length);
    EXPECT_EQ(fmt.DataEnd, fmt.FirstSampleByte - 8 + c.start_length);
    EXPECT_EQ(start.claimed_length, cut ? int64_t{c.layout.data_length} : 0);
    EXPECT_LE(fmt.FirstSampleByte - 1 + fmt.DataLength, static_cast<int64_t>(bytes.size()));
  }

  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const SourceHeader h = SourceLoadCheck(f);
  std::fclose(f);
  EXPECT_EQ(h.failure, c.load);
  EXPECT_EQ(h.extended_fmt, c.extended_notice);
  if (c.load == LoadFailure::kNone) {
    EXPECT_EQ(h.data_length, c.load_length);
    EXPECT_EQ(h.data_cut, c.load_length < c.layout.data_length);
    EXPECT_EQ(h.claimed_length, h.data_cut ? int64_t{c.layout.data_length} : 0);
    EXPECT_EQ(h.wide_flag, c.layout.bits == 24 ? c.layout.channels : 0);
  }
  // The zoom rehearsal takes what the load takes (the same data), except where its own
  // limits (rate, size) refuse.
  f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  SourceHeader r;
  EXPECT_EQ(CheckRehearsalSource(f, &r), c.rehearsal);
  std::fclose(f);
  if (c.rehearsal == RehearsalCheck::kOk) {
    EXPECT_EQ(r.data_length, c.load_length);
    EXPECT_EQ(r.wide_flag, c.layout.bits == 24 ? c.layout.channels : 0);
  }
  // No check changes the source.
  EXPECT_EQ(wavtest::ReadFile(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, SourceChecks, ::testing::ValuesIn(Cases()), CaseName);

TEST(SourceChecks, CutFileTextsInBothLanguages) {
  std::string l1, l2;
  DataCutNoticeLines(2, 20 * kStereo16PerSecond, 6 * kStereo16PerSecond + 44100,
                     kStereo16PerSecond, &l1, &l2);
  EXPECT_EQ(l1, " File incomplete: its header says 20.0 s of audio, only 6.2 s are there.");
  EXPECT_EQ(l2, " Only the audio that is there is used. Please check the source file.");
  DataCutNoticeLines(1, 20 * kStereo16PerSecond, 6 * kStereo16PerSecond + 44100,
                     kStereo16PerSecond, &l1, &l2);
  EXPECT_EQ(l1, Cp437(" Datei unvollständig: laut Kopf 20,0 s Audio, vorhanden sind nur 6,2 s."));
  EXPECT_EQ(l2, Cp437(" Nur die vorhandenen Audiodaten werden benutzt. Bitte die Quelle prüfen."));
  EXPECT_LE(l1.size(), 96u);
  // The problem screen's line of code 10, the same in both languages.
  const std::vector<std::string> screen = SourceProblemLines(kCheckDataCut, "/m/a.wav", false, 2);
  ASSERT_EQ(screen.size(), 8u);
  EXPECT_EQ(screen[5], Cp437(" File incomplete: less audio data than its header says.  Datei unvollständig."));
  EXPECT_EQ(SourceProblemLines(kCheckDataCut, "/m/a.wav", false, 1)[5], screen[5]);
}

}  // namespace
}  // namespace vol
