// Reading any source: the full RIFF/WAVE walk, libsndfile for the other containers, and
// the frame readers over both.
#include "audio/source_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/metadata.h"
#include "audio/wav_header.h"

namespace vol {

// Finds out what an audio file holds and reads its frames as 32-bit integers or floats.
// ProbeSource first walks the file as RIFF/WAVE; what that walk cannot take goes to libsndfile,
// and both ways fill the same SourceInfo, which CheckShape tests last. OpenFrameReader then turns
// a readable SourceInfo into one of two FrameReader classes, picked by its container field, so the
// probe has to come first. A refusal travels as readable false with an English and a German text.
// The encoding field decides between the integer and the float path, and this function draws that
// line.
bool IsIntegerEncoding(SampleEncoding e) {
  return e == SampleEncoding::kPcm8 || e == SampleEncoding::kPcm16 ||
         e == SampleEncoding::kPcm24 || e == SampleEncoding::kPcm32;
}

namespace {

constexpr uint32_t kSizeUnknown32 = 0xFFFFFFFFu;
constexpr int64_t kMaxKeptChunkBytes = 64ll << 20;     // a larger chunk is not carried
// WalkWav holds the kept chunks in memory, hence the caps. A chunk that would pass either one is
// skipped and the walk goes on, so a later, smaller chunk can still be kept.
constexpr int64_t kMaxKeptTotalBytes = 256ll << 20;
// 0xFFFE says that the real tag sits in the sub-format field; TakeFmt reads that one instead and
// then accepts 1 and 3 alone.
constexpr uint16_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;
// The GUID tail of the WAVE_FORMAT_EXTENSIBLE sub-formats whose first two bytes are a
// format tag: xxxx0000-0000-0010-8000-00AA00389B71.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Bytes at 0-based offsets of a file or a buffer; reads past the end come back short.
struct Bytes {
  // The source is data when that is set, otherwise file. The owner must fill in size as well: with
  // size 0 every read answers 0.
  std::FILE* file = nullptr;
  const uint8_t* data = nullptr;
  int64_t size = 0;
  size_t Read(int64_t offset, void* out, size_t n) const {
    if (offset < 0 || offset >= size) return 0;
    // Cuts the request to what is left: 12 bytes asked at offset 95 of 100 give 5. Callers compare
    // the answer with the length they wanted to notice a short read.
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - offset));
    if (data) {
      std::memcpy(out, data + offset, n);
      return n;
    }
    // Seeks on each call, so reads may come in any order and WalkWav can look ahead without losing
    // its place.
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, n, file);
  }
};

uint64_t Le64(const uint8_t* p) {
  // The upper half is widened before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  return static_cast<uint64_t>(GetLe32(p)) | static_cast<uint64_t>(GetLe32(p + 4)) << 32;
}

// Chunk tags are letters, digits and blanks; these are the ones writers use most.
bool PlausibleTag(const uint8_t* t) {
  for (int i = 0; i < 4; ++i)
    if (!std::isalnum(t[i]) && t[i] != ' ' && t[i] != '_') return false;
  return true;
}
bool KnownTag(const uint8_t* t) {
  // Used to break a tie: when both places after an odd chunk look like a tag, a name from this
  // list wins over one that is not in it.
  static const char* const kKnown[] = {"data", "fmt ", "LIST", "bext", "iXML", "JUNK", "junk",
                                       "fact", "cue ", "smpl", "inst", "id3 ", "ID3 ", "PAD ",
                                       "acid", "cart", "axml", "umid", "PEAK", "ds64", "DISP",
                                       "minf", "elm1", "regn", "levl", "plst", "FLLR"};
  for (const char* k : kKnown)
    if (std::memcmp(t, k, 4) == 0) return true;
  return false;
}

// Tells which chunks are not carried along. They describe the old layout, which a new file has to
// state afresh. A second fmt or data chunk ends up here too and is passed over, since WalkWav
// takes the first of each.
bool DroppedChunk(const uint8_t* tag) {
  static const char* const kDropped[] = {"fmt ", "data", "fact", "JUNK", "junk", "PAD ",
                                         "pad ", "ds64"};
  for (const char* d : kDropped)
    if (std::memcmp(tag, d, 4) == 0) return true;
  return false;
}

