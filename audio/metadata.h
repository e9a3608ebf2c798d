// What a source carries besides its samples, and how it reaches the copy: the tags of a
// WAV's LIST/INFO chunk, the comments and pictures of FLAC, Ogg Vorbis, Opus and the ID3v2
// tag of AIFF (through TagLib), the ID3v2 tag at the head of an MP3, and an ID3v2 tag made
// from the common tags for an MP3 result.
#pragma once
#include <cstdio>
#include <string>

#include "audio/source_reader.h"

namespace vol {

// The tags of a whole LIST chunk of type INFO (tag, length, "INFO", sub-chunks): INAM
// title, IART artist, IPRD album, ICRD date, IPRT or ITRK track, IGNR genre, ICMT comment.
// Fields already set stay.
void TagsFromInfoList(const std::string& list_chunk, SourceTags* tags);

// The common tags of a FLAC, Ogg, Opus, AIFF or other file TagLib reads ("" fields when
// none).
SourceTags ReadContainerTags(const std::string& path);

// Carries the tags and pictures of the source file to the finished copy, which is open
// as `copy` (a stream of the run's own, read and written through its descriptor; it stays
// open). FLAC, Ogg Vorbis and Opus: every comment field and every picture; AIFF: the
// ID3v2 tag's fields and pictures. True when there was nothing to carry or it was carried.
bool CarryContainerTags(const std::string& source_path, std::FILE* copy,
                        const std::string& copy_path);

// The ID3v2 tag at the head of an MP3 file as it stands (header, frames, padding, footer);
// "" when the file does not begin with one.
std::string LeadingId3v2(const std::string& mp3_path);

// An ID3v2.4 tag of the common tags and of the source's pictures (FLAC and Ogg pictures
// become APIC frames); "" when there is nothing to say.
std::string Id3v2ForTags(const SourceTags& tags, const std::string& picture_source = "");

// The ID3v2 tag of an MP3 result: an MP3 source's own tag as it stands, and so a WAV's
// "id3 " chunk; for other sources (`read`: what the run read) one made of their common
// tags and pictures; "" when there is none.
std::string Id3v2ForResult(const std::string& source_path, const SourceInfo* read);

}  // namespace vol
