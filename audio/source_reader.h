// Every readable source beyond the engine's own WAV files: what a file holds (container,
// sample format, rate, channels, length, the chunks and tags it carries) and a reader of
// its frames. RIFF/WAVE in all its valid layouts (any chunks in any order with their pad
// bytes, WAVE_FORMAT_EXTENSIBLE, RF64/BW64 with ds64, the data sizes of streaming writers)
// is read here directly; FLAC, Ogg Vorbis, Opus, AIFF/AIFC, W64, CAF and the rest of what
// libsndfile reads go through libsndfile. No drawing, no waiting, nothing thrown.
//
//   file ──ProbeSource──> SourceInfo ──OpenFrameReader──> frames as integers or floats
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vol {

enum class SourceContainer { kWav, kRf64, kLibsndfile };

// How the samples are stored. The integer ones are read without loss as left-justified
// 32-bit values; the others as floats, full scale 1.0.
enum class SampleEncoding {
  kPcm8,      // unsigned 8-bit (WAV) or signed 8-bit
  kPcm16,
  kPcm24,
  kPcm32,
  kFloat32,
  kFloat64,
  kDecoded,   // a coded format (Vorbis, Opus, ADPCM, ...) decoded to floats
};
bool IsIntegerEncoding(SampleEncoding e);

constexpr int64_t kMinSourceRate = 8000;
constexpr int64_t kMaxSourceRate = 384000;

// The common descriptive tags, for an MP3 result's ID3v2 tag. Empty = not there.
struct SourceTags {
  std::string title, artist, album, date, track, genre, comment;
  bool empty() const {
    return title.empty() && artist.empty() && album.empty() && date.empty() && track.empty() &&
           genre.empty() && comment.empty();
  }
};

struct SourceInfo {
  std::string path;
  bool readable = false;
  // Why it cannot be read (plain ASCII, English and German), with what was found: "6
  // channels", "MPEG audio", "not an audio file". Set when readable is false.
  std::string problem_en, problem_de;
  bool too_many_channels = false;   // the problem is the channel count

  SourceContainer container = SourceContainer::kWav;
  int sf_format = 0;                // libsndfile's format (kLibsndfile; WAV: 0)
  std::string format_name;          // "WAV float 32-bit", "FLAC 24-bit", ...
  SampleEncoding encoding = SampleEncoding::kPcm16;
  int channels = 0;
  int64_t sample_rate = 0;
  int64_t frames = 0;

  // WAV and RF64, read directly: the sample data's 0-based file offset and length in
  // bytes (whole frames), the bytes of one sample in the file, and whether the data runs
  // to the end of the file (a streaming writer's size).
  int64_t data_offset = 0;
  int64_t data_bytes = 0;
  int container_bytes = 0;
  bool streamed_size = false;
  bool unsigned_8bit = true;        // WAV 8-bit samples are unsigned
  // Every chunk of the file but fmt, data and those that describe the old layout (fact,
  // JUNK, PAD, ds64), each whole as it stands (tag, length, body, pad byte), in order.
  std::vector<std::string> kept_chunks;
  SourceTags tags;                  // WAV: from LIST/INFO; others: from the container
};

// What a file holds; never throws. Channels beyond two, rates outside 8 to 384 kHz, files
// without a single frame and what no reader understands are not readable (the problem
// names what was found).
SourceInfo ProbeSource(const std::string& path);

// The same for bytes in memory (WAV family only; the fuzz targets and the tests).
SourceInfo ProbeWavBytes(const uint8_t* bytes, int64_t size);

// The frames of a source, from the first on; Seek moves to any frame.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  // Up to `frames` frames, interleaved. Integer encodings: left-justified 32-bit values
  // (a 16-bit sample s reads as s << 16); floats: full scale 1.0, non-finite values as 0.
  // Answers the frames read: fewer only at the end of the data, -1 when reading failed.
  virtual int64_t ReadInt(int32_t* out, int64_t frames) = 0;
  virtual int64_t ReadFloat(float* out, int64_t frames) = 0;
  virtual bool Seek(int64_t frame) = 0;
};

// Opens the file of a readable source. nullptr (and errno set) when it cannot be opened.
std::unique_ptr<FrameReader> OpenFrameReader(const SourceInfo& info);

// Names of files the open dialog, the folder batch and the command line take: WAV and MP3
// as before, and the other containers (flac, ogg, oga, opus, aif, aiff, aifc, caf, w64,
// rf64, bwf, wave).
bool HasAudioExtension(const std::string& path);
// The extensions as "*.wav" patterns, upper and lower case, for a file chooser.
std::vector<std::string> AudioExtensionPatterns();

}  // namespace vol
