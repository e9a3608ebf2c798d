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

TEST(Mp3WorkingFile, HeldNamesAreSkippedStaleOnesReplacedOthersLeftAlone) {
  Folder dir;
  auto name = [&](int n) { return dir.path + "w-" + std::to_string(n) + ".WAV"; };
  std::string first, second;
  int error = 0;
  std::FILE* a = plat::CreateWorkingFile(name, 9, &first, &error);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(first, name(1));
  // Held open (and locked) by its creator: another run skips the name.
  EXPECT_TRUE(plat::LockedByAnother(first));
  std::FILE* b = plat::CreateWorkingFile(name, 9, &second, &error);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(second, first);
  std::fclose(a);
  std::fclose(b);
  // Closing the stream keeps the lock: the file lives until its name goes.
  EXPECT_TRUE(plat::LockedByAnother(first));
  ASSERT_EQ(plat::RemoveName(first), 0);
  ASSERT_EQ(plat::RemoveName(second), 0);
  // A stale file of this user nobody holds goes and its name is used again.
  WriteAll(name(1), "stale");
  std::FILE* c = plat::CreateWorkingFile(name, 9, &first, &error);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(first, name(1));
  std::fclose(c);
  ASSERT_EQ(plat::RemoveName(first), 0);
  // A link of that name was not made by the program: it stays as it is, its target is
  // never written, and the file takes the next name.
  WriteAll(dir.path + "target", "keep me");
  fs::create_symlink(dir.path + "target", name(1));
  std::FILE* d = plat::CreateWorkingFile(name, 9, &first, &error);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(first, name(2));
  std::fputs("mine", d);
  std::fclose(d);
  EXPECT_EQ(ReadAll(dir.path + "target"), "keep me");
  EXPECT_TRUE(fs::is_symlink(name(1)));
  plat::RemoveName(first);
}

// A stand-in for lame: writes `bytes` to the last argument (the output) and answers
// `code`; records the arguments.
struct FakeLame {
  std::string bytes;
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

// MPEG-1 layer III frames at 128 kbit/s, 44.1 kHz, joint stereo (417 bytes, 1152 samples
// each); with `info`, the first frame is lame's Info frame counting `counted` frames.
std::string Mp3Frames(int frames, bool info = false, int counted = -1) {
  std::string all;
  for (int i = 0; i < frames; ++i) {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x40';
    if (i == 0 && info) {
      const int n = counted >= 0 ? counted : frames - 1;
      const std::string tag = std::string("Info") + std::string("\0\0\0\x0F", 4) +
                              std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                          static_cast<char>(n >> 8), static_cast<char>(n)};
      frame.replace(36, tag.size(), tag);
    }
    all += frame;
  }
  return all;
}

// A canonical 16-bit stereo WAV header claiming `frames` frames at 44.1 kHz, and its data.
std::string WavOf(int frames) {
  std::string w = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x02\0", 8) +
                  std::string("\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0", 12) + "data";
  const uint32_t bytes = static_cast<uint32_t>(frames) * 4;
  for (int i = 0; i < 4; ++i) w += static_cast<char>(bytes >> (8 * i));
  return w + std::string(bytes, '\0');
}

