// The 8x8 code-page-437 font, taken from a PSF console font of Debian's console-setup-linux
// package through the font's Unicode table.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform_internal.h"

namespace plat::detail {
namespace {

// Tried first, in this order; any other 8-pixel VGA font of the folder comes after them.
constexpr const char* kPreferredFonts[] = {"Uni2-VGA8.psf.gz", "Uni1-VGA8.psf.gz",
                                           "Lat15-VGA8.psf.gz", "Lat2-VGA8.psf.gz"};

// Code page 437 in Unicode, code by code.
constexpr uint16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 32
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 48
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 64
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 80
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 96
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 112
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Second choices for codes whose first character a font may lack (same shape).
constexpr struct { uint8_t code; uint16_t unicode; } kAlternates[] = {
    {225, 0x03B2}, {230, 0x03BC}, {238, 0x2208}, {249, 0x00B7}, {250, 0x2219},
    {254, 0x25AA}, {255, 0x0020}, {237, 0x00F8}, {7, 0x00B7}, {16, 0x25B6}, {17, 0x25C0},
};

// Each glyph is eight bytes, one per row from the top; codes without a glyph keep zero rows and
// draw as blanks.
struct Font {
  uint8_t glyphs[256][8] = {};
  int covered = 0;   // codes that found their glyph
};

// Set only after a successful load; until then g_font is all zeros, so its glyphs are blank.
bool g_loaded = false;
Font g_font;

// gzopen also reads files that are not compressed, passing their bytes through unchanged, so a
// plain .psf works too.
bool ReadGzip(const std::string& path, std::vector<uint8_t>* out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[16384];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out->insert(out->end(), buf, buf + n);
  // gzread ends with 0 at the end of the data and with a negative value on an error, so a damaged
  // file is refused even if part of it was read.
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

// Decodes one UTF-8 character at data[*pos]; advances *pos.
uint32_t NextUtf8(const std::vector<uint8_t>& data, size_t* pos) {
  // The caller must ensure that *pos is inside the data. The lead byte tells how many bytes
  // follow: C3 A4 has one, giving (3 << 6) | 0x24 = 0xE4, the letter ä. A character cut off by the
  // end of the data stops there.
  uint8_t c = data[(*pos)++];
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t u = extra == 3 ? (c & 7) : extra == 2 ? (c & 15) : extra == 1 ? (c & 31) : c;
  for (int i = 0; i < extra && *pos < data.size(); ++i) u = (u << 6) | (data[(*pos)++] & 63);
  return u;
}

// Parses a PSF1 or PSF2 font of 8x8 glyphs into Unicode -> glyph rows. False when the
// file is not such a font or has no Unicode table.
bool ParsePsf(const std::vector<uint8_t>& d, std::map<uint32_t, const uint8_t*>* map) {
  // The map's pointers refer to the bytes of d, so d must stay alive and unchanged as long as the
  // map is used.
  size_t glyph_count, glyph_bytes, header, height, width;
  bool psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    if (!(d[2] & 0x02)) return false;                 // no Unicode table
    // PSF1 has a four-byte header: bit 0 of the mode byte selects 512 glyphs, and the next byte is
    // both the height and the glyph size, since rows are always 8 pixels wide.
    glyph_count = (d[2] & 0x01) ? 512 : 256;
    glyph_bytes = height = d[3];
    width = 8;
    header = 4;
  } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xb5 && d[2] == 0x4a && d[3] == 0x86) {
    // PSF2 header fields are 32-bit little-endian numbers.
    auto u32 = [&](size_t at) {
      return static_cast<size_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24);
    };
    header = u32(8);
    if (!(u32(12) & 1)) return false;
    glyph_count = u32(16);
    glyph_bytes = u32(20);
    height = u32(24);
    width = u32(28);
    psf2 = true;
  } else {
    return false;
  }
  if (width != 8 || height != 8 || glyph_bytes != 8) return false;
  // The Unicode table follows the glyphs directly: in a PSF1 font with 256 glyphs it starts at 4 +
  // 256 * 8 = 2052.
  size_t pos = header + glyph_count * glyph_bytes;
  if (pos > d.size()) return false;
  // The table has one entry per glyph in glyph order, so g and pos must advance together; every
  // entry has to be read to its terminator, even when nothing is taken from it.
  for (size_t g = 0; g < glyph_count && pos < d.size(); ++g) {
    const uint8_t* rows = &d[header + g * glyph_bytes];
    bool in_sequence = false;   // combining sequences never stand for one CP437 code
    if (psf2) {
      // In PSF2 the characters are UTF-8, and 0xFF ends an entry while 0xFE opens a sequence;
      // neither byte can occur in valid UTF-8.
      while (pos < d.size() && d[pos] != 0xFF) {
        if (d[pos] == 0xFE) { in_sequence = true; ++pos; continue; }
        uint32_t u = NextUtf8(d, &pos);
        // emplace keeps the first glyph found for a character; later duplicates are ignored.
        if (!in_sequence) map->emplace(u, rows);
      }
      // Steps over the 0xFF terminator to reach the next glyph's entry.
      ++pos;
    } else {
      // PSF1 uses 16-bit little-endian units instead, with 0xFFFF as the terminator and 0xFFFE
      // before a sequence.
      while (pos + 1 < d.size()) {
        uint32_t u = d[pos] | d[pos + 1] << 8;
        pos += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) { in_sequence = true; continue; }
        if (!in_sequence) map->emplace(u, rows);
      }
    }
  }
  return true;
}

