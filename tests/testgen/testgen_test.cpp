// The generated set of sine test files: names, sizes, headers, line-end bytes, markers,
// ramps and levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "settings/settings_text.h"
#include "testgen/testgen.h"

namespace fs = std::filesystem;

namespace {

constexpr double kHoldRamp = 0.95;         // the ramp holds at its first step >= 0.95
constexpr double kRampTolerance = 0.002;   // one ramp step at 44.1 kHz is 0.00136
constexpr double kLevels[14] = {1, 1, 1, 1, 1, 1, 1, 1, 0.88, 0.76, 0.64, 0.52, 0.40, 0.28};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
  return bytes;
}
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint16_t U16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
// A signed sample of 2 or 3 bytes at a byte offset.
int32_t Sample(const std::string& s, size_t at, int bytes) {
  if (bytes == 2) return static_cast<int16_t>(U16(s, at));
  int32_t v = static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
              static_cast<uint8_t>(s[at + 2]) << 16;
  return v >= (1 << 23) ? v - (1 << 24) : v;
}

// Byte layout of one file, derived from the described sequence.
struct Layout {
  int bytes, channels, rate, s;
  size_t frame() const { return static_cast<size_t>(bytes) * channels; }
  size_t prelude() const {  // CR LF, the 24-bit zero byte, the lead-in
    const size_t lead_in = (channels == 2 && bytes == 2) ? 2 : 2 * channels;
    return 2 + (bytes == 3 ? 1 : 0) + lead_in * bytes;
  }
  size_t marker() const { return (channels == 2 && bytes == 2 ? 11 : 12) * frame(); }
  size_t silence() const { return static_cast<size_t>(s) * frame(); }
  size_t tone() const { return static_cast<size_t>(rate) * frame(); }
  size_t block() const { return 2 * silence() + marker() + tone(); }
  // The data: prelude, marker 0, then per tone k: silence, marker k + 1, silence, tone;
  // at the end silence, marker 15, silence. File offsets of marker m and tone k:
  size_t Base() const { return 44 + prelude(); }
  size_t MarkerAt(int m) const {
    return m == 0 ? Base() : Base() + marker() + (m - 1) * block() + silence();
  }
  size_t ToneAt(int k) const { return Base() + marker() + k * block() + 2 * silence() + marker(); }
};

Layout LayoutOf(const vol::TestSignalFormat& f, int rate) {
  return Layout{f.bits / 8, f.channels, rate, static_cast<int>(std::lround(rate / 3.0))};
}

// The whole set is written once per test program into a fresh folder.
std::string g_folder;

std::string File(const vol::TestSignalFormat& f, int rate) {
  return ReadFile(vol::TestSignalPath(g_folder, f, rate));
}

class GeneratedSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "vol_testgen_XXXXXX").string();
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    std::string error;
    std::vector<std::string> announced;
    // Without the trailing "/": the writer adds it.
    const bool ok = vol::WriteTestSignals(tmpl, 2, &error,
                                          [&](const std::string& p) { announced.push_back(p); });
    g_folder = tmpl + "/";
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(announced.size(), 20u);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
  }
};


void CheckTwentyNamesAndTheTotalSize() {
  std::vector<std::string> names;
  uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(g_folder)) {
    names.push_back(e.path().filename().string());
    total += e.file_size();
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (const char* stem : {"ISO_Waves_mono___16bit_", "ISO_Waves_mono___24bit_",
                           "ISO_Waves_stereo_16bit_", "ISO_Waves_stereo_24bit_"})
    for (const char* rate : {"44100", "48000", "64000", "88200", "96000"})
      expected.push_back(std::string(stem) + rate + ".wav");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(total, 122523000u);
}

void CheckSixteenBitMono44100() {
  const std::string s = File(vol::kTestSignalFormats[0], 44100);
  EXPECT_EQ(s.size(), 2117234u);
  EXPECT_EQ(U32(s, 40), 2117190u);
  EXPECT_EQ(U32(s, 4), 2117226u);
  // 1 + 2 + 12 + 14 x (2 x 14700 + 12 + 44100) + (2 x 14700 + 12) samples.
  EXPECT_EQ(U32(s, 40) / 2, 1058595u);
}

