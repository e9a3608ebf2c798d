// Built-in setups in the running program: a factory button, or a setup chosen in the
// MORE V menu (with a vocal attribute) or the MORE I menu, ends with the panel showing
// that setup's values in its knob windows; the menus show their hint, items and check
// marks, and a pointer that leaves a menu applies nothing.
#include <string>
#include <vector>

#include "common/window_fixture.h"
#include "setups_ui/panel_values.h"

namespace vol::uitest {
namespace {

// ---- factory buttons ------------------------------------------------------------------

struct FactoryCase {
  const char* name;
  int y;   // on the button in the factory column (x 564..636)
  PanelValues shown;
};

const FactoryCase kFactoryCases[] = {
    {"VOC_hard", 299,
     {"6", {"-8", "-7", "-12"}, {"4", "4", "4"}, {"5", "1.5", "0.3"}, {"380", "180", "60"},
      {"1", "0", "0"}, "-1", "6", "80", "0", "FAST", nullptr, {nullptr, nullptr, nullptr}}},
    {"MUS_soft", 315,
     {"4", {"-13", "-12", "-20"}, {"2.25", "2.25", "2.25"}, {"130", "60", "4.5"},
      {"10s", "7.4s", "180"}, {"1", "0", "-1"}, "-1", "9", "60", "0", "SLOW", nullptr,
      {nullptr, nullptr, nullptr}}},
    {"MUS_hard", 331,
     {"6", {"-10", "-9", "-14"}, {"3.5", "3.5", "3.5"}, {"85", "28", "3"},
      {"5.1s", "2.5s", "130"}, {"1", "0", "0"}, "-1", "6", "60", "0", "FAST", nullptr,
      {nullptr, nullptr, nullptr}}},
};

void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class FactoryButton : public WindowProgramTest,
                      public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryButton, PanelShowsTheSetupsValues) {
  const FactoryCase& c = GetParam();
  bool start_checked = false, checked = false;
  const int code = RunScript({
      WaitFor([&] {
        ExpectPanelShows(kVocSoftShown, "after start-up");
        start_checked = true;
        return true;
      }),
      Click(600, c.y, kLeft, 0.3, kAwayX, kAwayY),
      Wait(0.3),
      WaitFor([&] {
        if (g.LockOwner != kLockNone) return false;
        ExpectPanelShows(c.shown, c.name);
        checked = true;
        return true;
      }),
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(start_checked);
  EXPECT_TRUE(checked);
  EXPECT_EQ(g.Settings.Crossover, 0);
  EXPECT_EQ(g.Settings.Bypass, 0);
}

INSTANTIATE_TEST_SUITE_P(Buttons, FactoryButton, ::testing::ValuesIn(kFactoryCases),
                         [](const ::testing::TestParamInfo<FactoryCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- the two menus --------------------------------------------------------------------

constexpr int kMoreY = 259, kMoreVocalX = 660, kMoreInstrumentX = 730;
constexpr int kItemX = 700;   // inside the menu box
constexpr int kItemCol = 77;
constexpr int kAttributeTextCol = kItemCol + 4;   // the check mark covers the leading blanks
constexpr int kMenuInk = 0, kAttributeOffInk = 8;
constexpr int kCheckX = 616, kLessMuddyCheckY = 451;
constexpr int kCheckFace = 29, kCheckDot = 21;
constexpr int kBarX = 700, kBarY = 439, kBarColour = 8;
constexpr int kBoxPaper = 30, kBoxFrame = 0;

// The menu box stands over the SETUP area and the envelopes (x 600..793, y 269..512).
bool MenuOpen() {
  return gfx::Point(790, 300) == kBoxPaper && gfx::Point(793, 300) == kBoxFrame &&
         gfx::Point(790, 505) == kBoxPaper && gfx::Point(790, 512) == kBoxFrame;
}

// The press height that chooses the item with index value n.
constexpr int ItemY(int n) { return 8 * (n + 34); }

struct MenuCase {
  const char* name;
  int language;
  int more_x;                 // MORE V or MORE I
  const char* hint1;          // the hint while the menu is open (UTF-8)
  const char* hint2;
  int text_row;               // an item text shown in the box
  const char* text;
  int attribute_n;            // the less-muddy item (0: none is toggled)
  int item_n;                 // the setup chosen
  PanelValues shown;
};

const MenuCase kMenuCases[] = {
    {"SopranoSoftLessMuddyGerman", kGerman, kMoreVocalX, " Wähle ein VOKAL-Setup.",
     " Die unteren vier Eigenschaften gelten NUR für diese SETUPS.", 36, "VOKAL: Sopran_Soft", 22,
     1,
     // LOW THRE 2 dB lower, LOW OUT x1.123 (+1 dB on the half-dB grid)
     {"6", {"-17", "-9", "-14"}, {"1.75", "1.75", "1.75"}, {"20", "13", "2"},
      {"1.1s", "800", "130"}, {"1", "0", "0"}, "-1", "13", "180", "0", "FAST", "150",
      {nullptr, nullptr, nullptr}}},
    {"SopranoSoftEnglish", kEnglish, kMoreVocalX, " Select a VOCAL-SETUP.",
     " The four attributes are valid ONLY for these SETUPS.", 36, "VOCAL: Soprano_Soft", 0, 1,
     {"6", {"-15", "-9", "-14"}, {"1.75", "1.75", "1.75"}, {"20", "13", "2"},
      {"1.1s", "800", "130"}, {"0", "0", "0"}, "-1", "13", "180", "0", "FAST", "150",
      {nullptr, nullptr, nullptr}}},
    {"SnareControlledEnglish", kEnglish, kMoreInstrumentX, " Select an INSTRUMENT-SETUP.",
     " Then adjust your record by using the GAIN-knob (1).", 42, "Snare: controlled", 0, 7,
     // the limiter shows THRE -6 and OUT +3
     {"6", {"-14", "-12", "-27"}, {"4", "4", "4"}, {"5", "1.5", "0.2"}, {"1.1s", "550", "260"},
      {"2", "0", "1"}, "-6", "1.5", "380", "3", "OFF", "100", {"Gate 5", "Gate 5", "Gate 4"}}},
    {"SlapBassGeneralGerman", kGerman, kMoreInstrumentX, " Wähle ein INSTRUMENT-Setup.",
     " Anschliessend nur noch mit dem GAIN-Regler (1) angleichen.", 53, "Slap-Bass: allgemein", 0,
     18,
     {"6", {"-9", "-21", "-30"}, {"2.25", "2.25", "2.25"}, {"14", "6", "2"},
      {"550", "380", "130"}, {"1", "0", "0"}, "-1", "6", "550", "0", "OFF", nullptr,
      {nullptr, nullptr, nullptr}}},
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class SetupMenuWindow : public WindowProgramTest,
                        public ::testing::WithParamInterface<MenuCase> {};

TEST_P(SetupMenuWindow, ChosenSetupEndsWithThePanelShowingIt) {
  const MenuCase& c = GetParam();
  std::string hint1, hint2, item, attribute_off, attribute_on;
  int check_before = -1, check_after = -1, bar = -1;
  bool checked = false;
  std::vector<Step> steps = {
      Do([&] { g.UiLanguage = static_cast<int16_t>(c.language); }),
      // Pressed on MORE; released inside the box, where the menu keeps polling.
      Click(c.more_x, kMoreY, kLeft, 0.3, kItemX, ItemY(c.item_n)),
      WaitFor([&] {
        if (!MenuOpen()) return false;
        hint1 = gfx::ReadText(kHintRow1, kHintCol, 60, 0);
        hint2 = gfx::ReadText(kHintRow2, kHintCol, 60, 0);
        item = gfx::ReadText(c.text_row, kItemCol, static_cast<int>(std::string(c.text).size()), kMenuInk);
        bar = gfx::Point(kBarX, kBarY);
        check_before = gfx::Point(kCheckX, kLessMuddyCheckY);
        attribute_off = Shown(57, kAttributeTextCol, 16, kAttributeOffInk);
        return true;
      }),
  };
  if (c.attribute_n != 0) {
    Append(steps, {
        Click(kItemX, ItemY(c.attribute_n), kLeft, 0.1, kItemX, ItemY(c.item_n)),
        WaitFor([&] {
          check_after = gfx::Point(kCheckX, kLessMuddyCheckY);
          if (check_after != kCheckDot) return false;   // redrawn with the mark
          attribute_on = Shown(57, kAttributeTextCol, 16, kMenuInk);
          return true;
        }),
    });
  }
  Append(steps, {
      Click(kItemX, ItemY(c.item_n), kLeft, 0.1, kAwayX, kAwayY),
      Wait(0.3),
      WaitFor([&] {
        if (g.LockOwner != kLockNone || MenuOpen()) return false;
        ExpectPanelShows(c.shown, c.name);
        checked = true;
        return true;
      }),
  });
  EXPECT_EQ(RunScript(steps), 0);
  EXPECT_TRUE(checked);
  const size_t kHintShown = 60;   // the box covers the right end of the hint line
  EXPECT_EQ(hint1, Fit(Cp437(c.hint1), kHintShown));
  EXPECT_EQ(hint2, Fit(Cp437(c.hint2), kHintShown));
  EXPECT_EQ(item, Cp437(c.text));
  if (c.more_x == kMoreVocalX) {
    EXPECT_EQ(bar, kBarColour);
    EXPECT_EQ(check_before, kCheckFace);
    EXPECT_EQ(attribute_off, c.language == kGerman ? "weniger Muff" : "less muddy");
  }
  if (c.attribute_n != 0) {
    EXPECT_EQ(check_after, kCheckDot);
    EXPECT_EQ(attribute_on, c.language == kGerman ? "weniger Muff" : "less muddy");
  }
  EXPECT_EQ(g.Settings.Crossover, 0);
  EXPECT_EQ(g.Settings.Bypass, 0);
}

INSTANTIATE_TEST_SUITE_P(Menus, SetupMenuWindow, ::testing::ValuesIn(kMenuCases),
                         [](const ::testing::TestParamInfo<MenuCase>& info) {
                           return std::string(info.param.name);
                         });

// A pointer that leaves the open menu closes it; nothing is applied, even after an
// attribute was toggled.
// The test names carry the folder name, so that ctest -R selects them.
using SetupMenu = WindowProgramTest;

TEST_F(SetupMenu, LeavingTheVocalMenuAppliesNothing) {
  bool opened = false, closed_checked = false;
  const int code = RunScript({
      Click(kMoreVocalX, kMoreY, kLeft, 0.3, kItemX, ItemY(22)),
      WaitFor([&] { return opened = MenuOpen() && gfx::Point(kBarX, kBarY) == kBarColour; }),
      Click(kItemX, ItemY(22), kLeft, 0.1, kItemX, ItemY(22)),   // less muddy on
      WaitFor([] { return gfx::Point(kCheckX, kLessMuddyCheckY) == kCheckDot; }),
      Do([] { plat::InjectMouse(790, 300, 0); }),                // out of x 600..776
      Wait(0.5),
      WaitFor([&] {
        if (g.LockOwner != kLockNone || MenuOpen()) return false;
        ExpectPanelShows(kVocSoftShown, "after leaving the menu");
        closed_checked = true;
        return true;
      }),
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(closed_checked);
}

}  // namespace
}  // namespace vol::uitest
