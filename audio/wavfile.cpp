// Source WAV header reading: header window, chunk walk and the start check.
#include "audio/wavfile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "settings/settings_text.h"
#include "audio/wav_header.h"

namespace vol {

// Turns the header of a WAV source into an AudioFormat plus a start-check code, and words the
// messages for it. A HeaderSource wraps a buffer or an open file, ReadHeaderWindow cuts 80-byte
// pieces out of it, and WalkChunks hops from chunk to chunk on those pieces. CheckSourceHeader
// judges what the walk collected; StartCheckFile puts the opening, measuring and closing of a real
// file around it. Nothing is kept between calls, and each window seeks for itself, so the file
// position on entry does not matter.
HeaderSource HeaderFromBytes(const uint8_t* bytes, int64_t size) {
  HeaderSource src;
  src.bytes = bytes;
  src.size = bytes ? size : 0;
  return src;
}

// Measures by seeking, so the position is left at the end. A null file or a failed seek leaves
// size 0; every window then reads as zeros and the walk ends at kNoRiff.
HeaderSource HeaderFromFile(std::FILE* file) {
  HeaderSource src;
  src.file = file;
  if (file && std::fseek(file, 0, SEEK_END) == 0) {
    long end = std::ftell(file);
    src.size = end < 0 ? 0 : end;
  }
  return src;
}

HeaderWindow ReadHeaderWindow(const HeaderSource& src, int64_t pos) {
  HeaderWindow w;
  std::memset(w.b, 0, sizeof w.b);
  // Offsets of the window inside [0, size); everything else stays 0.
  const int64_t first = pos - 1;
  // No overlap with the source, which includes size 0: the zeroed window is the answer. Past this
  // line the range from..to holds at least one byte.
  if (first >= src.size || first + kHeaderWindowBytes <= 0) return w;
  const int64_t from = first < 0 ? 0 : first;
  // With 100 bytes and pos 61, first is 60 and the end 140 is cut to 100: 40 bytes are copied and
  // the other 40 stay 0.
  int64_t to = first + kHeaderWindowBytes;
  if (to > src.size) to = src.size;
  const size_t count = static_cast<size_t>(to - from);
  // Shifts the copy when the window begins before the source, so that window byte k stands for
  // position pos + k - 1 in every case.
  uint8_t* dest = w.b + (from - first);
  if (src.bytes) {
    std::memcpy(dest, src.bytes + from, count);
  } else if (src.file && std::fseek(src.file, static_cast<long>(from), SEEK_SET) == 0) {
    size_t got = std::fread(dest, 1, count, src.file);
    (void)got;  // a short read leaves the rest 0
  }
  return w;
}

// k is not checked: the four bytes stay inside the window for k from 1 to 77 (1 to 79 for
// WindowU16).
uint32_t WindowU32(const HeaderWindow& w, int k) { return GetLe32(w.b + (k - 1)); }

uint16_t WindowU16(const HeaderWindow& w, int k) { return GetLe16(w.b + (k - 1)); }

// Compares exactly four bytes, case included, so short tags need their trailing blank, as in "fmt
// ".
bool WindowTag(const HeaderWindow& w, const char* tag4) {
  return std::memcmp(w.b, tag4, 4) == 0;
}

namespace {

// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, as stored.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The chunk body begins at window byte 9, after the tag and the length, so body byte 17 is window
// byte 25, and body byte 25 is window byte 33.
constexpr int kExtraLengthByte = 25;   // fmt window bytes of the extension size
constexpr int kSubFormatByte = 33;     // fmt window bytes 33 to 48: the sub-format GUID

// Ignores case, unlike WindowTag. The bytes are unsigned, which keeps the argument of toupper in
// its valid range.
bool StartsWithMusifile(const HeaderWindow& w) {
  static const char kMusifile[] = "MUSIFILE";
  for (int i = 0; i < 8; ++i)
    if (std::toupper(w.b[i]) != kMusifile[i]) return false;
  return true;
}

// Reads the window at *pos and moves past foreign chunks until one starts with `tag`, at most
// `skips` times. On success *pos is that chunk's position, *length its length, *w its window.
bool FindChunk(const HeaderSource& src, const char* tag, int skips, int64_t* pos,
               uint32_t* length, HeaderWindow* w) {
  *w = ReadHeaderWindow(src, *pos);
  // Past the end of the source the window is all zeros: no tag matches and the length is 0, so the
  // position creeps on by 8 until the skips are used up.
  for (int skipped = 0; !WindowTag(*w, tag); ++skipped) {
    // Tested before moving on, so 3 skips allow 4 windows to be looked at. On failure *length is
    // not written and *pos stays at the last chunk tried.
    if (skipped == skips) return false;
    *pos += static_cast<int64_t>(WindowU32(*w, 5)) + 8;
    *w = ReadHeaderWindow(src, *pos);
  }
  *length = WindowU32(*w, 5);
  return true;
}

}  // namespace

ChunkWalk WalkChunks(const HeaderSource& src, int fmt_skips, int data_skips) {
  ChunkWalk walk;
  // In a plain 44-byte header the walk finds RIFF at 1, fmt at 13 (1 + 12) and data at 37 (13 + 16
  // + 8).
  int64_t pos = 1;
  HeaderWindow w = ReadHeaderWindow(src, pos);

  // 1. A MUSIFILE prefix: the RIFF header starts at n + 1.
  if (StartsWithMusifile(w)) {
    walk.is_musifile = true;
    // The number behind the prefix is a 0-based offset while positions count from 1: 128 leads to
    // position 129.
    pos = static_cast<int64_t>(WindowU32(w, 9)) + 1;
    w = ReadHeaderWindow(src, pos);
  }
  // Stored before the RIFF test, so a failed walk still tells where RIFF was expected.
  walk.riff_pos = pos;

  // 2. RIFF ... WAVE.
  if (!WindowTag(w, "RIFF") || std::memcmp(w.b + 8, "WAVE", 4) != 0) {
    walk.stage = WalkStage::kNoRiff;
    return walk;
  }

  // 3. The fmt chunk, behind at most fmt_skips foreign chunks.
  pos += 12;
  if (!FindChunk(src, "fmt ", fmt_skips, &pos, &walk.fmt_length, &w)) {
    walk.stage = WalkStage::kNoFmt;
    return walk;
  }
  walk.fmt_pos = pos;
  // Window bytes 1 to 8 are the chunk's tag and length; the format fields start at byte 9.
  walk.format_tag = WindowU16(w, 9);
  walk.channels = WindowU16(w, 11);
  // Put together by hand from three bytes, lowest first: 0x44, 0xAC, 0x00 give 68 + 172 x 256 =
  // 44100.
  walk.sample_rate = static_cast<uint32_t>(w.b[12]) | static_cast<uint32_t>(w.b[13]) << 8 |
                     static_cast<uint32_t>(w.b[14]) << 16;
  walk.bits_per_sample = WindowU16(w, 23);
  // Both length tests come before the GUID comparison: with a shorter chunk or extension, those
  // window bytes would belong to whatever follows the fmt chunk. In all other cases pcm_sub_format
  // stays false.
  if (walk.format_tag == kFormatTagExtensible && walk.fmt_length >= kExtensibleFmtLength &&
      WindowU16(w, kExtraLengthByte) >= kExtensibleExtraLength)
    walk.pcm_sub_format = std::memcmp(w.b + kSubFormatByte - 1, kPcmSubFormat, 16) == 0;

  // 4./5. Past the fmt chunk to the data chunk, behind at most data_skips foreign chunks.
  pos += static_cast<int64_t>(walk.fmt_length) + 8;
  if (!FindChunk(src, "data", data_skips, &pos, &walk.data_length, &w)) {
    // The format fields are already filled here, which lets CheckSourceHeader report a bad format
    // ahead of the missing data.
    walk.stage = WalkStage::kNoData;
    return walk;
  }
  walk.data_pos = pos;
  walk.stage = WalkStage::kComplete;
  return walk;
}

bool IsPcmFormat(const ChunkWalk& walk) {
  return walk.format_tag == kFormatTagPcm ||
         (walk.format_tag == kFormatTagExtensible && walk.pcm_sub_format);
}

int64_t DataBytesPresent(const HeaderSource& src, int64_t data_pos, int64_t data_length,
                         int frame_bytes) {
  // data_pos + 7 is the number of bytes before the first sample. A 1000-byte file with data at 37
  // holds 1000 - 44 = 956.
  const int64_t held = src.size - (data_pos + 8 - 1);
  if (held >= data_length) return data_length;
  // Zero or negative when the file ends at or inside the data chunk's own header.
  if (held <= 0) return 0;
  // Drops a partial last frame: 956 bytes in 6-byte frames become 159 x 6 = 954. A length the file
  // fully covers is returned above without this rounding.
  return frame_bytes > 0 ? held / frame_bytes * frame_bytes : held;
}

bool SampleRateAccepted(int64_t rate) {
  static const int64_t kWindows[][2] = {
      {43000, 45000}, {47000, 49000}, {63000, 66500}, {87000, 89000}, {95000, 96000}};
  for (const auto& win : kWindows)
    if (rate >= win[0] && rate <= win[1]) return true;
  return false;
}

StartCheckResult CheckSourceHeader(const HeaderSource& src, AudioFormat& fmt) {
  StartCheckResult result;
  // Works on the shared result, so a non_pcm_notice set earlier survives into a failing answer.
  auto fail = [&](int code) {
    result.code = code;
    result.musifile_notice = false;
    return result;
  };
  const ChunkWalk walk = WalkChunks(src);
  fmt.IsMusifile = walk.is_musifile ? 1 : 0;
  if (walk.stage == WalkStage::kNoRiff) return fail(kCheckNoRiffWave);
  if (walk.stage == WalkStage::kNoFmt) return fail(kCheckNoFmt);

  fmt.FormatTag = walk.format_tag;
  fmt.FormatLength = walk.fmt_length;
  // Only a notice, not a failure: the remaining checks still run and the source can pass.
  if (!IsPcmFormat(walk)) result.non_pcm_notice = true;
  if (walk.channels < 1 || walk.channels > 2) return fail(kCheckNotMonoStereo);
  fmt.Channels = static_cast<int16_t>(walk.channels);
  fmt.SampleRate = static_cast<int32_t>(walk.sample_rate);
  fmt.BitsPerSample = static_cast<int16_t>(walk.bits_per_sample);
  // The frame size further down relies on this: only 2 or 3 bytes per sample get past it.
  if (walk.bits_per_sample != 16 && walk.bits_per_sample != 24)
    return fail(kCheckNot16Or24Bit);
  if (!SampleRateAccepted(walk.sample_rate)) return fail(kCheckSampleRate);

  // The walk ended earlier, but this is asked only now, so that channel, bit depth and sample rate
  // problems are reported first.
  if (walk.stage != WalkStage::kComplete) return fail(kCheckNoData);
  fmt.DataLength = walk.data_length;
  // Compares bytes: stereo at 44100 Hz needs at least 5 x 2 x 44100 = 441000 of them.
  if (fmt.DataLength < static_cast<int64_t>(kMinSourceSeconds) * fmt.Channels * fmt.SampleRate)
    return fail(kCheckTooSmall);
  if (fmt.DataLength > kMaxDataLength) return fail(kCheckTooBig);
  // What the file really holds: a broken download or a file cut short is processed as
  // far as it goes (with a notice), if that is still the minimum.
  const int64_t present = DataBytesPresent(src, walk.data_pos, fmt.DataLength,
                                           fmt.Channels * (fmt.BitsPerSample / 8));
  if (present < fmt.DataLength) {
    if (present < static_cast<int64_t>(kMinSourceSeconds) * fmt.Channels * fmt.SampleRate)
      return fail(kCheckDataCut);
    result.data_cut = true;
    // Must be saved before the next line overwrites the claimed length with the measured one.
    result.claimed_length = fmt.DataLength;
    fmt.DataLength = present;
  }
  fmt.DataEnd = walk.data_pos + fmt.DataLength;
  if (fmt.IsMusifile) {
    result.musifile_notice = true;
    fmt.IsMusifile = 0;
  }
  // Skips the data chunk's tag and length: data at 37 puts the first sample at 45, still counted
  // from 1.
  fmt.FirstSampleByte = walk.data_pos + 8;
  fmt.DataStart = fmt.FirstSampleByte;
  return result;
}

StartCheckResult StartCheckFile(const std::string& path, AudioFormat& fmt) {
  StartCheckResult result;
  std::error_code ec;
  // The error_code form answers false on a file system error instead of throwing. Folders are
  // turned away here as well, since some platforms let fopen open them.
  if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::u8path(path), ec)) {
    result.code = kCheckNotFound;
    return result;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    result.code = kCheckNotFound;
    return result;
  }
  const HeaderSource src = HeaderFromFile(file);
  // A file whose length could not be measured has size 0 and ends here too. fmt is untouched up to
  // this point.
  if (src.size < kMinSourceFileBytes) {
    std::fclose(file);
    result.code = kCheckTooSmall;
    return result;
  }
  result = CheckSourceHeader(src, fmt);
  std::fclose(file);
  return result;
}

