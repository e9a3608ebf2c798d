// JSON and line forms of file names for the command line's reports.
#include "cli/report_names.h"

#include <cstdint>
#include <cstdio>

#include "settings/settings_text.h"

namespace vol {

namespace {

std::string Escape(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string JsonText(const std::string& s) {
  std::string j = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = Utf8SequenceLength(s, i);
    // Only one byte is skipped, so the byte after a broken sequence is tested afresh and may start
    // a valid one.
    if (n == 0) {
      j += Escape("\\u%04x", c);   // a byte that is no UTF-8: its value
      ++i;
      continue;
    }
    // Longer sequences are copied whole, which leaves the switch below with single ASCII bytes.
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

std::string ShownName(const std::string& name) {
  bool control = false;
  // The bytes are read as unsigned; as signed values those from 0x80 up would be negative and
  // count as control bytes. Quotes and backslashes alone do not trigger the quoting, so a name
  // like it's.wav stays as it is.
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