// Touches nothing but the verdict and its texts, so format_name, channels and the rest stay as
// found and callers can still build messages from them.
void Refuse(SourceInfo& info, const std::string& en, const std::string& de) {
  info.readable = false;
  info.problem_en = en;
  info.problem_de = de;
}

std::string Bits(int bits) { return std::to_string(bits) + "-bit"; }

// Checks what every source must be and names it.
void CheckShape(SourceInfo& info) {
  // An earlier refusal keeps its own text. The tests below run in order and the first that fails
  // names the problem: a file with 6 channels at 4000 Hz is reported for its channels.
  if (!info.readable) return;
  if (info.channels < 1) {
    Refuse(info, info.format_name + " without channels", info.format_name + " ohne Kanäle");
  } else if (info.channels > 2) {
    const std::string n = std::to_string(info.channels);
    // Lets a caller tell this case apart without reading the problem text.
    info.too_many_channels = true;
    Refuse(info,
           n + " channels: mix down first, e.g. ffmpeg -i IN -ac 2 OUT.wav",
           n + " Kanäle: erst abmischen, z.B. ffmpeg -i IN -ac 2 OUT.wav");
  } else if (info.sample_rate < kMinSourceRate || info.sample_rate > kMaxSourceRate) {
    const std::string r = std::to_string(info.sample_rate);
    Refuse(info, r + " Hz: 8000 to 384000 Hz are taken", r + " Hz: 8000 bis 384000 Hz gehen");
  } else if (info.frames < 1) {
    Refuse(info, info.format_name + " without audio data",
           info.format_name + " ohne Audiodaten");
  }
}

// The fmt chunk's body into the info: false when the format is none this reader reads
// itself (libsndfile may still read it).
bool TakeFmt(const uint8_t* body, int64_t length, SourceInfo& info) {
  // The length is the chunk's own, not that of the caller's 40-byte buffer, which is zero-filled
  // past a short chunk. The fields read here take up the first 16 bytes.
  if (length < 16) return false;
  uint16_t tag = GetLe16(body);
  info.channels = GetLe16(body + 2);
  info.sample_rate = GetLe32(body + 4);
  const int block_align = GetLe16(body + 12);
  const int bits = GetLe16(body + 14);
  if (tag == kTagExtensible) {
    // The sub-format GUID fills bytes 24 to 39: the tag in its first two, the fixed tail in the
    // other 14. With another tail those two bytes are no format tag, so the file is left to
    // libsndfile.
    if (length < 40 || std::memcmp(body + 26, kGuidTail, sizeof kGuidTail) != 0) return false;
    tag = GetLe16(body + 24);
  }
  // Rules out a division by zero below and a block that does not split evenly among the channels.
  if (info.channels < 1 || block_align < 1 || block_align % info.channels != 0) return false;
  // The sample's width comes from the block size, not from the bit depth: 20-bit stereo with a
  // block of 6 bytes gives 3 bytes per sample and is read as kPcm24.
  info.container_bytes = block_align / info.channels;
  const int cb = info.container_bytes;
  if (tag == kTagPcm) {
    // Fewer bits than the container holds are fine, as the frame reader converts the whole
    // container: 20 bits in 3 bytes pass, 20 bits in 2 bytes do not.
    if (bits < 1 || bits > 8 * cb) return false;
    switch (cb) {
      case 1: info.encoding = SampleEncoding::kPcm8; break;
      case 2: info.encoding = SampleEncoding::kPcm16; break;
      case 3: info.encoding = SampleEncoding::kPcm24; break;
      case 4: info.encoding = SampleEncoding::kPcm32; break;
      default: return false;
    }
    info.format_name = "WAV PCM " + Bits(bits);
  } else if (tag == kTagFloat) {
    // For floats the depth must fill the container exactly, since the bytes are later copied
    // straight into a float or a double.
    if (cb == 4 && bits == 32) info.encoding = SampleEncoding::kFloat32;
    else if (cb == 8 && bits == 64) info.encoding = SampleEncoding::kFloat64;
    else return false;
    info.format_name = "WAV float " + Bits(bits);
  } else {
    return false;
  }
  return true;
}