TEST(Mp3Length, FramesTheInfoFrameAndCutFiles) {
  Folder dir;
  struct Case {
    const char* name;
    std::string bytes;
    int64_t frames;
    int64_t tag_frames;
  } table[] = {
      {"nothing", "", 0, -1},
      {"a few bytes", "\xFF\xFB\x90", 0, -1},
      {"no frames", std::string(5000, 'x'), 0, -1},
      {"ten frames", Mp3Frames(10), 10, -1},
      {"with an Info frame", Mp3Frames(10, true), 10, 9},
      {"the last frame cut", Mp3Frames(10, true).substr(0, 417 * 10 - 3), 9, 9},
      {"an ID3v1 tag after the frames", Mp3Frames(4) + "TAG" + std::string(125, 't'), 4, -1},
      {"an ID3v2 tag in front", std::string("ID3\x04\0\0\0\0\0\x05", 10) + "abcde" + Mp3Frames(3), 3, -1},
  };
  for (const Case& c : table) {
    WriteAll(dir.path + "a.mp3", c.bytes);
    std::FILE* f = std::fopen((dir.path + "a.mp3").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const vol::Mp3Length length = vol::Mp3AudioLength(f);
    std::fclose(f);
    EXPECT_EQ(length.frames, c.frames) << c.name;
    EXPECT_EQ(length.samples, c.frames * 1152) << c.name;
    EXPECT_EQ(length.tag_frames, c.tag_frames) << c.name;
    if (c.frames > 0) {
      EXPECT_EQ(length.sample_rate, 44100) << c.name;
    }
  }
  // Complete: at least the WAV's length, lame's Info count agreeing, a few frames over.
  vol::Mp3Length ten;
  ten.frames = 10;
  ten.samples = 11520;
  ten.sample_rate = 44100;
  EXPECT_TRUE(vol::Mp3LengthMatches(ten, 11520 - 2000, 44100));
  EXPECT_TRUE(vol::Mp3LengthMatches(ten, 11520 * 2 - 4000, 88200));   // resampled by lame
  EXPECT_FALSE(vol::Mp3LengthMatches(ten, 11521, 44100));             // cut short
  EXPECT_FALSE(vol::Mp3LengthMatches(ten, 100, 44100));               // far too long
  ten.tag_frames = 12;
  EXPECT_FALSE(vol::Mp3LengthMatches(ten, 11520 - 2000, 44100));      // frames lost
  EXPECT_FALSE(vol::Mp3LengthMatches(vol::Mp3Length{}, 0, 44100));    // nothing at all
}

TEST(DecodedWav, CompleteOnlyWhenTheDataIsAllThere) {
  Folder dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool complete;
  } table[] = {
      {"complete", WavOf(1000), true},
      {"the medium took part of it", WavOf(1000).substr(0, 44 + 1500), false},
      {"header only", WavOf(1000).substr(0, 44), false},
      {"nothing", "", false},
      {"no header", std::string(4044, 'x'), false},
  };
  for (const Case& c : table) {
    WriteAll(dir.path + "d.wav", c.bytes);
    std::FILE* f = std::fopen((dir.path + "d.wav").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vol::DecodedWavComplete(f), c.complete) << c.name;
    std::fclose(f);
  }
}

