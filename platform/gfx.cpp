// Drawing on the 8-bit page: pixels, patterned lines, boxes, ellipses, arcs and 8x8 text.
#include "platform/gfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace gfx {
namespace {

constexpr int kW = plat::kWidth;
constexpr int kH = plat::kHeight;
constexpr double kTwoPi = 6.283185307179586;

inline void Put(uint8_t* page, int x, int y, int colour) {
  if (x >= 0 && x < kW && y >= 0 && y < kH) page[y * kW + x] = static_cast<uint8_t>(colour);
}

inline uint8_t* DrawPage() {
  plat::detail::MarkDirty();
  return plat::detail::PageBuffer();
}

void HLine(uint8_t* page, int x1, int x2, int y, int colour) {
  if (y < 0 || y >= kH) return;
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kW - 1);
  if (x1 <= x2) std::memset(page + y * kW + x1, colour, x2 - x1 + 1);
}

// The four symmetric points of an ellipse around (cx, cy).
void Put4(uint8_t* page, int cx, int cy, int dx, int dy, int colour) {
  Put(page, cx + dx, cy + dy, colour);
  Put(page, cx - dx, cy + dy, colour);
  Put(page, cx + dx, cy - dy, colour);
  Put(page, cx - dx, cy - dy, colour);
}

// An ellipse on the pixel grid: its centre and its radii, each rounded to a whole pixel.
struct Ellipse { int x0, y0, rx, ry; };

Ellipse EllipseOf(double cx, double cy, double r, double aspect) {
  return {static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy)),
          static_cast<int>(std::lround(std::fabs(r))),
          static_cast<int>(std::lround(std::fabs(r * aspect)))};
}

// Half widths of the ellipse per row offset 0..ry (midpoint rule: a row covers the
// columns whose centres lie inside the ellipse, at least the column of the centre).
int HalfWidth(const Ellipse& e, int dy) {
  if (e.ry == 0) return e.rx;
  double t = 1.0 - (static_cast<double>(dy) * dy) / (static_cast<double>(e.ry) * e.ry);
  return static_cast<int>(std::lround(e.rx * std::sqrt(std::max(0.0, t))));
}

}  // namespace

void Clear(int colour) { std::memset(DrawPage(), colour, kW * kH); }

void Pset(int x, int y, int colour) { Put(DrawPage(), x, y, colour); }

int Point(int x, int y) {
  if (x < 0 || x >= kW || y < 0 || y >= kH) return -1;
  return plat::detail::PageBuffer()[y * kW + x];
}

void Line(int x1, int y1, int x2, int y2, int colour, uint16_t pattern) {
  uint8_t* page = DrawPage();
  // Bresenham from the first point to the second, both ends included; the pattern's
  // highest bit belongs to the first pixel and the pattern repeats every 16 pixels.
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int bit = 15;
  for (;;) {
    if (pattern & (1u << bit)) Put(page, x1, y1, colour);
    bit = (bit + 15) % 16;
    if (x1 == x2 && y1 == y2) break;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x1 += sx; }
    if (e2 <= dx) { err += dx; y1 += sy; }
  }
}

void Box(int x1, int y1, int x2, int y2, int colour) {
  uint8_t* page = DrawPage();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  HLine(page, x1, x2, y1, colour);
  HLine(page, x1, x2, y2, colour);
  for (int y = y1 + 1; y < y2; ++y) {
    Put(page, x1, y, colour);
    Put(page, x2, y, colour);
  }
}

void FillBox(int x1, int y1, int x2, int y2, int colour) {
  uint8_t* page = DrawPage();
  if (y1 > y2) std::swap(y1, y2);
  for (int y = std::max(y1, 0); y <= std::min(y2, kH - 1); ++y) HLine(page, x1, x2, y, colour);
}

void Circle(double cx, double cy, double r, int colour, double aspect) {
  uint8_t* page = DrawPage();
  const Ellipse e = EllipseOf(cx, cy, r, aspect);
  // Rows of the outline: each row joins its half width with the next row's, so steep
  // parts near the ends of the horizontal axis stay closed.
  for (int dy = 0; dy <= e.ry; ++dy) {
    int w = HalfWidth(e, dy);
    int w_next = dy < e.ry ? HalfWidth(e, dy + 1) : -1;
    int from = std::min(w, std::max(w_next + 1, 0));
    for (int dx = from; dx <= w; ++dx) Put4(page, e.x0, e.y0, dx, dy, colour);
  }
}