void CheckHeadersSizesAndLineEnd() {
  for (const vol::TestSignalFormat& f : vol::kTestSignalFormats) {
    for (int rate : vol::kTestSignalRates) {
      SCOPED_TRACE(std::string(f.stem) + std::to_string(rate));
      const std::string s = File(f, rate);
      const Layout l = LayoutOf(f, rate);
      ASSERT_GT(s.size(), 100u);
      EXPECT_EQ(s.substr(0, 16), "RIFF" + s.substr(4, 4) + "WAVEfmt ");
      EXPECT_EQ(U32(s, 16), 16u);
      EXPECT_EQ(U16(s, 20), 1);
      EXPECT_EQ(U16(s, 22), f.channels);
      EXPECT_EQ(U32(s, 24), static_cast<uint32_t>(rate));
      EXPECT_EQ(U32(s, 28), static_cast<uint32_t>(rate * l.frame()));
      EXPECT_EQ(U16(s, 32), l.frame());
      EXPECT_EQ(U16(s, 34), f.bits);
      EXPECT_EQ(s.substr(36, 4), "data");
      // The data: prelude, 15 markers between 30 silences, 14 tones.
      const size_t data = l.prelude() + 15 * (2 * l.silence() + l.marker()) + 14 * l.tone() + l.marker();
      const size_t unpadded = 44 + data;
      EXPECT_EQ(U32(s, 40), data);
      EXPECT_EQ(U32(s, 4), unpadded - 8);
      if (f.bits == 24) {
        // Odd before the padding byte, which neither size field counts.
        EXPECT_EQ(unpadded % 2, 1u);
        EXPECT_EQ(s.size(), unpadded + 1);
        EXPECT_EQ(s.back(), '\0');
      } else {
        EXPECT_EQ(s.size(), unpadded);
      }
      // The line end opens the data; in mono files it is a first sample of 2573.
      EXPECT_EQ(s[44], '\r');
      EXPECT_EQ(s[45], '\n');
      EXPECT_EQ(Sample(s, 44, l.bytes), 2573);
      if (f.bits == 24) {
        EXPECT_EQ(s[46], '\0');
      }
      // Stereo data ends with half a frame.
      if (f.channels == 2) {
        EXPECT_EQ((data / l.bytes) % 2, 1u);
      }
    }
  }
}

void CheckMarkersInEveryGap() {
  // The 24-bit marker values are the upper three bytes of round(2100100100 / d).
  const int d[5] = {50, 25, 16, 25, 50};
  for (int k = 0; k < 5; ++k) {
    const int32_t v = static_cast<int32_t>(std::lround(2100100100.0 / d[k]));
    EXPECT_EQ(vol::kMarker24[k], v >> 8);
    EXPECT_EQ(vol::kMarker24[6 + k], (-v) >> 8);
  }
  for (const vol::TestSignalFormat& f : vol::kTestSignalFormats) {
    for (int rate : {44100, 64000}) {
      SCOPED_TRACE(std::string(f.stem) + std::to_string(rate));
      const std::string s = File(f, rate);
      const Layout l = LayoutOf(f, rate);
      const int count = (f.channels == 2 && f.bits == 16) ? 11 : 12;
      for (int m = 0; m < 15; ++m) {
        const size_t at = l.MarkerAt(m);
        // Silence on both sides (not before the first marker, which follows the lead-in).
        if (m > 0) {
          EXPECT_EQ(Sample(s, at - l.bytes, l.bytes), 0);
        }
        EXPECT_EQ(Sample(s, at + l.marker(), l.bytes), 0);
        for (int k = 0; k < count; ++k) {
          const int32_t want = f.bits == 16 ? vol::kMarker16[k] : vol::kMarker24[k];
          EXPECT_EQ(Sample(s, at + k * l.frame(), l.bytes), want) << "marker " << m << " value " << k;
          if (f.channels == 2) {
            EXPECT_EQ(Sample(s, at + k * l.frame() + l.bytes, l.bytes), 0);
          }
        }
      }
    }
  }
}