// The RIFF/RF64 walk. Answers false when the bytes are no RIFF/WAVE file at all; a WAVE
// file in a format this reader does not read itself comes back with readable false and
// format_name empty (for libsndfile to try).
bool WalkWav(const Bytes& in, SourceInfo& info) {
  uint8_t head[12];
  int64_t riff = 0;
  if (in.Read(0, head, 12) != 12) return false;
  bool musifile = true;
  for (int i = 0; i < 8; ++i)
    if (std::toupper(head[i]) != "MUSIFILE"[i]) musifile = false;
  if (musifile) {
    // Here the RIFF header starts at the offset stored behind the eight letters. The head is read
    // again from there and the walk starts behind it, but all positions, data_offset included,
    // still count from the start of the file.
    riff = GetLe32(head + 8);
    if (in.Read(riff, head, 12) != 12) return false;
  }
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
  if ((std::memcmp(head, "RIFF", 4) != 0 && !rf64) || std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  info.container = rf64 ? SourceContainer::kRf64 : SourceContainer::kWav;
  // The RIFF size bounds the walk when it is plausible; streaming writers leave it open.
  int64_t end = in.size;
  const uint32_t riff_size = GetLe32(head + 4);
  // The size field counts from behind itself, hence the 8: in a file of 1000 bytes a size of 492
  // ends the walk at 500, so bytes appended after the RIFF part are not taken for chunks. RF64
  // keeps its real size elsewhere, so there the file's end is the bound.
  if (!rf64 && riff_size >= 4 && riff_size != kSizeUnknown32 && riff + 8 + int64_t{riff_size} < end)
    end = riff + 8 + int64_t{riff_size};

  uint64_t ds64_data = 0;
  bool have_fmt = false, have_data = false, fmt_ours = false;
  int64_t kept_total = 0;
  int64_t pos = riff + 12;
  while (pos + 8 <= end) {
    uint8_t ch[8];
    if (in.Read(pos, ch, 8) != 8) break;
    const uint32_t len32 = GetLe32(ch + 4);
    const int64_t body = pos + 8;
    int64_t len = len32;
    if (std::memcmp(ch, "ds64", 4) == 0 && len >= 16) {
      uint8_t d[16];
      // The 64-bit data length is the second number in the chunk, after the 64-bit RIFF size. It
      // is used only if ds64 comes before data, as the format demands.
      if (in.Read(body, d, 16) == 16) ds64_data = Le64(d + 8);
    } else if (std::memcmp(ch, "fmt ", 4) == 0 && !have_fmt) {
      uint8_t f[40] = {};
      const size_t want = static_cast<size_t>(std::min<int64_t>(len, 40));
      // A fmt chunk cut short ends the walk with have_fmt still false, which leaves the file to
      // libsndfile.
      if (in.Read(body, f, want) != want) break;
      have_fmt = true;
      fmt_ours = TakeFmt(f, len, info);
    } else if (std::memcmp(ch, "data", 4) == 0 && !have_data) {
      have_data = true;
      if (rf64 && len32 == kSizeUnknown32 && ds64_data > 0) {
        // Limiting to the file size first keeps the cast to a signed number in range; the cut to
        // what follows the chunk header comes further down.
        len = static_cast<int64_t>(std::min<uint64_t>(ds64_data, static_cast<uint64_t>(in.size)));
      } else if (len32 == kSizeUnknown32 || len32 == 0) {
        // A streaming writer did not know the length: the data runs to the end.
        len = in.size - body;
        info.streamed_size = true;
      }
      if (len > in.size - body) len = in.size - body;   // a file cut short
      info.data_offset = body;
      info.data_bytes = std::max<int64_t>(len, 0);
      // The data was taken to the end of the file, so no chunk can follow it.
      if (info.streamed_size) break;
    } else if (!DroppedChunk(ch)) {
      // Header, body and pad byte: a body of 5 bytes makes 8 + 5 + 1 = 14.
      const int64_t whole = 8 + len + (len & 1);
      if (body + len > in.size) break;                   // a chunk cut short is not kept
      if (len <= kMaxKeptChunkBytes && kept_total + whole <= kMaxKeptTotalBytes) {
        std::string chunk(static_cast<size_t>(whole), '\0');
        // The pad byte is not read from the file but left zero, because some writers omit it and
        // the byte found there would belong to the next tag.
        const size_t got = in.Read(pos, &chunk[0], static_cast<size_t>(8 + len));
        if (got != static_cast<size_t>(8 + len)) break;
        if (len & 1) chunk[static_cast<size_t>(whole - 1)] = '\0';
        // The list type is the first four bytes of the body, at offset 8 of the chunk. An INFO
        // list yields the tags and is still kept whole below.
        if (std::memcmp(ch, "LIST", 4) == 0 && len >= 4 &&
            std::memcmp(chunk.data() + 8, "INFO", 4) == 0)
          TagsFromInfoList(chunk, &info.tags);
        info.kept_chunks.push_back(std::move(chunk));
        kept_total += whole;
      }
    }
    // The next chunk follows the pad byte of an odd length; some writers leave the pad
    // out, which shows where the tag after the pad is none and the one before it is.
    int64_t next = body + len + (len & 1);
    if (len & 1) {
      uint8_t a[4] = {}, b[4] = {};
      const bool padded = in.Read(next, a, 4) == 4 && PlausibleTag(a);
      const bool unpadded = in.Read(next - 1, b, 4) == 4 && PlausibleTag(b);
      // With a 5-byte body at 100 the next tag should be at 106. If 105 holds a plausible tag and
      // 106 does not, the pad was left out. If both look plausible, only a known name at 105
      // against an unknown one at 106 moves the walk back; otherwise the pad is assumed.
      if (unpadded && (!padded || (KnownTag(b) && !KnownTag(a)))) next -= 1;
    }
    // Every turn has to move forward, or the loop would not end.
    if (next <= pos) break;
    pos = next;
  }
  // Answers true all the same: the bytes are a WAVE file, and ProbeSource then keeps the chunks
  // found here even though libsndfile does the decoding. The name is cleared because TakeFmt may
  // have set it before the data chunk turned out to be missing.
  if (!have_fmt || !have_data || !fmt_ours) {
    info.format_name.clear();   // libsndfile's turn
    return true;
  }
  const int frame = info.channels * info.container_bytes;
  // Drops a torn last frame: 1003 bytes of 16-bit stereo, 4 bytes a frame, become 1000 bytes and
  // 250 frames. The frame size is not zero here, as TakeFmt accepted the format.
  info.data_bytes = info.data_bytes / frame * frame;
  info.frames = info.data_bytes / frame;
  info.readable = true;
  return true;
}

// ---- libsndfile ----------------------------------------------------------------------

std::string SubtypeName(int format, SampleEncoding* e) {
  // The encoding chosen here decides whether samples count as integers. Widths without a type of
  // their own go to the next larger one, as 20-bit ALAC to kPcm24. TakeSndfile compares the
  // returned text with "Opus", so that string must not change on its own.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: *e = SampleEncoding::kPcm8; return "8-bit";
    case SF_FORMAT_PCM_U8: *e = SampleEncoding::kPcm8; return "8-bit";
    case SF_FORMAT_PCM_16: *e = SampleEncoding::kPcm16; return "16-bit";
    case SF_FORMAT_PCM_24: *e = SampleEncoding::kPcm24; return "24-bit";
    case SF_FORMAT_PCM_32: *e = SampleEncoding::kPcm32; return "32-bit";
    case SF_FORMAT_FLOAT: *e = SampleEncoding::kFloat32; return "float 32-bit";
    case SF_FORMAT_DOUBLE: *e = SampleEncoding::kFloat64; return "float 64-bit";
    case SF_FORMAT_ALAC_16: *e = SampleEncoding::kPcm16; return "ALAC 16-bit";
    case SF_FORMAT_ALAC_20: *e = SampleEncoding::kPcm24; return "ALAC 20-bit";
    case SF_FORMAT_ALAC_24: *e = SampleEncoding::kPcm24; return "ALAC 24-bit";
    case SF_FORMAT_ALAC_32: *e = SampleEncoding::kPcm32; return "ALAC 32-bit";
    case SF_FORMAT_ULAW: *e = SampleEncoding::kPcm16; return "u-law";
    case SF_FORMAT_ALAW: *e = SampleEncoding::kPcm16; return "A-law";
    case SF_FORMAT_VORBIS: *e = SampleEncoding::kDecoded; return "Vorbis";
    case SF_FORMAT_OPUS: *e = SampleEncoding::kDecoded; return "Opus";
    default: *e = SampleEncoding::kDecoded; return "coded";
  }
}

