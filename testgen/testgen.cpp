// Writing the sine test files.
//
// One file:  header (44) | CR LF | [24 bit: 0] | lead-in | marker
//            14 x ( silence s | marker | silence s | tone of one second )
//            silence s | marker | silence s | [24 bit: pad to even length]
// s = R / 3 frames. The CR LF (and the zero byte) belong to the data chunk, so in stereo
// files every later value sits one channel further on.
#include "testgen/testgen.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "settings/settings_text.h"
#include "audio/wav_header.h"
#include "platform/os.h"
#include "platform/paths.h"

namespace vol {

namespace {
constexpr int kWorkingNames = 99;
}  // namespace

const TestSignalFormat kTestSignalFormats[kTestSignalFormatCount] = {
    {1, 16, "ISO_Waves_mono___16bit_"},
    {2, 16, "ISO_Waves_stereo_16bit_"},
    {1, 24, "ISO_Waves_mono___24bit_"},
    {2, 24, "ISO_Waves_stereo_24bit_"},
};

const int16_t kMarker16[kMarkerLength] = {500,  1000,  2000,  1000,  500,  0,
                                          -500, -1000, -2000, -1000, -500, 0};
const int32_t kMarker24[kMarkerLength] = {164070,  328140,  512719,  328140,  164070,  0,
                                          -164071, -328141, -512720, -328141, -164071, 0};

std::string TestSignalPath(const std::string& folder, const TestSignalFormat& format, int rate) {
  return folder + format.stem + std::to_string(rate) + ".wav";
}

namespace {

// Appends one sample of the file's width: 16-bit value, or the 24-bit value (the upper
// three bytes of a 32-bit number) little-endian.
void PutSample(std::vector<uint8_t>& out, int bits, int32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  if (bits == 24) out.push_back(static_cast<uint8_t>((value >> 16) & 0xFF));
}

std::vector<uint8_t> BuildMarker(const TestSignalFormat& format) {
  std::vector<uint8_t> out;
  // The 16-bit stereo marker leaves out its final 0 frame.
  const int count = (format.channels == 2 && format.bits == 16) ? kMarkerLength - 1 : kMarkerLength;
  for (int k = 0; k < count; ++k) {
    const int32_t v = format.bits == 16 ? kMarker16[k] : kMarker24[k];
    PutSample(out, format.bits, v);
    if (format.channels == 2) PutSample(out, format.bits, 0);
  }
  return out;
}

// One second of a tone: ramp up within about 16 ms, hold to 0.6 s, fall to 0 by 0.917 s.
std::vector<uint8_t> BuildTone(const TestSignalFormat& format, int rate, int f, float level) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(rate) * format.channels * (format.bits / 8));
  float ramp = 0.0f;
  const double r = rate;
  for (int i = 1; i <= rate; ++i) {
    const double x = std::sin(f * static_cast<double>(i) / r * kTwoPi);
    int32_t sample;
    if (format.bits == 16) {
      sample = static_cast<int32_t>(std::nearbyint(x * ramp * level * kScale16));
    } else {
      const double v = std::nearbyint(static_cast<double>(level) * ramp * kScale32 * x * 0.7);
      sample = static_cast<int32_t>(v) >> 8;
    }
    PutSample(out, format.bits, sample);
    if (format.channels == 2) PutSample(out, format.bits, sample);
    // Envelope for the next sample.
    if (ramp < 0.95 && i < r / 20) ramp = static_cast<float>(ramp + 60.0 / r);
    if (i > r * 0.6) ramp = static_cast<float>(ramp - 3.0 / r);
    if (ramp < 0.0f) ramp = 0.0f;
    if (ramp > 1.0f) ramp = 1.0f;
  }
  return out;
}

// Writes while everything so far was written.
struct Writer {
  std::FILE* f;
  bool ok = true;
  void Put(const void* p, size_t n) {
    if (ok && n > 0 && std::fwrite(p, 1, n, f) != n) ok = false;
  }
  void Put(const std::vector<uint8_t>& v) { Put(v.data(), v.size()); }
};

}  // namespace

