// The test-signal generator in the running program ("\" in the idle loop): its two
// questions and their texts in both languages, the two lines shown for every file, and
// the files that each answer writes into the last folder (names, count, sizes). Only one
// of the two sets is written per case, to keep the cases short.
#include <algorithm>
#include <string>
#include <vector>

#include "common/window_fixture.h"
#include "run/run_fixture.h"

namespace vol::uitest {
namespace {

namespace fs = std::filesystem;

constexpr int kInk = 0, kFileLineInk = 8;
constexpr int kColumns = 100;
// Two channel layouts at these five rates make the ten files of a set, so this list and
// kFilesPerSet must change together.
constexpr int kRates[] = {44100, 48000, 64000, 88200, 96000};
constexpr int kFilesPerSet = 10;
// File k has its line at first row + 5 * k and its path two rows lower. The tenth file of the
// 16-bit set thus sits at 11 + 45 = 56 with its path at 58, just above kAnyKeyRow.
constexpr int kFirstFileRow16 = 11, kFirstFileRow24 = 8, kRowsPerFile = 5;
constexpr int kAnyKeyRow = 59;
// At 44100 Hz the 16-bit mono file holds 1058595 samples.
constexpr uintmax_t kMono16At44100Bytes = 2117234;

// The tails are compared character by character, so their uneven runs of blanks belong to the
// expected text and must not be tidied.
struct SetFormat {
  int channels, bits;
  const char* stem;
  const char* german_tail;
  const char* english_tail;
};
// The order counts: ExpectedLines walks this table from top to bottom and its result is compared
// by index, so mono comes before stereo within a bit depth.
const SetFormat kFormats[] = {
    {1, 16, "ISO_Waves_mono___16bit_", " Samplerate mono.   Mit Peaks.", " Samplerate mono.   With peaks."},
    {2, 16, "ISO_Waves_stereo_16bit_", " Samplerate stereo.   Mit Peaks.", " Samplerate stereo.   With peaks."},
    {1, 24, "ISO_Waves_mono___24bit_", " Samplerate mono.  Mit Peaks.", " Samplerate mono.   With peaks."},
    {2, 24, "ISO_Waves_stereo_24bit_", " Samplerate stereo. Mit Peaks.", " Samplerate stereo.  With peaks."},
};

struct Announced {
  std::string line, path;
};

// The two lines of each file of a set, in the order they are written.
std::vector<Announced> ExpectedLines(int bits, int language, const std::string& folder) {
  std::vector<Announced> lines;
  for (const SetFormat& f : kFormats) {
    if (f.bits != bits) continue;
    for (int rate : kRates) {
      // The German lead differs between the two sets in wording as well as in the number; the
      // English one is the same for both.
      const std::string lead =
          language == kGerman ? (bits == 16 ? " Erzeuge Date  " : " Erzeuge Datei  ") : " Generating file ";
      // For 16 bit, English and 44100 this gives " Generating file 44100 Samplerate mono.   With
      // peaks." and the path " <folder>ISO_Waves_mono___16bit_44100.wav". The folder must already
      // end in a slash.
      lines.push_back({lead + std::to_string(rate) + (language == kGerman ? f.german_tail : f.english_tail),
                       " " + folder + f.stem + std::to_string(rate) + ".wav"});
    }
  }
  return lines;
}

// Reads the screen as it is at the moment of the call, so it has to run after the last file's line
// has appeared and before the screen changes.
std::vector<Announced> ReadLines(int first_row) {
  std::vector<Announced> shown;
  for (int k = 0; k < kFilesPerSet; ++k) {
    const int row = first_row + kRowsPerFile * k;
    shown.push_back({Shown(row, 1, kColumns, kFileLineInk), Shown(row + 2, 1, kColumns, kInk)});
  }
  return shown;
}

struct DialogueCase {
  const char* name;
  int language;
  const char* first_answer;
  const char* second_answer;
  int bits_written;   // 16, 24, or 0 for nothing
};
// GoogleTest finds this overload by its name and argument type and prints the case name in
// failures instead of the struct's raw bytes.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

// Upper and lower case answers are both covered, and "yes" shows that a longer word starting with
// the right letter still counts as no.
const DialogueCase kCases[] = {
    {"GermanYesThenNoWritesTheSixteenBitSet", kGerman, "j", "N", 16},
    {"EnglishNoThenYesWritesTheTwentyFourBitSet", kEnglish, "n", "Y", 24},
    {"GermanNoToBothWritesNothing", kGerman, "n", "n", 0},
    {"EnglishLongerAnswersCountAsNo", kEnglish, "yes", "", 0},
};

class TestSignalDialogue : public WindowProgramTest,
                           public ::testing::WithParamInterface<DialogueCase> {};

// The script collects screen texts into locals while the program runs, and the checks follow once
// RunScript has returned. The steps capture those locals by reference, so they have to be declared
// ahead of the script.
TEST_P(TestSignalDialogue, AnswersWriteTheChosenFiles) {
  const DialogueCase& c = GetParam();
  const bool german = c.language == kGerman;
  const std::string folder = folder_ + "/";
  const std::string prompt = german ? " J=Ja  N=STOP   [ENTER]" : " Y=GO  N=STOP   [ENTER]";
  std::vector<std::string> first_screen, second_screen;
  std::string any_key;
  std::vector<Announced> announced;
  // Negative until the second answer is typed. The last step requires a value above 0, so a panel
  // drawn earlier cannot end the script too soon.
  double answered_at = -1;
  bool back_in_loop = false;

  // Sends the answer one character at a time and ends it with a carriage return, the [ENTER] of
  // the prompt.
  auto type = [](const std::string& answer) {
    for (char ch : answer + "\r") plat::InjectKey(std::string(1, ch));
  };
  std::vector<Step> steps = {
      Do([&] {
        g.UiLanguage = static_cast<int16_t>(c.language);
        g.LastFolder = folder;
        plat::InjectKey("\\");
      }),
      WaitFor([&] {
        // The first question has its prompt in row 7, the second in row 5, so the row tells them
        // apart. Nothing is recorded or typed until the whole prompt is there.
        if (gfx::ReadText(7, 1, static_cast<int>(prompt.size()), kInk) != prompt) return false;
        // The rows are copied before the answer is typed, because the program goes on from this
        // screen as soon as it has the answer.
        for (int row : {2, 4, 7}) first_screen.push_back(gfx::ReadText(row, 1, kColumns, kInk));
        type(c.first_answer);
        return true;
      }),
  };
  // The 16-bit files are announced between the two questions, so this step has to stand before the
  // wait for the second prompt. The line of the tenth file, in row 11 + 5 * 9 = 56, marks the list
  // as full.
  if (c.bits_written == 16) {
    Append(steps, {WaitFor([&] {
      if (Shown(kFirstFileRow16 + kRowsPerFile * (kFilesPerSet - 1), 1, kColumns, kFileLineInk).empty())
        return false;
      announced = ReadLines(kFirstFileRow16);
      return true;
    })});
  }
  Append(steps, {
      WaitFor([&] {
        if (gfx::ReadText(5, 1, static_cast<int>(prompt.size()), kInk) != prompt) return false;
        for (int row : {2, 5}) second_screen.push_back(gfx::ReadText(row, 1, kColumns, kInk));
        type(c.second_answer);
        // Taken right after the answer, to be compared with the time of the last panel drawing in
        // the final step.
        answered_at = plat::Timer();
        return true;
      }),
  });
  // The 24-bit set ends with a wait for a key. Its lines are read before the key is sent, since
  // the screen may go afterwards, and without the key the script would not get back to the idle
  // loop.
  if (c.bits_written == 24) {
    Append(steps, {WaitFor([&] {
      any_key = Shown(kAnyKeyRow, 1, kColumns, kInk);
      if (any_key.empty()) return false;
      announced = ReadLines(kFirstFileRow24);
      plat::InjectKey("a");
      return true;
    })});
  }
  // Back in the idle loop with the panel drawn (no key is waited for after a "no").
  Append(steps, {WaitFor([&] { return back_in_loop = g.LastPanelDraw > answered_at && answered_at > 0; })});
  EXPECT_EQ(RunScript(steps), 0);
  EXPECT_TRUE(back_in_loop);

  // ASSERT rather than EXPECT, because the indexing below needs all three rows.
  ASSERT_EQ(first_screen.size(), 3u);
  EXPECT_EQ(first_screen[0],
            Fit(german ? " Erzeuge Dateien: WAV, 16 bit, mono, Sinus-Wellen, DIN-Frequenzen. 44-96 kHz."
                       : " Generate files: WAV, 16 bit, mono, sinus-waves, DIN-frequencies. 44-96 kHz.",
                kColumns));
  EXPECT_EQ(first_screen[1],
            Fit(Cp437(german ? " Freier Platz benötigt: 120 MByte in  " : " Free space required: 120 MByte in  ") +
                    folder,
                kColumns));
  EXPECT_EQ(first_screen[2], Fit(prompt, kColumns));
  ASSERT_EQ(second_screen.size(), 2u);
  EXPECT_EQ(second_screen[0], Fit(german ? " Jetzt: 24 Bit !!  Erzeuge dieselben Dateien  mit 24 bit."
                                         : " NOW: 24 Bit !!  Generate same files using 24 bit.",
                                  kColumns));
  // Just the prompt's own length is compared here; whatever follows it in the row is left open.
  EXPECT_EQ(second_screen[1].substr(0, prompt.size()), prompt);

  std::vector<std::string> written;
  // rfind with position 0 tests for a prefix. The directory iterator gives no fixed order, hence
  // the sort before the comparison.
  for (const auto& e : fs::directory_iterator(folder_))
    if (e.path().filename().string().rfind("ISO_Waves_", 0) == 0) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  if (c.bits_written == 0) {
    EXPECT_TRUE(written.empty()) << written.size() << " files written";
    EXPECT_TRUE(announced.empty());
    return;
  }

  const std::vector<Announced> expected = ExpectedLines(c.bits_written, c.language, folder);
  ASSERT_EQ(announced.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Shown returns the text without its leading blank, so substr(1) takes that blank off the
    // expected line as well.
    EXPECT_EQ(announced[i].line, Cp437(expected[i].line).substr(1)) << "file " << i + 1;
    EXPECT_EQ(announced[i].path, expected[i].path.substr(1)) << "file " << i + 1;
  }
  if (c.bits_written == 24) {
    EXPECT_EQ(any_key, german ? "beliebige Taste ..." : "press any key");
  }

  std::vector<std::string> names;
  for (const Announced& a : expected) names.push_back(fs::path(a.path).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(written, names);
  for (const std::string& name : written) {
    const std::vector<uint8_t> file = ReadBytes(Path(name));
    // Guards the header reads up to offset 43 and keeps the unsigned subtractions below from
    // wrapping round.
    ASSERT_GT(file.size(), 46u) << name;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF") << name;
    EXPECT_EQ(test::U16(file, 34), c.bits_written) << name;
    if (c.bits_written == 24) {
      // one padding byte that neither size field counts
      EXPECT_EQ(file.size() % 2, 0u) << name;
      // The data length is the file less 44 header bytes and the padding byte, 45 in all. The RIFF
      // length leaves out its own 8 leading bytes and the padding, 9 in all.
      EXPECT_EQ(test::U32(file, 40), file.size() - 45) << name;
      EXPECT_EQ(test::U32(file, 4), file.size() - 9) << name;
    } else {
      EXPECT_EQ(test::U32(file, 40), file.size() - 44) << name;
    }
  }
  if (c.bits_written == 16) {
    // 44 header bytes and 1058595 samples of 2 bytes: 44 + 2117190 = 2117234.
    EXPECT_EQ(fs::file_size(Path("ISO_Waves_mono___16bit_44100.wav")), kMono16At44100Bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, TestSignalDialogue, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DialogueCase>& info) {
                           // The name becomes part of the test's name, so case names must be
                           // unique and made of letters and digits.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vol::uitest
