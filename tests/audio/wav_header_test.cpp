// The canonical WAV header: sizes patched into an open file, and a whole small file with
// the pad byte of an odd sample count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/wav_header.h"
#include "common/wav_bytes.h"

using namespace wavtest;

namespace {

// The fields at their offsets are checked through the copy's header (output_test.cpp).

TEST(WavHeader, SizesArePatchedIntoAnOpenFileAndLeaveTheRest) {
  TempFolder dir;
  const std::string path = dir.path + "p.wav";
  vol::WavHeader h;
  h.channels = 2;
  h.sample_rate = 48000;
  h.bits_per_sample = 16;
  const auto header = vol::EncodeWavHeader(h);
  const std::string before = std::string(header.begin(), header.end()) + std::string(100, '\x55');
  WriteFile(path, before);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(vol::PatchWavSizes(f, 144));
  std::fclose(f);
  const std::string after = ReadFile(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(ReadU32(after, 4), 136u);
  EXPECT_EQ(ReadU32(after, 40), 100u);
  EXPECT_EQ(after.substr(8, 32), before.substr(8, 32));
  EXPECT_EQ(after.substr(44), before.substr(44));
}

TEST(WavHeader, WholeFileWithAnOddSampleCountGetsItsPadByte) {
  TempFolder dir;
  const std::string path = dir.path + "w.wav";
  ASSERT_TRUE(vol::WriteWavFile(path, 1, 44100, 24, {1, 2, 3}));
  const std::string w = ReadFile(path);
  ASSERT_EQ(w.size(), 48u);
  EXPECT_EQ(ReadU32(w, 4), 40u);
  EXPECT_EQ(ReadU32(w, 40), 4u);
  EXPECT_EQ(w.substr(44), std::string("\x01\x02\x03\x00", 4));
  EXPECT_FALSE(vol::WriteWavFile(dir.path + "missing/w.wav", 1, 44100, 16, {1, 2}));
}

}  // namespace
