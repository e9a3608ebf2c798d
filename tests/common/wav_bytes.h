// WAV files of any layout as byte strings, chunk by chunk (foreign chunks, MUSIFILE
// prefixes, fields that disagree with the body), for the header walk and the checks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/wav_builder.h"

namespace wavtest {

inline std::string U32(uint32_t v) { return vol::test::LeString(v, 4); }
inline std::string U16(uint32_t v) { return vol::test::LeString(v, 2); }
inline uint32_t ReadU32(const std::string& s, size_t at) {
  return vol::GetLe32(reinterpret_cast<const uint8_t*>(s.data() + at));
}
inline uint16_t ReadU16(const std::string& s, size_t at) {
  return vol::GetLe16(reinterpret_cast<const uint8_t*>(s.data() + at));
}

// A chunk: tag, length field, body (the length field may differ from the body).
inline std::string Chunk(const std::string& tag, const std::string& body) {
  return tag + U32(static_cast<uint32_t>(body.size())) + body;
}
inline std::string ChunkWithLength(const std::string& tag, uint32_t length, const std::string& body) {
  return tag + U32(length) + body;
}

struct WavLayout {
  std::string prefix;                    // bytes before "RIFF" (a MUSIFILE header)
  std::string form = "WAVE";
  std::vector<std::string> before_fmt;   // whole chunks
  uint16_t format_tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;                 // written as 32 bits
  uint16_t bits = 16;
  uint32_t fmt_extra = 0;                // zero bytes after the 16 standard fmt bytes
  std::string fmt_extension;             // or these bytes (see Extensible)
  std::vector<std::string> between;      // whole chunks between fmt and data
  uint32_t data_length = 441000;         // the length field of the data chunk
  uint32_t data_bytes = 64;              // sample bytes actually present
  bool with_data = true;
};

inline std::string FmtBody(const WavLayout& s) {
  const uint32_t b = s.bits / 8;
  std::string body = U16(s.format_tag) + U16(s.channels) + U32(s.rate) +
                     U32(s.rate * s.channels * b) + U16(s.channels * b) + U16(s.bits);
  body += s.fmt_extension.empty() ? std::string(s.fmt_extra, '\0') : s.fmt_extension;
  return body;
}

// Sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE as stored: PCM and IEEE float.
inline std::string PcmGuid() {
  return std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
}
inline std::string FloatGuid() { return "\x03" + PcmGuid().substr(1); }

// The 24 bytes after the 16 standard ones of a WAVE_FORMAT_EXTENSIBLE fmt chunk: the
// extension size `extra_size` (22 when whole), valid bits, channel mask and the
// sub-format GUID.
inline std::string ExtensibleExtension(uint16_t bits, uint16_t channels, const std::string& guid,
                                       uint16_t extra_size = 22) {
  return U16(extra_size) + U16(bits) + U32(channels == 2 ? 3 : 4) + guid;
}

// A WAVE_FORMAT_EXTENSIBLE fmt chunk (40 bytes): tag 0xFFFE and the extension above.
inline WavLayout Extensible(WavLayout s, const std::string& guid, uint16_t extra_size = 22) {
  s.format_tag = 0xFFFE;
  s.fmt_extension = ExtensibleExtension(s.bits, s.channels, guid, extra_size);
  return s;
}

inline std::string BuildWav(const WavLayout& s) {
  std::string chunks;
  for (const std::string& c : s.before_fmt) chunks += c;
  chunks += Chunk("fmt ", FmtBody(s));
  for (const std::string& c : s.between) chunks += c;
  if (s.with_data) chunks += "data" + U32(s.data_length) + std::string(s.data_bytes, '\x11');
  return s.prefix + "RIFF" + U32(static_cast<uint32_t>(chunks.size() + 4)) + s.form + chunks;
}

// "MUSIFILE" + n + filler up to n bytes, so that "RIFF" starts at n + 1.
inline std::string MusifilePrefix(uint32_t n, const char* word = "MUSIFILE") {
  std::string p = std::string(word) + U32(n);
  if (p.size() < n) p += std::string(n - p.size(), '#');
  return p;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder below the temp folder, removed at the end of the test.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vol_audio_XXXXXX").string();
    path = mkdtemp(&tmpl[0]) ? tmpl + "/" : "";
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) {
      // Give write permission back so that everything can go.
      for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(path, ec);
    }
  }
};

}  // namespace wavtest