// These names are more than display text: TakeSndfile tests for "Ogg" to build the format name.
std::string ContainerName(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return "WAV";
    case SF_FORMAT_WAVEX: return "WAV";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_W64: return "W64";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG: return "Ogg";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_MPEG: return "MPEG";
    default: return "audio";
  }
}

// An encoder's output kept in memory, for the test below.
struct MemoryOut {
  std::string bytes;
  // The read and write position, shared by the callbacks below as a file's would be.
  sf_count_t at = 0;
};
sf_count_t MemLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryOut*>(user)->bytes.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  MemoryOut& m = *static_cast<MemoryOut*>(user);
  const sf_count_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? MemLength(user) : 0;
  // A place before the start is refused and the position stays. A place past the end is allowed:
  // MemRead then gives 0 bytes, and MemWrite fills the gap with zeros.
  if (base + offset < 0) return -1;
  m.at = base + offset;
  return m.at;
}
sf_count_t MemRead(void* p, sf_count_t n, void* user) {
  MemoryOut& m = *static_cast<MemoryOut*>(user);
  const sf_count_t have = std::max<sf_count_t>(0, std::min<sf_count_t>(n, MemLength(user) - m.at));
  if (have > 0) std::memcpy(p, m.bytes.data() + m.at, static_cast<size_t>(have));
  m.at += have;
  return have;
}
sf_count_t MemWrite(const void* p, sf_count_t n, void* user) {
  MemoryOut& m = *static_cast<MemoryOut*>(user);
  // Grows only when the write passes the end, so an encoder that goes back to fill in its header
  // overwrites in place and keeps what follows.
  if (m.bytes.size() < static_cast<size_t>(m.at + n)) m.bytes.resize(static_cast<size_t>(m.at + n));
  std::memcpy(&m.bytes[static_cast<size_t>(m.at)], p, static_cast<size_t>(n));
  m.at += n;
  return n;
}
sf_count_t MemTell(void* user) { return static_cast<MemoryOut*>(user)->at; }

