// The format of a source WAV file as the source check reads it from its header.
#pragma once
#include <cstdint>

namespace vol {

struct AudioFormat {
  int16_t Channels = 0;          // 1 mono, 2 stereo
  int32_t SampleRate = 0;        // Hz; 0 until a file is loaded (48000 assumed for filters)
  int16_t BitsPerSample = 0;     // 16 or 24
  int16_t SampleWidthCode = 0;   // bytes per sample of one channel (2 or 3)
  int64_t DataStart = 0;         // 1-based byte position of the first sample
  int64_t DataLength = 0;        // bytes of sample data
};

}  // namespace vol
