// WAV playback over SDL2 audio: one output device, opened on first use, mixes every
// playing alias. Each alias streams its file from disk in the audio callback, converts
// the samples to float stereo and lets SDL's audio stream convert them to the device rate.
//
//   file --read--> frames (any PCM) --to float stereo--> SDL_AudioStream --+--> device
//   (one per alias, under the device lock)               other aliases ---+   (clipped)
#include "platform/media.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace plat {
namespace {

constexpr int kDeviceRate = 48000;        // asked for; SDL may give another rate
constexpr int kDeviceSamples = 1024;      // frames per callback
constexpr int kReadFrames = 4096;         // source frames decoded per file read
constexpr int kWaveTagPcm = 1;
constexpr int kWaveTagFloat = 3;
constexpr int kWaveTagExtensible = 0xFFFE;
constexpr int kMaxChannels = 8;

struct Track {
  std::FILE* file = nullptr;
  std::unique_ptr<MediaDecoder> decoder;   // instead of the file
  int64_t data_start = 0;     // file offset of the first sample byte
  int64_t frames = 0;         // whole frames in the file
  int channels = 0;
  int bytes_per_sample = 0;
  bool is_float = false;
  int rate = 0;
  // Playback, changed under the device lock.
  SDL_AudioStream* stream = nullptr;   // float stereo at the file's rate -> device rate
  bool playing = false;
  int64_t start = 0;          // source frame where playing began
  int64_t next = 0;           // next source frame to put into the stream
  int64_t played = 0;         // device frames taken from the stream since start
  bool all_put = false;       // the stream has the rest of the file and was flushed
  // Decoded read-ahead: frames [buf_first, buf_first + buf_count) as float L/R pairs.
  std::vector<float> buf;
  int64_t buf_first = 0;
  int64_t buf_count = 0;
  std::vector<uint8_t> raw;
  std::vector<float> decoded;

  ~Track() {
    if (stream) SDL_FreeAudioStream(stream);
    if (file) std::fclose(file);
  }
};

struct Mixer {
  SDL_AudioDeviceID device = 0;
  int device_rate = kDeviceRate;
  std::map<std::string, std::unique_ptr<Track>> tracks;
  std::vector<float> converted;   // one callback's frames of one track (float stereo)
  ~Mixer() {
    if (device != 0 && SDL_WasInit(SDL_INIT_AUDIO)) SDL_CloseAudioDevice(device);
    device = 0;
  }
};

Mixer& M() {
  static Mixer mixer;
  return mixer;
}

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int64_t FileSize(std::FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return ftello(f);
}

// Reads the RIFF/WAVE header (also behind a MUSIFILE prefix) into the track.
bool ParseWave(std::FILE* f, Track* t) {
  const int64_t size = FileSize(f);
  if (size < 12) return false;
  uint8_t head[12];
  int64_t riff = 0;
  if (fseeko(f, 0, SEEK_SET) != 0 || std::fread(head, 1, 12, f) != 12) return false;
  if (std::memcmp(head, "MUSIFILE", 8) == 0) {
    riff = U32(head + 8);
    if (riff + 12 > size || fseeko(f, riff, SEEK_SET) != 0 || std::fread(head, 1, 12, f) != 12)
      return false;
  }
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  bool have_fmt = false;
  int tag = 0;
  int64_t pos = riff + 12;
  while (pos + 8 <= size) {
    uint8_t ch[8];
    if (fseeko(f, pos, SEEK_SET) != 0 || std::fread(ch, 1, 8, f) != 8) return false;
    const int64_t len = U32(ch + 4);
    if (std::memcmp(ch, "fmt ", 4) == 0 && len >= 16) {
      uint8_t fmt[40] = {};
      const size_t want = static_cast<size_t>(std::min<int64_t>(len, 40));
      if (std::fread(fmt, 1, want, f) != want) return false;
      tag = U16(fmt);
      t->channels = U16(fmt + 2);
      t->rate = static_cast<int>(U32(fmt + 4));
      const int bits = U16(fmt + 14);
      if (tag == kWaveTagExtensible && len >= 40) tag = U16(fmt + 24);
      t->bytes_per_sample = (bits + 7) / 8;
      t->is_float = (tag == kWaveTagFloat);
      have_fmt = true;
    } else if (std::memcmp(ch, "data", 4) == 0 && have_fmt) {
      if (tag != kWaveTagPcm && tag != kWaveTagFloat) return false;
      if (t->channels < 1 || t->channels > kMaxChannels || t->rate < 1000 || t->rate > 768000)
        return false;
      if (t->is_float ? t->bytes_per_sample != 4
                      : (t->bytes_per_sample < 1 || t->bytes_per_sample > 4))
        return false;
      t->data_start = pos + 8;
      const int64_t avail = std::min<int64_t>(len, size - t->data_start);
      t->frames = avail / (int64_t(t->channels) * t->bytes_per_sample);
      return t->frames > 0;
    }
    pos += 8 + len + (len & 1);
  }
  return false;
}

float SampleAt(const Track& t, const uint8_t* p) {
  switch (t.bytes_per_sample) {
    case 1: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 2: return static_cast<int16_t>(U16(p)) / 32768.0f;
    case 3: {
      int32_t v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) |
                                       (uint32_t(p[2]) << 24)) >> 8;
      return v / 8388608.0f;
    }
    default:
      if (t.is_float) {
        float v;
        std::memcpy(&v, p, 4);
        return std::isfinite(v) ? v : 0.0f;
      }
      return static_cast<int32_t>(U32(p)) / 2147483648.0f;
  }
}