// True when libsndfile can write a copy in the source's own format, rate and channels:
// a container may hold what its encoder will not make (a FLAC at 175172 Hz), found out
// here on a few frames in memory rather than at the end of a run.
bool WritableBack(const SF_INFO& source) {
  SF_INFO si{};
  si.channels = source.channels;
  si.samplerate = source.samplerate;
  si.format = source.format;
  // Has to outlive the handle, since libsndfile calls back into it until sf_close returns.
  MemoryOut out;
  SF_VIRTUAL_IO vio{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SNDFILE* sf = sf_open_virtual(&vio, SFM_WRITE, &si, &out);
  if (!sf) return false;
  constexpr sf_count_t kFrames = 64;
  // Silence, interleaved, with one value per channel and frame: stereo needs 128 values for 64
  // frames.
  std::vector<int> zeros(static_cast<size_t>(kFrames * std::max(1, source.channels)), 0);
  const bool written = sf_writef_int(sf, zeros.data(), kFrames) == kFrames;
  // Closing is part of the test, because an encoder may write its last block and its header only
  // then. The handle is closed even when the write failed, as the close stands first.
  return sf_close(sf) == 0 && written;
}

void TakeSndfile(const SF_INFO& si, SourceInfo& info) {
  info.container = SourceContainer::kLibsndfile;
  info.sf_format = si.format;
  info.channels = si.channels;
  info.sample_rate = si.samplerate;
  info.frames = si.frames;
  const std::string container = ContainerName(si.format);
  // Decided before the subtype is looked at, so that MPEG data gets the hint about the file name
  // rather than a format name.
  if ((si.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
    Refuse(info, "MPEG audio: an MP3 source needs the name ending .mp3",
           "MPEG-Audio: eine MP3-Quelle braucht die Endung .mp3");
    return;
  }
  const std::string sub = SubtypeName(si.format, &info.encoding);
  info.format_name = container + " " + sub;
  // Opus is named without its container, whereas Vorbis becomes "Ogg Vorbis".
  if (container == "Ogg") info.format_name = sub == "Opus" ? "Opus" : "Ogg " + sub;
  // SF_COUNT_MAX is libsndfile's mark for a length it does not know. Zero frames are refused here
  // as well, so the frame test in CheckShape matters for files WalkWav read itself.
  info.readable = si.frames > 0 && si.frames != SF_COUNT_MAX;
  if (!info.readable) {
    Refuse(info, info.format_name + " of unknown length", info.format_name + " unbekannter Länge");
  } else if (!WritableBack(si)) {
    const std::string rate = std::to_string(si.samplerate) + " Hz";
    Refuse(info, info.format_name + " at " + rate + ": no copy can be written in that format",
           info.format_name + " mit " + rate + ": keine Kopie in diesem Format schreibbar");
  }
}

// What a file that no reader takes seems to be, by its first bytes.
void RefuseUnreadable(const std::string& path, SourceInfo& info) {
  uint8_t h[12] = {};
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // A file shorter than 12 bytes is blanked so that half a signature matches nothing and the
    // general message at the end applies.
    if (std::fread(h, 1, sizeof h, f) != sizeof h) std::memset(h, 0, sizeof h);
    std::fclose(f);
  }
  const char* const convert_en = ": convert it first, e.g. ffmpeg -i IN OUT.flac";
  const char* const convert_de = ": erst wandeln, z.B. ffmpeg -i IN OUT.flac";
  if (std::memcmp(h + 4, "ftyp", 4) == 0)
    Refuse(info, std::string("an MP4/M4A file (AAC)") + convert_en, std::string("eine MP4/M4A-Datei (AAC)") + convert_de);
  else if (std::memcmp(h, "\x30\x26\xB2\x75", 4) == 0)
    Refuse(info, std::string("a WMA file") + convert_en, std::string("eine WMA-Datei") + convert_de);
  else if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0)
    Refuse(info, "a WAV file whose format cannot be read", "eine WAV-Datei in unlesbarem Format");
  else
    Refuse(info, "not an audio file that can be read", "keine lesbare Audiodatei");
}