// The largest magnitude of one channel over tone samples first..last (1-based).
double Peak(const std::string& s, const Layout& l, size_t tone_at, int first, int last) {
  double peak = 0;
  for (int j = first; j <= last; ++j)
    peak = std::max(peak, std::fabs(static_cast<double>(Sample(s, tone_at + (j - 1) * l.frame(), l.bytes))));
  return peak;
}
// The same for the unit sine of the tone: where the samples can reach their crest.
double SinePeak(int f_hz, int rate, int first, int last) {
  double peak = 0;
  for (int j = first; j <= last; ++j)
    peak = std::max(peak, std::fabs(std::sin(f_hz * static_cast<double>(j) / rate * vol::kTwoPi)));
  return peak;
}

void CheckRampsAndLevels() {
  for (const vol::TestSignalFormat& f : vol::kTestSignalFormats) {
    for (int rate : {44100, 96000}) {
      SCOPED_TRACE(std::string(f.stem) + std::to_string(rate));
      const std::string s = File(f, rate);
      const Layout l = LayoutOf(f, rate);
      const double full = f.bits == 16 ? 22936.9 : 2100100100.0 * 0.7 / 256;
      for (int k = 0; k < 14; ++k) {
        const int f_hz = vol::kDinFrequencies[k];
        const size_t at = l.ToneAt(k);
        SCOPED_TRACE(f_hz);
        // Silent at its start, before the first ramp step.
        EXPECT_EQ(Sample(s, at, l.bytes), 0);
        // Hold (0.2 s to 0.5 s): level x 0.95 of the scale.
        const int h1 = rate / 5, h2 = rate / 2;
        const double hold = Peak(s, l, at, h1, h2) / (SinePeak(f_hz, rate, h1, h2) * full);
        EXPECT_NEAR(hold, kLevels[k] * kHoldRamp, kRampTolerance);
        // The ramp: rising by 60/R per sample (0.48 after 8 ms), falling by 3/R from
        // 0.6 s (0.5 at 0.75 s), measured over one period.
        const int period = std::max(1, rate / f_hz);
        for (const auto& point : {std::make_pair(0.008, 0.48), std::make_pair(0.75, 0.5)}) {
          const int i = static_cast<int>(point.first * rate);
          const double ramp = Peak(s, l, at, i, i + period) /
                              (SinePeak(f_hz, rate, i, i + period) * kLevels[k] * full);
          EXPECT_NEAR(ramp, point.second, 60.0 * period / rate + 0.01) << "at " << point.first;
        }
        // Silent from about 0.917 s to the end of the second.
        for (int i = static_cast<int>(0.92 * rate); i <= rate; i += 7)
          ASSERT_EQ(Sample(s, at + (i - 1) * l.frame(), l.bytes), 0) << "sample " << i;
        // Left and right are equal in stereo.
        if (f.channels == 2) {
          for (int i = 1; i < rate; i += 97)
            ASSERT_EQ(Sample(s, at + (i - 1) * l.frame(), l.bytes),
                      Sample(s, at + (i - 1) * l.frame() + l.bytes, l.bytes));
        }
      }
    }
  }
}

void CheckToneSamplesFollowTheSine() {
  // 16-bit mono 48 kHz, 1000 Hz tone: in the hold, sample i = round(sin(1000 i / 48000 x
  // 6.28318) x 0.95.. x 22936.9), within one unit plus the ramp step.
  const std::string s = File(vol::kTestSignalFormats[0], 48000);
  const Layout l = LayoutOf(vol::kTestSignalFormats[0], 48000);
  const size_t at = l.ToneAt(7);
  for (int i = 2000; i < 28000; i += 311) {
    const double x = std::sin(1000.0 * i / 48000 * vol::kTwoPi);
    EXPECT_NEAR(Sample(s, at + (i - 1) * 2, 2), x * kHoldRamp * 22936.9, 1 + 0.00125 * 22936.9);
  }
}