// Makes frames [first, first + kReadFrames) available in the read-ahead (audio thread).
void Fill(Track& t, int64_t first) {
  const int64_t count = std::max<int64_t>(0, std::min<int64_t>(kReadFrames, t.frames - first));
  if (t.decoder) {
    std::vector<float>& d = t.decoded;
    d.assign(static_cast<size_t>(kReadFrames) * static_cast<size_t>(t.channels), 0.0f);
    const int64_t got = count > 0 ? std::max<int64_t>(0, t.decoder->Read(first, count, d.data())) : 0;
    t.buf.assign(static_cast<size_t>(kReadFrames) * 2, 0.0f);
    for (int64_t i = 0; i < got; ++i) {
      const float l = d[static_cast<size_t>(i * t.channels)];
      t.buf[static_cast<size_t>(2 * i)] = l;
      t.buf[static_cast<size_t>(2 * i + 1)] = t.channels > 1 ? d[static_cast<size_t>(i * t.channels + 1)] : l;
    }
    t.buf_first = first;
    t.buf_count = count;
    return;
  }
  const int frame_bytes = t.channels * t.bytes_per_sample;
  t.raw.resize(static_cast<size_t>(kReadFrames) * frame_bytes);
  t.buf.assign(static_cast<size_t>(kReadFrames) * 2, 0.0f);
  size_t got = 0;
  if (count > 0 && fseeko(t.file, t.data_start + first * frame_bytes, SEEK_SET) == 0)
    got = std::fread(t.raw.data(), frame_bytes, static_cast<size_t>(count), t.file);
  for (size_t i = 0; i < got; ++i) {
    const uint8_t* fr = t.raw.data() + i * frame_bytes;
    const float l = SampleAt(t, fr);
    const float r = t.channels > 1 ? SampleAt(t, fr + t.bytes_per_sample) : l;
    t.buf[2 * i] = l;
    t.buf[2 * i + 1] = r;
  }
  t.buf_first = first;
  t.buf_count = count;  // frames beyond a short read stay silent
}

// Source frames played, from the device frames taken since the start.
int64_t PlayedFrames(const Track& t, int device_rate) {
  const int64_t frames = t.start + t.played * t.rate / device_rate;
  return std::min(frames, t.frames);
}

// Audio thread: mix every playing track into the float stereo output.
void Callback(void*, Uint8* stream, int len) {
  Mixer& m = M();
  float* out = reinterpret_cast<float*>(stream);
  const int frames = len / static_cast<int>(2 * sizeof(float));
  std::fill(out, out + 2 * frames, 0.0f);
  m.converted.resize(static_cast<size_t>(2 * frames));
  const int want = frames * static_cast<int>(2 * sizeof(float));
  for (auto& entry : m.tracks) {
    Track& t = *entry.second;
    if (!t.playing || !t.stream) continue;
    // Keep the stream ahead of the device; the end of the file flushes it.
    while (!t.all_put && SDL_AudioStreamAvailable(t.stream) < want) {
      if (t.next >= t.frames) {
        SDL_AudioStreamFlush(t.stream);
        t.all_put = true;
        break;
      }
      Fill(t, t.next);
      SDL_AudioStreamPut(t.stream, t.buf.data(),
                         static_cast<int>(t.buf_count * 2 * static_cast<int64_t>(sizeof(float))));
      t.next += t.buf_count;
    }
    const int got = std::max(0, SDL_AudioStreamGet(t.stream, m.converted.data(), want));
    const int got_frames = got / static_cast<int>(2 * sizeof(float));
    for (int i = 0; i < 2 * got_frames; ++i) out[i] += m.converted[static_cast<size_t>(i)];
    t.played += got_frames;
    if (got_frames < frames && t.all_put) {
      t.playing = false;   // played to its end
      t.start = t.frames;
      t.played = 0;
    }
  }
  for (int i = 0; i < 2 * frames; ++i) out[i] = std::max(-1.0f, std::min(1.0f, out[i]));
}

