// JSON and line forms of file names for the command line's reports.
#include "app/report_names.h"

#include <cstdint>
#include <cstdio>

namespace vol {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
  // The cast matters where char is signed: a byte from 0x80 up would turn negative and fail the
  // range tests below.
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the string counts as malformed, and the loop below never
  // reads past the end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (at(i + k) & 0x3F);
  }
  // Rejects overlong forms, such as E0 80 80, which decodes to 0 though three bytes must give at
  // least 0x800, and values past the Unicode limit, such as F4 90 80 80.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

std::string Escape(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

bool IsUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8Length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string JsonText(const std::string& s) {
  std::string j = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = Utf8Length(s, i);
    if (n == 0) {
      j += Escape("\\u%04x", c);   // a byte that is no UTF-8: its value
      ++i;
      continue;
    }
    if (n > 1) {
      j.append(s, i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"': j += "\\\""; break;
      case '\\': j += "\\\\"; break;
      case '\n': j += "\\n"; break;
      case '\r': j += "\\r"; break;
      case '\t': j += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) j += Escape("\\u%04x", c);
        else j += static_cast<char>(c);
    }
    ++i;
  }
  return j + "\"";
}

std::string HexBytes(const std::string& bytes) {
  std::string hex;
  for (const unsigned char c : bytes) hex += Escape("%02x", c);
  return hex;
}

// Without control bytes the name comes back unquoted, even if it holds quotes or backslashes;
// those are escaped only inside the $'...' form.
std::string ShownName(const std::string& name) {
  bool control = false;
  for (const unsigned char c : name) control = control || c < 0x20 || c == 0x7F;
  if (!control) return name;
  std::string q = "$'";
  for (const unsigned char c : name) {
    switch (c) {
      case '\n': q += "\\n"; break;
      case '\t': q += "\\t"; break;
      case '\r': q += "\\r"; break;
      case '\\': q += "\\\\"; break;
      case '\'': q += "\\'"; break;
      default:
        if (c < 0x20 || c == 0x7F) q += Escape("\\x%02x", c);
        else q += static_cast<char>(c);
    }
  }
  return q + "'";
}

}  // namespace vol
