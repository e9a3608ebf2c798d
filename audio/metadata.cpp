// Tags and pictures from sources to copies, through TagLib where a container has them.
#include "audio/metadata.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/wav_header.h"
#include "platform/os.h"

namespace vol {

namespace {

// Strips NULs and spaces from the end alone, since a stored value may be terminated or padded
// there; leading blanks and line breaks stay.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

// The argument true asks TagLib for UTF-8; with false it would give Latin-1 and lose other
// characters.
std::string Utf8Of(const TagLib::String& s) { return s.to8Bit(true); }

// What kind of tagged container a file is, by its first bytes.
enum class Tagged { kNone, kFlac, kOggVorbis, kOggOpus, kAiff };

// Goes by content, not extension. Every comparison is guarded by the number of bytes read, so a
// short file falls through to kNone, as does one that cannot be opened.
Tagged TaggedKind(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Tagged::kNone;
  uint8_t head[64] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0) return Tagged::kFlac;
  // A file that opens with an ID3v2 tag counts as untagged here, even if a FLAC stream follows the
  // tag.
  if (n >= 4 && std::memcmp(head, "ID3", 3) == 0) return Tagged::kNone;
  if (n >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
    return Tagged::kAiff;
  // An Ogg page header is 27 bytes plus a segment table, here of one entry, so the first packet
  // starts at 28. Opus has its magic right there; Vorbis puts a packet type byte first, hence 29.
  // The longer test ends at 28 + 8 = 36, the minimum asked for.
  if (n >= 36 && std::memcmp(head, "OggS", 4) == 0) {
    if (std::memcmp(head + 28, "OpusHead", 8) == 0) return Tagged::kOggOpus;
    if (std::memcmp(head + 29, "vorbis", 6) == 0) return Tagged::kOggVorbis;
  }
  return Tagged::kNone;
}

// The pictures of a FLAC or Ogg file (owned by the caller).
std::vector<std::unique_ptr<TagLib::FLAC::Picture>> PicturesOf(const std::string& path) {
  std::vector<std::unique_ptr<TagLib::FLAC::Picture>> pictures;
  // The TagLib file owns the pictures in its list and frees them when the case below ends.
  // Rendering each one and parsing the bytes again gives a copy that outlives the file.
  auto keep = [&](const TagLib::List<TagLib::FLAC::Picture*>& list) {
    for (TagLib::FLAC::Picture* p : list) pictures.emplace_back(new TagLib::FLAC::Picture(p->render()));
  };
  switch (TaggedKind(path)) {
    case Tagged::kFlac: {
      // The false skips reading the audio properties, which are not needed for tags; the other
      // files here are opened the same way.
      TagLib::FLAC::File f(path.c_str(), false);
      if (f.isValid()) keep(f.pictureList());
      break;
    }
    case Tagged::kOggVorbis: {
      TagLib::Ogg::Vorbis::File f(path.c_str(), false);
      if (f.isValid() && f.tag()) keep(f.tag()->pictureList());
      break;
    }
    case Tagged::kOggOpus: {
      TagLib::Ogg::Opus::File f(path.c_str(), false);
      if (f.isValid() && f.tag()) keep(f.tag()->pictureList());
      break;
    }
    // AIFF and unrecognised files give an empty list, as does a file TagLib finds invalid.
    default: break;
  }
  return pictures;
}

// Copies every field and picture of one Xiph comment into another.
void CopyXiph(TagLib::Ogg::XiphComment* from, TagLib::Ogg::XiphComment* to) {
  if (!from || !to) return;
  const TagLib::Ogg::FieldListMap& fields = from->fieldListMap();
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    bool first = true;
    for (const TagLib::String& v : it->second) {
      // The third argument means replace: the first value of a field drops what the target had
      // under that name, the later ones are appended. ARTIST = A, B copied over ARTIST = X leaves
      // A, B. Fields that exist in the target alone stay.
      to->addField(it->first, v, first);
      first = false;
    }
  }
  // Pictures are added to those the target already has. addPicture takes ownership, so it must get
  // a copy and not the source's own object.
  for (TagLib::FLAC::Picture* p : from->pictureList())
    to->addPicture(new TagLib::FLAC::Picture(p->render()));
}

// The comments and pictures of an Ogg file of one kind (Vorbis, Opus) into another.
template <typename OggFile>
bool CarryOgg(const std::string& source_path, TagLib::IOStream* copy) {
  // OggFile must be the source's kind, and the copy is opened as the same kind. An unreadable
  // source counts as success; a copy that cannot be parsed or saved is a failure.
  OggFile from(source_path.c_str(), false);
  if (!from.isValid()) return true;   // tags that cannot be read are not carried
  OggFile to(copy, false);
  if (!to.isValid()) return false;
  CopyXiph(from.tag(), to.tag());
  return to.save();
}

// TagLib's stream over a descriptor of the copy where TagLib cannot take the descriptor
// itself (Windows): bytes read and written at positions through the platform, blocks
// inserted and removed by moving the rest of the file piece by piece.
class DescriptorStream : public TagLib::IOStream {
 public:
  // Takes ownership of fd and closes it on destruction; -1 makes a stream that reports itself
  // closed and owns nothing.
  explicit DescriptorStream(int fd) : fd_(fd) {}
  ~DescriptorStream() override {
    if (fd_ >= 0) plat::CloseDescriptor(fd_);
  }
  TagLib::FileName name() const override { return TagLib::FileName(""); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    // The buffer is made at full length, then cut to what was read, so the end of the file or a
    // failed read shows as a short or empty block. The position moves by the bytes delivered.
    TagLib::ByteVector data(static_cast<unsigned int>(length), 0);
    const long long n = plat::ReadAt(fd_, position_, data.data(), static_cast<long long>(length));
    data.resize(static_cast<unsigned int>(n > 0 ? n : 0));
    position_ += data.size();
    return data;
  }
  void writeBlock(const TagLib::ByteVector& data) override {
    const long long n = plat::WriteAt(fd_, position_, data.data(), data.size());
    position_ += n > 0 ? n : 0;
  }
  // Puts data in place of the `replace` bytes at start. With start 100, replace 20 and 50 new
  // bytes, the tail moves from 120 to 150 before the data is written, or the data would overwrite
  // its first 30 bytes.
  void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override {
    const long long from = static_cast<long long>(start + replace);
    const long long to = static_cast<long long>(start + data.size());
    // Zero when the replaced range reaches the end of the file or beyond, so there is nothing to
    // move.
    const long long tail = std::max<long long>(0, plat::DescriptorLength(fd_) - from);
    if (to != from) MoveTail(from, to, tail);
    // When the file shrinks, the cut has to wait until the tail has moved down; cutting earlier
    // would lose its end.
    if (to < from) plat::TruncateDescriptor(fd_, to + tail);
    position_ = static_cast<long long>(start);
    writeBlock(data);
  }
  void removeBlock(unsigned long start, unsigned long length) override {
    // Removing is inserting nothing over the range: the tail moves down to start and the file is
    // cut behind it.
    insert(TagLib::ByteVector(), start, length);
  }
  bool readOnly() const override { return false; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p) override {
    // For a seek from the end the base is the current file length, so the offset is normally
    // negative. A result before the start is held at 0.
    const long long base = p == Beginning ? 0 : p == Current ? position_ : plat::DescriptorLength(fd_);
    position_ = std::max<long long>(0, base + offset);
  }
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(plat::DescriptorLength(fd_)); }
  void truncate(long length) override { plat::TruncateDescriptor(fd_, length); }

