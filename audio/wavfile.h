// Reading a source WAV header: the 80-byte header window, the chunk walk (also behind a
// MUSIFILE prefix) and the check that every run makes at START (error codes 1 to 10).
// Pure file code: no drawing, no waiting, nothing thrown. Positions are 1-based bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/format.h"

namespace vol {

constexpr int kHeaderWindowBytes = 80;        // the reader always looks at 80 bytes
constexpr int kMaxSkippedChunks = 3;          // foreign chunks skipped before fmt / data
constexpr int64_t kMinSourceFileBytes = 45000;
constexpr int64_t kMaxDataLength = 1999888000;
constexpr int kMinSourceSeconds = 5;          // DataLength >= 5 x Channels x SampleRate

// Format tags of the fmt chunk. WAVE_FORMAT_EXTENSIBLE names the real format by a GUID,
// the sub-format, at byte 25 of the fmt body; its fmt chunk is at least 40 bytes long
// and its extension size (fmt body bytes 17 to 18) at least 22.
constexpr uint16_t kFormatTagPcm = 1;
constexpr uint16_t kFormatTagExtensible = 0xFFFE;
constexpr uint32_t kExtensibleFmtLength = 40;
constexpr uint16_t kExtensibleExtraLength = 22;

// Where the header bytes come from: an open file or a byte buffer (tests, fuzzing).
struct HeaderSource {
  std::FILE* file = nullptr;
  const uint8_t* bytes = nullptr;
  int64_t size = 0;  // length of the file or the buffer in bytes
};
HeaderSource HeaderFromBytes(const uint8_t* bytes, int64_t size);
HeaderSource HeaderFromFile(std::FILE* file);  // takes the file's length; file stays open

// The 80 bytes at 1-based position pos; bytes before 1 or past the end read as 0.
struct HeaderWindow { uint8_t b[kHeaderWindowBytes]; };
HeaderWindow ReadHeaderWindow(const HeaderSource& src, int64_t pos);

// Little-endian numbers at 1-based window byte k.
uint32_t WindowU32(const HeaderWindow& w, int k);
uint16_t WindowU16(const HeaderWindow& w, int k);
bool WindowTag(const HeaderWindow& w, const char* tag4);  // bytes 1 to 4 equal the tag

// How far the chunk walk came.
enum class WalkStage {
  kNoRiff,   // no "RIFF" ... "WAVE" at the start (or where the MUSIFILE number points)
  kNoFmt,    // no "fmt " within the allowed skips
  kNoData,   // fmt read, but no "data" within the allowed skips
  kComplete  // fmt and data found
};

struct ChunkWalk {
  WalkStage stage = WalkStage::kNoRiff;
  bool is_musifile = false;
  int64_t riff_pos = 1;         // position of "RIFF"
  int64_t fmt_pos = 0;          // position of "fmt " (0 = not found)
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;     // bytes 13 to 15 of the fmt window; byte 16 is not read
  uint16_t bits_per_sample = 0;
  uint32_t fmt_length = 0;
  bool pcm_sub_format = false;  // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format GUID
  int64_t data_pos = 0;         // position of the data chunk's header (0 = not found)
  uint32_t data_length = 0;
};

// Steps: MUSIFILE prefix, RIFF/WAVE, up to fmt_skips foreign chunks before "fmt ", the fmt
// fields, up to data_skips foreign chunks before "data". A skip moves by chunk length + 8
// (no pad byte); positions are 64-bit, so lengths can neither wrap nor move backwards, and
// the walk reads at most 1 + 1 + (fmt_skips + 1) + (data_skips + 1) windows.
ChunkWalk WalkChunks(const HeaderSource& src, int fmt_skips = kMaxSkippedChunks,
                     int data_skips = kMaxSkippedChunks);

// Integer PCM: format tag 1, or WAVE_FORMAT_EXTENSIBLE whose sub-format is PCM (as ffmpeg,
// sox and most editors write 24-bit files). Other tags and sub-formats are not PCM.
bool IsPcmFormat(const ChunkWalk& walk);

// Sample bytes the file really holds behind the data chunk's header at data_pos: the
// smaller of `data_length` and what lies between the first sample byte and the end of
// the file, in whole frames of `frame_bytes` when the file is shorter than the header
// says. A header that claims more than the file holds means a broken download or a file
// cut short.
int64_t DataBytesPresent(const HeaderSource& src, int64_t data_pos, int64_t data_length,
                         int frame_bytes);

// The five sample-rate windows, bounds included: 43000-45000, 47000-49000, 63000-66500,
// 87000-89000, 95000-96000 Hz.
bool SampleRateAccepted(int64_t rate);

// Error codes of the start check.
enum StartCheckCode : int {
  kCheckOk = 0,
  kCheckNotMonoStereo = 1,
  kCheckNoRiffWave = 2,
  kCheckNoData = 3,
  kCheckNot16Or24Bit = 4,
  kCheckNoFmt = 5,
  kCheckTooSmall = 6,
  kCheckTooBig = 7,
  kCheckSampleRate = 8,
  kCheckNotFound = 9,
  // The header claims at least the minimum of data, but the file ends before that
  // minimum: a broken download or a file cut short.
  kCheckDataCut = 10,
};
constexpr int kLastCheckCode = kCheckDataCut;

struct StartCheckResult {
  int code = kCheckOk;          // 0 or an error code 1 to 10
  bool non_pcm_notice = false;  // show the non-PCM warning (it comes before any error
                                // code 1, 4, 8, 3, 6 or 7); not for extensible PCM
  bool musifile_notice = false; // on success: show the MUSIFILE notice (IsMusifile was
                                // cleared, as the check does after showing it)
  bool data_cut = false;        // on success: the file holds less data than its header
                                // claims; DataLength is what it holds (show the notice)
  int64_t claimed_length = 0;   // the data chunk's length field when data_cut is set
};

// The header part of the start check on an opened source of the given length: fills
// `fmt` (all but SampleWidthCode) and answers the first failing code. On failure
// IsMusifile stays as read, for the problem screen. After codes 6 and 7 (which look at
// the length field) the data the file really holds is measured: when it is shorter than
// the field says, DataLength and DataEnd describe only what is there (whole frames) and
// data_cut is set; when what is there is less than the minimum of codes 6: code 10.
StartCheckResult CheckSourceHeader(const HeaderSource& src, AudioFormat& fmt);

// The whole start check on a file (without the playing-time query and the notices):
// code 9 when the file does not exist or cannot be opened for reading, 6 when it is
// shorter than 45000 bytes, else CheckSourceHeader. The file is closed again; the run
// opens it and moves to fmt.FirstSampleByte.
StartCheckResult StartCheckFile(const std::string& path, AudioFormat& fmt);

// The lines of the source problem screen from the top (code page 437; "" = empty line):
// header, path, the MUSIFILE line when set, the line of the code, the exit line.
std::vector<std::string> SourceProblemLines(int code, const std::string& read_path,
                                            bool is_musifile, int ui_language);

// The line of one error code as the problem screen shows it (same in both languages).
std::string SourceProblemCodeLine(int code, bool is_musifile);

// The two lines of the notice for a file that holds less data than its header claims:
// both lengths in seconds, and that only what is there is used (code page 437).
void DataCutNoticeLines(int ui_language, int64_t claimed_bytes, int64_t present_bytes,
                        int64_t bytes_per_second, std::string* line1, std::string* line2);

// The two hint lines of the MUSIFILE notice and the lines of the non-PCM warning.
void MusifileNoticeLines(int ui_language, std::string* line1, std::string* line2);
std::vector<std::string> NonPcmNoticeLines();

}  // namespace vol
