// The info pages in the window (offscreen): every line of every page in both languages read
// back through the font at its position, nothing drawn outside the lines, bars and picture,
// the relief edge, the example picture, how pages turn, the close button, and INFO in the
// running program.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_fixture.h"
#include "common/window_fixture.h"
#include "info/expected_texts.h"
#include "info/info.h"
#include "settings/settings_text.h"

namespace vol::test {
namespace {

using infotest::ExpectedLine;
using infotest::kExpectedHeights;
using infotest::kExpectedLines;

constexpr int kPages = 7;
constexpr int kInk = 0, kPaper = 29, kRelief = 7, kDragDropInk = 8, kLastPromptInk = 32;
constexpr int kPanelBackground = 212;
constexpr int kPanelX = 3, kPanelY = 200;   // on the panel's background

// The names this system uses where the manual names another system's tools.
const std::pair<const char*, const char*> kPlatformNames[] = {
    {"LAME.EXE", "lame"},
    {"in windows-explorer", "in the file manager"},
    {"im Windows-Explorer", "im Dateimanager"},
};

std::string WithPlatformNames(std::string text) {
  for (const auto& [quoted, used] : kPlatformNames) {
    for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at))
      text.replace(at, std::strlen(quoted), used);
  }
  return text;
}

std::string RightTrimmed(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// A line of a page as it must appear: its text in code page 437, colour and box.
struct PageLine {
  bool cells;
  int y, x;           // pixels, or row and column
  std::string text;   // code page 437
  int colour;
  int Left() const { return cells ? 8 * (x - 1) : x; }
  int Top() const { return cells ? 8 * (y - 1) : y; }
  std::string Read() const {
    const int length = (plat::kWidth - Left()) / 8;
    return RightTrimmed(gfx::ReadTextAt(Left(), Top(), length, colour));
  }
};

// The prompt of a page, as the manual gives it.
PageLine Prompt(int page, int language) {
  const bool english = language == kEnglish;
  const std::string next = std::to_string(page + 1);
  std::string text = english ? "GO ON (Any Key)  TO Page " + next + " of 7."
                             : "WEITER  (beliebige Taste)  Zur Seite " + next + " von 7.";
  const int pixelY[5][2] = {{481, 481}, {468, 455}, {494, 494}, {481, 481}, {490, 490}};
  if (page <= 5) return {false, pixelY[page - 1][english ? 1 : 0], 16, text, kInk};
  if (page == 6) return {true, english ? 62 : 63, 1, " " + text, kInk};
  text = english ? " GO ON (Any Key)  back to main page." : " WEITER  (beliebige Taste)  Zum Programm.";
  return {true, 64, 1, text, kLastPromptInk};
}

std::vector<PageLine> ExpectedPage(int page, int language) {
  std::vector<PageLine> lines;
  for (const ExpectedLine& e : kExpectedLines) {
    if (e.page != page || e.language != language) continue;
    const bool cells = page >= 6;
    const std::string text = e.text ? Cp437(WithPlatformNames(e.text)) : " " + std::string(98, '_');
    const bool dragDrop = page == 3 && e.y >= 390 && e.y <= 442;
    lines.push_back({cells, e.y, e.x, text, dragDrop ? kDragDropInk : kInk});
  }
  lines.push_back(Prompt(page, language));
  return lines;
}

// Page 5's bars (top and bottom rows, x 16 to 784).
constexpr int kBars[][2] = {{29, 31}, {73, 75}, {143, 145}, {185, 187}, {311, 313}, {395, 397}};
// Page 1's example picture.
constexpr int kPictureLeft = 15, kPictureRight = 420, kPictureTop = 67, kPictureBottom = 185;

bool InPicture(int page, int x, int y) {
  return page == 1 && x >= kPictureLeft && x <= kPictureRight && y >= kPictureTop && y <= kPictureBottom;
}

// True when the pixel belongs to a line's glyph cells, a bar or the picture.
bool Explained(int page, const std::vector<PageLine>& lines, int x, int y) {
  for (const PageLine& l : lines) {
    const int width = 8 * static_cast<int>(RightTrimmed(l.text).size());
    if (x >= l.Left() && x < l.Left() + width && y >= l.Top() && y < l.Top() + 8) return true;
  }
  if (page == 5)
    for (const auto& bar : kBars)
      if (x >= 16 && x <= 784 && y >= bar[0] && y <= bar[1]) return true;
  return InPicture(page, x, y);
}

// Checks the page on the screen: every line, nothing else in the ink colours, the relief
// edge exactly below and below-right of black, the paper everywhere else.
void CheckPage(int page, int language) {
  SCOPED_TRACE("page " + std::to_string(page) + (language == kEnglish ? " English" : " German"));
  const std::vector<PageLine> lines = ExpectedPage(page, language);
  for (const PageLine& l : lines) EXPECT_EQ(l.Read(), RightTrimmed(l.text)) << "line at " << l.y;

  int unexplained = 0, wrongRelief = 0, strayColours = 0;
  for (int y = 0; y < plat::kHeight; ++y)
    for (int x = 0; x < plat::kWidth; ++x) {
      const int c = gfx::Point(x, y);
      if (c == kInk || c == kDragDropInk || c == kLastPromptInk) {
        if (!Explained(page, lines, x, y) && ++unexplained <= 3) ADD_FAILURE() << "stray pixel at " << x << "," << y;
        continue;
      }
      if (InPicture(page, x, y)) continue;
      // black at the time of the relief pass: the picture is drawn after it
      auto black = [&](int bx, int by) { return gfx::Point(bx, by) == kInk && !InPicture(page, bx, by); };
      const bool inRelief = y <= 520 && x >= 8 && x <= 795;
      const bool belowBlack = y > 0 && (black(x, y - 1) || black(x - 1, y - 1));
      if ((c == kRelief) != (inRelief && belowBlack) && ++wrongRelief <= 3)
        ADD_FAILURE() << "relief wrong at " << x << "," << y << ": colour " << c;
      if (c != kRelief && c != kPaper && ++strayColours <= 3)
        ADD_FAILURE() << "colour " << c << " at " << x << "," << y;
    }
  EXPECT_EQ(unexplained, 0);
  EXPECT_EQ(wrongRelief, 0);
  EXPECT_EQ(strayColours, 0);
}

class InfoPagesTest : public AppTest {
 protected:
  // Runs the pages. `onPage` is called once for every page as it is shown and waits for a
  // key (page numbers from 1); a key is pressed after it unless one is waiting already.
  // Returns the number of pages shown.
  int Run(std::function<void(int)> onPage) {
    int shown = 0;
    bool drawing = true;
    plat::SetTestTick([&] {
      if (plat::PageLocked()) {
        drawing = true;
        return;
      }
      if (!drawing) return;
      drawing = false;
      ++shown;
      if (onPage) onPage(shown);
      if (!plat::KeyWaiting()) plat::InjectKey("a");
    });
    InfoPages();
    plat::SetTestTick(nullptr);
    return shown;
  }
};

class InfoPagesByLanguage : public InfoPagesTest, public ::testing::WithParamInterface<int> {};

TEST_P(InfoPagesByLanguage, EveryPageShowsItsLinesAndNothingElse) {
  g.UiLanguage = static_cast<int16_t>(GetParam());
  const double drawnBefore = g.LastPanelDraw;
  std::vector<int> pages;
  EXPECT_EQ(Run([&](int page) {
              pages.push_back(page);
              CheckPage(page, GetParam());
            }),
            kPages);
  EXPECT_EQ(pages.size(), static_cast<size_t>(kPages));
  // the panel is back, shown
  EXPECT_GT(g.LastPanelDraw, drawnBefore);
  EXPECT_FALSE(plat::PageLocked());
  EXPECT_EQ(g.LockOwner, kLockNone);
  EXPECT_EQ(gfx::Point(kPanelX, kPanelY), kPanelBackground);
}

INSTANTIATE_TEST_SUITE_P(Languages, InfoPagesByLanguage, ::testing::Values(kGerman, kEnglish),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == kEnglish ? "English" : "German");
                         });

