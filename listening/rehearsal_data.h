// The zoom rehearsal's file work without a window: the silent header check, the stretch
// of the data under the magnifier, the 16-bit audio with soft edges and the rehearsal WAV.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "listening/envelope_data.h"

namespace vol {

constexpr int64_t kRehearsalMinFileBytes = 90000;  // smaller files are not rehearsed
constexpr int kFadeFrames = 2000;                  // soft edges at both ends
constexpr double kFadeStep = 0.0005;               // gain step per frame of a fade

enum class RehearsalCheck { kOk, kUnsuitable, kTooBig };

// The silent check: RIFF/WAVE, fmt, PCM, mono/stereo, 16/24 bit, data found, the rate
// within 44000..97000 Hz and a fmt chunk of at most 18 bytes (WAVE_FORMAT_EXTENSIBLE with
// the PCM sub-format, which the load takes, whatever its length). kTooBig for data chunks
// above the size limit. The header fields are filled when the walk found them.
RehearsalCheck CheckRehearsalSource(std::FILE* f, SourceHeader* header);

// Byte offsets into the sample data: start S and length N of the zoom area around the
// zoom centre (a window x); too_short when N is below a quarter of a second.
struct ZoomArea {
  int64_t start = 0;
  int64_t length = 0;
  bool too_short = false;
};
ZoomArea ComputeZoomArea(int64_t data_length, int channels, int bytes_per_sample,
                         int64_t sample_rate, int zoom_centre);

// 16-bit audio of the area: 24-bit samples keep their upper two bytes; fade-in over the
// first and fade-out over the last 2000 frames (factor n * 0.0005, rounded down).
std::vector<uint8_t> RehearsalAudio(const std::vector<uint8_t>& raw, int channels, bool wide);

// Writes the rehearsal WAV in one go into its (new, empty) working file: 16-bit PCM
// header with its final sizes, the audio, a pad byte when odd. False when it cannot be
// written.
bool WriteRehearsalFile(std::FILE* file, const std::vector<uint8_t>& audio, int channels,
                        int64_t sample_rate);

}  // namespace vol