void FillCircle(double cx, double cy, double r, int colour, double aspect) {
  uint8_t* page = DrawPage();
  const Ellipse e = EllipseOf(cx, cy, r, aspect);
  for (int dy = 0; dy <= e.ry; ++dy) {
    int w = HalfWidth(e, dy);
    HLine(page, e.x0 - w, e.x0 + w, e.y0 + dy, colour);
    if (dy) HLine(page, e.x0 - w, e.x0 + w, e.y0 - dy, colour);
  }
}

void Arc(double cx, double cy, double r, double a1, double a2, int colour, double aspect) {
  DrawPage();
  // The exact radii (arcs a fraction of a pixel apart draw a thicker stroke), points
  // rounded one by one and joined by lines.
  double rx = std::fabs(r), ry = std::fabs(r * aspect);
  // Counter-clockwise as seen on screen: y grows downwards, so the sine is subtracted.
  while (a2 < a1) a2 += kTwoPi;
  double step = 1.0 / std::max({rx, ry, 1.0});
  int n = std::max(1, static_cast<int>(std::ceil((a2 - a1) / step)));
  auto at = [&](double a, int* x, int* y) {
    *x = static_cast<int>(std::lround(cx + rx * std::cos(a)));
    *y = static_cast<int>(std::lround(cy - ry * std::sin(a)));
  };
  int px, py;
  at(a1, &px, &py);
  for (int i = 1; i <= n; ++i) {
    int x, y;
    at(a1 + (a2 - a1) * i / n, &x, &y);
    Line(px, py, x, y, colour);
    px = x;
    py = y;
  }
}

const uint8_t* Glyph(uint8_t code) { return plat::detail::FontGlyph(code); }

void Print(int row, int col, const std::string& text, int fg, int bg) {
  uint8_t* page = DrawPage();
  int y0 = (row - 1) * 8;
  for (size_t i = 0; i < text.size(); ++i) {
    int x0 = (col - 1 + static_cast<int>(i)) * 8;
    if (x0 >= kW || y0 >= kH || x0 + 8 <= 0 || y0 + 8 <= 0) continue;
    const uint8_t* g = Glyph(static_cast<uint8_t>(text[i]));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) Put(page, x0 + x, y0 + y, (g[y] & (0x80 >> x)) ? fg : bg);
  }
}

void DrawText(int x, int y, const std::string& text, int fg) {
  uint8_t* page = DrawPage();
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* g = Glyph(static_cast<uint8_t>(text[i]));
    int x0 = x + static_cast<int>(i) * 8;
    for (int dy = 0; dy < 8; ++dy)
      for (int dx = 0; dx < 8; ++dx)
        if (g[dy] & (0x80 >> dx)) Put(page, x0 + dx, y + dy, fg);
  }
}

std::string ReadText(int row, int col, int length, int fg) {
  return ReadTextAt((col - 1) * 8, (row - 1) * 8, length, fg);
}

std::string ReadTextAt(int x, int y, int length, int fg) {
  // Where fonts share a glyph between codes (blank, NUL and 255; sharp s and alpha),
  // printable ASCII wins, then the German letters, then the rest.
  static uint8_t order[256];
  static bool ordered = false;
  if (!ordered) {
    constexpr uint8_t kGerman[] = {132, 148, 129, 142, 153, 154, 225};
    int n = 0;
    for (int c = 32; c < 127; ++c) order[n++] = static_cast<uint8_t>(c);
    for (uint8_t c : kGerman) order[n++] = c;
    for (int c = 128; c < 255; ++c)
      if (std::find(std::begin(kGerman), std::end(kGerman), c) == std::end(kGerman))
        order[n++] = static_cast<uint8_t>(c);
    for (int c : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                  22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 127, 255, 0})
      order[n++] = static_cast<uint8_t>(c);
    ordered = true;
  }
  std::string out;
  for (int i = 0; i < length; ++i) {
    const int x0 = x + i * 8;
    uint8_t cell[8] = {};
    for (int dy = 0; dy < 8; ++dy)
      for (int dx = 0; dx < 8; ++dx)
        if (Point(x0 + dx, y + dy) == fg) cell[dy] |= static_cast<uint8_t>(0x80 >> dx);
    char found = '?';
    for (uint8_t code : order)
      if (std::memcmp(Glyph(code), cell, 8) == 0) {
        found = static_cast<char>(code);
        break;
      }
    out += found;
  }
  return out;
}

}  // namespace gfx