bool WriteTestSignalFile(const std::string& path, const TestSignalFormat& format, int rate,
                         const std::function<void(int ms)>& pause_ms) {
  const int bytes = format.bits / 8;
  const int frames_silence = static_cast<int>(std::nearbyint(rate / 3.0));

  // 1. Header with placeholders, then the line end.
  WavHeader fields;   // RIFF size "xxxx", data size 0
  fields.channels = static_cast<uint16_t>(format.channels);
  fields.sample_rate = static_cast<uint32_t>(rate);
  fields.bits_per_sample = static_cast<uint16_t>(format.bits);
  const auto header = EncodeWavHeader(fields);

  // The file is written as a working file beside its name and takes the name when it is
  // complete: an existing file of that name is replaced, and a link of that name is
  // replaced itself, never written through.
  std::string working;
  int error = 0;
  std::FILE* f = plat::CreateWorkingFile(
      [&](int n) { return path + (n <= 1 ? std::string() : "." + std::to_string(n)) + ".new"; },
      kWorkingNames, &working, &error);
  if (!f) {
    errno = error;
    return false;
  }
  Writer w{f};
  w.Put(header.data(), header.size());
  const uint8_t line_end[2] = {13, 10};
  w.Put(line_end, 2);
  // 2. 24-bit files: one zero byte.
  const uint8_t zero[12] = {0};
  if (format.bits == 24) w.Put(zero, 1);
  // 3. Lead-in: two zero samples (mono), one (16-bit) or two (24-bit) zero frames (stereo).
  const int lead_in_samples = (format.channels == 2 && format.bits == 16) ? 2 : 2 * format.channels;
  w.Put(zero, static_cast<size_t>(lead_in_samples * bytes));
  const std::vector<uint8_t> marker = BuildMarker(format);
  w.Put(marker);

  // 4. The tones, each between silence and marker.
  const std::vector<uint8_t> silence(static_cast<size_t>(frames_silence) * format.channels * bytes, 0);
  float level = 1.0f;
  for (int k = 0; kDinFrequencies[k] != 0; ++k) {
    const int f_hz = kDinFrequencies[k];
    w.Put(silence);
    w.Put(marker);
    w.Put(silence);
    if (f_hz > kLevelStepAboveHz) level = static_cast<float>(level - kLevelStep);
    w.Put(BuildTone(format, rate, f_hz, level));
  }
  w.Put(silence);
  w.Put(marker);
  w.Put(silence);

  // 5. 24-bit files: the length is taken before an odd length is padded.
  long length = -1;
  if (format.bits == 24) {
    if (w.ok && std::fflush(f) == 0) length = std::ftell(f);
    if (length > 0 && length % 2 == 1) w.Put(zero, 1);
  }
  bool ok = w.ok && std::fflush(f) == 0;
  if (pause_ms) pause_ms(40);

  // 6. The two lengths (in the same file, which no other name can stand for meanwhile).
  if (format.bits == 16 && std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length < kWavHeaderBytes) ok = false;
  if (ok) ok = PatchWavSizes(f, length);
  ok = plat::StillNames(f, working) && ok;
  if (std::fclose(f) != 0) ok = false;
  const int saved = errno;
  if (ok) ok = plat::RenameOver(working, path) == 0;
  if (!ok) {
    plat::RemoveName(working);
    if (errno == 0) errno = saved;
  }
  if (pause_ms) pause_ms(25);
  return ok;
}

bool WriteTestSignals(const std::string& folder, int ui_language, std::string* error,
                      const std::function<void(const std::string& path)>& on_file) {
  std::string dir = folder;
  dir = plat::WithSeparator(dir);
  bool all_ok = true;
  for (const TestSignalFormat& format : kTestSignalFormats) {
    for (int rate : kTestSignalRates) {
      const std::string path = TestSignalPath(dir, format, rate);
      errno = 0;
      if (WriteTestSignalFile(path, format, rate)) {
        if (on_file) on_file(path);
        continue;
      }
      if (all_ok && error) {
        const std::string reason = errno ? std::strerror(errno) : "";
        *error = path + ": " +
                 (IsEnglish(ui_language) ? "cannot write the file"
                                         : "Datei kann nicht geschrieben werden") +
                 (reason.empty() ? "" : " (" + reason + ")");
      }
      all_ok = false;
    }
  }
  return all_ok;
}

std::string TestSignalFileLine(int ui_language, const TestSignalFormat& format, int rate) {
  const bool stereo = format.channels == 2;
  std::string head;
  const char* tail;
  if (IsEnglish(ui_language)) {
    head = " Generating file ";
    if (format.bits == 16)
      tail = stereo ? " Samplerate stereo.   With peaks." : " Samplerate mono.   With peaks.";
    else
      tail = stereo ? " Samplerate stereo.  With peaks." : " Samplerate mono.   With peaks.";
  } else {
    head = format.bits == 16 ? " Erzeuge Date  " : " Erzeuge Datei  ";
    if (format.bits == 16)
      tail = stereo ? " Samplerate stereo.   Mit Peaks." : " Samplerate mono.   Mit Peaks.";
    else
      tail = stereo ? " Samplerate stereo. Mit Peaks." : " Samplerate mono.  Mit Peaks.";
  }
  return head + std::to_string(rate) + tail;
}

std::string TestSignalPathLine(const std::string& path) {
  const std::string p = Cp437(path);
  if (p.size() >= 86) return " ..." + p.substr(p.size() - 82);
  return " " + p;
}

}  // namespace vol
