// MP3 sources and results and the batch in the real window program (offscreen, fake
// clock): files handed on the command line or dropped, F11 over a folder, F12 running the
// list unattended, STOP dropping the rest; an MP3 decoded once, encoded at the bit rate of
// the output-format field with the same bytes as the command line; lame missing or
// failing leaves nothing loaded and no buffer behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/state.h"
#include "common/cli_runner.h"
#include "common/window_fixture.h"
#include "panel/draw.h"
#include "platform/os.h"
#include "run/run_fixture.h"

namespace vol::uitest {
namespace {

namespace fs = std::filesystem;
using test::MakeWav;
using test::SourceTone;

constexpr int kScanF11 = 87, kScanF12 = 88;
constexpr int kFormatX = 760, kFormatY = 315;   // the output-format field

// The length is counted in frames at 44100 Hz, so 3 seconds are 132300 frames whatever the number
// of channels. The envelope test relies on the default amplitude of 9000.
std::vector<uint8_t> Sine(int channels, double seconds, double amplitude = 9000) {
  SourceTone s;
  s.channels = channels;
  s.frames = static_cast<int64_t>(44100 * seconds);
  s.amplitude = amplitude;
  return MakeWav(s);
}

// An MP3 made by lame from a generated WAV (removed again).
void MakeMp3(const std::string& mp3, int channels, double seconds) {
  // The WAV must not stay behind: in the F11 test a leftover "x.mp3.src.wav" would be one more WAV
  // in the listed folder.
  const std::string wav = mp3 + ".src.wav";
  WriteBytes(wav, Sine(channels, seconds));
  ASSERT_EQ(plat::RunWatched({"lame", "--quiet", "-b", "128", wav, mp3}, nullptr, nullptr), 0);
  fs::remove(wav);
}

// The bit rates of the MPEG-1 layer III frames of a file, with their counts.
std::map<int, int> FrameBitRates(const std::vector<uint8_t>& d) {
  // Indexed by the four rate bits of a frame header, in kbit/s. A 0 here or in kSampleRates marks
  // a value that gives no usable frame length, and such a header is passed over.
  static const int kRates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kSampleRates[4] = {44100, 48000, 32000, 0};
  std::map<int, int> seen;
  // The loop has no step of its own: a frame advances by its length, anything else by one byte.
  // The bound keeps the header bytes inside the vector.
  for (size_t i = 0; i + 4 < d.size();) {
    // Matches 0xFF followed by 0xFA or 0xFB: the sync bits, MPEG-1 and layer III. The mask leaves
    // out the lowest bit, which only tells whether a checksum follows.
    if (d[i] == 0xFF && (d[i + 1] & 0xFE) == 0xFA) {
      // A third byte of 0xD0 gives index 13, 256 kbit/s, and sample rate index 0, 44100 Hz.
      const int rate = kRates[d[i + 2] >> 4], sr = kSampleRates[(d[i + 2] >> 2) & 3];
      if (rate && sr) {
        ++seen[rate];
        // Jumps to the next header so that sound data resembling a sync is not counted. At 256
        // kbit/s and 44100 Hz this is 144 * 256000 / 44100 = 835 bytes, or 836 with the padding
        // bit set.
        i += static_cast<size_t>(144 * rate * 1000 / sr + ((d[i + 2] >> 1) & 1));
        continue;
      }
    }
    // Steps over tags and other bytes that start no frame.
    ++i;
  }
  return seen;
}

// A complete result: canonical header whose lengths agree with the file.
bool CompleteWav(const std::vector<uint8_t>& w) {
  return w.size() > 44 && test::U32(w, 4) == w.size() - 8 && test::U32(w, 40) == w.size() - 44;
}

// Finds result files still carrying ".buf" as well as the decoded MP3 buffer, so a true result
// means that a run did not clear up after itself.
bool AnyLeftOver(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".buf") != std::string::npos || name.rfind("000-VOLUMARIZER-MP3", 0) == 0) return true;
  }
  return false;
}

