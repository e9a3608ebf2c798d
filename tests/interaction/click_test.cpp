// Clicks on the panel: each control steps its field and redraws itself (the value text is
// read back from the page), the BYPASS lock, the interlock of the limiter, the request
// flags, EXIT and the fields of the setup box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "app/messages.h"
#include "interaction/interaction_fixture.h"
#include "panel/click.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_text.h"
#include "setups/menus.h"

namespace vol {
namespace {

constexpr int kLeft = 1, kRight = 2, kBoth = 3;

// Text of a cell range read back in one foreground colour, without surrounding blanks.
std::string Shown(int row, int col, int length, int fg) {
  std::string s = gfx::ReadText(row, col, length, fg);
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

class ClickTest : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    DrawPanel();
  }
};

// A click and what it must leave: the field (as a number) and the text the element shows.
struct ClickCase {
  const char* name;
  int x, y, button;
  std::function<double()> field;  // the value after the click
  double expected;
  int row, col, length, fg;       // where the element shows its value
  const char* shown;
};

const ProcessingSettings& S() { return g.Settings; }
double Db(int32_t threshold) { return BandThresholdDb(threshold); }

// Knob value windows: text row = knob row + 7, column = knob column + 1, colour 0.
const ClickCase kClickCases[] = {
    {"InGainRight", 40, 180, kRight, [] { return InputGainDb(S().InputGain); }, 5, 25, 5, 4, 0, "5"},
    {"InGainLeft", 40, 180, kLeft, [] { return InputGainDb(S().InputGain); }, 3, 25, 5, 4, 0, "3"},
    {"HighThreRight", 200, 180, kRight, [] { return Db(S().Bands[kHigh].Threshold); }, -13, 25, 24, 4, 0, "-13"},
    {"HighThreLeft", 200, 180, kLeft, [] { return Db(S().Bands[kHigh].Threshold); }, -15, 25, 24, 4, 0, "-15"},
    {"MidThreRight", 200, 245, kRight, [] { return Db(S().Bands[kMid].Threshold); }, -8, 33, 24, 4, 0, "-8"},
    {"LowThreLeft", 200, 300, kLeft, [] { return Db(S().Bands[kLow].Threshold); }, -11, 41, 24, 4, 0, "-11"},
    {"MidRatioLeft", 247, 245, kLeft, [] { return S().Bands[kMid].Ratio; }, 2.25, 33, 30, 4, 0, "2.25"},
    {"MidRatioRight", 247, 245, kRight, [] { return S().Bands[kMid].Ratio; }, 3.0, 33, 30, 4, 0, "3"},
    {"LowAttRight", 300, 300, kRight, [] { return S().Bands[kLow].AttackIndex; }, 7, 41, 37, 4, 0, "20"},
    {"LowAttLeft", 300, 300, kLeft, [] { return S().Bands[kLow].AttackIndex; }, 5, 41, 37, 4, 0, "10"},
    {"MidRelRight", 350, 245, kRight, [] { return S().Bands[kMid].ReleaseIndex; }, 11, 33, 43, 4, 0, "1.1s"},
    {"HighRelLeft", 350, 180, kLeft, [] { return S().Bands[kHigh].ReleaseIndex; }, 10, 25, 43, 4, 0, "260"},
    {"HighOutRight", 510, 180, kRight, [] { return BandOutputDb(S().Bands[kHigh].OutputGain); }, 0.5, 25, 63, 4, 0, "0.5"},
    {"LowOutLeft", 510, 300, kLeft, [] { return BandOutputDb(S().Bands[kLow].OutputGain); }, -1, 41, 63, 4, 0, "-1"},
    {"LimiterThreLeft", 590, 180, kLeft, [] { return LimiterThresholdDb(S().LimiterThreshold); }, -2, 25, 73, 4, 0, "-2"},
    {"LimiterAttRight", 650, 180, kRight, [] { return S().LimiterAttackIndex; }, 9, 25, 80, 4, 0, "13"},
    {"LimiterRelLeft", 700, 180, kLeft, [] { return S().LimiterReleaseIndex; }, 4, 25, 86, 4, 0, "80"},
    {"LimiterOutLeft", 750, 180, kLeft, [] { return LimiterOutputDb(S().LimiterOutput); }, -1, 25, 93, 4, 0, "-1"},
    // Switches: HPF value at row 24, column 12; LEVELER mode word at row 40, column 4;
    // gates at column 50, rows 25 / 33 / 41.
    {"HpfLeft", 100, 190, kLeft, [] { return S().HpfFrequency; }, 100, 24, 12, 3, 0, "100"},
    {"HpfRight", 100, 190, kRight, [] { return S().HpfFrequency; }, 100, 24, 12, 3, 0, "100"},
    {"LevelerRight", 40, 310, kRight, [] { return S().LevelerMode; }, 1, 40, 4, 4, 18, "FAST"},
    {"HighGateLeft", 400, 195, kLeft, [] { return S().Bands[kHigh].GatePreset; }, 6, 25, 50, 6, 0, "Gate 6"},
    {"MidGateRight", 400, 260, kRight, [] { return S().Bands[kMid].GatePreset; }, 1, 33, 50, 6, 0, "Gate 1"},
    {"LowGateRight", 400, 325, kRight, [] { return S().Bands[kLow].GatePreset; }, 1, 41, 50, 6, 0, "Gate 1"},
    // BYPASS: "By" turns from colour 8 to colour 0 (row 42, column 20).
    {"Bypass", 159, 332, kLeft, [] { return S().Bypass; }, 1, 42, 20, 2, 0, "By"},
    // The language field shows the code of the other language (row 42, column 95).
    {"Language", 760, 330, kLeft, [] { return g.UiLanguage; }, kEnglish, 42, 95, 3, 0, "DEU"},
};

class ClickCaseTest : public ClickTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickCaseTest, StepsTheFieldAndRedrawsIt) {
  const ClickCase& c = GetParam();
  const std::string before = Shown(c.row, c.col, c.length, c.fg);
  ASSERT_NE(before, c.shown) << "the start state already shows the result";
  HandlePanelClick(c.x, c.y, c.button);
  EXPECT_DOUBLE_EQ(c.field(), c.expected);
  EXPECT_EQ(Shown(c.row, c.col, c.length, c.fg), c.shown);
}

