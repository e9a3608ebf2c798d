// MP3 through lame, the parts without lame itself: bit rates, argument vectors, the
// progress line, the tag rules, working files of the run's own, and the encode with a
// stand-in for lame that shows what reaches the result's name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mp3.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace {

// Istreambuf iterators bypass formatted input, so blanks, line ends and binary bytes arrive
// unchanged. A file that cannot be opened gives the same empty string as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream closes at the end of the statement, so the bytes can be read back on the
// next line. Opening by name follows a symbolic link.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A scratch folder that lives as long as the object. The process id keeps parallel test runs apart
// and the counter keeps folders within one run apart. The path ends in a slash so that tests can
// append file names directly.
struct Folder {
  std::string path;
  Folder() {
    path = (fs::temp_directory_path() / ("vol-mp3-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(++counter))).string() + "/";
    // A crashed run with the same process id could have left this folder behind; its files would
    // upset the tests that count on free names.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  static inline int counter = 0;
};

// Formats count from 1, so the tables are read at format - 1: format 2 gives 320 for stereo and
// 160 for mono. From format 2 on the mono rate is half the stereo rate; format 1 has no bit rate
// and answers 0.
TEST(Mp3BitRate, TableForMonoAndStereo) {
  const int mono[] = {0, 160, 128, 112, 96, 80, 64, 56, 48};
  const int stereo[] = {0, 320, 256, 224, 192, 160, 128, 112, 96};
  for (int format = 1; format <= 9; ++format) {
    EXPECT_EQ(vol::Mp3BitRate(format, 1), mono[format - 1]) << format;
    EXPECT_EQ(vol::Mp3BitRate(format, 2), stereo[format - 1]) << format;
  }
  // The neighbours on both sides of the valid range answer 0 and must not index past a table.
  EXPECT_EQ(vol::Mp3BitRate(0, 2), 0);
  EXPECT_EQ(vol::Mp3BitRate(10, 2), 0);
}

TEST(Mp3Arguments, EveryPathIsOneArgumentAndNeverAnOption) {
  // Each path is one element of the vector, so blanks and quotes need no escaping.
  EXPECT_EQ(vol::Mp3DecodeArguments("/usr/bin/lame", "/a b/\"q\".mp3", "/a b/buf.WAV"),
            (std::vector<std::string>{"/usr/bin/lame", "--decode", "--nohist", "/a b/\"q\".mp3",
                                      "/a b/buf.WAV"}));
  // A relative name that begins with a dash would be read as an option, so both the input and the
  // output get "./" in front.
  EXPECT_EQ(vol::Mp3EncodeArguments("lame", "-x--3copy.WAV.buf", 256, "-x--3copy.MP3.buf"),
            (std::vector<std::string>{"lame", "./-x--3copy.WAV.buf", "-h", "-b", "256", "-p", "-o",
                                      "./-x--3copy.MP3.buf"}));
  // A lone dash means standard input or output to lame; "./-" makes it a file name. An absolute
  // path begins with a slash and stays unchanged.
  EXPECT_EQ(vol::EncoderPathArgument("-"), "./-");
  EXPECT_EQ(vol::EncoderPathArgument("/-abs"), "/-abs");
}

TEST(Mp3Progress, LastRedrawnLineWithoutControlBytes) {
  // Carriage returns, backspaces and line feeds all end a drawn line, and the last one with text
  // counts: the "\r" that ends the third row does not blank the result. Trailing blanks and the
  // escape sequence "\x1b[K" are dropped.
  struct { const char* output; const char* line; } table[] = {
      {"", ""},
      {"input:  a.mp3\nFrame#     2/920   256 kbps\b\b\b\rFrame#     3/920   164 kbps   ",
       "Frame#     3/920   164 kbps"},
      {"   100/ 331  ( 30%)|    0:00/    0:00|\x1b[K\r", "100/ 331  ( 30%)|    0:00/    0:00|"},
      {"Writing LAME Tag...done\nReplayGain: -12.8dB\n", "ReplayGain: -12.8dB"},
  };
  for (const auto& t : table) EXPECT_EQ(vol::EncoderProgressLine(t.output), t.line) << t.output;
  // The second argument caps the length: 200 characters come back as 94.
  EXPECT_EQ(vol::EncoderProgressLine(std::string(200, 'x'), 94).size(), 94u);
}

TEST(Mp3Tags, Id3v1AndApeRules) {
  // Longer than the 1024 bytes of the tail, so the large rows really are cut before the tags are
  // looked for.
  const std::string audio(3000, '\xfb');
  const std::string id3 = "TAG" + std::string(125, 't');
  const std::string ape = "APETAGEX" + std::string(24, 'h') + "Artist\0x" + "APETAGEX" + std::string(24, 'f');
  // The word GAIN inside the block makes the whole APE tag drop out, not just that one item.
  const std::string ape_gain = "APETAGEX" + std::string(10, 'h') + "REPLAYGAIN_TRACK_GAIN" + "APETAGEX" + std::string(24, 'f');
  struct Case {
    const char* name;
    std::string file;
    std::string id3v1, ape;
  } table[] = {
      {"no tags", audio, "", ""},
      {"ID3v1 only", audio + id3, id3, ""},
      {"APE only", audio + ape, "", ape},
      {"APE with GAIN is not carried", audio + ape_gain, "", ""},
      // "APETAGEX" in the last 133 bytes: those 128 bytes are no ID3v1 tag.
      {"APE mark in the last 133 bytes", audio + "TAG" + std::string(50, 'x') + "APETAGEX" + std::string(67, 'y'),
       "", "APETAGEX" + std::string(67, 'y')},
      {"short file read whole", "TAG" + std::string(125, 's'), "TAG" + std::string(125, 's'), ""},
      {"shorter than a tag", "TA", "", ""},
  };
  for (const Case& c : table) {
    // The size check matters: for the two-byte file, size() - 1024 would wrap round and substr
    // would throw.
    const std::string tail = c.file.size() > 1024 ? c.file.substr(c.file.size() - 1024) : c.file;
    const vol::Mp3Tags tags = vol::TagsOfTail(tail);
    // In the row with the mark near the end, 3 + 50 + 8 + 67 = 128, so the last 128 bytes do begin
    // with "TAG". The mark starts 75 bytes before the end, which rules out ID3v1 and makes those
    // 75 bytes the APE part.
    EXPECT_EQ(tags.id3v1, c.id3v1) << c.name;
    EXPECT_EQ(tags.ape, c.ape) << c.name;
  }
  Folder dir;
  WriteAll(dir.path + "short.mp3", "TAG" + std::string(125, 's'));
  // A file shorter than the requested tail is returned whole, not treated as an error.
  EXPECT_EQ(vol::ReadFileTail(dir.path + "short.mp3", 1024).size(), 128u);
  WriteAll(dir.path + "long.mp3", audio + id3);
  EXPECT_EQ(vol::ReadFileTail(dir.path + "long.mp3", 1024), (audio + id3).substr(audio.size() + id3.size() - 1024));
}

TEST(Mp3WorkingFile, HeldNamesAreSkippedStaleOnesReplaced) {
  Folder dir;
  auto name = [&](int n) { return dir.path + "w-" + std::to_string(n) + ".WAV"; };
  std::string first, second;
  int error = 0;
  // The caller owns the returned stream; closing it also gives up the claim on the name.
  std::FILE* a = vol::CreateOwnWorkingFile(name, 9, &first, &error);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(first, name(1));
  // Held open (and locked) by its creator: another run skips the name.
  EXPECT_TRUE(plat::LockedByAnother(first));
  std::FILE* b = vol::CreateOwnWorkingFile(name, 9, &second, &error);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(second, first);
  std::fclose(a);
  std::fclose(b);
  // A stale file and a link of that name go; the link's target stays as it was.
  WriteAll(dir.path + "target", "keep me");
  // Closing left the file on disk, so it has to go before a link can take its name.
  fs::remove(name(1));
  fs::create_symlink(dir.path + "target", name(1));
  // Opening the name in place would write through the link. The link itself must be replaced by a
  // new file, which the check of the target's content proves.
  std::FILE* c = vol::CreateOwnWorkingFile(name, 9, &first, &error);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(first, name(1));
  std::fputs("mine", c);
  std::fclose(c);
  EXPECT_EQ(ReadAll(dir.path + "target"), "keep me");
  EXPECT_FALSE(fs::is_symlink(name(1)));
}

// A stand-in for lame: writes `bytes` to the last argument (the output) and answers
// `code`; records the arguments.
struct FakeLame {
  std::string bytes = "MP3DATA";
  int code = 0;
  std::vector<std::string> args;
  // The arguments are recorded before the code is looked at, so they can be checked even when the
  // start fails. With -1 nothing is written; with 1 the output exists, and the caller has to clear
  // it away.
  int operator()(const std::vector<std::string>& a) {
    args = a;
    if (code == -1) return -1;
    std::string out = a.back();
    if (out.rfind("./", 0) == 0) out = out.substr(2);
    WriteAll(out, bytes);
    return code;
  }
};

TEST(EncodeToMp3, ResultOnlyWhenComplete) {
  Folder dir;
  // 2000 bytes of filler and a 128-byte ID3v1 tag, which must turn up at the end of the finished
  // MP3.
  WriteAll(dir.path + "song.mp3", std::string(2000, 'a') + "TAG" + std::string(125, 'i'));
  WriteAll(dir.path + "song--3copy.WAV.buf", "RIFF....");
  vol::Mp3EncodeJob job;
  job.encoder = "lame";
  job.wav_path = dir.path + "song--3copy.WAV.buf";
  job.source_path = dir.path + "song.mp3";
  job.mp3_path = dir.path + "song--3copy.MP3";
  job.bit_rate = 256;

  struct Case {
    const char* name;
    int code;
    vol::Mp3EncodeOutcome outcome;
    bool result;
  } table[] = {
      {"done", 0, vol::Mp3EncodeOutcome::kDone, true},
      {"lame does not start", -1, vol::Mp3EncodeOutcome::kNotStarted, false},
      {"lame fails half-way", 1, vol::Mp3EncodeOutcome::kFailed, false},
  };
  for (const Case& c : table) {
    // The row before may have left its result here, and an existing file would make the rename
    // fail.
    fs::remove(job.mp3_path);
    FakeLame lame;
    lame.code = c.code;
    int detail = 0;
    std::string working;
    // The lambda refers to the local object, so the recorded arguments can be read after the call;
    // a copied callable would keep them to itself.
    const vol::Mp3EncodeOutcome outcome = vol::EncodeToMp3(
        job, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr, &detail, &working);
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(fs::exists(job.mp3_path), c.result) << c.name;
    EXPECT_FALSE(fs::exists(working)) << c.name << ": the working file stayed";
    // Program, input, -h, -b, rate, -p, -o, output: eight entries, checked first because the lines
    // below index up to 7.
    ASSERT_EQ(lame.args.size(), 8u) << c.name;
    EXPECT_EQ(lame.args[1], job.wav_path);
    EXPECT_EQ(lame.args[4], "256");
    EXPECT_EQ(lame.args[7], job.mp3_path + ".buf");
    if (c.result) {
      EXPECT_EQ(ReadAll(job.mp3_path), "MP3DATA" + ("TAG" + std::string(125, 'i')));
    }
  }
  // A file under the result's name is never replaced: the finished MP3 stays under its
  // working name and is reported.
  WriteAll(job.mp3_path, "older");
  // The code stays 0, so the encode succeeds and only the last step, the rename, can fail.
  FakeLame lame;
  int detail = 0;
  std::string working;
  EXPECT_EQ(vol::EncodeToMp3(job, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr,
                             &detail, &working),
            vol::Mp3EncodeOutcome::kRenameFailed);
  EXPECT_EQ(detail, EEXIST);
  EXPECT_EQ(ReadAll(job.mp3_path), "older");
  EXPECT_TRUE(fs::exists(working));
}

}  // namespace
