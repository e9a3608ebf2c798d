/*
 * Converts text between UTF-8 and single-byte code page 437, checks and repairs UTF-8, and offers
 * small helpers for padding, trimming and case. Both code-page directions search one shared table,
 * and a character it lacks comes out as '?'. Validation and repair rest on a single sequence
 * checker that steps through the bytes. Nothing here keeps state between calls.
 */
#include "settings/settings_text.h"

#include <cctype>
#include <cstdint>

namespace vol {

namespace {
struct Mapping { uint32_t code_point; unsigned char cp437; };
// Utf8 writes each entry as exactly two bytes and takes code point 0 as "not found", so a new
// entry must lie in 0x80..0x7FF.
constexpr Mapping kMappings[] = {
    {0xE4, 132}, {0xF6, 148}, {0xFC, 129}, {0xC4, 142}, {0xD6, 153}, {0xDC, 154},
    {0xDF, 225}, {0xE9, 130}, {0xB0, 248}, {0xB5, 230}, {0xB1, 241}, {0xB2, 253},
};
}  // namespace

std::string Cp437(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) { out += static_cast<char>(c); ++i; continue; }
    uint32_t cp = 0;
    size_t n = 0;
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 3; }
    else { out += '?'; ++i; continue; }
    size_t j = 1;
    for (; j <= n && i + j < utf8.size(); ++j) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + j]);
      if ((cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // j counts the lead byte plus the continuation bytes accepted, so a byte that broke the
    // sequence is read again as a new start: C3 41 gives "?A".
    i += j;
    char mapped = '?';
    for (const Mapping& m : kMappings)
      if (m.code_point == cp) mapped = static_cast<char>(m.cp437);
    out += mapped;
  }
  return out;
}

size_t Utf8SequenceLength(const std::string& s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // Leads C0 and C1 could only begin overlong two-byte forms; leaving them out here is why the
  // range test below covers only n of 3 and 4.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (at(i + k) & 0x3F);
  }
  // E0 80 80, for example, decodes to 0, below 0x800, and is refused as overlong.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

bool IsUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string AsUtf8(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8SequenceLength(bytes, i);
    if (n > 0) {
      out.append(bytes, i, n);
      i += n;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(bytes[i++]);
    // Only bytes from 0x80 up get here, so two bytes always suffice: E4 becomes C3 A4.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string Utf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) { out += ch; continue; }
    uint32_t cp = 0;
    for (const Mapping& m : kMappings)
      if (m.cp437 == c) cp = m.code_point;
    if (cp == 0) { out += '?'; continue; }
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string Lang(int ui_language, const char* german, const char* english) {
  return Cp437(IsEnglish(ui_language) ? english : german);
}

// Counts bytes, so UTF-8 text could be cut inside a character; pass code-page text.
std::string Fit(const std::string& s, size_t n) {
  if (s.size() >= n) return s.substr(0, n);
  return s + std::string(n - s.size(), ' ');
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWithIgnoringCase(const std::string& s, const std::string& tail) {
  // The size test must come first, or the unsigned subtraction would wrap for a tail longer than
  // s.
  return s.size() >= tail.size() && Upper(s.substr(s.size() - tail.size())) == Upper(tail);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

}  // namespace vol
