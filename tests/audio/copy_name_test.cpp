// Which names count as copies the program made, in both readings of the marks.
#include <gtest/gtest.h>

#include <string>

#include "audio/output.h"

namespace {

struct NameCase {
  const char* path;
  bool anywhere;   // refused as a source
  bool name_form;  // left out of a folder's batch
};

TEST(CopyName, MarksInBothReadings) {
  const NameCase cases[] = {
      {"/m/song.wav", false, false},
      {"/m/song---copy.WAV", true, true},
      {"/m/song---copy.flac", true, true},
      {"/m/song--3copy.WAV", true, true},
      {"/m/song--3copy.MP3", true, true},
      {"/m/take-A-copy.WAV", true, true},
      {"/m/d-copy3.wav", true, true},
      {"/m/song---Copy.wav", true, true},     // any case
      {"/m/xcopy.wav", true, false},          // no hyphen or 3 before the mark
      {"/m/xcopy3.wav", true, false},
      {"/m/COPY.d/song.wav", true, false},    // the mark in a folder's name
      {"/m/copy-d/song.wav", false, false},
      {"/m/song-copy", false, false},         // no dot after the mark
      {"", false, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vol::IsCopyName(c.path, vol::CopyMarks::kAnywhere), c.anywhere);
    EXPECT_EQ(vol::IsCopyName(c.path, vol::CopyMarks::kNameForm), c.name_form);
  }
}

}  // namespace
