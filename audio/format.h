// The format of a source WAV file as the source check reads it from its header.
#pragma once
#include <cstdint>

namespace vol {

struct AudioFormat {
  int16_t Channels = 0;          // 1 mono, 2 stereo
  int32_t SampleRate = 0;        // Hz; 0 until a file is loaded (48000 assumed for filters)
  int16_t BitsPerSample = 0;     // 16 or 24
  // 0 for 16-bit sources; for 24-bit sources the channel count (1 or 2). Set by the load
  // check only; the run and the output header take the bytes per sample from it
  // (BytesPerSample below).
  int16_t SampleWidthCode = 0;
  int64_t DataStart = 0;         // 1-based byte position of the first sample
  int64_t DataLength = 0;        // bytes of sample data (the data chunk's length field)

  // Filled by the chunk walk as well:
  int32_t FormatTag = 0;         // the fmt chunk's format tag; 1 = PCM, 0xFFFE extensible
  int64_t FormatLength = 0;      // the fmt chunk's length field
  int64_t DataEnd = 0;           // 1-based position of the data chunk's header + DataLength
  int64_t FirstSampleByte = 0;   // the same position as DataStart: data header + 8
  int16_t IsMusifile = 0;        // the file starts with a MUSIFILE header
};

// Bytes per sample of one channel: 2 when SampleWidthCode is 0, else 3.
inline int BytesPerSample(const AudioFormat& f) { return f.SampleWidthCode == 0 ? 2 : 3; }

}  // namespace vol