TEST_F(InfoPagesTest, ExamplePictureBarsFollowTheHeights) {
  ASSERT_EQ(std::size(kExpectedHeights), static_cast<size_t>(kExampleBars));
  Run([&](int page) {
    if (page != 1) return;
    // The top of each two-pixel bar, measured from its base line.
    auto top = [](int x, int base, int lowest) {
      int y = base;
      while (y - 1 >= lowest && gfx::Point(x, y - 1) == kInk) --y;
      return base - y;
    };
    for (int i = 0; i < kExampleBars; ++i) {
      const int h = kExpectedHeights[i];
      // raised by 1.8; the part above 38 pixels reduced to a fifth
      int lower = static_cast<int>(std::lround(h * 1.8));
      if (lower > 38) lower = static_cast<int>(std::lround((lower - 38) * 0.2 + 38));
      for (int x : {16 + 2 * i, 17 + 2 * i}) {
        EXPECT_EQ(gfx::Point(x, 120), kInk) << i;
        EXPECT_EQ(top(x, 120, kPictureTop), h) << "upper bar " << i;
        EXPECT_EQ(top(x, 185, 132), lower) << "lower bar " << i;
        // the strip above each bar
        EXPECT_EQ(gfx::Point(x, 119 - h), kRelief) << i;
      }
    }
    // the tallest bar, 50, is 48 pixels in the lower strip
    EXPECT_EQ(top(16 + 2 * 4, 185, 132), 48);
    // the strips: x 15 to 420, y 67 to 120 and 132 to 185
    for (auto [x, y] : {std::pair{15, 67}, {420, 67}, {15, 185}, {420, 132}, {418, 100}})
      EXPECT_EQ(gfx::Point(x, y), kRelief) << x << "," << y;
    EXPECT_EQ(gfx::Point(421, 100), kPaper);
    EXPECT_EQ(gfx::Point(200, 126), kPaper);
  });
}

