// The output files' messages in the running program: an older copy that cannot be deleted
// with every alternative name taken ends the program with exit code 0 right after its
// two messages (no deletions on the way out); a buffer that cannot be deleted after STOP
// gives its two warnings. Both languages. Write-protected here means no write permission
// bit, which the program respects even for the superuser.
#include <string>
#include <vector>

#include "common/window_fixture.h"
#include "run/run_fixture.h"

namespace vol::uitest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSource = "take.wav";
constexpr const char* kCopy = "take---copy.WAV";
constexpr const char* kBuffer = "take---copy.WAV.buf";
constexpr int kAlternatives = 21;   // letters A to U

std::vector<uint8_t> Source(double seconds) {
  test::SourceTone layout;
  layout.frames = static_cast<int64_t>(44100 * seconds);
  layout.amplitude = 8000;
  return test::MakeWav(layout);
}

void WriteProtect(const std::string& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

struct LanguageCase {
  const char* name;
  int language;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }
const LanguageCase kLanguages[] = {{"German", kGerman}, {"English", kEnglish}};

// ---- no alternative name free ---------------------------------------------------------

class NoFreeCopyName : public WindowProgramTest,
                       public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(NoFreeCopyName, EndsTheProgramAfterItsMessages) {
  const int language = GetParam().language;
  WriteBytes(Path(kSource), Source(3));
  std::vector<std::string> taken = {Path(kCopy)};
  for (int i = 0; i < kAlternatives; ++i)
    taken.push_back(Path(std::string("take-") + static_cast<char>('A' + i) + "-copy.WAV"));
  for (const std::string& p : taken) {
    WriteBytes(p, {'o', 'l', 'd'});
    WriteProtect(p);
  }

  MessageLog messages;
  std::vector<Step> steps = {Do([=] { g.UiLanguage = static_cast<int16_t>(language); })};
  Append(steps, OpenFile(kSource));
  Append(steps, {
      PressStart(),
      WaitFor([&] {
        messages.Poll();
        return messages.entries.size() == 2;
      }),
  });
  // No close button: the program must end by itself after the second message.
  EXPECT_EQ(RunScript(steps, false), 0);

  ASSERT_EQ(messages.entries.size(), 2u);
  const MessageLog::Entry& warning = messages.entries[0];
  EXPECT_EQ(warning.mode, 2);
  EXPECT_EQ(warning.line1,
            Fit(language == kGerman
                    ? Cp437(" Fehler beim Löschen der Zieldatei (alte Fassung). Vermutlich Schreibschutz.")
                    : " Failure:  target file couldn't be deleted (old version). Probably Write-Protection.",
                kHintWidth));
  EXPECT_EQ(warning.line2, Fit("..." + Path(kCopy), kHintWidth));
  const MessageLog::Entry& last = messages.entries[1];
  EXPECT_EQ(last.mode, 1);
  EXPECT_EQ(last.line1, Fit(language == kGerman
                                ? " Kein Ersatz-Name frei. Programm muss leider beendet werden."
                                : " No alternative filename free. Program must be quit.",
                            kHintWidth));
  EXPECT_EQ(last.line2, std::string(kHintWidth, ' '));

  for (const std::string& p : taken) EXPECT_EQ(ReadBytes(p), std::vector<uint8_t>({'o', 'l', 'd'})) << p;
  EXPECT_EQ(g.CopyPath, Path("take-U-copy.WAV"));
  // Ended at once, without the deletions of the orderly shutdown: the finished buffer stays.
  EXPECT_TRUE(Exists(Path(kBuffer)));
}

INSTANTIATE_TEST_SUITE_P(Languages, NoFreeCopyName, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- a buffer that stays after STOP ---------------------------------------------------

class BufferStays : public WindowProgramTest,
                    public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(BufferStays, StopWarnsTwice) {
  const int language = GetParam().language;
  WriteBytes(Path(kSource), Source(10));
  MessageLog messages;
  bool stopped = false, buffer_stayed = false, copy_made = true;
  std::vector<Step> steps = {Do([=] { g.UiLanguage = static_cast<int16_t>(language); })};
  Append(steps, OpenFile(kSource));
  Append(steps, {
      PressStart(),
      WaitFor([&] {
        if (g.Run.BlocksDone < 10) return false;
        WriteProtect(Path(kBuffer));
        plat::InjectMouse(kStartX, kStartY + 5, kLeft);   // STOP, held as a block ends
        return stopped = true;
      }),
      WaitFor([&] {
        if (g.MessageMode != 0) plat::InjectMouse(kAwayX, kAwayY, 0);
        messages.Poll();
        return messages.entries.size() >= 3 && g.MessageMode == 0;
      }),
      WaitFor([&] {   // nothing follows
        messages.Poll();
        return true;
      }),
      Wait(2.0),
      Do([&] {   // before the close button, whose shutdown deletes what it can
        buffer_stayed = Exists(Path(kBuffer));
        copy_made = Exists(Path(kCopy));
      }),
  });
  EXPECT_EQ(RunScript(steps), 0);
  EXPECT_TRUE(stopped);

  const std::string buffer = Path(kBuffer);
  const std::string first =
      Fit(Cp437(language == kGerman ? " Fehler beim Löschen der WAV Zwischenspeicherung."
                                    : " Failure: WAV buffer-file couldn't be deleted."),
          kHintWidth);
  size_t at = 0;
  while (at < messages.entries.size() && messages.entries[at].line1 != first) ++at;
  ASSERT_LT(at + 1, messages.entries.size()) << "no buffer warning";
  const MessageLog::Entry& failed = messages.entries[at];
  const MessageLog::Entry& hint = messages.entries[at + 1];
  EXPECT_EQ(failed.mode, 2);
  EXPECT_EQ(failed.line2, Fit(buffer.size() > 60 ? buffer.substr(buffer.size() - 60) : buffer, kHintWidth));
  EXPECT_EQ(hint.mode, 2);
  EXPECT_EQ(hint.line1, Fit(language == kGerman ? Cp437(" Vermutlich ist der Ordner schreibgeschützt.")
                                                : " Probably write-protected folder.",
                            kHintWidth));
  EXPECT_EQ(hint.line2, Fit(language == kGerman ? " Bitte dringend den Schreibschutz deaktivieren."
                                                : " It is highly recommendet to remove the protection.",
                            kHintWidth));
  EXPECT_EQ(messages.entries.size(), 3u) << "the abort notice and the two warnings";
  EXPECT_TRUE(buffer_stayed);
  EXPECT_FALSE(copy_made);
}

INSTANTIATE_TEST_SUITE_P(Languages, BufferStays, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vol::uitest
