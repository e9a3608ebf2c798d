// The canonical WAV header: encoding, patching the sizes, whole small files.
#include "audio/wav_header.h"

#include <cstring>

#include "platform/os.h"

namespace vol {

namespace {
// Builds and writes plain PCM WAV files with the fixed header. CompleteWavHeader derives the
// sizes, EncodeWavHeader turns them into bytes, and WriteWavFile puts both in front of the
// samples. When the length is known only at the end, PatchWavSizes fills the two size fields in
// afterwards, in memory or in an open file.
constexpr int kWavWorkingNames = 99;
}  // namespace

WavHeader CompleteWavHeader(int channels, int64_t sample_rate, int bits_per_sample,
                            int64_t data_bytes) {
  const int64_t padded = data_bytes + data_bytes % 2;
  WavHeader h;
  // The RIFF size leaves out its own 8-byte start but counts the pad byte: 5 data bytes are padded
  // to 6, giving 36 + 6 = 42. The fields are 32 bits wide, so the total must stay below 4 GiB.
  h.riff_size = static_cast<uint32_t>(kWavHeaderBytes - 8 + padded);
  h.channels = static_cast<uint16_t>(channels);
  h.sample_rate = static_cast<uint32_t>(sample_rate);
  h.bits_per_sample = static_cast<uint16_t>(bits_per_sample);
  h.data_size = static_cast<uint32_t>(padded);
  return h;
}

std::array<uint8_t, kWavHeaderBytes> EncodeWavHeader(const WavHeader& h) {
  // Bytes of one frame, for whole-byte depths: 16-bit stereo gives 4, and at 44100 Hz a byte rate
  // of 176400.
  const uint32_t block_align = h.channels * (h.bits_per_sample / 8u);
  std::array<uint8_t, kWavHeaderBytes> b{};
  uint8_t* p = b.data();
  std::memcpy(p + 0, "RIFF", 4);
  PutLe32(p + kWavRiffSizeOffset, h.riff_size);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  PutLe32(p + 16, 16);                                            // fmt length
  PutLe16(p + 20, 1);                                             // PCM
  PutLe16(p + 22, h.channels);
  PutLe32(p + 24, h.sample_rate);
  PutLe32(p + 28, h.sample_rate * block_align);                   // byte rate
  PutLe16(p + 32, static_cast<uint16_t>(block_align));
  PutLe16(p + 34, h.bits_per_sample);
  std::memcpy(p + 36, "data", 4);
  PutLe32(p + kWavDataSizeOffset, h.data_size);
  return b;
}

// Takes the length of the whole file, header included: 1044 bytes give 1036 and 1000.
void PatchWavSizes(uint8_t* header, int64_t file_bytes) {
  PutLe32(header + kWavRiffSizeOffset, static_cast<uint32_t>(file_bytes - 8));
  PutLe32(header + kWavDataSizeOffset, static_cast<uint32_t>(file_bytes - kWavHeaderBytes));
}

bool PatchWavSizes(std::FILE* file, int64_t file_bytes) {
  // Serves as a scratch header; just the two patched fields are written to the file. The file
  // position is left behind the second one, so a caller that goes on writing must seek first.
  uint8_t sizes[kWavHeaderBytes];
  PatchWavSizes(sizes, file_bytes);
  for (int at : {kWavRiffSizeOffset, kWavDataSizeOffset}) {
    if (std::fseek(file, at, SEEK_SET) != 0 || std::fwrite(sizes + at, 1, 4, file) != 4)
      return false;
  }
  return true;
}

bool WriteWavFile(const std::string& path, int channels, int64_t sample_rate,
                  int bits_per_sample, const std::vector<uint8_t>& samples) {
  const auto header = EncodeWavHeader(
      CompleteWavHeader(channels, sample_rate, bits_per_sample, static_cast<int64_t>(samples.size())));
  // Written beside its name as a working file, which takes the name when complete: a
  // file of that name is replaced, a link of that name too (never written through).
  std::string working;
  int error = 0;
  // For "a.wav" the names tried are "a.wav.new", "a.wav.2.new" and so on.
  std::FILE* f = plat::CreateWorkingFile(
      [&](int n) { return path + (n <= 1 ? std::string() : "." + std::to_string(n)) + ".new"; },
      kWavWorkingNames, &working, &error);
  if (!f) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            std::fwrite(samples.data(), 1, samples.size(), f) == samples.size();
  if (ok && samples.size() % 2 == 1) ok = std::fputc(0, f) != EOF;
  // Flushing brings out pending write errors before the rename. The flush stands first so that it
  // runs even after a failed write, and the close below does likewise.
  ok = std::fflush(f) == 0 && plat::StillNames(f, working) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = plat::RenameOver(working, path) == 0;
  // On any failure the working file goes away.
  if (!ok) plat::RemoveName(working);
  return ok;
}

}  // namespace vol