 private:
  static constexpr long long kPiece = 1 << 20;
  // Moves the `count` bytes at `from` to `to`: from the end when they move up, from the
  // start when they move down, so that nothing is overwritten before it was read.
  void MoveTail(long long from, long long to, long long count) {
    // The buffer is never larger than the tail, and an empty tail leaves the loop at once.
    std::vector<char> piece(static_cast<size_t>(std::min(count, kPiece)));
    for (long long done = 0; done < count;) {
      const long long n = std::min(kPiece, count - done);
      // A tail of 2.5 MiB moving up goes in pieces at offsets 1.5, 0.5 and 0 MiB, the last one
      // half size; moving down, at 0, 1 and 2 MiB.
      const long long offset = to > from ? count - done - n : done;
      plat::ReadAt(fd_, from + offset, piece.data(), n);
      plat::WriteAt(fd_, to + offset, piece.data(), n);
      done += n;
    }
  }

  int fd_;
  long long position_ = 0;
};

}  // namespace

// Expects the whole RIFF chunk: four bytes of id, the little-endian size, "INFO", then the entries
// from byte 12. Anything else leaves tags untouched.
void TagsFromInfoList(const std::string& list, SourceTags* tags) {
  if (list.size() < 12 || list.compare(8, 4, "INFO") != 0) return;
  // The declared size does not count the 8 header bytes. The smaller of it and the real length
  // bounds the walk, so a size field that is too large cannot lead past the string.
  const size_t end = std::min<size_t>(list.size(), 8 + static_cast<size_t>(GetLe32(reinterpret_cast<const uint8_t*>(list.data()) + 4)));
  size_t pos = 12;
  while (pos + 8 <= end) {
    const std::string id = list.substr(pos, 4);
    const size_t len = GetLe32(reinterpret_cast<const uint8_t*>(list.data()) + pos + 4);
    // The loop condition keeps end - pos - 8 from going below zero in unsigned arithmetic. An
    // entry that claims more than is left ends the walk, and the fields found so far are kept.
    if (len > end - pos - 8) break;
    const std::string value = Trimmed(list.substr(pos + 8, len));
    std::string* field = nullptr;
    if (id == "INAM") field = &tags->title;
    else if (id == "IART") field = &tags->artist;
    else if (id == "IPRD") field = &tags->album;
    else if (id == "ICRD") field = &tags->date;
    else if (id == "IPRT" || id == "ITRK") field = &tags->track;
    else if (id == "IGNR") field = &tags->genre;
    else if (id == "ICMT") field = &tags->comment;
    // The first non-empty value wins, so neither a repeated entry nor the second of IPRT and ITRK
    // replaces it, and fields the caller had filled stay.
    if (field && field->empty()) *field = value;
    // Entries are padded to an even length that their size leaves out: a value of 5 bytes advances
    // by 8 + 5 + 1 = 14.
    pos += 8 + len + (len & 1);
  }
}

