// Drawing on the 8-bit page: pixels, lines, boxes, circles, arcs and 8x8 text in the
// program's coordinates (800 x 525, y down, inclusive corners). Pure code over Page().
#pragma once
#include <cstdint>
#include <string>

namespace gfx {

constexpr double kDefaultAspect = 0.875;  // vertical radius / horizontal radius

void Clear(int colour);
void Pset(int x, int y, int colour);      // pixels outside the window are dropped
int Point(int x, int y);                  // palette index, -1 outside
void Line(int x1, int y1, int x2, int y2, int colour, uint16_t pattern = 0xFFFF);
void Box(int x1, int y1, int x2, int y2, int colour);        // outline
void FillBox(int x1, int y1, int x2, int y2, int colour);    // solid
// Circles and ellipses: vertical radius = aspect * r.
void Circle(double cx, double cy, double r, int colour, double aspect = kDefaultAspect);
void FillCircle(double cx, double cy, double r, int colour, double aspect = kDefaultAspect);
// Arc from angle a1 to a2 in radians, counter-clockwise from +x as seen on screen.
void Arc(double cx, double cy, double r, double a1, double a2, int colour,
         double aspect = kDefaultAspect);

// Text in cells: row r and column c from 1; cell top-left at (8(c-1), 8(r-1)); the
// background colour paints the cell. Bytes are code page 437.
void Print(int row, int col, const std::string& text, int fg, int bg);
// Text at a pixel position, foreground only (transparent background).
void DrawText(int x, int y, const std::string& text, int fg);
// 8 bytes of the glyph for a code-page-437 byte (bit 7 = leftmost pixel).
const uint8_t* Glyph(uint8_t code);
// Reads back the text at a cell row: the byte whose glyph matches each cell drawn in
// colour fg (for tests); '?' where no glyph matches.
std::string ReadText(int row, int col, int length, int fg);
// The same for text drawn at a pixel position: `length` glyph cells from (x, y) on.
std::string ReadTextAt(int x, int y, int length, int fg);


}  // namespace gfx
