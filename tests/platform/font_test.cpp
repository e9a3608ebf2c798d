// The console font: Unicode table lookup for PSF1 and PSF2 files, coverage, and the
// start-up error that names the package when no font is there.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/gfx.h"
#include "platform/platform_internal.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMinimumCoverage = 240;   // of 256 codes; a few symbols may stay blank

// A glyph whose eight rows all hold the glyph number: easy to recognise.
bool GlyphIs(uint8_t code, uint8_t rows) {
  const uint8_t* g = gfx::Glyph(code);
  for (int y = 0; y < 8; ++y)
    if (g[y] != rows) return false;
  return true;
}

void WriteGz(const fs::path& path, const std::vector<uint8_t>& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  gzclose(f);
}

// Glyph n maps to the characters of table[n]; a leading 0xFFFE marks a combining sequence.
using Table = std::vector<std::vector<uint32_t>>;

std::vector<uint8_t> Psf1(const Table& table) {
  std::vector<uint8_t> d = {0x36, 0x04, 0x02, 8};   // 256 glyphs, Unicode table, 8 rows
  for (int g = 0; g < 256; ++g) d.insert(d.end(), 8, static_cast<uint8_t>(g));
  for (int g = 0; g < 256; ++g) {
    for (uint32_t u : table[g]) { d.push_back(u & 0xFF); d.push_back(u >> 8); }
    d.push_back(0xFF); d.push_back(0xFF);
  }
  return d;
}

std::vector<uint8_t> Psf2(const Table& table) {
  auto u32 = [](std::vector<uint8_t>* d, uint32_t v) {
    for (int i = 0; i < 4; ++i) d->push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> d = {0x72, 0xb5, 0x4a, 0x86};
  for (uint32_t v : {0u, 32u, 1u, 256u, 8u, 8u, 8u}) u32(&d, v);
  for (int g = 0; g < 256; ++g) d.insert(d.end(), 8, static_cast<uint8_t>(g));
  for (int g = 0; g < 256; ++g) {
    for (uint32_t u : table[g]) {
      if (u == 0xFFFE) { d.push_back(0xFE); continue; }
      if (u < 0x80) {
        d.push_back(static_cast<uint8_t>(u));
      } else if (u < 0x800) {
        d.push_back(static_cast<uint8_t>(0xC0 | (u >> 6)));
        d.push_back(static_cast<uint8_t>(0x80 | (u & 63)));
      } else {
        d.push_back(static_cast<uint8_t>(0xE0 | (u >> 12)));
        d.push_back(static_cast<uint8_t>(0x80 | ((u >> 6) & 63)));
        d.push_back(static_cast<uint8_t>(0x80 | (u & 63)));
      }
    }
    d.push_back(0xFF);
  }
  return d;
}

class Font : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWindow();
    folder_ = fs::temp_directory_path() / ("volumarizer-font-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    std::string error;
    ASSERT_TRUE(plat::detail::LoadFontFrom("/usr/share/consolefonts/", &error)) << error;
  }
  std::string Folder() const { return folder_.string() + "/"; }
  fs::path folder_;
};

TEST_F(Font, TheInstalledFontCoversCodePage437) {
  EXPECT_GE(plat::detail::FontCoverage(), kMinimumCoverage);
}

TEST_F(Font, CodesFindTheirGlyphsThroughTheUnicodeTable) {
  Table table(256);
  table[10] = {0x00E4};           // ä -> code 132
  table[20] = {0x0041, 0x0391};   // A (and Greek Alpha) -> code 65
  table[30] = {0xFFFE, 0x0041, 0x0308, 0x00C4};   // only a sequence: no single Ä
  table[40] = {0x03B2};           // beta: second choice for code 225
  for (bool psf2 : {false, true}) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteGz(folder_ / "Test-VGA8.psf.gz", psf2 ? Psf2(table) : Psf1(table));
    std::string error;
    ASSERT_TRUE(plat::detail::LoadFontFrom(Folder(), &error)) << error;
    EXPECT_TRUE(GlyphIs(132, 10)) << "psf2 " << psf2;
    EXPECT_TRUE(GlyphIs('A', 20)) << "psf2 " << psf2;
    EXPECT_TRUE(GlyphIs(142, 0)) << "psf2 " << psf2;
    EXPECT_TRUE(GlyphIs(225, 40)) << "psf2 " << psf2;
    EXPECT_EQ(plat::detail::FontCoverage(), 4) << "psf2 " << psf2;   // NUL counts as blank
  }
}

TEST_F(Font, MissingFontIsAnErrorNamingThePackage) {
  WriteGz(folder_ / "Broken-VGA8.psf.gz", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  for (std::string folder : {Folder(), std::string("/nonexistent-volumarizer-fonts/")}) {
    std::string error;
    EXPECT_FALSE(plat::detail::LoadFontFrom(folder, &error));
    EXPECT_NE(error.find("console-setup-linux"), std::string::npos) << error;
    EXPECT_GE(plat::detail::FontCoverage(), kMinimumCoverage) << "the loaded font stays";
  }
}

}  // namespace