TEST_F(GeneratedSet, NamesSizesAndHeaders) {
  CheckTwentyNamesAndTheTotalSize();
  CheckSixteenBitMono44100();
  CheckHeadersSizesAndLineEnd();
}

TEST_F(GeneratedSet, MarkersRampsAndLevels) {
  CheckMarkersInEveryGap();
  CheckRampsAndLevels();
  CheckToneSamplesFollowTheSine();
}

TEST(TestSignals, ScreenLines) {
  const vol::TestSignalFormat* f = vol::kTestSignalFormats;
  EXPECT_EQ(vol::TestSignalFileLine(2, f[0], 44100), " Generating file 44100 Samplerate mono.   With peaks.");
  EXPECT_EQ(vol::TestSignalFileLine(2, f[1], 48000), " Generating file 48000 Samplerate stereo.   With peaks.");
  EXPECT_EQ(vol::TestSignalFileLine(2, f[2], 64000), " Generating file 64000 Samplerate mono.   With peaks.");
  EXPECT_EQ(vol::TestSignalFileLine(2, f[3], 88200), " Generating file 88200 Samplerate stereo.  With peaks.");
  EXPECT_EQ(vol::TestSignalFileLine(1, f[0], 44100), " Erzeuge Date  44100 Samplerate mono.   Mit Peaks.");
  EXPECT_EQ(vol::TestSignalFileLine(1, f[1], 96000), " Erzeuge Date  96000 Samplerate stereo.   Mit Peaks.");
  EXPECT_EQ(vol::TestSignalFileLine(1, f[2], 44100), " Erzeuge Datei  44100 Samplerate mono.  Mit Peaks.");
  EXPECT_EQ(vol::TestSignalFileLine(1, f[3], 44100), " Erzeuge Datei  44100 Samplerate stereo. Mit Peaks.");
  const std::string p85 = "/" + std::string(84, 'p');
  const std::string p86 = "/" + std::string(85, 'q');
  EXPECT_EQ(vol::TestSignalPathLine(p85), " " + p85);
  EXPECT_EQ(vol::TestSignalPathLine(p86), " ..." + p86.substr(4));
  EXPECT_EQ(vol::TestSignalPath("/t/", f[1], 64000), "/t/ISO_Waves_stereo_16bit_64000.wav");
}

// The files go into the last folder, where others may write: an existing file of a test
// file's name is replaced, a link of that name is replaced itself and never written
// through, and nothing else is left beside them.
TEST(TestSignals, ReplacesAFileOrALinkOfItsNameNeverWritesThroughTheLink) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vol-testgen-links-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const vol::TestSignalFormat* formats = vol::kTestSignalFormats;
  const std::string first = vol::TestSignalPath(dir.string() + "/", formats[0], 44100);
  const std::string second = vol::TestSignalPath(dir.string() + "/", formats[1], 44100);
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "victim bytes";
  std::ofstream(first) << "an older file";
  fs::create_symlink(victim, second);
  ASSERT_TRUE(vol::WriteTestSignalFile(first, formats[0], 44100));
  ASSERT_TRUE(vol::WriteTestSignalFile(second, formats[1], 44100));
  EXPECT_GT(fs::file_size(first), 1000u);
  EXPECT_FALSE(fs::is_symlink(second));
  EXPECT_GT(fs::file_size(second), 1000u);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim bytes");
  int names = 0;
  for (const auto& e : fs::directory_iterator(dir)) names += e.path() != victim;
  EXPECT_EQ(names, 2);
  fs::remove_all(dir);
}

TEST(TestSignals, UnwritableFolderIsReported) {
  std::string error;
  std::vector<std::string> announced;
  EXPECT_FALSE(vol::WriteTestSignals("/nonexistent-folder-for-volumarizer", 2, &error,
                                     [&](const std::string& p) { announced.push_back(p); }));
  EXPECT_TRUE(announced.empty());  // every file is tried, none is announced as written
  EXPECT_EQ(error.rfind("/nonexistent-folder-for-volumarizer/ISO_Waves_mono___16bit_44100.wav: cannot write the file", 0), 0u)
      << error;
}

}  // namespace
