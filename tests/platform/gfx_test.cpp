// Drawing on the page: text cells, the font's umlauts, read-back, ellipses, arcs, lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gfx.h"
#include "window_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kPixelTolerance = 1;   // rounding of ellipse radii and arc points

class Gfx : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWindow();
    gfx::Clear(0);
  }
};

// Bounding box of the pixels of one colour.
struct Extent { int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1, count = 0; };
Extent ExtentOf(int colour) {
  Extent e;
  for (int y = 0; y < plat::kHeight; ++y)
    for (int x = 0; x < plat::kWidth; ++x)
      if (gfx::Point(x, y) == colour) {
        e.x1 = std::min(e.x1, x); e.x2 = std::max(e.x2, x);
        e.y1 = std::min(e.y1, y); e.y2 = std::max(e.y2, y);
        ++e.count;
      }
  return e;
}

TEST_F(Gfx, PrintCellLandsAtEightTimesColumnAndRowLessOne) {
  struct Case { int row, col; } cases[] = {{1, 1}, {3, 5}, {65, 100}, {40, 57}};
  for (const Case& c : cases) {
    gfx::Clear(0);
    gfx::Print(c.row, c.col, "\xdb", 15, 1);   // full block: every pixel in fg
    Extent e = ExtentOf(15);
    EXPECT_EQ(e.x1, 8 * (c.col - 1));
    EXPECT_EQ(e.y1, 8 * (c.row - 1));
    EXPECT_EQ(e.x2, 8 * (c.col - 1) + 7);
    EXPECT_EQ(e.y2, std::min(8 * (c.row - 1) + 7, plat::kHeight - 1));
  }
}

TEST_F(Gfx, PrintPaintsBackgroundAndDropsCellsOutside) {
  gfx::Print(1, 100, "AB", 15, 4);   // "B" would be column 101: dropped, no wrap
  EXPECT_EQ(ExtentOf(15).x1, 792);
  EXPECT_EQ(ExtentOf(4).x1, 792);
  EXPECT_EQ(ExtentOf(4).y2, 7);
  EXPECT_EQ(gfx::Point(0, 8), 0);
  gfx::Print(0, 1, "X", 15, 4);      // row 0 lies above the window
  EXPECT_EQ(ExtentOf(15).x1, 792);
  // A cell holds exactly its glyph: fg where the glyph has bits, bg elsewhere.
  const uint8_t* g = gfx::Glyph('A');
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(gfx::Point(792 + x, y), (g[y] & (0x80 >> x)) ? 15 : 4);
}

TEST_F(Gfx, DrawTextIsTransparentAtAnyPixel) {
  gfx::Clear(5);
  gfx::DrawText(3, 4, "A", 9);
  const uint8_t* g = gfx::Glyph('A');
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(gfx::Point(3 + x, 4 + y), (g[y] & (0x80 >> x)) ? 9 : 5);
}

TEST_F(Gfx, UmlautCodesHaveTheirOwnGlyphs) {
  struct Case { uint8_t code; char plain; } cases[] = {
      {132, 'a'}, {148, 'o'}, {129, 'u'}, {142, 'A'}, {153, 'O'}, {154, 'U'}, {225, 'B'},
  };
  for (const Case& c : cases) {
    const uint8_t* umlaut = gfx::Glyph(c.code);
    EXPECT_NE(std::memcmp(umlaut, gfx::Glyph(static_cast<uint8_t>(c.plain)), 8), 0)
        << "code " << int(c.code);
    // The two dots (or the sharp s) add pixels the plain letter lacks in the top rows,
    // while the letter body below is shared, except for the sharp s.
    int bits = 0;
    for (int y = 0; y < 8; ++y) bits += __builtin_popcount(umlaut[y]);
    EXPECT_GT(bits, 6) << "code " << int(c.code);
  }
  // Lower-case umlauts keep the body of their letter in the bottom rows.
  for (auto [code, plain] : {std::pair<int, char>{132, 'a'}, {148, 'o'}, {129, 'u'}})
    EXPECT_EQ(std::memcmp(gfx::Glyph(code) + 3, gfx::Glyph(plain) + 3, 5), 0) << code;
}

TEST_F(Gfx, ReadTextRoundTripsPrintedText) {
  std::string ascii;
  for (int c = 32; c < 127; ++c) ascii += static_cast<char>(c);
  const std::string german = " Gr\x94\xe1" "e \x84\x94\x81\x8e\x99\x9a \xe1 Lautst\x84rke";
  gfx::Print(10, 1, ascii, 14, 1);
  gfx::Print(20, 3, german, 0, 212);
  EXPECT_EQ(gfx::ReadText(10, 1, static_cast<int>(ascii.size()), 14), ascii);
  EXPECT_EQ(gfx::ReadText(20, 3, static_cast<int>(german.size()), 0), german);
  EXPECT_EQ(gfx::ReadText(20, 3, 3, 14), "   ");   // nothing drawn in colour 14 there
}

