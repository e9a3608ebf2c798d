// The libraries of the other formats as the Windows build links them (static, from
// Debian's source packages): libsndfile writes and reads FLAC, Ogg Vorbis and Opus, libsoxr
// converts a rate, TagLib writes and reads a FLAC's title under a name beyond ASCII.
#include <windows.h>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text_win.h"

namespace {

// Both constants count per channel: kFrames is 22050, half a second, so an interleaved stereo
// buffer holds 44100 values.
constexpr int kRate = 44100;
constexpr int kFrames = kRate / 2;

// Interleaved stereo with the right channel the negative of the left, so the lossless comparison
// also catches swapped or merged channels. The peak of 12000 stays well inside a short's 32767.
std::vector<short> Sine() {
  std::vector<short> s(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const short v = static_cast<short>(std::lround(12000 * std::sin(2 * M_PI * 997 * i / kRate)));
    s[2 * i] = v;
    s[2 * i + 1] = static_cast<short>(-v);
  }
  return s;
}

// The process id keeps test runs going on at the same time from sharing a file; each caller
// deletes its own.
std::string Scratch(const std::string& name) {
  return plat::TempFolder() + std::to_string(GetCurrentProcessId()) + "-" + name;
}

TEST(WindowsLibraries, SndfileWritesAndReadsFlacOggAndOpus) {
  struct Case {
    const char* name;
    int format;
    bool lossless;
  } cases[] = {{"take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
               {"take.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
               {"take.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false}};
  const std::vector<short> sine = Sine();
  for (const Case& c : cases) {
    const std::string path = Scratch(c.name);
    SF_INFO info{};
    // Opus has no 44.1 kHz mode, so the same samples are labelled 48000. The tone merely rises to
    // about 1085 Hz, and the frame count stays 22050.
    info.samplerate = c.format == (SF_FORMAT_OGG | SF_FORMAT_OPUS) ? 48000 : kRate;
    info.channels = 2;
    info.format = c.format;
    ASSERT_TRUE(sf_format_check(&info)) << c.name;
    SNDFILE* out = sf_wchar_open(plat::win::Wide(path).c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << c.name << ": " << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_short(out, sine.data(), kFrames), kFrames);
    // Closing flushes the encoder's last block, so it must come before the file is opened for
    // reading.
    sf_close(out);
    SF_INFO back{};
    SNDFILE* in = sf_wchar_open(plat::win::Wide(path).c_str(), SFM_READ, &back);
    ASSERT_NE(in, nullptr) << c.name << ": " << sf_strerror(nullptr);
    EXPECT_EQ(back.channels, 2);
    // The lossy formats may differ by 2 percent, 441 frames; FLAC must match exactly.
    EXPECT_NEAR(static_cast<double>(back.frames), kFrames, c.lossless ? 0 : kFrames * 0.02);
    std::vector<short> read(2 * static_cast<size_t>(back.frames));
    sf_readf_short(in, read.data(), back.frames);
    sf_close(in);
    if (c.lossless) {
      EXPECT_EQ(read, sine);
    }
    // The lossy formats are judged by level alone: a full sine has an RMS of 12000 / sqrt(2),
    // about 8485, and at least 80 percent of it, about 6788, must survive.
    double energy = 0;
    for (short v : read) energy += double(v) * v;
    EXPECT_GT(std::sqrt(energy / read.size()), 12000 / std::sqrt(2.0) * 0.8) << c.name;
    DeleteFileW(plat::win::Wide(path).c_str());
  }
}

TEST(WindowsLibraries, SoxrConvertsTheRate) {
  // Room for 66150 samples, above the 48000 expected at 96 kHz.
  std::vector<float> in(kFrames), out(kFrames * 3);
  for (int i = 0; i < kFrames; ++i) in[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / kRate));
  size_t done_in = 0, done_out = 0;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_error_t error = soxr_oneshot(kRate, 96000, 1, in.data(), in.size(), &done_in, out.data(),
                                          out.size(), &done_out, nullptr, &quality, nullptr);
  ASSERT_EQ(error, nullptr);
  EXPECT_NEAR(static_cast<double>(done_out), kFrames * 96000.0 / kRate, 2);
  float peak = 0;
  // Skips 1000 samples at each end, where the filter meets the tone's abrupt start and stop.
  // Adding to i, not subtracting from the unsigned done_out, avoids wrapping on a short result.
  for (size_t i = 1000; i + 1000 < done_out; ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST(WindowsLibraries, TaglibTitleUnderANameBeyondAscii) {
  // The literal is split because a hex escape would otherwise take in the "f" that follows.
  const std::string path = Scratch("Pr\xC3\xBC" "fung.flac");
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  const std::vector<short> sine = Sine();
  SNDFILE* out = sf_wchar_open(plat::win::Wide(path).c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  sf_writef_short(out, sine.data(), kFrames);
  sf_close(out);
  const std::wstring wide = plat::win::Wide(path);
  {
    // The inner scope destroys this FileRef, closing the file, so the title is read back from disk
    // by a new one.
    TagLib::FileRef file(wide.c_str());
    ASSERT_FALSE(file.isNull());
    file.tag()->setTitle(TagLib::String("Stra\xC3\x9F" "e", TagLib::String::UTF8));
    ASSERT_TRUE(file.save());
  }
  TagLib::FileRef again(wide.c_str());
  ASSERT_FALSE(again.isNull());
  EXPECT_EQ(again.tag()->title().to8Bit(true), "Stra\xC3\x9F" "e");
  DeleteFileW(wide.c_str());
}

}  // namespace