// sf_open with its error message for the problem text.
void ProbeWithSndfile(const std::string& path, SourceInfo& info) {
  SF_INFO si{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &si);
  if (!sf) {
    RefuseUnreadable(path, info);
    return;
  }
  // The probe takes over the header data while the handle is open; the tags come from a separate
  // read of the path, and only for a source that passed.
  TakeSndfile(si, info);
  sf_close(sf);
  if (info.readable) info.tags = ReadContainerTags(path);
}

}  // namespace

// Opens the file for the RIFF walk and closes it again before libsndfile opens the path itself. No
// handle stays open; OpenFrameReader opens the file anew.
SourceInfo ProbeSource(const std::string& path) {
  SourceInfo info;
  info.path = path;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    Refuse(info, std::strerror(errno), std::strerror(errno));
    return info;
  }
  Bytes in;
  in.file = f;
  // If the seek fails, size stays 0, every read comes back short and the file goes to libsndfile.
  if (fseeko(f, 0, SEEK_END) == 0) in.size = ftello(f);
  const bool wav = WalkWav(in, info);
  std::fclose(f);
  if (!wav || !info.readable) {
    // Chunks and tags are saved before the reset. The reset is needed because the walk may have
    // left channels, rate or offsets of a format it then gave up.
    const std::vector<std::string> kept = std::move(info.kept_chunks);
    const SourceTags tags = info.tags;
    info = SourceInfo{};
    info.path = path;
    ProbeWithSndfile(path, info);
    // A WAVE file libsndfile decodes (ADPCM, A-law, ...) still carries its chunks.
    if (wav) {
      info.kept_chunks = kept;
      // Tags libsndfile's path found come first; those from the INFO list fill in only when it
      // found none.
      if (info.tags.empty()) info.tags = tags;
    }
  }
  CheckShape(info);
  return info;
}

// Works as ProbeSource without the second try, so a WAVE file in a format TakeFmt does not accept
// is refused here. A null pointer counts as no bytes and is refused too.
SourceInfo ProbeWavBytes(const uint8_t* bytes, int64_t size) {
  SourceInfo info;
  Bytes in;
  in.data = bytes;
  in.size = bytes ? size : 0;
  if (!WalkWav(in, info) || !info.readable)
    Refuse(info, "not a WAV file this reader takes", "keine lesbare WAV-Datei");
  CheckShape(info);
  return info;
}

