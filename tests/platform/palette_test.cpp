// The page's palette: the VGA default table and 6-bit components shown as c*255/63.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/gfx.h"
#include "window_fixture.h"

namespace {

// The components are ints, so the checks compare and print plain numbers, not characters.
struct Rgb { int r, g, b; };

Rgb Shown(int index) {
  uint8_t r, g, b;
  plat::GetPaletteRgb(index, &r, &g, &b);
  return {r, g, b};
}

// Nothing is set first, so this reads the table as it stands. The tests below overwrite entries
// 41, 77, 150, 175, 190, 212 and 236 and don't restore them; keep those out of this list.
TEST(Palette, VgaDefaultEntries) {
  // Entries of the standard mode-13h table in 8-bit form (6-bit value * 255 / 63).
  struct Case { int index; Rgb rgb; } cases[] = {
      {0, {0, 0, 0}},        {1, {0, 0, 170}},      {6, {170, 85, 0}},
      {7, {170, 170, 170}},  {8, {85, 85, 85}},     {15, {255, 255, 255}},
      {20, {56, 56, 56}},    {31, {255, 255, 255}}, {32, {0, 0, 255}},
      {40, {255, 0, 0}},     {44, {255, 255, 0}},   {55, {0, 64, 255}},
      {56, {125, 125, 255}}, {80, {182, 182, 255}}, {104, {0, 0, 113}},
      {128, {56, 56, 113}},  {176, {0, 0, 64}},     {247, {44, 48, 64}},
      {248, {0, 0, 0}},      {255, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Rgb got = Shown(c.index);
    EXPECT_EQ(got.r, c.rgb.r) << "entry " << c.index;
    EXPECT_EQ(got.g, c.rgb.g) << "entry " << c.index;
    EXPECT_EQ(got.b, c.rgb.b) << "entry " << c.index;
  }
}

// Division rounds down: 38 * 255 / 63 = 153.8 reads back as 153. Masking comes first: 180 & 63 =
// 52, which gives 210.
TEST(Palette, SixBitComponentsShownAsFloorTimes255Over63) {
  struct Case { int index, r6, g6, b6; Rgb rgb; } cases[] = {
      {150, 38, 0, 0, {153, 0, 0}},        // the red ramp
      {212, 38, 38, 24, {153, 153, 97}},   // the window background
      {190, 60, 60, 48, {242, 242, 194}},
      {236, 14, 14, 56, {56, 56, 226}},
      {175, 180, 180, 180, {210, 210, 210}},  // components are masked to 6 bits
      {41, 43, 0, 0, {174, 0, 0}},
  };
  for (const Case& c : cases) {
    plat::SetPalette(c.index, c.r6, c.g6, c.b6);
    Rgb got = Shown(c.index);
    EXPECT_EQ(got.r, c.rgb.r) << "entry " << c.index;
    EXPECT_EQ(got.g, c.rgb.g) << "entry " << c.index;
    EXPECT_EQ(got.b, c.rgb.b) << "entry " << c.index;
  }
}

TEST(Palette, UnlockShowsThePageThroughThePalette) {
  EnsureWindow();
  SDL_Window* window = nullptr;
  // The test holds no window handle, so it tries the low SDL ids until one answers; unknown ids
  // give null.
  for (Uint32 id = 0; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  // Three different components, so swapped colour channels would fail the checks below.
  plat::SetPalette(77, 63, 32, 0);
  plat::LockPage();
  gfx::Clear(77);
  // Fetched before the unlock but read after it, so the checks need UnlockPage to draw into this
  // same surface.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  plat::UnlockPage();
  EXPECT_FALSE(plat::PageLocked());
  SDL_LockSurface(surface);
  // Reads the top left pixel as 32 bits, which needs a surface format of four bytes a pixel.
  Uint32 pixel = *static_cast<Uint32*>(surface->pixels);
  SDL_UnlockSurface(surface);
  Uint8 r, g, b;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 129);   // 32 * 255 / 63 = 129.5
  EXPECT_EQ(b, 0);
}

}  // namespace
