// In-process playback of WAV files over the sound output: files opened under named
// aliases, length and position in milliseconds, play from a position, stop, close. Any
// number of aliases may play at once; they are mixed. Called by listening/media_ui.cpp only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// Opens a PCM WAV file (8, 16, 24 or 32 bit integer or 32-bit float, mono or stereo, any
// sample rate; resampled to the output) under an alias, closing what the alias held.
// Returns 0 when the file can be played, else a non-zero code; an alias whose file could
// not be opened holds nothing and answers length 0 and position 0.
int MediaOpenFile(const std::string& alias, const std::string& path);
// A file the platform does not read itself (FLAC, Ogg, AIFF, ...), decoded by the caller:
// frames as floats (full scale 1.0) from any position. Read is called on the sound
// thread.
class MediaDecoder {
 public:
  virtual ~MediaDecoder() = default;
  virtual int Channels() const = 0;
  virtual int Rate() const = 0;
  virtual int64_t Frames() const = 0;
  // Frames [first, first + count) interleaved; answers how many (fewer at the end).
  virtual int64_t Read(int64_t first, int64_t count, float* out) = 0;
};
// Opens a decoded file under an alias, as MediaOpenFile does. 0, or non-zero when it
// cannot be played.
int MediaOpenDecoded(const std::string& alias, std::unique_ptr<MediaDecoder> decoder);
// Releases the alias (stops it first). Unknown aliases are ignored.
void MediaCloseAlias(const std::string& alias);
// Plays the alias from a position in ms (0 = start; past the end = nothing to play).
void MediaPlayFrom(const std::string& alias, int64_t from_ms);
// Stops the alias where it is; its position stays.
void MediaStopAlias(const std::string& alias);
// Length of the opened file in ms (0 when the alias holds nothing).
int64_t MediaLengthMs(const std::string& alias);
// Position reached in ms: the audio handed to the sound output so far (0 when nothing).
int64_t MediaPositionMs(const std::string& alias);
// True while the alias is playing (started and not yet at its end or stopped).
bool MediaIsPlaying(const std::string& alias);
// True when a sound output could be opened (SDL audio, also the dummy driver).
bool MediaOutputAvailable();

}  // namespace plat
