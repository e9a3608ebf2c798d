// The hint line: default texts in both languages, the 96-character fit, the batch
// addition, the area's frame and the dim phase, all read back from the page.
#include <string>
#include <vector>

#include "app/app_test_fixture.h"
#include "settings/settings_text.h"

namespace vol::test {
namespace {

// These tests steer the hint line through the global state g (language, chosen source, batch
// count) and through two strings passed by reference. A draw call fills in or fits both strings
// and paints them, so most checks compare the rewritten strings and also the characters read back
// from the page. The remaining tests look at single pixels and at the page lock around the
// drawing.
constexpr int kWidth = 96;
// Rows and columns count from 1 in cells of 8 pixels: column 3 starts at x 16, and 96 characters
// end at x 783, inside the filled area.
constexpr int kRow1 = 46, kRow2 = 48, kColumn = 3;

std::string Padded(const std::string& utf8) {
  // The conversion must come before the resize. An ö is two bytes in UTF-8 and one in the code
  // page, so cutting first would leave the line one character short per umlaut.
  std::string s = Cp437(utf8);
  s.resize(kWidth, ' ');
  return s;
}

std::string Line1OnScreen(int fg = 0) { return gfx::ReadText(kRow1, kColumn, kWidth, fg); }
std::string Line2OnScreen(int fg = 0) { return gfx::ReadText(kRow2, kColumn, kWidth, fg); }

struct DefaultCase {
  int language;
  bool source_chosen;
  bool batch;
  const char* line1;
  const char* line2;
};

// The second line depends on the language alone, so the rows for a chosen source and for a batch
// share it.
const char* const kLine2German =
    "   Potis und Schalter berühren für Info.       Potis drehen mit linker/rechter Maustaste.";
const char* const kLine2English =
    "   Touch any knob or key  for info.    Turn potis with left/right mousekey.";

class HintLineTest : public AppTest {};

TEST_F(HintLineTest, DefaultTextsInBothLanguages) {
  const std::vector<DefaultCase> cases = {
      {1, false, false,
       "   Jetzt zu bearbeitende Datei öffnen.  O-Taste  oder OPEN-Button. Ganzer Ordner: F11.",
       kLine2German},
      {2, false, false, "   Open an audio-file now.  O-key  or  OPEN-Button. Entire folder: F11",
       kLine2English},
      {1, true, false, "   Jetzt Einstellungen setzen, dann START-Button klicken.", kLine2German},
      {2, true, false, "  Select settings now, then click START-button.", kLine2English},
      {1, true, true,
       "   Jetzt Einstellungen setzen, dann START-Button klicken. Aber F12 startet "
       "Stapelverarbeitung.",
       kLine2German},
      {2, true, true,
       "  Select settings now, then click START-button. But F12 starts batch processing.",
       kLine2English},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(std::string("language ") + std::to_string(c.language) + ": " + c.line1);
    g.UiLanguage = static_cast<int16_t>(c.language);
    g.SourcePath = c.source_chosen ? "/music/song.wav" : "";
    g.Batch.BatchCount = c.batch ? 3 : 0;
    std::string line1, line2 = "lost when line 1 is empty";
    DrawHintLine(line1, line2);
    EXPECT_EQ(line1, Padded(c.line1));
    EXPECT_EQ(line2, Padded(c.line2));
    EXPECT_EQ(Line1OnScreen(), Padded(c.line1));
    EXPECT_EQ(Line2OnScreen(), Padded(c.line2));
  }
}

TEST_F(HintLineTest, UmlautsAreDrawnAsCodePageCharacters) {
  g.UiLanguage = kGerman;
  std::string line1, line2;
  DrawHintLine(line1, line2);
  // "berühren" and "für": ü is 129 in the window font
  EXPECT_NE(Line2OnScreen().find("ber\x81hren f\x81r Info."), std::string::npos);
}

TEST_F(HintLineTest, LinesAreCutOrPaddedTo96) {
  struct FitCase {
    std::string line1, line2;
    std::string shown1, shown2;
  };
  const std::string exact(96, 'a');
  const std::string longer = std::string(96, 'b') + "c";
  const std::vector<FitCase> cases = {
      {exact, "x", exact, "x" + std::string(95, ' ')},
      {longer, exact, std::string(96, 'b'), exact},
      {"short", "", "short" + std::string(91, ' '), std::string(96, ' ')},
  };
  for (const FitCase& c : cases) {
    // The call rewrites its arguments, so it gets copies of the constant row.
    std::string line1 = c.line1, line2 = c.line2;
    DrawHintLine(line1, line2);
    EXPECT_EQ(line1, c.shown1);
    EXPECT_EQ(line2, c.shown2);
    EXPECT_EQ(Line1OnScreen(), c.shown1);
    EXPECT_EQ(Line2OnScreen(), c.shown2);
  }
}

TEST_F(HintLineTest, AreaFrameAndUnlockedPage) {
  std::string line1 = "frame", line2 = "test";
  DrawHintLine(line1, line2);
  EXPECT_EQ(gfx::Point(400, 353), 45);   // the filled area
  EXPECT_EQ(gfx::Point(400, 389), 45);
  EXPECT_EQ(gfx::Point(11, 370), 7);     // the three outlines, inside out
  EXPECT_EQ(gfx::Point(10, 370), 8);
  EXPECT_EQ(gfx::Point(9, 370), 0);
  EXPECT_EQ(gfx::Point(791, 393), 0);
  EXPECT_FALSE(plat::PageLocked());
  EXPECT_EQ(g.LockOwner, kLockNone);
}

TEST_F(HintLineTest, DrawsIntoAPageLockedByAnotherOwner) {
  // The caller holds the page here. The hint line must draw without releasing that lock, because
  // the caller may still have drawing to do before its own EndDraw.
  BeginDraw();
  std::string line1 = "inside", line2 = "a lock";
  DrawHintLine(line1, line2);
  EXPECT_TRUE(plat::PageLocked());
  EXPECT_EQ(g.LockOwner, kLockGeneral);
  EndDraw();
  EXPECT_FALSE(plat::PageLocked());
  EXPECT_EQ(g.LockOwner, kLockNone);
}

TEST_F(HintLineTest, DimmedPhaseKeepsTextsWithoutDefaults) {
  // No normal draw has run before, so the test paints the area in its colour 45 itself.
  gfx::FillBox(12, 352, 788, 390, 45);
  std::string line1, line2 = "second";
  DrawHintLineDimmed(line1, line2);
  EXPECT_EQ(line1, std::string(96, ' '));  // no defaults
  EXPECT_EQ(Line2OnScreen(6), "second" + std::string(90, ' '));
}

}  // namespace
}  // namespace vol::test
