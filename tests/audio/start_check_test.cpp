// The start check on files: existence, the minimum file size and the header.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/wavfile.h"
#include "common/wav_bytes.h"

using namespace wavtest;

namespace {

// A header followed by `total` - header bytes of samples.
std::string FileOfSize(size_t total, WavLayout layout = WavLayout{}) {
  layout.data_bytes = 0;
  std::string bytes = BuildWav(layout);
  bytes.resize(total, '\x22');
  return bytes;
}

TEST(StartCheckFile, SizeAndExistence) {
  TempFolder dir;
  const std::string small = dir.path + "small.wav";
  const std::string exact = dir.path + "exact.wav";
  WriteFile(small, FileOfSize(44999));
  WriteFile(exact, FileOfSize(45000));

  vol::AudioFormat fmt;
  // 44999 bytes fail before the header is looked at: the format stays untouched.
  EXPECT_EQ(vol::StartCheckFile(small, fmt).code, vol::kCheckTooSmall);
  EXPECT_EQ(fmt.Channels, 0);
  // 45000 bytes are read; but no file that small holds 5 s of any accepted format, so a
  // header that claims them describes a file cut short.
  EXPECT_EQ(vol::StartCheckFile(exact, fmt).code, vol::kCheckDataCut);
  EXPECT_EQ(fmt.Channels, 2);
  WriteFile(exact, FileOfSize(44 + 441000));
  EXPECT_EQ(vol::StartCheckFile(exact, fmt).code, vol::kCheckOk);
  EXPECT_EQ(fmt.FirstSampleByte, 45);

  EXPECT_EQ(vol::StartCheckFile(dir.path + "missing.wav", fmt).code, vol::kCheckNotFound);
  EXPECT_EQ(vol::StartCheckFile("", fmt).code, vol::kCheckNotFound);
  EXPECT_EQ(vol::StartCheckFile(dir.path, fmt).code, vol::kCheckNotFound);  // a folder

  // Deleted between loading and START.
  std::filesystem::remove(exact);
  EXPECT_EQ(vol::StartCheckFile(exact, fmt).code, vol::kCheckNotFound);
}

TEST(StartCheckFile, ShortDataAfterTheHeader) {
  TempFolder dir;
  const std::string path = dir.path + "short.wav";
  WavLayout layout;
  layout.data_length = 441000 - 2;  // less than 2.5 s of 16-bit stereo 44.1 kHz
  WriteFile(path, FileOfSize(60000, layout));
  vol::AudioFormat fmt;
  EXPECT_EQ(vol::StartCheckFile(path, fmt).code, vol::kCheckTooSmall);
  EXPECT_EQ(fmt.SampleRate, 44100);  // the header was read
}

TEST(StartCheckFile, MusifileSourceAndTheSourceStaysUnchanged) {
  TempFolder dir;
  const std::string path = dir.path + "musi.wav";
  WavLayout layout;
  layout.prefix = MusifilePrefix(512);
  const std::string bytes = FileOfSize(512 + 44 + 441000, layout);
  WriteFile(path, bytes);
  vol::AudioFormat fmt;
  const vol::StartCheckResult r = vol::StartCheckFile(path, fmt);
  EXPECT_EQ(r.code, vol::kCheckOk);
  EXPECT_TRUE(r.musifile_notice);
  EXPECT_EQ(fmt.FirstSampleByte, 512 + 45);
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST(StartCheckFile, Rates24BitAndFormatTag3) {
  TempFolder dir;
  struct { uint32_t rate; uint16_t bits; uint16_t tag; int code; bool non_pcm; } table[] = {
      {66500, 24, 1, vol::kCheckOk, false},
      {88200, 16, 1, vol::kCheckOk, false},
      {96001, 16, 1, vol::kCheckSampleRate, false},
      {44100, 16, 3, vol::kCheckOk, true},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.rate);
    WavLayout layout;
    layout.rate = t.rate;
    layout.bits = t.bits;
    layout.format_tag = t.tag;
    layout.data_length = 5 * 2 * t.rate;
    const std::string path = dir.path + "r" + std::to_string(t.rate) + ".wav";
    WriteFile(path, FileOfSize(44 + layout.data_length, layout));
    vol::AudioFormat fmt;
    const vol::StartCheckResult r = vol::StartCheckFile(path, fmt);
    EXPECT_EQ(r.code, t.code);
    EXPECT_EQ(r.non_pcm_notice, t.non_pcm);
    EXPECT_EQ(fmt.BitsPerSample, t.bits);
  }
}

}  // namespace