// Supplies the script steps that the tests share. PATH is saved and put back around every test
// because one of them points it at a folder without programs.
class Mp3BatchWindow : public WindowProgramTest {
 protected:
  void SetUp() override {
    WindowProgramTest::SetUp();
    // Copied into a string, since a later setenv may invalidate the pointer, and checked first
    // because a string cannot be built from null.
    g_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", g_path_.c_str(), 1);
    WindowProgramTest::TearDown();
  }

  // The path typed at the file dialog's prompt once it shows.
  static Step TypeAtPrompt(const std::string& name) {
    // The blank and slash at this spot show that the prompt is open; keys sent earlier could go to
    // the idle loop instead. The name is captured by value because the step runs after this
    // function has returned.
    return [name] {
      if (gfx::ReadText(48, 3, 2, 0) != " /") return false;
      for (char c : name + "\r") plat::InjectKey(std::string(1, c));
      return true;
    };
  }
  // Answers every message until `ready` holds.
  static Step AnswerUntil(MessageLog* log, std::function<bool()> ready) {
    // The copy holds the pointer and not the log, so the log must outlive the script. Polling
    // comes first, which lets the condition see a message already in the turn that recorded it.
    return [=] {
      log->Poll();
      return ready();
    };
  }
  // The O key, the path at the prompt, the messages answered until `ready`.
  std::vector<Step> Open(const std::string& name, MessageLog* log, std::function<bool()> ready) {
    // LastFolder is set before the key is sent, so that a bare name typed at the prompt refers to
    // the test's own folder.
    return {Do([this] {
              g.LastFolder = folder_ + "/";
              plat::InjectKey("o");
            }),
            TypeAtPrompt(name), AnswerUntil(log, ready), Wait(4.0)};
  }
  // A held key until `taken` holds.
  static Step Hold(int scan, std::function<bool()> taken) {
    // The condition is asked before the key state is sent, and the turn that finds it true also
    // releases the key. Otherwise the key would stay down through the following steps.
    return [=] {
      const bool done = taken();
      plat::InjectHeld(scan, !done);
      return done;
    };
  }

  std::string BufferPath() const { return Path(kMp3BufferName); }
  std::string g_path_;
};

