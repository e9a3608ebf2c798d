// The check at START in the running program. A source that was loaded and then changed
// on disk is refused with the full-window problem report (texts in both languages, the
// line of the error code), and the program is back in its idle loop with no source and
// no output; a MUSIFILE source shows its hint-line notice and a non-PCM source its
// full-window warning, after which the run goes on and writes the copy.
#include <functional>
#include <string>
#include <vector>

#include "audio/source_reader.h"
#include "common/window_fixture.h"
#include "run/run_fixture.h"

namespace vol::uitest {
namespace {

constexpr int kScreenInk = 15;   // white on black
// Width of a full screen row. Expected texts go through Fit with the same width, so a comparison
// covers the whole row, including the blank part behind the text.
constexpr int kColumns = 100;
constexpr const char* kSource = "take.wav";
constexpr const char* kCopy = "take---copy.WAV";
// Its absence next to a finished copy is what Drive takes as the end of a run.
constexpr const char* kBuffer = "take---copy.WAV.buf";

// Mono, 16 bit, 44.1 kHz, 3 s: above the 2.5 s the check asks for.
std::vector<uint8_t> Source() {
  test::SourceTone layout;
  // 132300 frames of 2 bytes give 264600 data bytes, 264644 with the 44-byte header, so the cases
  // that shorten the file to 44999 or 100044 bytes really do cut it.
  layout.frames = 44100 * 3;
  layout.amplitude = 8000;
  return test::MakeWav(layout);
}

// Overwrites four bytes in place, low byte first as WAV fields are stored: 96001 is 0x17701 and
// becomes 01 77 01 00. The vector must already reach to at + 4, because nothing is appended.
void Put32(std::vector<uint8_t>& w, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) w[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes exactly four characters without a terminator, so the tag needs at least four; "fmx "
// carries its blank for that reason.
void PutTag(std::vector<uint8_t>& w, size_t at, const char* tag) {
  for (int i = 0; i < 4; ++i) w[at + static_cast<size_t>(i)] = static_cast<uint8_t>(tag[i]);
}

// The file behind a MUSIFILE header of 16 bytes whose number points at the RIFF part.
std::vector<uint8_t> WithMusifileHeader(const std::vector<uint8_t>& wav) {
  const std::string tag = "MUSIFILE";
  std::vector<uint8_t> w(tag.begin(), tag.end());
  // The tag fills bytes 0 to 7. The zeros behind it matter as well: with bytes 9 to 15 zero, the
  // single byte set below is the whole little-endian number.
  w.resize(16, 0);
  w[8] = 16;   // the RIFF part starts at position 17
  w.insert(w.end(), wav.begin(), wav.end());
  return w;
}

// What START finds on disk instead of the file that was loaded.
using Change = std::function<void(const std::string& path)>;
// Starts from a fresh Source() instead of the file on disk, so the edit is the only difference
// from the file that was loaded. The edit is captured by value because the returned function runs
// long after this call, in the middle of a script.
Change Rewrite(std::function<void(std::vector<uint8_t>&)> edit) {
  return [edit](const std::string& path) {
    std::vector<uint8_t> w = Source();
    edit(w);
    WriteBytes(path, w);
  };
}

struct ProblemCase {
  const char* name;
  int language;
  Change change;
  bool musifile;
  const char* code_line;
  const char* detail;     // nullptr: no line of what the reader found
};

// googletest calls this to print the parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

// Each file is one that no reader takes either; what the reader found follows the line of
// the code.
const ProblemCase kProblemCases[] = {
    {"Code1ThreeChannels", kGerman, Rewrite([](auto& w) { w[22] = 3; }), false,
     " Not [MONO] or [STEREO]", " (3 Kanäle: erst abmischen, z.B. ffmpeg -i IN -ac 2 OUT.wav)"},
    {"Code2NoRiff", kEnglish, Rewrite([](auto& w) { PutTag(w, 0, "RIFX"); }), false,
     " According to Fileheader no [RIFF----WAVE]", " (not an audio file that can be read)"},
    {"Code2MusifileWithoutRiff", kGerman,
     [](const std::string& path) {
       std::vector<uint8_t> w = Source();
       PutTag(w, 0, "RIFX");
       WriteBytes(path, WithMusifileHeader(w));
     },
     true, " Fileheader [Musifile] and no [RIFF----WAVE] following.", " (keine lesbare Audiodatei)"},
    {"Code3NoDataChunk", kEnglish, Rewrite([](auto& w) { PutTag(w, 36, "junk"); }), false,
     " No Data-Chunk found.  Data-Chunk nicht zu finden.", " (a WAV file whose format cannot be read)"},
    {"Code4NoBits", kGerman, Rewrite([](auto& w) { w[34] = 0; }), false, " Not 16-Bit Audio.",
     " (eine WAV-Datei in unlesbarem Format)"},
    {"Code5NoFmtChunk", kEnglish, Rewrite([](auto& w) { PutTag(w, 12, "fmx "); }), false,
     " Fileheader [RIFF----WAVE] but no [fmt]", " (a WAV file whose format cannot be read)"},
    {"Code6TooSmall", kGerman, Rewrite([](auto& w) { w.resize(44999); PutTag(w, 0, "XXXX"); }), false,
     " File too small.  Datei zu klein.", " (keine lesbare Audiodatei)"},
    {"Code8Rate400000", kEnglish, Rewrite([](auto& w) { Put32(w, 24, 400000); }), false,
     " Samplerate. Only 44 kHz to 48 kHz.", " (400000 Hz: 8000 to 384000 Hz are taken)"},
    {"Code9Deleted", kEnglish, [](const std::string& path) { std::filesystem::remove(path); }, false,
     " File not found.  Datei nicht gefunden.", nullptr},
};

// Looks at row 2, where the heading starts with the same word in both languages. The non-PCM
// warning has its heading in row 1 and a blank row 2, so it is not mistaken for this report.
bool ProblemShown() { return Shown(2, 1, 60, kScreenInk).rfind("Problem", 0) == 0; }

class SourceProblem : public WindowProgramTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(SourceProblem, ReportShowsTheCodeAndUnloadsTheSource) {
  const ProblemCase& c = GetParam();
  const std::string source = Path(kSource);
  WriteBytes(source, Source());

  std::vector<std::string> expected = {
      "",
      Cp437(c.language == kGerman ? " Problem mit der  Original-Audio-Datei."
                                  : " Problem with your Original-Audio-File."),
      "",
      " " + source,
      ""};
  if (c.musifile) {
    expected.push_back(" The Fileheader begins with [MUSIFILE] instead of [RIFF....WAVE].");
    expected.push_back("");
  }
  expected.push_back(c.code_line);
  if (c.detail) expected.push_back(Cp437(c.detail));
  expected.push_back("");
  expected.push_back(Cp437(c.language == kGerman ? " ZURÜCK zum SYSTEM - Beliebige Taste."
                                                 : " EXIT TO SYSTEM - PRESS ANY KEY"));
  std::vector<std::string> shown;
  bool unloaded = false;

  std::vector<Step> steps = {Do([&] { g.UiLanguage = static_cast<int16_t>(c.language); })};
  Append(steps, OpenFile(kSource));
  Append(steps, {
      Do([&] { c.change(source); }),
      PressStart(),
      WaitFor([&] {
        if (!ProblemShown()) return false;
        for (size_t row = 1; row <= expected.size() + 1; ++row)
          shown.push_back(gfx::ReadText(static_cast<int>(row), 1, kColumns, kScreenInk));
        return true;
      }),
      AnswerWhile(ProblemShown),
      WaitFor([&] {
        if (!g.SourcePath.empty() || !g.LoadedPath.empty() || g.LockOwner != kLockNone) return false;
        unloaded = true;
        return true;
      }),
      Wait(0.5),
  });
  EXPECT_EQ(RunScript(steps), 0);

  ASSERT_EQ(shown.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(shown[i], Fit(expected[i], kColumns)) << "row " << i + 1;
  EXPECT_EQ(shown.back(), std::string(kColumns, ' ')) << "nothing below the key line";
  EXPECT_TRUE(unloaded);
  EXPECT_EQ(g.ResultShown, 0);
  EXPECT_FALSE(Exists(Path(kCopy)));
  EXPECT_FALSE(Exists(Path(kBuffer)));
}

INSTANTIATE_TEST_SUITE_P(Codes, SourceProblem, ::testing::ValuesIn(kProblemCases),
                         [](const ::testing::TestParamInfo<ProblemCase>& info) {
                           // Becomes part of the test's name, so the case names must be unique and
                           // free of blanks and punctuation.
                           return std::string(info.param.name);
                         });

// Files the check of the Parts refuses and the reader takes: the run converts them, and
// the copy has the source's rate and exactly the frames the source holds.
struct TakenCase {
  const char* name;
  Change change;
  int64_t rate;
  int64_t frames;
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

const TakenCase kTakenCases[] = {
    {"Rate96001", Rewrite([](auto& w) { Put32(w, 24, 96001); }), 96001, 44100 * 3},
    {"CutBelowTheMinimum", Rewrite([](auto& w) { w.resize(44 + 100001); }), 44100, 50000},
    {"ShorterThanTheMinimum", Rewrite([](auto& w) { w.resize(44 + 2 * 1000); Put32(w, 40, 2000); }),
     44100, 1000},
};

class TakenNow : public WindowProgramTest, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(TakenNow, TheRunConvertsAndTheCopyHasTheSourcesLength) {
  const TakenCase& c = GetParam();
  const std::string source = Path(kSource);
  WriteBytes(source, Source());
  MessageLog messages;
  std::vector<Step> steps;
  Append(steps, OpenFile(kSource));
  Append(steps, {
      Do([&] { c.change(source); }),
      PressStart(),
      WaitFor([&] {
        messages.Poll();
        return !messages.entries.empty() && g.MessageMode == 0 && Exists(Path(kCopy)) &&
               !Exists(Path(kBuffer));
      }),
  });
  EXPECT_EQ(RunScript(steps), 0);
  const SourceInfo copy = ProbeSource(Path(kCopy));
  ASSERT_TRUE(copy.readable) << copy.problem_en;
  EXPECT_EQ(copy.sample_rate, c.rate);
  EXPECT_EQ(copy.frames, c.frames);
  EXPECT_EQ(copy.channels, 1);
  EXPECT_EQ(copy.encoding, SampleEncoding::kPcm16);
}

INSTANTIATE_TEST_SUITE_P(Files, TakenNow, ::testing::ValuesIn(kTakenCases),
                         [](const ::testing::TestParamInfo<TakenCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- notices after which the run goes on ------------------------------------------------

// Loads the source, lets `change` rewrite it, presses START and answers what `notice`
// recognises; then the run's messages are answered until the copy stands.
struct NoticeRun {
  std::vector<std::string> notice;   // the rows the notice showed
  MessageLog messages;
};

class RunNotice : public WindowProgramTest {
 protected:
  // `notice` is polled repeatedly with the same vector, so it must append rows only when it
  // returns true; otherwise rows from failed polls would spoil the count the tests assert.
  NoticeRun Drive(int language, const Change& change,
                  const std::function<bool(std::vector<std::string>*)>& notice) {
    NoticeRun r;
    const std::string source = Path(kSource);
    // Written anew on each call, so a second Drive in the same test again loads an intact file.
    WriteBytes(source, Source());
    std::vector<Step> steps = {Do([=] { g.UiLanguage = static_cast<int16_t>(language); })};
    Append(steps, OpenFile(kSource));
    Append(steps, {
        Do([=] { change(source); }),
        PressStart(),
        WaitFor([&] { return notice(&r.notice); }),
        AnswerWhile([&] {
          // A throwaway vector: the notice is still recognised while it is being answered, and its
          // rows must not be added to r.notice again.
          std::vector<std::string> again;
          return notice(&again);
        }),
        WaitFor([&] {
          r.messages.Poll();
          // A copy alone does not mean the run is over: a message must have been logged and
          // closed, and the buffer file must be gone.
          return !r.messages.entries.empty() && g.MessageMode == 0 && Exists(Path(kCopy)) &&
                 !Exists(Path(kBuffer));
        }),
    });
    EXPECT_EQ(RunScript(steps), 0);
    return r;
  }
};

struct MusifileCase {
  const char* name;
  int language;
  const char* line1;
  const char* line2;      // followed by 15 blanks and the key prompt
  const char* key;
  const char* finished;   // the start of the run's closing message
};

void PrintTo(const MusifileCase& c, std::ostream* os) { *os << c.name; }

const MusifileCase kMusifileCases[] = {
    {"German", kGerman, " Datei mit MUSIFILE-Infos, normale Audiodaten folgen.",
     " Die Musifile-Infos werden ignoriert.", "eine Taste drücken",
     " Fertig. Zieldatei ist  ... "},
    {"English", kEnglish, " File with MUSIFILE-infos, normal audio data following.",
     " The Musifile-infos will not be copied.", "Press any key.",
     " Ready.  Targe file  is ... "},
};

class MusifileNotice : public RunNotice, public ::testing::WithParamInterface<MusifileCase> {};

TEST_P(MusifileNotice, ShowsOnTheHintLineAndTheCopyHasNoMusifileHeader) {
  const MusifileCase& c = GetParam();
  const NoticeRun r = Drive(
      c.language,
      [](const std::string& path) { WriteBytes(path, WithMusifileHeader(Source())); },
      [](std::vector<std::string>* rows) {
        const std::string line1 = gfx::ReadText(kHintRow1, kHintCol, kHintWidth, 0);
        if (line1.find("MUSIFILE") == std::string::npos) return false;
        rows->push_back(line1);
        rows->push_back(gfx::ReadText(kHintRow2, kHintCol, kHintWidth, 0));
        return true;
      });
  ASSERT_EQ(r.notice.size(), 2u);
  EXPECT_EQ(r.notice[0], Fit(Cp437(c.line1), kHintWidth));
  EXPECT_EQ(r.notice[1], Fit(Cp437(c.line2) + std::string(15, ' ') + Cp437(c.key), kHintWidth));
  ASSERT_FALSE(r.messages.entries.empty());
  // Compares only the beginning, since the copy's path follows in the same line.
  EXPECT_EQ(r.messages.entries.back().line1.rfind(c.finished, 0), 0u) << r.messages.entries.back().line1;
  const std::vector<uint8_t> copy = ReadBytes(Path(kCopy));
  ASSERT_GT(copy.size(), 44u);
  EXPECT_EQ(std::string(copy.begin(), copy.begin() + 4), "RIFF");
  // The data length equals everything behind the 44-byte header, so the copy carries no further
  // chunk and no leftover of the MUSIFILE header.
  EXPECT_EQ(test::U32(copy, 40), copy.size() - 44);
}

INSTANTIATE_TEST_SUITE_P(Languages, MusifileNotice, ::testing::ValuesIn(kMusifileCases),
                         [](const ::testing::TestParamInfo<MusifileCase>& info) {
                           return std::string(info.param.name);
                         });

// The warning is English in both languages; after a key the run writes a PCM copy.
TEST_F(RunNotice, NonPcmWarningThenTheRunGoesOn) {
  for (int language : {kGerman, kEnglish}) {
    SCOPED_TRACE(language == kGerman ? "German" : "English");
    const NoticeRun r = Drive(
        language,
        Rewrite([](std::vector<uint8_t>& w) { w[20] = 3; }),   // format tag 3
        [](std::vector<std::string>* rows) {
          // Recognised by its key line in row 7, the last row with text.
          if (Shown(7, 1, 20, kScreenInk) != "GO ON  ANY KEY") return false;
          // Two rows beyond the key line are read as well and must be blank.
          for (int row = 1; row <= 9; ++row) rows->push_back(gfx::ReadText(row, 1, kColumns, kScreenInk));
          return true;
        });
    const std::vector<std::string> expected = {
        " Problem with your Original-Audio-File.", "", " It seem not to be the usual [PCM].",
        " You'll get your copy all the same.", " But check it at once !!!", "", " GO ON  ANY KEY", "", ""};
    ASSERT_EQ(r.notice.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(r.notice[i], Fit(expected[i], kColumns)) << "row " << i + 1;
    const std::vector<uint8_t> copy = ReadBytes(Path(kCopy));
    ASSERT_GT(copy.size(), 44u);
    // Offset 20 is the format tag, which was 3 in the source.
    EXPECT_EQ(test::U16(copy, 20), 1) << "the copy is PCM";
    // Without this the second language would start with the first one's copy in place, and the
    // wait for the copy in Drive would already find one.
    std::filesystem::remove(Path(kCopy));
  }
}

}  // namespace
}  // namespace vol::uitest