// Takes TagLib's common fields first, then refines date and track from the property map. A file
// TagLib cannot open, or one without a tag, gives empty fields.
SourceTags ReadContainerTags(const std::string& path) {
  SourceTags t;
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull() || !ref.tag()) return t;
  const TagLib::Tag* tag = ref.tag();
  t.title = Utf8Of(tag->title());
  t.artist = Utf8Of(tag->artist());
  t.album = Utf8Of(tag->album());
  t.genre = Utf8Of(tag->genre());
  t.comment = Utf8Of(tag->comment());
  // TagLib reports a missing year or track as 0, which must not turn into the text "0".
  if (tag->year() != 0) t.date = std::to_string(tag->year());
  if (tag->track() != 0) t.track = std::to_string(tag->track());
  // the full date and track text where the container has them
  const TagLib::PropertyMap props = ref.file()->properties();
  // The numeric year would shorten "2004-05-01" to 2004, and the track number "3/12" to 3; the
  // first property value keeps the full text.
  if (props.contains("DATE") && !props["DATE"].isEmpty()) t.date = Utf8Of(props["DATE"].front());
  if (props.contains("TRACKNUMBER") && !props["TRACKNUMBER"].isEmpty())
    t.track = Utf8Of(props["TRACKNUMBER"].front());
  return t;
}