// ---- frame readers -------------------------------------------------------------------

namespace {

// WAV and RF64 sample data, read from the file in pieces.
class WavFrameReader : public FrameReader {
 public:
  // Takes over the file and closes it in the destructor. The frame size has to be set before
  // Seek(0), which multiplies by it and moves to the first sample.
  WavFrameReader(std::FILE* f, const SourceInfo& info) : f_(f), info_(info) {
    frame_ = info.channels * info.container_bytes;
    Seek(0);
  }
  ~WavFrameReader() override { std::fclose(f_); }

  bool Seek(int64_t frame) override {
    // A target outside the source lands on its nearest end; at info_.frames the next read answers
    // 0. next_ and the file position must move together, as Fetch limits its reads by next_.
    next_ = std::clamp<int64_t>(frame, 0, info_.frames);
    return fseeko(f_, static_cast<off_t>(info_.data_offset + next_ * frame_), SEEK_SET) == 0;
  }

  int64_t ReadInt(int32_t* out, int64_t frames) override {
    const int64_t n = Fetch(frames);
    if (n <= 0) return n;
    const size_t samples = static_cast<size_t>(n * info_.channels);
    if (IsIntegerEncoding(info_.encoding)) {
      ConvertInts(out, samples);
      return n;
    }
    // floats as integers: scaled and clamped
    floats_.resize(samples);
    ToFloat(floats_.data(), samples);
    for (size_t i = 0; i < samples; ++i) {
      // Computed in double, because a float cannot hold 2147483647 exactly. 0.5 becomes
      // 1073741824, while 1.0 would give 2147483648, one too many for an int32_t, and is clamped
      // to 2147483647.
      const double v = std::nearbyint(static_cast<double>(floats_[i]) * 2147483648.0);
      out[i] = static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    }
    return n;
  }

  int64_t ReadFloat(float* out, int64_t frames) override {
    const int64_t n = Fetch(frames);
    if (n <= 0) return n;
    ToFloat(out, static_cast<size_t>(n * info_.channels));
    return n;
  }

 private:
  // Reads up to `frames` whole frames into raw_.
  int64_t Fetch(int64_t frames) {
    // Stops at the end of the sample data, so chunks behind it are not read as sound.
    frames = std::min(frames, info_.frames - next_);
    if (frames <= 0) return 0;
    raw_.resize(static_cast<size_t>(frames * frame_));
    const size_t got = std::fread(raw_.data(), 1, raw_.size(), f_);
    // A short read at the file's end is no error: the whole frames that arrived are still handed
    // out.
    if (got < raw_.size() && std::ferror(f_)) return -1;
    const int64_t n = static_cast<int64_t>(got) / frame_;
    next_ += n;
    return n;
  }

  void ToFloat(float* out, size_t samples) {
    const uint8_t* p = raw_.data();
    switch (info_.encoding) {
      case SampleEncoding::kFloat32:
        for (size_t i = 0; i < samples; ++i, p += 4) {
          float v;
          const uint32_t u = GetLe32(p);
          std::memcpy(&v, &u, 4);
          // Infinities and NaN become silence, so the scaling and the cast to integer in ReadInt
          // get finite values.
          out[i] = std::isfinite(v) ? v : 0.0f;
        }
        break;
      case SampleEncoding::kFloat64:
        for (size_t i = 0; i < samples; ++i, p += 8) {
          double v;
          const uint64_t u = Le64(p);
          std::memcpy(&v, &u, 8);
          out[i] = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
        }
        break;
      default:
        // Integer samples go through the 32-bit form first, so one scale fits every width: the
        // 16-bit value 16384 becomes 1073741824 and then 0.5.
        ints_.resize(samples);
        ConvertInts(ints_.data(), samples);
        for (size_t i = 0; i < samples; ++i)
          out[i] = static_cast<float>(ints_[static_cast<size_t>(i)] / 2147483648.0);
    }
  }