TEST_F(InfoPagesTest, MouseButtonsTurnNoPageAndAWaitingKeyTurnsItAtOnce) {
  g.UiLanguage = kEnglish;
  int clickTicks = 0, shown = 0;
  bool drawing = true;
  std::vector<int> keysOnPage(kPages + 1, 0);
  std::vector<std::string> prompts;
  plat::SetTestTick([&] {
    if (plat::PageLocked()) {
      drawing = true;
      return;
    }
    if (drawing) {
      drawing = false;
      ++shown;
      prompts.push_back(RightTrimmed(gfx::ReadTextAt(16, shown == 2 ? 455 : 481, 40, kInk)));
      if (shown > 1 && !plat::KeyWaiting()) {
        plat::InjectKey(" ");
        ++keysOnPage[static_cast<size_t>(shown)];
      }
    }
    if (shown != 1) return;
    // page 1: both buttons in turn for a while, then two keys at once
    if (clickTicks < 40) {
      plat::InjectMouse(300, 300, ++clickTicks % 2 ? 1 : 2);
    } else if (keysOnPage[1] == 0) {
      plat::InjectMouse(300, 300, 0);
      plat::InjectKey("\r");
      plat::InjectKey("\x1b");
      keysOnPage[1] = 2;
    }
  });
  InfoPages();
  plat::SetTestTick(nullptr);
  EXPECT_EQ(clickTicks, 40);
  EXPECT_EQ(shown, kPages);
  // page 2 was turned by the second key of page 1 without a key of its own
  EXPECT_EQ(keysOnPage[2], 0);
  for (int page = 3; page <= kPages; ++page) EXPECT_EQ(keysOnPage[static_cast<size_t>(page)], 1) << page;
  ASSERT_GE(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], "GO ON (Any Key)  TO Page 2 of 7.");
  EXPECT_EQ(prompts[1], "GO ON (Any Key)  TO Page 3 of 7.");
}

TEST_F(InfoPagesTest, CloseButtonEndsTheProgramOnAnyPage) {
  for (int closeOn : {1, 4, 7}) {
    g.RehearsalPath = TempPath("000-VOLUMARIZER-Rehearsal.WAV");
    Touch(g.RehearsalPath);
    int code = -1, shown = 0;
    try {
      Run([&](int page) {
        shown = page;
        if (page == closeOn) plat::InjectKey(kCloseKey);
      });
    } catch (const plat::ProgramExit& e) {
      code = e.code;
    }
    plat::SetTestTick(nullptr);
    plat::FlushKeys();
    EXPECT_EQ(code, 0) << closeOn;
    EXPECT_EQ(shown, closeOn);
    EXPECT_FALSE(Exists(g.RehearsalPath)) << "shutdown removes the temporary files";
  }
}

// ---- in the running program -----------------------------------------------------------

class InfoButtonTest : public uitest::WindowProgramTest {};

TEST_F(InfoButtonTest, InfoOpensThePagesAndReturnsToThePanel) {
  constexpr int kInfoX = 760, kInfoY = 35;
  std::vector<std::string> firstLines;
  bool drawing = true;   // the first page may be up before this step begins
  const int code = RunScript({
      Click(kInfoX, kInfoY, uitest::kLeft, 0.2, kInfoX, kInfoY),
      // every page in the start-up language (German): its first line, then a key; done when
      // the panel is back
      [&] {
        if (plat::PageLocked()) {
          drawing = true;
          return false;
        }
        if (!drawing) return false;
        drawing = false;
        const bool page = gfx::Point(2, 2) == kPaper && gfx::Point(799, 524) == kPaper;
        if (page && firstLines.size() < kPages) {
          firstLines.push_back(RightTrimmed(gfx::ReadTextAt(16, 37, 98, kInk)));
          plat::InjectKey("a");
          return false;
        }
        return firstLines.size() == kPages && gfx::Point(kPanelX, kPanelY) == kPanelBackground;
      },
      Wait(0.5),
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(firstLines.size(), static_cast<size_t>(kPages));
  EXPECT_EQ(firstLines[0],
            Cp437("VOLUMARIZER pimpt Audiodateien auf. Mit Multiband-Kompressor, Limiter, Equalizer. WAV und MP3."));
  EXPECT_EQ(g.InfoRequested, 0);
}

}  // namespace
}  // namespace vol::test