TEST(EncodeToMp3, ResultOnlyWhenComplete) {
  Folder dir;
  WriteAll(dir.path + "song.mp3", std::string(2000, 'a') + "TAG" + std::string(125, 'i'));
  WriteAll(dir.path + "song--3copy.WAV.buf", WavOf(9000));   // 8 frames of 1152 and a bit
  vol::Mp3EncodeJob job;
  job.encoder = "lame";
  job.wav_path = dir.path + "song--3copy.WAV.buf";
  job.source_path = dir.path + "song.mp3";
  job.mp3_path = dir.path + "song--3copy.MP3";
  job.bit_rate = 256;
  const std::string mp3 = Mp3Frames(11, true);

  struct Case {
    const char* name;
    int code;
    std::string bytes;
    vol::Mp3EncodeOutcome outcome;
    bool result;
  } table[] = {
      {"done", 0, mp3, vol::Mp3EncodeOutcome::kDone, true},
      {"lame does not start", -1, mp3, vol::Mp3EncodeOutcome::kNotStarted, false},
      {"lame fails half-way", 1, mp3, vol::Mp3EncodeOutcome::kFailed, false},
      {"ended by a signal", -2, mp3, vol::Mp3EncodeOutcome::kInterrupted, false},
      {"lame wrote nothing", 0, "", vol::Mp3EncodeOutcome::kIncomplete, false},
      {"lame wrote a few bytes", 0, mp3.substr(0, 5), vol::Mp3EncodeOutcome::kIncomplete, false},
      {"the medium took half of it", 0, mp3.substr(0, 417 * 5), vol::Mp3EncodeOutcome::kIncomplete, false},
      {"frames lost after the Info frame", 0, Mp3Frames(11, true, 14), vol::Mp3EncodeOutcome::kIncomplete, false},
  };
  for (const Case& c : table) {
    fs::remove(job.mp3_path);
    FakeLame lame;
    lame.code = c.code;
    lame.bytes = c.bytes;
    const vol::Mp3EncodeResult made =
        vol::EncodeToMp3(job, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr);
    EXPECT_EQ(made.outcome, c.outcome) << c.name;
    EXPECT_EQ(fs::exists(job.mp3_path), c.result) << c.name;
    EXPECT_FALSE(fs::exists(made.working_path)) << c.name << ": the working file stayed";
    ASSERT_EQ(lame.args.size(), 8u) << c.name;
    EXPECT_EQ(lame.args[1], job.wav_path);
    EXPECT_EQ(lame.args[4], "256");
    EXPECT_EQ(lame.args[7], job.mp3_path + ".buf");
    if (c.result) {
      EXPECT_EQ(made.mp3_path, job.mp3_path);
      EXPECT_EQ(ReadAll(job.mp3_path), mp3 + ("TAG" + std::string(125, 'i')));
    }
  }
  // A different file under the result's name (another run's, come in the meantime) is
  // never replaced: the result takes the next alternative name, with its notice.
  WriteAll(job.mp3_path, "older");
  FakeLame lame;
  lame.bytes = mp3;
  vol::Mp3EncodeResult made =
      vol::EncodeToMp3(job, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr);
  EXPECT_EQ(made.outcome, vol::Mp3EncodeOutcome::kDone);
  EXPECT_EQ(ReadAll(job.mp3_path), "older");
  EXPECT_EQ(made.mp3_path, dir.path + "song-A3copy.MP3");
  EXPECT_EQ(ReadAll(made.mp3_path), mp3 + ("TAG" + std::string(125, 'i')));
  ASSERT_EQ(made.messages.size(), 1u);
  EXPECT_EQ(made.messages[0].english1, " VOLUMARIZER tries other target filename.");
  EXPECT_FALSE(fs::exists(made.working_path));
  // The same bytes under that name: the later copy takes its place.
  fs::remove(made.mp3_path);
  WriteAll(job.mp3_path, mp3 + ("TAG" + std::string(125, 'i')));
  made = vol::EncodeToMp3(job, [&](const std::vector<std::string>& a) { return lame(a); }, nullptr);
  EXPECT_EQ(made.outcome, vol::Mp3EncodeOutcome::kDone);
  EXPECT_EQ(made.mp3_path, job.mp3_path);
  EXPECT_TRUE(made.messages.empty());
  EXPECT_FALSE(fs::exists(dir.path + "song-A3copy.MP3"));
  // Somebody replaced the working file by a link before lame wrote: what lame wrote is
  // not the program's file, so there is no result, and the link is not the program's to
  // remove.
  fs::remove(job.mp3_path);
  WriteAll(dir.path + "elsewhere", "untouched");
  struct Swapping : FakeLame {
    std::string elsewhere;
    int operator()(const std::vector<std::string>& a) {
      fs::remove(a.back());
      fs::create_symlink(elsewhere, a.back());
      return FakeLame::operator()(a);
    }
  } swapping;
  swapping.bytes = mp3;
  swapping.elsewhere = dir.path + "elsewhere";
  made = vol::EncodeToMp3(job, [&](const std::vector<std::string>& a) { return swapping(a); }, nullptr);
  EXPECT_EQ(made.outcome, vol::Mp3EncodeOutcome::kIncomplete);
  EXPECT_FALSE(fs::exists(job.mp3_path));
  EXPECT_TRUE(fs::is_symlink(made.working_path));
  fs::remove(made.working_path);
}

}  // namespace
