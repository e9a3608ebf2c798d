// The EQ measurement page in the window (offscreen): texts and colours, the rows of the
// bands as the measurement gives them, the blinking mark, a key that skips a band, the
// closing key with the panel redrawn, the close button, and the X key of the idle loop.
#include <functional>
#include <set>
#include <string>

#include "app/app_test_fixture.h"
#include "engine/engine.h"
#include "engine/eq_measure.h"
#include "engine/eq_measure_ui.h"
#include "settings/settings_text.h"

namespace vol::test {
namespace {

constexpr int kInk = 15;
constexpr int kPaper = 0;
constexpr int kMeasureRate = 48000;   // no source loaded
constexpr double kTickSeconds = 0.05; // fake time that passes at every event pump
constexpr double kStartupSeconds = 2.0;
constexpr double kGiveUpSeconds = 60.0;  // fake time in which the idle loop must open the page

// Band b's row and the columns of its cells.
int Row(int band) { return 8 + 2 * (band - 1); }
constexpr int kLowerCol = 11, kUpperCol = 25, kWidthCol = 39, kCentreCol = 47, kQCol = 55,
              kPeakCol = 62;

std::string Text(int row, int col, int length) { return gfx::ReadText(row, col, length, kInk); }

// The text in code page 437 at the cells, for as many cells as the text has.
bool Shows(int row, int col, const char* utf8) {
  const std::string text = Cp437(utf8);
  return Text(row, col, static_cast<int>(text.size())) == text;
}

// The page's final line is on the screen: it waits for the closing key.
bool PageDone() { return Shows(35, 1, "Fertig ... beliebige Taste drücken."); }

// The values the page must show for a band, measured here with the same arithmetic.
EqSweep Measure(int band, int hpf = 0) {
  ProcessingSettings s;
  s.HpfFrequency = hpf;
  s.EqGain[static_cast<size_t>(band - 1)] = 9.0f;
  EqKernel k;
  designEqKernel(k, s, kMeasureRate);
  EqSweep sweep;
  beginEqSweep(sweep, kMeasureRate);
  while (!sweep.Done) stepEqSweep(sweep, k);
  return sweep;
}

// True when every pixel of the text cells is the paper colour (nothing printed there).
bool CellsEmpty(int row, int col, int length) {
  for (int y = 8 * (row - 1); y < 8 * row; ++y)
    for (int x = 8 * (col - 1); x < 8 * (col - 1 + length); ++x)
      if (gfx::Point(x, y) != kPaper) return false;
  return true;
}

// The test's actions at every event pump, with a watchdog: a page that never reaches
// what the test waits for is ended by the close button (and the test fails).
constexpr int kWatchdogTicks = 300000;
void SetTick(std::function<void()> action) {
  plat::SetTestTick([action, ticks = 0]() mutable {
    if (++ticks > kWatchdogTicks) {
      ADD_FAILURE() << "the page did not reach the expected state";
      if (!plat::KeyWaiting()) plat::InjectKey(kCloseKey);
      return;
    }
    action();
  });
}

class EqPageTest : public AppTest {};

TEST_F(EqPageTest, PageShowsEveryBandAndEndsOnAKey) {
  g.Settings.EqGain[3] = 4.5f;
  g.Settings.HpfFrequency = 0;
  std::set<std::string> marks;
  bool checked = false;
  SetTick([&] {
    plat::AdvanceFakeClock(kTickSeconds);
    marks.insert(Text(1, 1, 1));
    if (checked || !PageDone()) return;
    checked = true;
    // header, in colour 15 on 0
    EXPECT_TRUE(Shows(1, 2, "  Warten ...  Filterwert Güte (Q) 12-Band-EQ wird ermittelt."));
    EXPECT_TRUE(Shows(2, 1, "           Dazu werden kurze Messsignale gefiltert."));
    EXPECT_TRUE(Shows(4, 1, " Grob ermittelte Werte für  9 dB Anhebung (fo, fu = 3dB unter Spitze):"));
    EXPECT_EQ(Text(6, 1, 10), " Filternr ");
    EXPECT_EQ(Text(6, kLowerCol, 10), "   fu (dB)");
    EXPECT_EQ(Text(6, kUpperCol, 10), "   fo (dB)");
    EXPECT_EQ(Text(6, kWidthCol, 6), "Breite");
    EXPECT_EQ(Text(6, kCentreCol + 1, 5), "Mitte");
    EXPECT_EQ(Text(6, kQCol + 2, 1), "Q");
    EXPECT_EQ(Text(6, kPeakCol - 1, 9), "Spitze dB");
    EXPECT_EQ(gfx::Point(799, 524), kPaper);
    EXPECT_EQ(gfx::Point(8 * 40 + 3, 8 * 33 + 3), kPaper);   // right of the note
    // rows: number, both edges, width, centre, Q and peak as measured
    for (int band : {1, 6, 12}) {
      const EqSweep s = Measure(band);
      ASSERT_TRUE(s.LowerFound && s.UpperFound) << band;
      const EqBandResult r = summariseEqSweep(s);
      const int row = Row(band);
      EXPECT_EQ(Text(row, 2, 5), formatUsing("#####", band));
      EXPECT_EQ(Text(row, kLowerCol, 13), eqEdgeText(s.LowerHz, s.LowerDb)) << band;
      EXPECT_EQ(Text(row, kUpperCol, 13), eqEdgeText(s.UpperHz, s.UpperDb)) << band;
      EXPECT_EQ(Text(row, kWidthCol, 6), formatUsing("######", r.WidthHz)) << band;
      EXPECT_EQ(Text(row, kCentreCol, 6), formatUsing("######", r.CentreHz)) << band;
      EXPECT_EQ(Text(row, kQCol, 5), formatUsing("##.##", r.Q)) << band;
      EXPECT_EQ(Text(row, kPeakCol, 6), formatUsing("###.##", r.PeakDb)) << band;
      EXPECT_NEAR(r.PeakDb, band == 1 ? 9.3 : 9.0, 0.12 + 0.1) << band;
    }
    EXPECT_TRUE(Shows(33, 1, "Die Filternr 1 und 2 haben kleine Güte für kürzere Rechenzeiten."));
    for (float gain : g.Settings.EqGain) EXPECT_EQ(gain, 0.0f);
    plat::InjectKey("a");
  });
  const double drawnBefore = g.LastPanelDraw;
  measureEqFilters();
  plat::SetTestTick(nullptr);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(marks.count("*"));
  EXPECT_TRUE(marks.count("-"));
  for (float gain : g.Settings.EqGain) EXPECT_EQ(gain, 0.0f);
  // the panel is back
  EXPECT_GT(g.LastPanelDraw, drawnBefore);
  EXPECT_FALSE(PageDone());
}

TEST_F(EqPageTest, AKeyEndsOnlyTheCurrentBandWithoutItsSummary) {
  bool skipped = false;
  bool checked = false;
  SetTick([&] {
    if (!skipped && Text(Row(1), 2, 5) == "    1") {
      skipped = true;
      plat::InjectKey(" ");
    }
    if (checked || !PageDone()) return;
    checked = true;
    EXPECT_TRUE(CellsEmpty(Row(1), kUpperCol, 45));   // no upper edge, no summary columns
    EXPECT_FALSE(CellsEmpty(Row(2), kPeakCol, 6));     // the next band was measured
    EXPECT_EQ(Text(Row(2), kPeakCol, 6), formatUsing("###.##", summariseEqSweep(Measure(2)).PeakDb));
    plat::InjectKey("a");
  });
  measureEqFilters();
  plat::SetTestTick(nullptr);
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(checked);
}

TEST_F(EqPageTest, EdgeNotFoundShowsDotsInTheSummaryColumns) {
  // At 96 kHz the sweep begins above the 100 Hz band's lower edge.
  g.Format.SampleRate = 96000;
  bool checked = false;
  SetTick([&] {
    if (checked || !PageDone()) return;
    checked = true;
    EXPECT_TRUE(CellsEmpty(Row(1), kLowerCol, 13));
    EXPECT_FALSE(CellsEmpty(Row(1), kUpperCol, 13));
    for (int col : {kWidthCol, kCentreCol, kQCol, kPeakCol}) EXPECT_EQ(Text(Row(1), col, 4), " ...");
    EXPECT_NE(Text(Row(2), kWidthCol, 4), " ...");
    plat::InjectKey("a");
  });
  measureEqFilters();
  plat::SetTestTick(nullptr);
  EXPECT_TRUE(checked);
}

TEST_F(EqPageTest, CloseButtonEndsTheProgram) {
  for (bool duringMeasurement : {true, false}) {
    // Shutdown removes the temporary files on its way out.
    g.RehearsalPath = TempPath("000-VOLUMARIZER-Rehearsal.WAV");
    Touch(g.RehearsalPath);
    SetTick([&] {
      if (duringMeasurement ? Text(Row(3), 2, 5) == "    3" : PageDone()) plat::InjectKey(kCloseKey);
    });
    int code = -1;
    try {
      measureEqFilters();
    } catch (const plat::ProgramExit& e) {
      code = e.code;
    }
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    EXPECT_EQ(code, 0) << duringMeasurement;
    EXPECT_FALSE(Exists(g.RehearsalPath)) << duringMeasurement;
    if (duringMeasurement) {
      EXPECT_TRUE(CellsEmpty(Row(4), 1, 70));
    }
  }
}

TEST_F(EqPageTest, XKeyOfTheIdleLoopOpensThePage) {
  setenv("TEMP", folder_.c_str(), 1);
  int stage = 0;
  double xTime = 0.0;
  SetTick([&] {
    const bool idle = ErrorHandlerInstalled && plat::Timer() - g.ProgramStartTime > kStartupSeconds;
    if (stage == 1 && plat::Timer() - xTime > kGiveUpSeconds) {
      ADD_FAILURE() << "the page did not open (stage " << stage << ")";
      stage = 4;
    }
    if (stage == 4) {
      if (!plat::KeyWaiting()) plat::InjectKey(kCloseKey);
    } else if (stage == 0 && idle) {
      stage = 1;
      xTime = plat::Timer();
      plat::InjectKey("x");
    } else if (stage == 1 && PageDone()) {
      stage = 2;
      plat::InjectKey("a");
    } else if (stage >= 2 && !PageDone()) {
      // back at the panel: the idle loop takes the close button at its next turn
      stage = 3;
      if (!plat::KeyWaiting()) plat::InjectKey(kCloseKey);
    }
  });
  EXPECT_EQ(RunProgramForTest({}), 0);
  plat::SetTestTick(nullptr);
  EXPECT_EQ(stage, 3);
}

}  // namespace
}  // namespace vol::test