TEST_F(Gfx, CircleVerticalRadiusIsAspectTimesR) {
  struct Case { double r, aspect; } cases[] = {{80, gfx::kDefaultAspect}, {40, 1.0}, {100, 0.5}};
  for (const Case& c : cases) {
    gfx::Clear(0);
    if (c.aspect == gfx::kDefaultAspect) gfx::Circle(400, 260, c.r, 15);
    else gfx::Circle(400, 260, c.r, 15, c.aspect);
    Extent e = ExtentOf(15);
    EXPECT_NEAR(e.x1, 400 - c.r, kPixelTolerance);
    EXPECT_NEAR(e.x2, 400 + c.r, kPixelTolerance);
    EXPECT_NEAR(e.y1, 260 - c.aspect * c.r, kPixelTolerance);
    EXPECT_NEAR(e.y2, 260 + c.aspect * c.r, kPixelTolerance);
    EXPECT_EQ(gfx::Point(400, 260), 0);   // an outline only
  }
  gfx::Clear(0);
  gfx::FillCircle(400, 260, 80, 12);
  Extent f = ExtentOf(12);
  EXPECT_NEAR(f.y1, 260 - 70, kPixelTolerance);
  EXPECT_NEAR(f.y2, 260 + 70, kPixelTolerance);
  EXPECT_EQ(gfx::Point(400, 260), 12);
  EXPECT_EQ(gfx::Point(400 + 60, 260 + 50), 0);   // outside the ellipse, inside its box
}

TEST_F(Gfx, ArcRunsCounterClockwiseFromPlusXWithYUp) {
  struct Case { double a1, a2; int sx, sy; } cases[] = {
      {0, kPi / 2, +1, -1},             // above-right of the centre
      {kPi / 2, kPi, -1, -1},           // above-left
      {kPi, 3 * kPi / 2, -1, +1},       // below-left
      {3 * kPi / 2, 2 * kPi, +1, +1},   // below-right
  };
  const int cx = 300, cy = 200, r = 50;
  for (const Case& c : cases) {
    gfx::Clear(0);
    gfx::Arc(cx, cy, r, c.a1, c.a2, 15);
    Extent e = ExtentOf(15);
    ASSERT_GT(e.count, r) << c.a1;
    // Every pixel lies in the quadrant, and the arc reaches both axes.
    if (c.sx > 0) EXPECT_GE(e.x1, cx - kPixelTolerance); else EXPECT_LE(e.x2, cx + kPixelTolerance);
    if (c.sy < 0) EXPECT_LE(e.y2, cy + kPixelTolerance); else EXPECT_GE(e.y1, cy - kPixelTolerance);
    EXPECT_EQ(std::max(std::abs(e.x1 - cx), std::abs(e.x2 - cx)), r);
    EXPECT_NEAR(std::max(std::abs(e.y1 - cy), std::abs(e.y2 - cy)), r * gfx::kDefaultAspect,
                kPixelTolerance);
  }
}

TEST_F(Gfx, LinePatternStartsWithTheHighestBitAndRepeats) {
  gfx::Line(0, 10, 39, 10, 15, 0xF0F0);
  for (int x = 0; x < 40; ++x)
    EXPECT_EQ(gfx::Point(x, 10), (x % 8) < 4 ? 15 : 0) << "x " << x;
  gfx::Clear(0);
  gfx::Line(20, 30, 10, 20, 7);   // reversed diagonal, both ends included
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(gfx::Point(10 + i, 20 + i), 7);
  EXPECT_EQ(ExtentOf(7).count, 11);
}

TEST_F(Gfx, BoxesAndClipping) {
  gfx::Box(10, 10, 20, 15, 3);
  EXPECT_EQ(gfx::Point(10, 10), 3);
  EXPECT_EQ(gfx::Point(20, 15), 3);
  EXPECT_EQ(gfx::Point(15, 12), 0);
  EXPECT_EQ(ExtentOf(3).count, 2 * 11 + 2 * 4);
  gfx::FillBox(-10, -10, 5, 5, 6);
  EXPECT_EQ(gfx::Point(0, 0), 6);
  EXPECT_EQ(ExtentOf(6).count, 36);
  gfx::FillBox(790, 520, 900, 900, 6);   // clipped at the far edges
  EXPECT_EQ(gfx::Point(799, 524), 6);
  gfx::Pset(800, 0, 9);
  gfx::Pset(-1, 0, 9);
  EXPECT_EQ(ExtentOf(9).count, 0);
  EXPECT_EQ(gfx::Point(800, 0), -1);
  EXPECT_EQ(gfx::Point(0, 525), -1);
}

}  // namespace