// Leaves *font untouched when the file cannot be read or parsed. The glyph rows are copied out
// before data, which the map points into, is destroyed.
bool BuildFont(const std::string& path, Font* font) {
  std::vector<uint8_t> data;
  std::map<uint32_t, const uint8_t*> map;
  if (!ReadGzip(path, &data) || !ParsePsf(data, &map)) return false;
  *font = Font{};
  for (int code = 0; code < 256; ++code) {
    auto it = map.find(kCp437[code]);
    // Alternates are consulted only while no glyph is found, in table order. Code 225 first looks
    // for 0x00DF, and a font without it may supply 0x03B2.
    for (const auto& alt : kAlternates) {
      if (it != map.end()) break;
      if (alt.code == code) it = map.find(alt.unicode);
    }
    // NUL counts as covered, so every font that parses scores at least 1 and a full one can reach
    // 256.
    if (code == 0) { ++font->covered; continue; }   // NUL stays blank
    if (it == map.end()) continue;                  // blank cell
    std::memcpy(font->glyphs[code], it->second, 8);
    ++font->covered;
  }
  return true;
}

// The folder must end with a separator, because names are appended directly. Preferred files are
// listed without checking that they exist; a missing one simply fails to open later.
std::vector<std::string> CandidateFonts(const std::string& folder) {
  std::vector<std::string> list;
  for (const char* name : kPreferredFonts) list.push_back(folder + name);
  std::error_code ec;
  std::vector<std::string> others;
  const std::filesystem::path where = std::filesystem::u8path(folder);
  // With the error code passed, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(where, ec)) {
    std::string name = entry.path().filename().u8string();
    // The search in the list keeps a preferred font from being tried twice.
    if (name.find("VGA8.psf") != std::string::npos &&
        std::find(list.begin(), list.end(), entry.path().string()) == list.end())
      others.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes the choice between equally good fonts
  // repeatable.
  std::sort(others.begin(), others.end());
  list.insert(list.end(), others.begin(), others.end());
  return list;
}

}  // namespace

// Loads anew even if a font is already present, and on failure keeps the current one.
bool LoadFontFrom(const std::string& folder, std::string* error) {
  Font best, trial;
  for (const std::string& path : CandidateFonts(folder)) {
    // Only a strictly better coverage replaces the best so far, so on a tie the earlier candidate
    // wins and the preferred order holds.
    if (BuildFont(path, &trial) && trial.covered > best.covered) best = trial;
    // Nothing can beat 256, so the remaining files are not read.
    if (best.covered == 256) break;
  }
  // Zero means that no candidate parsed at all; an incomplete font is accepted, with blanks for
  // its missing codes.
  if (best.covered == 0) {
    if (error)
      *error = "The 8x8 console font is missing: no *VGA8.psf.gz in " + folder +
               ". " + FontAdvice();
    return false;
  }
  g_font = best;
  g_loaded = true;
  MarkDirty();
  return true;
}

// Once a font is loaded this returns at once and leaves *error alone.
bool LoadFont(std::string* error) { return g_loaded || LoadFontFrom(FontFolder(), error); }

int FontCoverage() { return g_loaded ? g_font.covered : 0; }

// Loads on first use. If that fails the rows are blank, and each further call tries again. The
// pointer leads into g_font, so a later LoadFontFrom changes the rows behind it.
const uint8_t* FontGlyph(uint8_t code) {
  if (!g_loaded) LoadFont(nullptr);
  return g_font.glyphs[code];
}

uint32_t Cp437ToUnicode(uint8_t code) { return kCp437[code]; }

}  // namespace plat::detail
