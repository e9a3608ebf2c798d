// The names a folder's batch leaves out: copies of earlier runs and the working files.
#include <gtest/gtest.h>

#include <string>

#include "batch/batch.h"

namespace {

TEST(EarlierResult, CopiesAndWorkingFilesAreLeftOut) {
  const struct {
    const char* name;
    bool left_out;
  } cases[] = {
      {"song.wav", false},
      {"song---copy.WAV", true},
      {"take-U-copy.WAV", true},
      {"c--3copy.WAV", true},
      {"d-copy3.wav", true},
      {"xcopy.wav", false},
      {"000-VOLUMARIZER-MP3-BUFFER.WAV", true},
      {"000-volumarizer-rehearsal.wav", true},
      {"/m/000-VOLUMARIZER-Rehearsal.WAV", true},
      {"a000-VOLUMARIZER-.wav", false},
      {"000-VOLUMARIZER.wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vol::IsEarlierResultName(c.name), c.left_out);
  }
}

}  // namespace