  void ConvertInts(int32_t* out, size_t samples) {
    const uint8_t* p = raw_.data();
    const int cb = info_.container_bytes;
    for (size_t i = 0; i < samples; ++i, p += cb) {
      uint32_t u = 0;
      // Each width is shifted up to the top of 32 bits. 8-bit WAV samples are unsigned with the
      // middle at 0x80, and flipping the top bit makes them signed: 0x80 gives 0, 0xFF gives
      // 0x7F000000.
      if (cb == 1) u = static_cast<uint32_t>(static_cast<uint8_t>(p[0] ^ 0x80)) << 24;
      else if (cb == 2) u = static_cast<uint32_t>(GetLe16(p)) << 16;
      else if (cb == 3) u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 24;
      else u = GetLe32(p);
      out[i] = static_cast<int32_t>(u);
    }
  }

  std::FILE* f_;
  // A copy, so the reader does not depend on the caller's SourceInfo staying alive.
  SourceInfo info_;
  int frame_ = 1;
  // The frame the next Fetch starts at, from 0 to info_.frames.
  int64_t next_ = 0;
  // Holds the bytes of the last Fetch, which ToFloat and ConvertInts read; both must run before
  // the next one. The buffers are members so that repeated reads can reuse their memory.
  std::vector<uint8_t> raw_;
  std::vector<float> floats_;
  std::vector<int32_t> ints_;
};

class SndfileFrameReader : public FrameReader {
 public:
  // Takes over the handle; the destructor closes it.
  explicit SndfileFrameReader(SNDFILE* sf) : sf_(sf) {
    // Floats read as integers are scaled to full scale, not cut at 1.
    sf_command(sf_, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  }
  ~SndfileFrameReader() override { sf_close(sf_); }
  int64_t ReadInt(int32_t* out, int64_t frames) override {
    const sf_count_t n = sf_readf_int(sf_, out, frames);
    // Frames that did arrive are handed out even when an error is set; -1 is the answer only when
    // there were none.
    return sf_error(sf_) != SF_ERR_NO_ERROR && n == 0 ? -1 : n;
  }
  int64_t ReadFloat(float* out, int64_t frames) override {
    const sf_count_t n = sf_readf_float(sf_, out, frames);
    return sf_error(sf_) != SF_ERR_NO_ERROR && n == 0 ? -1 : n;
  }
  // Succeeds only when libsndfile lands on the very frame asked for; its -1 for a failure never
  // equals a valid frame.
  bool Seek(int64_t frame) override { return sf_seek(sf_, frame, SEEK_SET) == frame; }

 private:
  SNDFILE* sf_;
};

}  // namespace

std::unique_ptr<FrameReader> OpenFrameReader(const SourceInfo& info) {
  if (!info.readable) return nullptr;
  if (info.container != SourceContainer::kLibsndfile) {
    std::FILE* f = std::fopen(info.path.c_str(), "rb");
    if (!f) return nullptr;
    // From here on the reader owns the file.
    return std::make_unique<WavFrameReader>(f, info);
  }
  SF_INFO si{};
  SNDFILE* sf = sf_open(info.path.c_str(), SFM_READ, &si);
  if (!sf) return nullptr;
  return std::make_unique<SndfileFrameReader>(sf);
}

namespace {
// Lower case and without the dot: HasAudioExtension lowers the name before comparing, and
// AudioExtensionPatterns makes the upper-case form itself.
const char* const kExtensions[] = {"wav", "mp3", "flac", "ogg", "oga", "opus", "aif", "aiff",
                                   "aifc", "caf", "w64", "rf64", "bwf", "wave"};
}

bool HasAudioExtension(const std::string& path) {
  // Looking for the slash as well keeps a dot in a folder name out: in "set.wav/take1" the last
  // hit is the slash, so the answer is false.
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  std::string ext = path.substr(dot + 1);
  // The cast to unsigned char matters for names with bytes above 127, since tolower is undefined
  // for negative values other than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* e : kExtensions)
    if (ext == e) return true;
  return false;
}

std::vector<std::string> AudioExtensionPatterns() {
  std::vector<std::string> p;
  for (const char* e : kExtensions) {
    std::string upper = e;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    p.push_back(std::string("*.") + e);
    p.push_back("*." + upper);
  }
  return p;
}

}  // namespace vol
