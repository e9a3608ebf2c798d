// The batch list's rules: the command line's files, the folder list of F11.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "batch/batch.h"

namespace fs = std::filesystem;

namespace {

// The extension alone decides, whatever its case, and a relative argument gets the folder from the
// second parameter put in front. "/e/mp3" drops out because its name has no dot, so six arguments
// leave three files.
TEST(CommandList, AudioFilesInOrderAsFullPaths) {
  const vol::CommandList list = vol::ParseCommandFiles(
      {"/a/x.wav", "rel dir/y.MP3", "/b/notes.txt", "/c/z.Wav", "/d/no-extension", "/e/mp3"}, "/home/u/");
  EXPECT_EQ(list.files, (std::vector<std::string>{"/a/x.wav", "/home/u/rel dir/y.MP3", "/c/z.Wav"}));
  EXPECT_EQ(list.counted, 3);
  EXPECT_EQ(list.mp3, 1);
  EXPECT_EQ(list.wav, 2);
  EXPECT_EQ(vol::ParseCommandFiles({}, "/").counted, 0);
}

// The other containers the reader takes count beside the WAV files (no decoder needed).
TEST(CommandList, OtherContainersAreTaken) {
  const vol::CommandList list = vol::ParseCommandFiles(
      {"/a/x.flac", "/a/y.Opus", "/a/z.ogg", "/a/w.aiff", "/a/v.mp3", "/a/u.m4a", "/a/t.caf"}, "/");
  // Seven arguments give six entries, as .m4a is not taken.
  EXPECT_EQ(list.files, (std::vector<std::string>{"/a/x.flac", "/a/y.Opus", "/a/z.ogg", "/a/w.aiff",
                                                  "/a/v.mp3", "/a/t.caf"}));
  EXPECT_EQ(list.mp3, 1);
  // The wav counter takes each accepted file that is not an MP3: flac, opus, ogg, aiff and caf
  // make 5.
  EXPECT_EQ(list.wav, 5);
}

TEST(CommandList, MoreThan4000FilesAreCountedNotStored) {
  std::vector<std::string> args;
  for (int i = 0; i < 4001; ++i) args.push_back("/f/" + std::to_string(i) + ".wav");
  const vol::CommandList list = vol::ParseCommandFiles(args, "/");
  // Counting goes on past the storage limit, so a caller can tell 4001 files from exactly 4000.
  EXPECT_EQ(list.counted, 4001);
  EXPECT_EQ(list.files.size(), 4000u);
}

// The chosen file leads with its full path, while the others stay bare names in the order given.
// Copy names, the MP3 buffer, the other type and a second mention of the chosen file drop out, so
// ten names add only two entries.
TEST(FolderList, ChosenFileFirstThenItsTypeWithoutEarlierResults) {
  const std::vector<std::string> names = {"b.WAV", "song.wav", "song---copy.WAV", "x.mp3",
                                          "take-A-copy.WAV", "c--3copy.WAV", "d-copy3.wav",
                                          "000-VOLUMARIZER-MP3-BUFFER-1.WAV", "SONG.WAV", "a.wav"};
  const vol::FolderList wav = vol::BuildFolderList("/m/song.wav", "/m/", names, false);
  // SONG.WAV is the chosen file, ignoring case.
  EXPECT_EQ(wav.entries, (std::vector<std::string>{"/m/song.wav", "b.WAV", "a.wav"}));
  EXPECT_EQ(wav.mp3, 0);
  const vol::FolderList mp3 = vol::BuildFolderList("/m/y.MP3", "/m/", {"x.mp3", "y.MP3", "z.MP3"}, true);
  EXPECT_EQ(mp3.entries, (std::vector<std::string>{"/m/y.MP3", "x.mp3", "z.MP3"}));
  EXPECT_EQ(mp3.mp3, 4);   // 1 for the pattern, 1 for entry 1, one per taken name
}

// A FLAC chosen with F11: the folder's FLAC files, never the copies.
TEST(FolderList, AnotherContainerListsItsOwnType) {
  const std::vector<std::string> names = {"a.flac", "b.FLAC", "c.wav", "take---copy.flac", "d.ogg", "take.flac"};
  const vol::FolderList flac = vol::BuildFolderList("/m/take.flac", "/m/", names, false);
  // With the MP3 flag false the chosen file's own extension is the filter, so c.wav and d.ogg stay
  // out too.
  EXPECT_EQ(flac.entries, (std::vector<std::string>{"/m/take.flac", "a.flac", "b.FLAC"}));
  EXPECT_EQ(flac.mp3, 0);
}

TEST(FolderList, StopsAt4000Entries) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back(std::to_string(i) + ".wav");
  // The chosen file uses one of the 4000 places, leaving 3999 for the 5000 names.
  EXPECT_EQ(vol::BuildFolderList("/m/first.wav", "/m/", names, false).entries.size(), 4000u);
}

TEST(FolderList, FolderNamesAreOrdinaryFilesSorted) {
  // The process id keeps parallel runs apart. The closing slash is needed because names are
  // appended directly.
  const std::string dir = (fs::temp_directory_path() / ("vol-batch-" + std::to_string(getpid()))).string() + "/";
  fs::remove_all(dir);
  // This also creates the parent folder. A directory with an audio extension must not be listed as
  // a file.
  fs::create_directories(dir + "sub.wav");
  for (const char* name : {"c.wav", "a.WAV", "b.mp3"}) std::ofstream(dir + name) << "x";
  EXPECT_EQ(vol::FolderFileNames(dir), (std::vector<std::string>{"a.WAV", "b.mp3", "c.wav"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(vol::FolderFileNames(dir + "missing/").empty());
  fs::remove_all(dir);
}

TEST(BatchEntry, BareNamesLieInTheFolder) {
  vol::BatchState b;
  b.BatchList = {"/abs/one.wav", "two.wav"};
  // Positions count from 1, and an absolute entry ignores the folder passed in.
  EXPECT_EQ(vol::BatchEntryPathIn(b, 1, "/last/"), "/abs/one.wav");
  EXPECT_EQ(vol::BatchEntryPathIn(b, 2, "/last/"), "/last/two.wav");
  // A position past the end gives an empty path.
  EXPECT_EQ(vol::BatchEntryPathIn(b, 3, "/last/"), "");
}

}  // namespace