// True also when there was nothing to carry; false means the copy could not be opened, parsed or
// saved. The copy must be of the same container kind as the source, since it is opened as that
// kind.
bool CarryContainerTags(const std::string& source_path, std::FILE* copy,
                        const std::string& copy_path) {
  const Tagged kind = TaggedKind(source_path);
  if (kind == Tagged::kNone) return true;
  // TagLib works on a descriptor and does not see bytes still in the stdio buffer, so they must
  // reach the file first.
  if (std::fflush(copy) != 0) return false;
  const int fd = plat::DuplicateForUpdate(copy, copy_path);
  if (fd < 0) return false;
  // TagLib's own stream takes the descriptor where it can (and closes it, not the run's);
  // elsewhere the descriptor's stream above.
  TagLib::FileStream file_stream(fd, false);
  // Just one of the two streams may own fd, or it would be closed twice; the one not used gets -1.
  DescriptorStream descriptor_stream(file_stream.isOpen() ? -1 : fd);
  TagLib::IOStream* stream = file_stream.isOpen() ? static_cast<TagLib::IOStream*>(&file_stream)
                                                  : &descriptor_stream;
  if (!stream->isOpen()) return false;
  switch (kind) {
    case Tagged::kFlac: {
      TagLib::FLAC::File from(source_path.c_str(), false);
      if (!from.isValid()) return true;   // tags that cannot be read are not carried
      TagLib::FLAC::File to(stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!to.isValid()) return false;
      // Passing true creates the comment block if the copy has none, so the fields have somewhere
      // to go.
      if (from.hasXiphComment()) CopyXiph(from.xiphComment(), to.xiphComment(true));
      // FLAC keeps pictures in metadata blocks of their own, outside the Xiph comment, so CopyXiph
      // does not reach these.
      for (TagLib::FLAC::Picture* p : from.pictureList())
        to.addPicture(new TagLib::FLAC::Picture(p->render()));
      return to.save();
    }
    case Tagged::kOggVorbis: return CarryOgg<TagLib::Ogg::Vorbis::File>(source_path, stream);
    case Tagged::kOggOpus: return CarryOgg<TagLib::Ogg::Opus::File>(source_path, stream);
    case Tagged::kAiff: {
      TagLib::RIFF::AIFF::File from(source_path.c_str(), false);
      if (!from.isValid() || !from.hasID3v2Tag()) return true;
      TagLib::RIFF::AIFF::File to(stream, false);
      if (!to.isValid()) return false;
      TagLib::ID3v2::Tag* target = to.tag();
      // The source tag owns its frames, so each is rendered and parsed into a new one, which the
      // target then owns. Frames the target already has are not removed.
      for (TagLib::ID3v2::Frame* frame : from.tag()->frameList())
        target->addFrame(TagLib::ID3v2::FrameFactory::instance()->createFrame(
            frame->render(), from.tag()->header()));
      return to.save();
    }
    case Tagged::kNone: break;
  }
  return true;
}

// Answers the tag byte for byte, header included, or an empty string if there is none.
std::string LeadingId3v2(const std::string& mp3_path) {
  std::FILE* f = std::fopen(mp3_path.c_str(), "rb");
  if (!f) return std::string();
  uint8_t h[10];
  std::string tag;
  // These are the conditions ID3v2 sets for a header: no version byte is 0xFF and each size byte
  // has its top bit clear.
  if (std::fread(h, 1, 10, f) == 10 && std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF &&
      h[4] != 0xFF && (h[6] | h[7] | h[8] | h[9]) < 0x80) {
    // The size holds seven bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257. It leaves out the 10
    // header bytes and any footer, so the whole tag is 267 bytes, or 277 with a footer.
    const size_t size = static_cast<size_t>(h[6]) << 21 | static_cast<size_t>(h[7]) << 14 |
                        static_cast<size_t>(h[8]) << 7 | h[9];
    const size_t whole = 10 + size + ((h[5] & 0x10) ? 10 : 0);   // a footer follows
    tag.assign(reinterpret_cast<const char*>(h), 10);
    tag.resize(whole);
    // A tag cut short by the end of the file is dropped whole, not passed on in part.
    if (std::fread(&tag[10], 1, whole - 10, f) != whole - 10) tag.clear();
  }
  std::fclose(f);
  return tag;
}