std::string SourceProblemCodeLine(int code, bool is_musifile) {
  switch (code) {
    case kCheckNotMonoStereo: return " Not [MONO] or [STEREO]";
    case kCheckNoRiffWave:
      return is_musifile ? " Fileheader [Musifile] and no [RIFF----WAVE] following."
                         : " According to Fileheader no [RIFF----WAVE]";
    case kCheckNoData: return " No Data-Chunk found.  Data-Chunk nicht zu finden.";
    case kCheckNot16Or24Bit: return " Not 16-Bit Audio.";
    case kCheckNoFmt:
      return is_musifile ? " Fileheader [Musifile], found [RIFF----WAVE] but no [fmt]"
                         : " Fileheader [RIFF----WAVE] but no [fmt]";
    case kCheckTooSmall: return " File too small.  Datei zu klein.";
    case kCheckTooBig: return " File too big.    Datei zu gross.";
    case kCheckSampleRate: return " Samplerate. Only 44 kHz to 48 kHz.";
    case kCheckNotFound: return " File not found.  Datei nicht gefunden.";
    case kCheckDataCut:
      return Cp437(" File incomplete: less audio data than its header says.  Datei unvollständig.");
    default: return "";
  }
}

std::vector<std::string> SourceProblemLines(int code, const std::string& read_path,
                                            bool is_musifile, int ui_language) {
  const std::string path = Cp437(read_path);
  std::vector<std::string> lines;
  lines.push_back("");
  lines.push_back(Lang(ui_language, " Problem mit der  Original-Audio-Datei.",
                       " Problem with your Original-Audio-File."));
  lines.push_back("");
  // Long paths keep their end, where the file name is: of 100 bytes the last 68 are shown. Cutting
  // after the conversion to code page 437 means one byte per character, so none is split.
  lines.push_back(" " + (path.size() < 70 ? path : path.substr(path.size() - 68)));
  lines.push_back("");
  if (is_musifile) {
    lines.push_back(" The Fileheader begins with [MUSIFILE] instead of [RIFF....WAVE].");
    lines.push_back("");
  }
  lines.push_back(SourceProblemCodeLine(code, is_musifile));
  lines.push_back("");
  lines.push_back(Lang(ui_language, " ZURÜCK zum SYSTEM - Beliebige Taste.",
                       " EXIT TO SYSTEM - PRESS ANY KEY"));
  return lines;
}