TEST_F(Mp3BatchWindow, OneFileOnTheCommandLineIsLoadedWithItsEnvelope) {
  WriteBytes(Path("a.wav"), Sine(2, 3));
  command_files_ = {Path("a.wav")};
  int peak = 0;
  std::string name_line;
  const int code = RunScript({
      WaitFor([&] { return g.LoadedPath == Path("a.wav") && g.MessageMode == 0; }),
      Wait(4.0),
      Do([&] {
        // Takes the highest of the 780 columns of the first channel. From a tone of amplitude 9000
        // it must exceed 8000, which an envelope left empty would not.
        for (int k = 0; k < 780; ++k) peak = std::max<int>(peak, g.Listening.SourceEnvelope.Column[0][k]);
        name_line = Shown(11, 11, 77, 0);
      }),
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g.Batch.BatchCount, 0);   // one file is no batch
  EXPECT_GT(peak, 8000);
  EXPECT_EQ(name_line, Path("a.wav"));
}

TEST_F(Mp3BatchWindow, MoreThan4000FilesEndTheProgramAfterTheirMessage) {
  std::vector<std::string> files;
  // Counts from 0 to 4000 inclusive, 4001 names and so one over the limit. The files are never
  // created, as the number alone decides.
  for (int i = 0; i <= 4000; ++i) files.push_back(Path(std::to_string(i) + ".wav"));
  // Start-up shows the message and ends the program by itself after its deadline; no key.
  std::string line1, line2;
  const double start = plat::Timer();
  // The program is run without a script here, so this hook does the watching. It copies the lines
  // while the message is up, because they may be gone once the program has returned.
  plat::SetTestTick([&] {
    if (g.MessageMode == 2 && !g.HintLine1.empty()) {
      line1 = g.HintLine1;
      line2 = g.HintLine2;
    }
    // Keeps a hanging program from blocking the whole test run: after 1000 seconds of the
    // program's clock it is closed, and the time check below then fails.
    if (plat::Timer() - start > 1000) plat::InjectKey(kCloseKey);   // stuck: end it
  });
  EXPECT_EQ(RunProgramForTest(files), 0);
  // The hook refers to locals of this test and must be removed before they go out of scope.
  plat::SetTestTick(nullptr);
  EXPECT_LT(plat::Timer() - start, 1000);
  EXPECT_EQ(line1.substr(0, 46), " Too many files imported. Max number is 4000. ");
  EXPECT_EQ(line2.substr(0, 17), " Closing program.");
  EXPECT_FALSE(ErrorHandlerInstalled && g.Batch.BatchCount > 0);
}

// One MP3 among two WAV files, so that the batch has to decode in the middle of its list and go on
// afterwards.
TEST_F(Mp3BatchWindow, ThreeFilesRunUnattendedAfterF12) {
  WriteBytes(Path("a.wav"), Sine(2, 3));
  MakeMp3(Path("b.mp3"), 2, 3);
  WriteBytes(Path("c.wav"), Sine(1, 3));
  command_files_ = {Path("a.wav"), Path("b.mp3"), Path("c.wav")};
  MessageLog advice;
  bool finished_title = false, numbered = false;
  const int code = RunScript({
      // the two advice messages and the decoder notice of a list with MP3 files
      AnswerUntil(&advice, [&] { return advice.entries.size() == 3 && g.LoadedPath == Path("a.wav") && g.MessageMode == 0; }),
      Wait(4.0),
      Hold(kScanF12, [] { return g.Batch.BatchRunning == 1; }),
      // from here on no key is pressed: the messages of the batch end by their deadlines
      WaitFor([&] {
        // Both flags are latched, since the file line and the title are passing states. The end is
        // recognised by the batch count going back to 0 after the title was seen.
        if (g.Batch.BatchRunning && gfx::ReadText(11, 11, 77, 0).find("  (Nr2/3)") != std::string::npos) numbered = true;
        if (plat::Title() == "Fertig VOLUMARIZER") finished_title = true;
        return finished_title && g.Batch.BatchCount == 0 && g.MessageMode == 0;
      }),
  });
  EXPECT_EQ(code, 0);
  // Checked with ASSERT because the third entry is read next.
  ASSERT_EQ(advice.entries.size(), 3u);
  EXPECT_EQ(advice.entries[2].line1.substr(0, 30), Cp437(" Beachte: im Stapel sind MP3-D"));
  EXPECT_TRUE(numbered) << "the file line never showed (Nr2/3)";
  EXPECT_TRUE(finished_title);
  // The output format is not touched in this test, so the MP3 source also ends as a WAV copy.
  for (const char* copy : {"a---copy.WAV", "b---copy.WAV", "c---copy.WAV"})
    EXPECT_TRUE(CompleteWav(ReadBytes(Path(copy)))) << copy;
  EXPECT_FALSE(AnyLeftOver(folder_));
  EXPECT_TRUE(g.Batch.BatchList.empty());
}

TEST_F(Mp3BatchWindow, StopDuringABatchDropsTheRest) {
  // Twelve seconds against three for the second file leave the first one still running when STOP
  // is clicked after more than five blocks.
  WriteBytes(Path("a.wav"), Sine(2, 12));
  WriteBytes(Path("b.wav"), Sine(2, 3));
  command_files_ = {Path("a.wav"), Path("b.wav")};
  MessageLog log;
  bool stopped = false;
  const int code = RunScript({
      AnswerUntil(&log, [&] { return log.entries.size() == 2 && g.LoadedPath == Path("a.wav") && g.MessageMode == 0; }),
      Wait(4.0),
      Hold(kScanF12, [] { return g.Batch.BatchRunning == 1; }),
      WaitFor([] { return g.Run.BlocksDone > 5; }),
      Do([] { plat::InjectMouse(kStartX, kStartY + 5, kLeft); }),   // STOP
      AnswerUntil(&log, [&] {
        // The message is latched because it disappears again. From then on the mouse is moved away
        // with no button down, so that the click on STOP does not go on acting.
        if (g.HintLine1.rfind(" Abbruch durch Nutzer.", 0) == 0) stopped = true;
        if (stopped) plat::InjectMouse(kAwayX, kAwayY, 0);
        return stopped && g.MessageMode == 0;
      }),
      Wait(1.0),
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(g.Batch.BatchCount, 0);
  EXPECT_EQ(g.Batch.BatchRunning, 0);
  // Neither the interrupted file nor the one not yet begun may leave a result.
  EXPECT_FALSE(Exists(Path("a---copy.WAV")));
  EXPECT_FALSE(Exists(Path("b---copy.WAV")));
  EXPECT_FALSE(AnyLeftOver(folder_));
}

TEST_F(Mp3BatchWindow, F11ListsTheFolderWithoutEarlierCopies) {
  WriteBytes(Path("song.wav"), Sine(2, 3));
  // An earlier result and, below, a file of the other type: both lie in the folder and must be
  // missing from the list.
  WriteBytes(Path("song---copy.WAV"), Sine(2, 1));
  WriteBytes(Path("other.WAV"), Sine(1, 3));
  MakeMp3(Path("x.mp3"), 1, 2);
  MessageLog log;
  const int code = RunScript({
      Do([this] { g.LastFolder = folder_ + "/"; }),
      Hold(kScanF11, [] { return g.MessageMode != 0; }),
      AnswerUntil(&log, [&] { return log.entries.size() == 3; }),
      TypeAtPrompt("song.wav"),
      AnswerUntil(&log, [&] { return g.LoadedPath == Path("song.wav") && g.MessageMode == 0; }),
      Wait(4.0),
  });
  EXPECT_EQ(code, 0);
  // The chosen file is stored with its full path and the rest of the folder as bare names, which
  // are looked up in the last folder.
  EXPECT_EQ(g.Batch.BatchList, (std::vector<std::string>{Path("song.wav"), "other.WAV"}));
  EXPECT_EQ(g.Batch.BatchCount, 2);
  EXPECT_EQ(log.entries[0].line1.substr(0, 30), Cp437(" Jetzt ganzen Ordner als Stape"));
}

// A single dropped file is loaded without making a list. The second drop replaces it, loses the
// text file and keeps the order of the drop instead of sorting: b before a.
TEST_F(Mp3BatchWindow, DroppedFilesBecomeTheList) {
  WriteBytes(Path("a.wav"), Sine(2, 3));
  WriteBytes(Path("b.wav"), Sine(2, 3));
  MessageLog log;
  const int code = RunScript({
      Do([&] { plat::InjectDrop({Path("a.wav")}); }),
      WaitFor([&] { return g.LoadedPath == Path("a.wav") && g.MessageMode == 0; }),
      Wait(4.0),
      Do([&] {
        // Checked inside the script, since the next drop changes the count.
        EXPECT_EQ(g.Batch.BatchCount, 0);
        plat::InjectDrop({Path("b.wav"), Path("notes.txt"), Path("a.wav")});
      }),
      AnswerUntil(&log, [&] { return log.entries.size() == 2 && g.LoadedPath == Path("b.wav") && g.MessageMode == 0; }),
      Wait(4.0),
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g.Batch.BatchList, (std::vector<std::string>{Path("b.wav"), Path("a.wav")}));
  EXPECT_EQ(g.Batch.BatchCount, 2);
}

TEST_F(Mp3BatchWindow, Mp3DecodedOnceEncodedAtTheFieldsRateSameBytesAsTheCommandLine) {
  MakeMp3(Path("song.mp3"), 2, 4);
  const std::vector<uint8_t> source = ReadBytes(Path("song.mp3"));
  MessageLog log;
  int decodes = 0;
  bool decoding = false;
  // Counts changes to 999 and not the polls that see it, so a decode lasting many turns counts
  // once. It is called in the waits of both runs as well, where a second decode would show up.
  auto count = [&] {
    const bool now = g.LastExitCode == 999;
    if (now && !decoding) ++decodes;
    decoding = now;
  };
  std::vector<Step> steps = Open("song.mp3", &log, [&] {
    count();
    return g.SourceIsMp3 == 1 && g.LoadedPath == BufferPath() && g.MessageMode == 0;
  });
  // START is pressed twice on the same loaded file. The second run has to work from the buffer
  // decoded at loading, which is why the number of decodes must still be 1 at the end.
  Append(steps, {
      Do([] { g.OutputFormat = 3; }),
      PressStart(),
      AnswerUntil(&log, [&] { count(); return g.HintLine1.rfind(" Fertig.", 0) == 0; }),
      AnswerUntil(&log, [&] { count(); return g.MessageMode == 0; }),
      Wait(1.0),
      Do([&] { EXPECT_EQ(g.CopyPath, Path("song--3copy.MP3")); }),
      PressStart(),
      AnswerUntil(&log, [&] { count(); return g.HintLine1.rfind(" Fertig.", 0) == 0; }),
      AnswerUntil(&log, [&] { count(); return g.MessageMode == 0; }),
      Wait(1.0),
  });
  const int code = RunScript(steps);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(decodes, 1);
  ASSERT_GE(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].line1.substr(0, 30), Cp437(" Beachte:  MP3-Dateien müssen "));
  // The source has to be byte for byte what it was before the two runs.
  EXPECT_EQ(ReadBytes(Path("song.mp3")), source);
  const std::vector<uint8_t> window = ReadBytes(Path("song--3copy.MP3"));
  const std::map<int, int> rates = FrameBitRates(window);
  ASSERT_FALSE(rates.empty());
  // The map is sorted by rate, so a first key of 256 together with a size of 1 means that no frame
  // found has another rate.
  EXPECT_EQ(rates.begin()->first, 256);
  EXPECT_EQ(rates.size(), 1u);
  // Beside the source only the MP3 result; the window's MP3 buffer went at the end.
  EXPECT_FALSE(Exists(Path("song--3copy.WAV")));
  EXPECT_FALSE(Exists(Path("song--3copy.WAV.buf")));
  EXPECT_FALSE(Exists(Path("song--3copy.MP3.buf")));
  EXPECT_FALSE(Exists(BufferPath()));

  // The command line writes to the same name, so the window's result is moved out of the way
  // before that run.
  fs::rename(Path("song--3copy.MP3"), Path("window.mp3"));
  const test::CliResult cli = test::RunCli({"--process", "--quiet", "--output-format", "3", Path("song.mp3")});
  EXPECT_EQ(cli.code, 0) << cli.err;
  EXPECT_EQ(cli.out, Path("song.mp3") + " -> " + Path("song--3copy.MP3") + "\n");
  // Compared inside EXPECT_TRUE to keep a failure to one short message instead of printed bytes.
  EXPECT_TRUE(ReadBytes(Path("song--3copy.MP3")) == window) << "window and command line differ";
  EXPECT_FALSE(AnyLeftOver(folder_));
}

TEST_F(Mp3BatchWindow, MonoAtFormat9ShowsItsRateOnThePanel) {
  MakeMp3(Path("mono.mp3"), 1, 2);
  MessageLog log;
  std::string label;
  std::vector<Step> steps = Open("mono.mp3", &log, [&] { return g.SourceIsMp3 == 1 && g.MessageMode == 0; });
  Append(steps, {Do([] { g.OutputFormat = 9; DrawPanel(); }),
                 Do([&] { label = gfx::ReadText(40, 95, 3, 0); })});
  EXPECT_EQ(RunScript(steps), 0);
  EXPECT_EQ(label, " 48");
}

TEST_F(Mp3BatchWindow, LameMissingLoadsNothingAndRefusesTheMp3Format) {
  MakeMp3(Path("song.mp3"), 2, 2);
  // An empty folder as the whole PATH makes lame impossible to find. The MP3 has to be made before
  // this, as MakeMp3 needs lame itself.
  const std::string empty = Path("no-programs");
  fs::create_directories(empty);
  setenv("PATH", empty.c_str(), 1);
  MessageLog log;
  std::vector<Step> steps = Open("song.mp3", &log, [&] { return log.entries.size() == 1 && g.MessageMode == 0; });
  Append(steps, {
      Click(kFormatX, kFormatY, kRight, 0.3, kAwayX, kAwayY),
      AnswerUntil(&log, [&] { return log.entries.size() == 2 && g.MessageMode == 0; }),
      Wait(1.0),
  });
  EXPECT_EQ(RunScript(steps), 0);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].line1.substr(0, 40), " Lame.exe besorgen (kostenlos im Interne");
  EXPECT_EQ(log.entries[1].line1.substr(0, 25), " LAME.EXE nicht gefunden.");
  EXPECT_TRUE(g.LoadedPath.empty());
  EXPECT_TRUE(g.SourcePath.empty());
  // The right click on the format field must leave the format where it was, after its message.
  EXPECT_EQ(g.OutputFormat, 1);
  EXPECT_FALSE(AnyLeftOver(folder_));
}

TEST_F(Mp3BatchWindow, AnMp3LameCannotDecodeLoadsNothingAndDropsTheBatch) {
  std::vector<uint8_t> junk(20000);
  // Neighbouring bytes differ by 7, modulo 256, so 0xFF is followed by 0x06 and the data holds no
  // MP3 frame sync. The pattern is the same in every run.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7 + 3);
  WriteBytes(Path("broken.mp3"), junk);
  WriteBytes(Path("a.wav"), Sine(2, 3));
  // The broken file is also part of the list. Three messages belong to that list, so the failure
  // is the fourth.
  command_files_ = {Path("a.wav"), Path("broken.mp3")};
  MessageLog log;
  std::vector<Step> steps = {
      AnswerUntil(&log, [&] { return log.entries.size() == 3 && g.LoadedPath == Path("a.wav") && g.MessageMode == 0; }),
      Wait(4.0),
  };
  Append(steps, Open("broken.mp3", &log, [&] { return log.entries.size() == 4 && g.MessageMode == 0; }));
  EXPECT_EQ(RunScript(steps), 0);
  ASSERT_EQ(log.entries.size(), 4u);
  const std::string& failure = log.entries[3].line1;
  // Either opening is accepted; what counts is that a failure is reported, nothing stays loaded
  // and the batch is gone.
  EXPECT_TRUE(failure.rfind(" Fehler beim decodieren von MP3.", 0) == 0 ||
              failure.rfind(Cp437(" Fehler: "), 0) == 0) << failure;
  EXPECT_TRUE(g.LoadedPath.empty());
  EXPECT_EQ(g.Batch.BatchCount, 0);
  EXPECT_FALSE(AnyLeftOver(folder_));
}

// The MP3 buffer's name is held by another program that decodes in the same folder (a
// second VOLUMARIZER): its file is neither deleted nor written; this program decodes
// into a buffer of its own name, which goes when the program ends.
TEST_F(Mp3BatchWindow, AMp3BufferNameHeldByAnotherProgramIsLeftToIt) {
  MakeMp3(Path("song.mp3"), 2, 3);
  const std::string held = BufferPath();
  WriteBytes(held, std::vector<uint8_t>(100, 7));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  if (other == 0) {
    const int fd = open(held.c_str(), O_RDONLY);
    if (fd >= 0 && flock(fd, LOCK_EX) == 0 && write(ready[1], "x", 1) == 1) pause();
    _exit(1);
  }
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  MessageLog log;
  std::string decoded_into;
  std::vector<Step> steps = Open("song.mp3", &log, [&] {
    decoded_into = g.LoadedPath;
    return g.SourceIsMp3 == 1 && g.MessageMode == 0;
  });
  EXPECT_EQ(RunScript(steps), 0);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(decoded_into, Path("000-VOLUMARIZER-MP3-BUFFER-2.WAV"));
  EXPECT_EQ(ReadBytes(held), std::vector<uint8_t>(100, 7));
  EXPECT_FALSE(Exists(decoded_into)) << "the program's own buffer stayed";
}

// lame decodes onto a full medium and still ends with 0: the WAV it finished claims all
// the samples, the file holds part of them. The source is refused as a failed decode,
// with a message that does not blame the source and does not speak of write-protection.
TEST_F(Mp3BatchWindow, ADecodeCutShortByAFullMediumIsAFailedDecode) {
  MakeMp3(Path("song.mp3"), 2, 3);
  const std::string bin = Path("bin");
  fs::create_directories(bin);
  const std::string fake = bin + "/lame";
  {
    std::ofstream f(fake);
    f << "#!/usr/bin/env python3\n"
         "import struct, sys\n"
         "rate, ch, frames = 44100, 2, 44100 * 8\n"
         "claimed = frames * ch * 2\n"
         "open(sys.argv[-1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + claimed) + b'WAVEfmt ' +\n"
         "    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' +\n"
         "    struct.pack('<I', claimed) + bytes(claimed // 3))\n";
  }
  fs::permissions(fake, fs::perms::owner_all);
  setenv("PATH", (bin + ":" + g_path_).c_str(), 1);
  MessageLog log;
  const std::string expected = Cp437(" Fehler beim decodieren von MP3: das Ergebnis ist unvollständig.");
  auto failed = [&] {
    return !log.entries.empty() && log.entries.back().line1.rfind(expected, 0) == 0;
  };
  std::vector<Step> steps = Open("song.mp3", &log, [&] { return failed() && g.MessageMode == 0; });
  EXPECT_EQ(RunScript(steps), 0);
  EXPECT_TRUE(failed());
  for (const auto& e : log.entries) {
    EXPECT_EQ(e.line1.find("Schreibschutz"), std::string::npos) << e.line1;
    EXPECT_EQ(e.line1.find("Datei unvollst"), std::string::npos) << e.line1;
  }
  EXPECT_TRUE(g.LoadedPath.empty());
  EXPECT_FALSE(AnyLeftOver(folder_));
}

// A pipe would block the reading for ever, a folder cannot be read: both are refused
// with the system's reason before anything opens them.
TEST_F(Mp3BatchWindow, APipeOrAFolderIsRefusedWithItsReason) {
  // Pipe and folder both carry the .wav extension, so their refusal must come from the kind of
  // entry and not from the name.
  ASSERT_EQ(mkfifo(Path("pipe.wav").c_str(), 0600), 0);
  fs::create_directories(Path("folder.wav"));
  MessageLog log;
  std::vector<Step> steps = Open("pipe.wav", &log, [&] { return log.entries.size() == 1 && g.MessageMode == 0; });
  Append(steps, Open("folder.wav", &log, [&] { return log.entries.size() == 2 && g.MessageMode == 0; }));
  EXPECT_EQ(RunScript(steps), 0);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].line1.substr(0, 33), Cp437(" Fehler:  keine gewöhnliche Datei"));
  EXPECT_EQ(log.entries[1].line1.substr(0, 21), " Fehler:  ist ein Ord");
  EXPECT_TRUE(g.LoadedPath.empty());
}

}  // namespace
}  // namespace vol::uitest