INSTANTIATE_TEST_SUITE_P(EveryControl, ClickCaseTest, ::testing::ValuesIn(kClickCases),
                         [](const ::testing::TestParamInfo<ClickCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ClickTest, EqualizerLeftRaisesTheNearerBandAndMovesItsSlider) {
  // Band 7 lies at x = 9·7 + 11; its slider mark is the line y = 240 - 2·gain.
  HandlePanelClick(75, 240, kLeft);
  HandlePanelClick(75, 240, kLeft);
  EXPECT_FLOAT_EQ(g.Settings.EqGain[6], 1.0f);
  EXPECT_EQ(gfx::Point(9 * 7 + 12, 238), 7);
  HandlePanelClick(74, 240, kRight);
  EXPECT_FLOAT_EQ(g.Settings.EqGain[6], 0.5f);
  for (int band = 0; band < 12; ++band) {
    if (band != 6) {
      EXPECT_FLOAT_EQ(g.Settings.EqGain[band], 0.0f) << "band " << band + 1;
    }
  }
}

TEST_F(ClickTest, CrossoverStepsAndWraps) {
  for (int expected : {1, 2, 0}) {
    HandlePanelClick(460, 270, kLeft);
    EXPECT_EQ(g.Settings.Crossover, expected);
  }
}

TEST_F(ClickTest, BypassLockIgnoresTheBandKnobsAndGatesItNames) {
  HandlePanelClick(159, 332, kLeft);
  ASSERT_EQ(g.Settings.Bypass, 1);
  const ProcessingSettings before = g.Settings;
  const std::string ratio_shown = Shown(33, 30, 4, 0);
  for (int y : {180, 245, 300}) {
    for (int x : {200, 247, 300, 350}) {
      HandlePanelClick(x, y, kRight);
      HandlePanelClick(x, y, kLeft);
    }
  }
  for (int y : {195, 260, 325}) HandlePanelClick(400, y, kRight);
  for (int band : {kLow, kMid, kHigh}) {
    const BandSettings& a = before.Bands[band];
    const BandSettings& b = g.Settings.Bands[band];
    EXPECT_EQ(b.Threshold, a.Threshold) << band;
    EXPECT_EQ(b.Ratio, a.Ratio) << band;
    EXPECT_EQ(b.AttackIndex, a.AttackIndex) << band;
    EXPECT_EQ(b.ReleaseIndex, a.ReleaseIndex) << band;
    EXPECT_EQ(b.GatePreset, a.GatePreset) << band;
  }
  EXPECT_EQ(Shown(33, 30, 4, 0), ratio_shown);
  // The OUT knobs, the limiter and IN GAIN keep working.
  HandlePanelClick(510, 245, kRight);
  EXPECT_DOUBLE_EQ(BandOutputDb(g.Settings.Bands[kMid].OutputGain), 0.5);
  EXPECT_EQ(Shown(33, 63, 4, 0), "0.5");
  HandlePanelClick(40, 180, kRight);
  EXPECT_DOUBLE_EQ(InputGainDb(g.Settings.InputGain), 5);
  // BYPASS off again: the knobs answer.
  HandlePanelClick(159, 332, kRight);
  EXPECT_EQ(g.Settings.Bypass, 0);
  HandlePanelClick(247, 245, kLeft);
  EXPECT_FLOAT_EQ(g.Settings.Bands[kMid].Ratio, 2.25f);
}

TEST_F(ClickTest, LimiterInterlockRefusesWithItsMessage) {
  g.UiLanguage = kEnglish;
  HandlePanelClick(590, 180, kRight);  // THRE -1 dBFS with OUT 0 dB
  EXPECT_EQ(LimiterThresholdDb(g.Settings.LimiterThreshold), -1);
  EXPECT_EQ(Shown(46, 3, 96, 0), "Blocked to prevent overload.");
  EXPECT_EQ(Shown(48, 3, 96, 0), "Interacting with OUT-control.");
  HandlePanelClick(750, 180, kRight);  // OUT
  EXPECT_DOUBLE_EQ(LimiterOutputDb(g.Settings.LimiterOutput), 0);
  EXPECT_EQ(Shown(46, 3, 96, 0), "Action blocked to prevent overload.");
  // Two dB lower, OUT accepts two right clicks and refuses the third.
  HandlePanelClick(590, 180, kLeft);
  HandlePanelClick(590, 180, kLeft);
  ASSERT_EQ(LimiterThresholdDb(g.Settings.LimiterThreshold), -3);
  for (int i = 0; i < 6; ++i) HandlePanelClick(750, 180, kRight);
  EXPECT_EQ(Shown(25, 93, 4, 0), "2");
}

TEST_F(ClickTest, HeldKnobWalksToItsLimitAndStays) {
  for (int i = 0; i < 20; ++i) HandlePanelClick(300, 245, kRight);
  EXPECT_EQ(g.Settings.Bands[kMid].AttackIndex, 16);
  EXPECT_EQ(Shown(33, 37, 4, 0), "180");
}

TEST_F(ClickTest, RequestsAndTheStartEdge) {
  HandlePanelClick(733, 80, kLeft);
  EXPECT_EQ(g.StartRequested, 0);
  HandlePanelClick(734, 80, kLeft);
  EXPECT_EQ(g.StartRequested, 1);
  HandlePanelClick(760, 35, kRight);
  EXPECT_EQ(g.InfoRequested, 1);
  HandlePanelClick(760, 60, kLeft);
  EXPECT_EQ(g.OpenRequested, 1);
}

TEST_F(ClickTest, BothButtonsAndEmptyPlacesDoNothing) {
  const ProcessingSettings before = g.Settings;
  const double t0 = plat::Timer();
  HandlePanelClick(200, 180, kBoth);
  EXPECT_EQ(g.Settings.Bands[kHigh].Threshold, before.Bands[kHigh].Threshold);
  EXPECT_DOUBLE_EQ(plat::Timer(), t0) << "both buttons return at once";
  HandlePanelClick(140, 200, kLeft);   // between the columns
  HandlePanelClick(400, 430, kLeft);   // source envelope without a source
  HandlePanelClick(400, 490, kLeft);   // result envelope without a result
  EXPECT_EQ(g.Settings.InputGain, before.InputGain);
  EXPECT_EQ(g.Settings.Bypass, before.Bypass);
  EXPECT_EQ(g.StartRequested + g.InfoRequested + g.OpenRequested, 0);
  EXPECT_GE(plat::Timer() - t0, 3 * 0.050 - 1e-9) << "each click waits 50 ms";
}

TEST_F(ClickTest, ExitEndsTheProgramWithCodeZero) {
  try {
    HandlePanelClick(760, 10, kLeft);
    FAIL() << "EXIT returned";
  } catch (const plat::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
}

TEST_F(ClickTest, FactorySetupRowsApplyTheirSetup) {
  HandlePanelClick(200, 245, kLeft);  // MID THRE -10
  HandlePanelClick(600, 330, kLeft);  // MUS_hard
  EXPECT_EQ(g.Settings.LevelerMode, 1);
  EXPECT_EQ(Shown(40, 4, 4, 18), "FAST");
  HandlePanelClick(600, 283, kLeft);  // VOC_soft
  EXPECT_EQ(g.Settings.LevelerMode, 0);
  EXPECT_EQ(BandThresholdDb(g.Settings.Bands[kMid].Threshold), -9);
  EXPECT_EQ(Shown(33, 24, 4, 0), "-9");
}

TEST_F(ClickTest, GateClickShowsTheGateHint) {
  g.UiLanguage = kEnglish;
  HandlePanelClick(400, 260, kRight);  // MID gate 0 -> 1
  EXPECT_EQ(gfx::ReadText(46, 3, 96, 0),
            Fit(" CLICK= Toggle GATE Midds. Damping if quiet. Reduces Noise 15 dB. See ABOUT.", 96));
  EXPECT_EQ(gfx::ReadText(48, 3, 96, 0), Fit(" Slow (25dB/s)   &   low sensitive (-55 dBFS)", 96));
}

// MORE V and MORE I open their menu (its hint stands on the hint line while it is open);
// with the pointer outside the menu it closes again and the panel is drawn.
TEST_F(ClickTest, MoreButtonsOpenTheirMenus) {
  const struct { int x; SetupMenu menu; } kMenus[] = {{660, SetupMenu::kVocal},
                                                      {730, SetupMenu::kInstrument}};
  for (const auto& m : kMenus) {
    std::string expected1, expected2, shown;
    SetupMenuHint(m.menu, g.UiLanguage, &expected1, &expected2);
    plat::InjectMouse(0, 0, 0);
    plat::SetTestTick([&] { if (shown.empty()) shown = gfx::ReadText(46, 3, 96, 0); });
    g.LastPanelDraw = 0;
    HandlePanelClick(m.x, 259, kLeft);
    plat::SetTestTick(nullptr);
    // The menu box covers the right end of the hint line.
    constexpr size_t kUncovered = 60;
    EXPECT_EQ(shown.substr(0, kUncovered), Fit(expected1, 96).substr(0, kUncovered)) << m.x;
    EXPECT_GT(g.LastPanelDraw, 0) << m.x;
  }
}

// The envelope areas open the player only with a loaded source or a shown result; the
// panel is drawn again afterwards (the player of a missing file returns at once).
TEST_F(ClickTest, EnvelopeAreasOpenThePlayerOnlyWithSomethingToPlay) {
  const struct { int y; bool loaded; bool drawn; } kCases[] = {
      {430, false, false}, {430, true, true}, {490, false, false}, {490, true, true}};
  for (const auto& c : kCases) {
    g.SourcePath = c.loaded && c.y < 459 ? folder_ + "/missing.wav" : "";
    g.ResultShown = c.loaded && c.y >= 459 ? 1 : 0;
    g.CopyPath = folder_ + "/missing---copy.WAV";
    g.LastPanelDraw = 0;
    HandlePanelClick(400, c.y, kLeft);
    EXPECT_EQ(g.LastPanelDraw > 0, c.drawn) << "y " << c.y << " loaded " << c.loaded;
  }
}

// ---- the user slots and the language field -------------------------------------------

TEST_F(ClickTest, EmptyUserSlotChangesNothingButRedrawsThePanel) {
  const ProcessingSettings before = g.Settings;
  g.LastPanelDraw = 0;
  HandlePanelClick(660, 315, kLeft);  // u03
  EXPECT_GT(g.LastPanelDraw, 0);
  EXPECT_EQ(g.Settings.Bands[kMid].Threshold, before.Bands[kMid].Threshold);
  EXPECT_EQ(g.Settings.InputGain, before.InputGain);
  EXPECT_EQ(g.Settings.LimiterThreshold, before.LimiterThreshold);
}

TEST_F(ClickTest, RightClickSavesTheSlotUnderATypedNameAndLeftClickAppliesIt) {
  // The naming dialog discards waiting keys before each poll: type one key per pause.
  const std::string keys[] = {"C", "h", "o", "i", "r", "\r"};
  size_t typed = 0;
  plat::SetTestTick([&] {
    if (typed < std::size(keys) && !plat::KeyWaiting()) plat::InjectKey(keys[typed++]);
  });
  HandlePanelClick(690, 280, kRight);  // u05
  plat::SetTestTick(nullptr);
  EXPECT_EQ(typed, std::size(keys));
  EXPECT_EQ(g.UserSetups.Names[4], Fit("Choir", 30));
  ASSERT_TRUE(std::filesystem::exists(g.UserSetups.FilePath));

  HandlePanelClick(200, 245, kLeft);  // MID THRE -9 -> -10
  ASSERT_EQ(Shown(33, 24, 4, 0), "-10");
  HandlePanelClick(690, 280, kLeft);  // apply u05
  EXPECT_EQ(BandThresholdDb(g.Settings.Bands[kMid].Threshold), -9);
  EXPECT_EQ(Shown(33, 24, 4, 0), "-9");
}

TEST_F(ClickTest, LanguageFieldWritesTheLanguageByteOfAnExistingFile) {
  const std::string path = folder_ + "/" + kUserSetupFile;
  g.UserSetups.FilePath = path;
  HandlePanelClick(760, 330, kLeft);  // no file: nothing is created
  EXPECT_EQ(g.UiLanguage, kEnglish);
  EXPECT_FALSE(std::filesystem::exists(path));
  std::ofstream(path, std::ios::binary) << '\x01' << std::string(99, ' ');
  HandlePanelClick(760, 330, kLeft);  // back to German
  HandlePanelClick(760, 330, kRight);  // and to English again
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(in.get(), kEnglish);
  EXPECT_EQ(Shown(42, 95, 3, 0), "DEU");
}

// ---- fields that reach programs outside ----------------------------------------------

// Puts an executable script into `folder` under `name`.
void WriteScript(const std::string& folder, const std::string& name, const std::string& body) {
  const std::string path = folder + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class PathGuard {
 public:
  explicit PathGuard(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST_F(ClickTest, WebLinkOpensTheAddressAsOneArgument) {
  const std::string bin = folder_ + "/bin";
  std::filesystem::create_directories(bin);
  const std::string record = folder_ + "/opened";
  WriteScript(bin, "xdg-open", "for a in \"$@\"; do echo \"[$a]\"; done > " + record + ".tmp\nmv " +
                                   record + ".tmp " + record + "\n");
  PathGuard path(bin + ":/usr/bin:/bin");
  HandlePanelClick(490, 60, kLeft);
  std::string opened;
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(record);
    std::stringstream ss;
    ss << in.rdbuf();
    opened = ss.str();
  }
  EXPECT_EQ(opened, "[" + std::string(kMakerWebAddress) + "]\n");
}

TEST_F(ClickTest, OutputFormatWithoutEncoderFallsBackToWav) {
  PathGuard path(folder_ + "/nothing-here");
  std::string message1, message2;
  plat::SetTestTick([&] {
    if (message1.empty() && !g.HintLine1.empty()) {
      message1 = g.HintLine1;
      message2 = g.HintLine2;
    }
  });
  HandlePanelClick(760, 315, kRight);
  plat::SetTestTick(nullptr);
  EXPECT_EQ(g.OutputFormat, 1);
  EXPECT_EQ(message1, Fit(Cp437(" LAME.EXE nicht gefunden.  MP3 erzeugen nicht möglich. WAV ist OK."), 96));
  // A line longer than 65 characters keeps "... " and its last 62 characters.
  const std::string path_line = "... " + g.EncoderPath;
  ASSERT_GT(path_line.size(), 65u);
  EXPECT_EQ(message2, Fit("... " + path_line.substr(path_line.size() - 62), 96));
  EXPECT_EQ(Shown(40, 95, 3, 0), "WAV");
}

TEST_F(ClickTest, OutputFormatStepsWithTheEncoderInTheProgramFolder) {
  PathGuard path(folder_ + "/nothing-here");
  WriteScript(folder_, "lame", "exit 0\n");
  HandlePanelClick(760, 315, kRight);
  EXPECT_EQ(g.OutputFormat, 2);
  EXPECT_EQ(Shown(40, 95, 3, 0), "160");  // no source: the mono column
  HandlePanelClick(760, 315, kLeft);
  HandlePanelClick(760, 315, kLeft);
  EXPECT_EQ(g.OutputFormat, 9);
  EXPECT_EQ(Shown(40, 95, 3, 0), "48");
}

TEST_F(ClickTest, OutputFormatWaitsForTheButtonToBeReleased) {
  WriteScript(folder_, "lame", "exit 0\n");
  plat::InjectMouse(760, 315, kRight);
  int ticks = 0;
  plat::SetTestTick([&] {
    if (++ticks == 5) plat::InjectMouse(760, 315, 0);
  });
  HandlePanelClick(760, 315, kRight);
  plat::SetTestTick(nullptr);
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(g.OutputFormat, 2) << "one step per press";
}

TEST(EncoderPresent, FindsTheEncoderOnPath) {
  namespace fs = std::filesystem;
  const std::string bin = (fs::temp_directory_path() / ("volumarizer-pointer-lame-" +
                                                        std::to_string(getpid()))).string();
  fs::create_directories(bin);
  WriteScript(bin, "lame", "exit 0\n");
  g.ProgramFolder = bin + "/missing/";
  g.EncoderPath = g.ProgramFolder + "lame";
  {
    PathGuard path(bin);
    EXPECT_TRUE(EncoderPresent());
    EXPECT_EQ(g.EncoderPath, bin + "/lame");
  }
  {
    g.EncoderPath = g.ProgramFolder + "lame";
    PathGuard path(bin + "/missing");
    EXPECT_FALSE(EncoderPresent());
  }
  fs::remove_all(bin);
}

}  // namespace
}  // namespace vol