std::string Id3v2ForTags(const SourceTags& t, const std::string& picture_source) {
  TagLib::ID3v2::Tag tag;
  // Without the encoding TagLib would take the bytes as Latin-1 and garble anything beyond ASCII.
  auto text = [](const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); };
  TagLib::PropertyMap props;
  // Empty fields are left out, so that they do not count as content when the tag is tested for
  // emptiness below.
  if (!t.title.empty()) props.insert("TITLE", TagLib::StringList(text(t.title)));
  if (!t.artist.empty()) props.insert("ARTIST", TagLib::StringList(text(t.artist)));
  if (!t.album.empty()) props.insert("ALBUM", TagLib::StringList(text(t.album)));
  if (!t.date.empty()) props.insert("DATE", TagLib::StringList(text(t.date)));
  if (!t.track.empty()) props.insert("TRACKNUMBER", TagLib::StringList(text(t.track)));
  if (!t.genre.empty()) props.insert("GENRE", TagLib::StringList(text(t.genre)));
  if (!t.comment.empty()) props.insert("COMMENT", TagLib::StringList(text(t.comment)));
  tag.setProperties(props);
  if (!picture_source.empty()) {
    for (const auto& p : PicturesOf(picture_source)) {
      auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
      frame->setMimeType(p->mimeType());
      frame->setDescription(p->description());
      // FLAC uses the picture type numbers of ID3v2, so the value carries over by a plain cast.
      frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p->type()));
      frame->setPicture(p->data());
      // The tag takes ownership of the frame and frees it.
      tag.addFrame(frame);
    }
  }
  // Without text or pictures the answer is an empty string and not a bare tag header.
  if (tag.isEmpty() && tag.frameList().isEmpty()) return std::string();
  const TagLib::ByteVector bytes = tag.render(TagLib::ID3v2::v4);
  // The length is passed explicitly because the tag contains zero bytes.
  return std::string(bytes.data(), bytes.size());
}

// Sources are tried in order: an MP3's own leading tag, an ID3v2 chunk kept from the source, then
// a tag built from the fields read. The first two go over unchanged, keeping frames that
// SourceTags has no field for.
std::string Id3v2ForResult(const std::string& source_path, const SourceInfo* read) {
  if (source_path.size() >= 4) {
    std::string ext = source_path.substr(source_path.size() - 4);
    // tolower is undefined for negative values, which a plain char can hold in a non-ASCII name;
    // hence the cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An MP3 ends the search here even without a tag, and needs no `read`.
    if (ext == ".mp3") return LeadingId3v2(source_path);
  }
  if (!read) return std::string();
  // A WAV that carries an ID3v2 tag of its own ("id3 " chunk): that tag as it stands.
  for (const std::string& chunk : read->kept_chunks)
    if ((chunk.compare(0, 4, "id3 ") == 0 || chunk.compare(0, 4, "ID3 ") == 0) && chunk.size() > 18 &&
        chunk.compare(8, 3, "ID3") == 0)
      return chunk.substr(8, GetLe32(reinterpret_cast<const uint8_t*>(chunk.data()) + 4));
  // Pictures are looked for just in sources of the libsndfile kind; with an empty path
  // Id3v2ForTags skips them.
  return Id3v2ForTags(read->tags, read->container == SourceContainer::kLibsndfile ? read->path : "");
}

}  // namespace vol