// Opens the device on first use (again after SDL was shut down).
bool EnsureDevice() {
  Mixer& m = M();
  if (m.device != 0 && SDL_WasInit(SDL_INIT_AUDIO)) return true;
  m.device = 0;  // never opened, or SDL was shut down under us
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kDeviceRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kDeviceSamples;
  want.callback = Callback;
  m.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (m.device == 0) return false;
  m.device_rate = have.freq > 0 ? have.freq : kDeviceRate;
  SDL_PauseAudioDevice(m.device, 0);
  return true;
}

// Lock guard for the tracks against the audio thread.
struct DeviceLock {
  SDL_AudioDeviceID id;
  DeviceLock() : id(M().device != 0 && SDL_WasInit(SDL_INIT_AUDIO) ? M().device : 0) {
    if (id) SDL_LockAudioDevice(id);
  }
  ~DeviceLock() {
    if (id) SDL_UnlockAudioDevice(id);
  }
};

Track* Find(const std::string& alias) {
  auto it = M().tracks.find(Upper(alias));
  return it == M().tracks.end() ? nullptr : it->second.get();
}

}  // namespace

int MediaOpenFile(const std::string& alias, const std::string& path) {
  MediaCloseAlias(alias);
  auto t = std::make_unique<Track>();
  t->file = std::fopen(path.c_str(), "rb");
  if (!t->file) return 275;  // the file cannot be opened
  if (!ParseWave(t->file, t.get())) return 263;  // not a playable WAV
  if (EnsureDevice())
    t->stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, t->rate, AUDIO_F32SYS, 2, M().device_rate);
  DeviceLock lock;
  M().tracks[Upper(alias)] = std::move(t);
  return 0;
}

int MediaOpenDecoded(const std::string& alias, std::unique_ptr<MediaDecoder> decoder) {
  MediaCloseAlias(alias);
  if (!decoder || decoder->Channels() < 1 || decoder->Channels() > kMaxChannels ||
      decoder->Rate() < 1000 || decoder->Rate() > 768000 || decoder->Frames() < 1)
    return 263;  // not playable
  auto t = std::make_unique<Track>();
  t->channels = decoder->Channels();
  t->rate = decoder->Rate();
  t->frames = decoder->Frames();
  t->decoder = std::move(decoder);
  if (EnsureDevice())
    t->stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, t->rate, AUDIO_F32SYS, 2, M().device_rate);
  DeviceLock lock;
  M().tracks[Upper(alias)] = std::move(t);
  return 0;
}

void MediaCloseAlias(const std::string& alias) {
  std::unique_ptr<Track> gone;
  {
    DeviceLock lock;
    auto it = M().tracks.find(Upper(alias));
    if (it == M().tracks.end()) return;
    gone = std::move(it->second);
    M().tracks.erase(it);
  }
  // The file is closed outside the lock, when `gone` ends.
}

void MediaPlayFrom(const std::string& alias, int64_t from_ms) {
  DeviceLock lock;
  Track* t = Find(alias);
  if (!t) return;
  const int64_t start = std::max<int64_t>(0, from_ms) * t->rate / 1000;
  t->start = t->next = std::min(start, t->frames);
  t->played = 0;
  t->all_put = false;
  if (t->stream) SDL_AudioStreamClear(t->stream);
  t->playing = lock.id != 0 && t->stream && t->start < t->frames;
}

void MediaStopAlias(const std::string& alias) {
  DeviceLock lock;
  if (Track* t = Find(alias)) t->playing = false;
}

int64_t MediaLengthMs(const std::string& alias) {
  DeviceLock lock;
  Track* t = Find(alias);
  return t ? t->frames * 1000 / t->rate : 0;
}

int64_t MediaPositionMs(const std::string& alias) {
  DeviceLock lock;
  Track* t = Find(alias);
  return t ? PlayedFrames(*t, M().device_rate) * 1000 / t->rate : 0;
}

bool MediaIsPlaying(const std::string& alias) {
  DeviceLock lock;
  Track* t = Find(alias);
  return t && t->playing;
}

bool MediaOutputAvailable() { return EnsureDevice(); }

}  // namespace plat
