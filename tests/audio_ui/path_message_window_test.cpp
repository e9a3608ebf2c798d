// A path with umlauts in the run's closing message: drawn through the window font it
// reads back as the code-page text of the path, cut to its last 67 characters (never in
// the middle of a character).
#include <filesystem>
#include <string>
#include <vector>

#include "common/window_fixture.h"
#include "run/run_fixture.h"

namespace vol::uitest {
namespace {

// Long enough that the closing message shows only the end of the copy's path, with the
// umlauts near the cut.
constexpr const char* kFolder = "täst-Ordner-für-Größe-äöüÄÖÜß-lang-genug-für-den-Schnitt";
constexpr size_t kShownCharacters = 67;

std::vector<uint8_t> Source() {
  test::SourceTone layout;
  layout.frames = 44100 * 3;
  layout.amplitude = 8000;
  return test::MakeWav(layout);
}

using PathMessage = WindowProgramTest;

TEST_F(PathMessage, ClosingMessageShowsTheUmlautPathInTheWindowFont) {
  const std::string folder = Path(kFolder);
  std::filesystem::create_directories(folder);
  const std::string source = folder + "/täst.wav";
  const std::string copy = folder + "/täst---copy.WAV";
  WriteBytes(source, Source());
  MessageLog messages;
  const std::vector<Step> steps = {
      Do([&] {
        g.UiLanguage = kEnglish;
        g.LastFolder = folder + "/";
        plat::InjectKey("o");
      }),
      // The prompt starts in the last folder; the name is typed in the code page.
      WaitFor([] {
        if (gfx::ReadText(48, 3, 2, 0) != " /") return false;
        for (char c : Cp437("täst.wav") + "\r") plat::InjectKey(std::string(1, c));
        return true;
      }),
      WaitFor([&] { return g.LoadedPath == source && g.MessageMode == 0; }),
      Wait(4.0),
      PressStart(),
      WaitFor([&] {
        messages.Poll();
        return !messages.entries.empty() && g.MessageMode == 0 && Exists(copy);
      }),
  };
  EXPECT_EQ(RunScript(steps), 0);
  ASSERT_FALSE(messages.entries.empty());

  const std::string shown_path = Cp437(copy);
  ASSERT_GT(shown_path.size(), kShownCharacters);
  const std::string tail = shown_path.substr(shown_path.size() - kShownCharacters);
  const std::string line1 = messages.entries.back().line1;
  EXPECT_EQ(line1, Fit(" Ready.  Targe file  is ... " + tail, kHintWidth));
  // The umlauts read back as the font's code-page characters: no UTF-8 bytes on screen.
  EXPECT_NE(line1.find("t\x84st---copy.WAV"), std::string::npos) << line1;
  EXPECT_NE(line1.find("\x84\x94\x81\x8e\x99\x9a\xe1"), std::string::npos) << line1;
  EXPECT_EQ(line1.find('\xc3'), std::string::npos) << line1;
}

}  // namespace
}  // namespace vol::uitest
