// The canonical 44-byte PCM WAV header that every file this program writes begins with
// (the copy, the rehearsal files, the test signals), and the little-endian fields RIFF
// files are made of.
//
// On disk, all numbers little-endian:
//
//   offset size field
//        0    4 "RIFF"
//        4    4 RIFF size        file length - 8
//        8    4 "WAVE"
//       12    4 "fmt "
//       16    4 fmt length       16
//       20    2 format tag       1 = PCM
//       22    2 channels
//       24    4 sample rate      frames per second
//       28    4 byte rate        sample rate x block align
//       32    2 block align      channels x bytes per sample
//       34    2 bits per sample  8 x bytes per sample
//       36    4 "data"
//       40    4 data size        sample bytes (a pad byte of an odd length included)
//       44      the samples, interleaved
//
// A file written before its length is known carries kWavSizeUnknown ("xxxx") as its RIFF
// size (and whatever data size the writer chose) until PatchWavSizes writes both sizes.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vol {

// ---- little-endian fields -------------------------------------------------------------
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// ---- the header -----------------------------------------------------------------------
constexpr int kWavHeaderBytes = 44;
constexpr int kWavRiffSizeOffset = 4;
constexpr int kWavDataSizeOffset = 40;
constexpr uint32_t kWavSizeUnknown = 0x78787878;   // "xxxx"

// The fields a header is made of; the rest is fixed or follows from these.
struct WavHeader {
  uint32_t riff_size = kWavSizeUnknown;   // file length - 8
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;           // 16 or 24 here; a multiple of 8
  uint32_t data_size = 0;                 // sample bytes
};

// The header of a complete file that holds `data_bytes` sample bytes (an odd count is
// followed by a pad byte, which both sizes include).
WavHeader CompleteWavHeader(int channels, int64_t sample_rate, int bits_per_sample,
                            int64_t data_bytes);

// The 44 bytes of the header.
std::array<uint8_t, kWavHeaderBytes> EncodeWavHeader(const WavHeader& h);

// Writes both sizes of a file `file_bytes` long (RIFF size file_bytes - 8, data size
// file_bytes - 44) into its header: into 44 header bytes in memory, or into an open file
// at offsets 4 and 40. The file version leaves the position after the data size field and
// answers false (errno set) when a seek or a write fails.
void PatchWavSizes(uint8_t* header, int64_t file_bytes);
bool PatchWavSizes(std::FILE* file, int64_t file_bytes);

// Writes a whole file in one go: the complete header, the samples, a pad byte when their
// count is odd; beside its name first, so that it replaces a file (or a link) of that name
// only once complete, never writing through a link. False when the file cannot be
// created or written completely.
bool WriteWavFile(const std::string& path, int channels, int64_t sample_rate,
                  int bits_per_sample, const std::vector<uint8_t>& samples);

}  // namespace vol