void DataCutNoticeLines(int ui_language, int64_t claimed_bytes, int64_t present_bytes,
                        int64_t bytes_per_second, std::string* line1, std::string* line2) {
  auto seconds = [&](int64_t bytes) {
    char text[32];
    // A zero or negative byte rate shows 0.0 instead of dividing by it.
    const double s = bytes_per_second > 0 ? static_cast<double>(bytes) / bytes_per_second : 0;
    // Rounded down, so that a slightly short file does not look complete: 9.97 s shows as 9.9,
    // where plain formatting would give 10.0.
    std::snprintf(text, sizeof text, "%.1f", std::floor(s * 10) / 10);
    std::string t = text;
    // German text takes a decimal comma.
    if (!IsEnglish(ui_language))
      for (char& c : t)
        if (c == '.') c = ',';
    return t;
  };
  const std::string claimed = seconds(claimed_bytes), present = seconds(present_bytes);
  if (IsEnglish(ui_language)) {
    *line1 = " File incomplete: its header says " + claimed + " s of audio, only " + present +
             " s are there.";
    *line2 = " Only the audio that is there is used. Please check the source file.";
  } else {
    *line1 = Cp437(" Datei unvollständig: laut Kopf " + claimed + " s Audio, vorhanden sind nur " +
                   present + " s.");
    *line2 = Cp437(" Nur die vorhandenen Audiodaten werden benutzt. Bitte die Quelle prüfen.");
  }
}

void MusifileNoticeLines(int ui_language, std::string* line1, std::string* line2) {
  const std::string gap(15, ' ');
  *line1 = Lang(ui_language, " Datei mit MUSIFILE-Infos, normale Audiodaten folgen.",
                " File with MUSIFILE-infos, normal audio data following.");
  *line2 = IsEnglish(ui_language) ? Cp437(" The Musifile-infos will not be copied." + gap + "Press any key.")
                            : Cp437(" Die Musifile-Infos werden ignoriert." + gap + "eine Taste drücken");
}

std::vector<std::string> NonPcmNoticeLines() {
  return {" Problem with your Original-Audio-File.",
          "",
          " It seem not to be the usual [PCM].",
          " You'll get your copy all the same.",
          " But check it at once !!!",
          "",
          " GO ON  ANY KEY"};
}

}  // namespace vol
