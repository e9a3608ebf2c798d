// The filter response diagrams in the window (offscreen): the frame and its texts, the
// points where the measurement puts them, the 0 dB line of a flat EQ, a +9 dB peak, the
// 96 kHz axis, the bands of page 2, the keys that jump or return, the pointer read-out,
// Esc and the close button, and F2 over the equalizer in the running program.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app_test_fixture.h"
#include "common/diagram_points.h"
#include "common/window_fixture.h"
#include "engine/engine.h"
#include "engine/eq_measure.h"
#include "info/diagram.h"
#include "info/info.h"
#include "settings/settings_text.h"

namespace vol::test {
namespace {

constexpr int kWhite = 15, kGrid = 8, kEqCurve = 14;
constexpr int kLowColour = 12, kMidColour = 11, kHighColour = 10;
constexpr int kPlotTop = 60, kPlotBottom = 504, kPlotLeft = 57, kPlotRight = 795;
constexpr int kPanelBackground = 212, kPanelX = 3, kPanelY = 200;
const char* const kLowRateLabels =
    "         100 250    630  1k0   1k6     2k5       4k0         6k3         10k0        16k0     25k0";
const char* const kHighRateLabels =
    "        100 250   630  1k0  1k6    2k5      4k0       6k3       10k0       16k0     25k0    40k0";

std::string Text(int row, int col, int length, int fg) { return gfx::ReadText(row, col, length, fg); }
bool Shows(int row, int col, const std::string& cp437, int fg) {
  return Text(row, col, static_cast<int>(cp437.size()), fg) == cp437;
}

// The page whose sweep is complete, from its prompt: 1, 2, or 0 while none shows.
int CompletePage() {
  if (Shows(7, 55, "Press any key ...  to multiband-diagram", kWhite)) return 1;
  if (Shows(7, 55, "Press any key ...  back to program.", kWhite)) return 2;
  return 0;
}

// The sweep points of a page as the diagram measures them, for the current settings.
std::vector<DiagramStep> Points(int page, int32_t rate) { return SweepPoints(page, rate, g.Settings); }

// Rows of the plot area that hold the colour, in a column.
std::vector<int> RowsIn(int x, int colour) {
  std::vector<int> rows;
  for (int y = kPlotTop; y <= kPlotBottom; ++y)
    if (gfx::Point(x, y) == colour) rows.push_back(y);
  return rows;
}

class DiagramTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetStartupConstants();   // the frequency grid
    g.UiLanguage = kEnglish;
    g.Format.SampleRate = 44100;
  }

  // Runs the diagrams as F2 does. At every pump `tick` runs; when a page's sweep is
  // complete `onComplete(page)` runs once and a key goes on to the next page.
  void Run(std::function<void(int)> onComplete, std::function<void()> tick = nullptr) {
    std::set<int> done;
    plat::SetTestTick([&] {
      plat::AdvanceFakeClock(0.001);
      if (tick) tick();
      const int page = CompletePage();
      if (page == 0 || done.count(page)) return;
      done.insert(page);
      if (onComplete) onComplete(page);
      if (!plat::KeyWaiting()) plat::InjectKey("a");
    });
    FilterDiagram();
    plat::SetTestTick(nullptr);
  }

  // Runs the diagrams under the tick already set; the exit code when they end the
  // program, -1 when they return.
  static int ExitCodeOfDiagrams() {
    int code = -1;
    try {
      FilterDiagram();
    } catch (const plat::ProgramExit& e) {
      code = e.code;
    }
    return code;
  }
};

TEST_F(DiagramTest, FlatEqDrawsTheZeroLineAndTheFrame) {
  std::vector<int> pages;
  const double drawnBefore = g.LastPanelDraw;
  Run([&](int page) {
    pages.push_back(page);
    if (page != 1) return;
    EXPECT_TRUE(Shows(2, 4, " EQUALIZER and HPF. Current filter depth:  +- 0 samples  at samplerate  44100 Hz.", 0));
    EXPECT_TRUE(Shows(3, 4, " Diagram is calculated by short wav-pieces, which are sent through filter.", 0));
    EXPECT_TRUE(Shows(7, 5, "EQUALIZER  &  HPF", kEqCurve));
    EXPECT_TRUE(Shows(12, 1, "+10 dB", kWhite));
    EXPECT_TRUE(Shows(20, 1, "  0 dB", kWhite));
    EXPECT_TRUE(Shows(60, 1, "-50 dB", kWhite));
    EXPECT_TRUE(Shows(21, 1, " 100 %", kGrid));
    EXPECT_TRUE(Shows(53, 1, "  1 %", kGrid));
    EXPECT_TRUE(Shows(65, 1, kLowRateLabels, kWhite));
    EXPECT_TRUE(Shows(48, 70, "Mouseposition", kWhite));
    EXPECT_EQ(gfx::Point(0, 0), 7);       // header
    EXPECT_EQ(gfx::Point(799, 38), 7);
    EXPECT_EQ(gfx::Point(55, 300), kWhite);   // axes
    EXPECT_EQ(gfx::Point(600, 506), kWhite);
    EXPECT_EQ(gfx::Point(300, DiagramY(20)), kGrid);   // grid
    EXPECT_EQ(gfx::Point(300, DiagramY(-2.5)), 18);
    EXPECT_EQ(gfx::Point(DiagramX(1000, 44100), 300), kGrid);
    // the hatching above the Nyquist frequency
    const int hatch = DiagramX(22050, 44100) + 2;
    EXPECT_EQ(gfx::Point(hatch, 87), kGrid);
    EXPECT_EQ(gfx::Point(hatch + 3, 90), kGrid);
    EXPECT_EQ(gfx::Point(hatch + 1, 87), 0);
    // every point within one pixel of 0 dB, and one at each measured frequency
    int columns = 0;
    for (int x = kPlotLeft; x <= kPlotRight; ++x) {
      const std::vector<int> rows = RowsIn(x, kEqCurve);
      if (rows.empty()) continue;
      ++columns;
      EXPECT_GE(rows.front(), DiagramY(0) - 2) << x;
      EXPECT_LE(rows.back(), DiagramY(0) + 2) << x;
    }
    for (const DiagramStep& p : Points(1, 44100))
      EXPECT_FALSE(RowsIn(DiagramX(p.Frequency, 44100), kEqCurve).empty()) << p.Frequency;
    EXPECT_GT(columns, 300);
  });
  EXPECT_EQ(pages, (std::vector<int>{1, 2}));
  EXPECT_GT(g.LastPanelDraw, drawnBefore);
  EXPECT_EQ(gfx::Point(kPanelX, kPanelY), kPanelBackground);
}

TEST_F(DiagramTest, HpfPointsLieWhereTheMeasurementPutsThem) {
  g.Settings.HpfFrequency = 100;
  bool checked = false;
  Run([&](int page) {
    if (page != 1) return;
    checked = true;
    EXPECT_TRUE(Shows(2, 4, " EQUALIZER and HPF. Current filter depth:  +- 275 samples  at samplerate  44100 Hz.", 0));
    // the points around 40 and 100 Hz (the check values lie between them) and beyond
    for (const DiagramStep& p : Points(1, 44100)) {
      if (p.Frequency > 2000) break;
      const int x = DiagramX(p.Frequency, 44100), y = DiagramY(p.Attenuation[0]);
      EXPECT_EQ(gfx::Point(x, y), kEqCurve) << p.Frequency;
      EXPECT_EQ(gfx::Point(x - 1, y + 1), kEqCurve) << p.Frequency;
    }
  });
  EXPECT_TRUE(checked);
}

TEST_F(DiagramTest, NineDbBoostPeaksAtNineDb) {
  g.Settings.EqGain[5] = 9.0f;   // 1 kHz
  bool checked = false;
  Run([&](int page) {
    if (page != 1) return;
    checked = true;
    int top = kPlotBottom, topX = 0;
    for (int x = kPlotLeft; x <= kPlotRight; ++x) {
      const std::vector<int> rows = RowsIn(x, kEqCurve);
      if (!rows.empty() && rows.front() < top) {
        top = rows.front();
        topX = x;
      }
    }
    EXPECT_NEAR(top + 1, DiagramY(-9.0), 1) << "peak centre";
    EXPECT_NEAR(topX, DiagramX(970, 44100), 6);
  });
  EXPECT_TRUE(checked);
}

TEST_F(DiagramTest, At96kHzTheOtherAxisAndLabelsAreUsed) {
  g.Format.SampleRate = 96000;
  std::vector<int> pages;
  Run([&](int page) {
    pages.push_back(page);
    EXPECT_TRUE(Shows(65, 1, kHighRateLabels, kWhite)) << page;
    const int x1k = DiagramX(1000, 96000);
    EXPECT_EQ(x1k, 191);   // exponent 0.648 (0.662 would put 1 kHz at 207)
    EXPECT_EQ(gfx::Point(x1k, 300), kGrid);
    EXPECT_NE(gfx::Point(207, 300), kGrid);
    EXPECT_EQ(gfx::Point(DiagramX(40000, 96000), 300), kGrid);
    const int hatch = DiagramX(48000, 96000) + 2;
    EXPECT_EQ(gfx::Point(hatch, 87), kGrid);
    EXPECT_NE(gfx::Point(hatch - 3, 87), kGrid);
    if (page == 1) {
      EXPECT_TRUE(Shows(2, 4, " EQUALIZER and HPF. Current filter depth:  +- 0 samples  at samplerate  96000 Hz.", 0));
      // points up to 40 kHz
      EXPECT_FALSE(RowsIn(DiagramX(Points(1, 96000).back().Frequency, 96000), kEqCurve).empty());
    } else {
      EXPECT_TRUE(Shows(2, 4, " MULTIBAND COMPRESSOR. Filter depth:  +-  185 samples  ( 96 kHz).", 0));
    }
  });
  EXPECT_EQ(pages, (std::vector<int>{1, 2}));
}

TEST_F(DiagramTest, NoSampleRateMeans48000) {
  g.Format.SampleRate = 0;
  g.UiLanguage = kGerman;
  bool checked = false;
  plat::SetTestTick([&] {
    plat::AdvanceFakeClock(0.001);
    if (!Shows(7, 55, Cp437("Beliebige Taste ...  zum Multiband-Diagramm"), kWhite)) return;
    if (!checked) {
      checked = true;
      EXPECT_TRUE(Shows(2, 4, " EQUALIZER und HPF. Aktuelle Filtertiefe:  +- 0 Samples  bei Samplerate  48000 Hz.", 0));
      EXPECT_TRUE(Shows(3, 4, Cp437(" Diagramm wird mit kurzen Stücken Sinuswellen berechnet."), 0));
      EXPECT_TRUE(Shows(48, 70, " Mausposition", kWhite));
      EXPECT_TRUE(Shows(65, 1, kLowRateLabels, kWhite));
    }
    if (!plat::KeyWaiting()) plat::InjectKey(kCloseKey);
  });
  const int code = ExitCodeOfDiagrams();
  plat::SetTestTick(nullptr);
  EXPECT_TRUE(checked);
  EXPECT_EQ(code, 0);   // the close button ends the program from the diagram
  EXPECT_EQ(g.Format.SampleRate, 48000);
}

TEST_F(DiagramTest, BandsMeetNearTheCrossoverFrequencies) {
  bool checked = false;
  Run([&](int page) {
    if (page != 2) return;
    checked = true;
    EXPECT_TRUE(Shows(2, 4, " MULTIBAND COMPRESSOR. Filter depth:  +-  85 samples  ( 44.1 kHz).", 0));
    EXPECT_TRUE(Shows(7, 5, "Multiband-Section:", 7));
    EXPECT_TRUE(Shows(7, 27, "LOW", kLowColour));
    EXPECT_TRUE(Shows(7, 32, "MID", kMidColour));
    EXPECT_TRUE(Shows(7, 37, "HIGH", kHighColour));
    // every band's point where the measurement puts it, where the bands do not cover each
    // other (LOW is drawn first, then MID, then HIGH)
    const auto points = Points(2, 44100);
    const int colours[3] = {kLowColour, kMidColour, kHighColour};
    // (a level that is not shown has no row: it covers nothing and is not looked for)
    auto near = [](double a, double b) {
      return DiagramLevelShown(a) && DiagramLevelShown(b) && std::abs(DiagramY(a) - DiagramY(b)) <= 2;
    };
    for (const DiagramStep& p : points) {
      const int x = DiagramX(p.Frequency, 44100);
      const double high = p.Attenuation[kDiagramHigh];
      if (DiagramLevelShown(high)) {
        EXPECT_EQ(gfx::Point(x, DiagramY(high)), kHighColour) << p.Frequency;
      }
      for (int band : {kDiagramLow, kDiagramMid}) {
        const double l = p.Attenuation[static_cast<size_t>(band)];
        const bool covered = near(l, high) || (band == kDiagramLow && near(l, p.Attenuation[kDiagramMid]));
        if (DiagramLevelShown(l) && !covered && p.Frequency < 3000) {
          EXPECT_EQ(gfx::Point(x, DiagramY(l)), colours[band]) << band << " " << p.Frequency;
        }
      }
    }
    // the first point where MID is louder than LOW, and where HIGH is louder than MID
    auto firstLouder = [&](int louder, int than, int32_t from) {
      for (const DiagramStep& p : points)
        if (p.Frequency > from && p.Attenuation[static_cast<size_t>(louder)] < p.Attenuation[static_cast<size_t>(than)])
          return p;
      return DiagramStep{};
    };
    const DiagramStep lower = firstLouder(kDiagramMid, kDiagramLow, 100);
    const DiagramStep upper = firstLouder(kDiagramHigh, kDiagramMid, 3000);
    EXPECT_NEAR(lower.Frequency, 250, 40);
    EXPECT_NEAR(upper.Frequency, 5800, 300);
    EXPECT_EQ(gfx::Point(DiagramX(lower.Frequency, 44100), DiagramY(lower.Attenuation[kDiagramMid])), kMidColour);
    EXPECT_EQ(gfx::Point(DiagramX(upper.Frequency, 44100), DiagramY(upper.Attenuation[kDiagramHigh])), kHighColour);
    // near 6 dB both, as two halves that add up to the whole
    EXPECT_NEAR(lower.Attenuation[kDiagramMid], 6.0, 2.0);
    EXPECT_NEAR(upper.Attenuation[kDiagramHigh], 6.0, 2.0);
  });
  EXPECT_TRUE(checked);
}

TEST_F(DiagramTest, KeysJumpToTheNextPageOrBack) {
  // A key during page 1's sweep (after 45 Hz) jumps to page 2 without the prompt; one
  // during page 2's sweep returns to the panel. A key at the first step (28 Hz) is dropped.
  int pumps = 0;
  std::map<int, int> pumpsOfPage;
  std::vector<int> prompts;
  Run([&](int page) { prompts.push_back(page); },
      [&] {
        ++pumps;
        if (plat::PageLocked()) return;
        const int page = Shows(7, 5, "EQUALIZER  &  HPF", kEqCurve) ? 1 : Shows(7, 5, "Multiband-Section:", 7) ? 2 : 0;
        if (page == 0) return;
        const int n = ++pumpsOfPage[page];
        if ((page == 1 && (n == 1 || n == 20)) || (page == 2 && n == 30)) plat::InjectKey("x");
      });
  EXPECT_TRUE(prompts.empty());
  EXPECT_GE(pumpsOfPage[1], 20);
  EXPECT_LT(pumpsOfPage[1], 40);   // the key at the first step did not end it, the 20th did
  EXPECT_GE(pumpsOfPage[2], 30);
  EXPECT_LT(pumpsOfPage[2], 40);
  EXPECT_EQ(gfx::Point(kPanelX, kPanelY), kPanelBackground);
}

TEST_F(DiagramTest, PointerReadoutFollowsThePointerUntilAButtonIsReleased) {
  const int x = DiagramX(1000, 44100);
  int stage = 0, ticksHeld = 0;
  std::string readout;
  std::vector<int> prompts;
  plat::SetTestTick([&] {
    plat::AdvanceFakeClock(0.001);
    const int page = CompletePage();
    if (stage == 0 && page == 1) {
      plat::InjectMouse(x, 300, 0);
      stage = 1;
    } else if (stage == 1) {
      readout = Text(50, 70, 10, kWhite);
      if (readout.find("Hz") != std::string::npos) {
        plat::InjectMouse(x, 300, 1);   // a button ends the page once it is let go
        stage = 2;
      }
    } else if (stage == 2) {
      if (++ticksHeld == 10) {
        EXPECT_EQ(CompletePage(), 1) << "still on page 1 while the button is held";
        plat::InjectMouse(x, 300, 0);
        stage = 3;
      }
    } else if (stage == 3 && page == 2) {
      prompts.push_back(page);
      stage = 4;
      plat::InjectKey("a");
    }
  });
  FilterDiagram();
  plat::SetTestTick(nullptr);
  EXPECT_EQ(stage, 4);
  EXPECT_EQ(readout.size(), 10u);
  ASSERT_EQ(readout.substr(7), " Hz");
  const int hz = std::stoi(readout.substr(0, 7));
  EXPECT_EQ(readout.substr(0, 7), formatUsing("#######", hz));
  EXPECT_NEAR(hz, 1000, 60);
}

TEST_F(DiagramTest, EscAtASweepStepEndsTheProgram) {
  plat::SetTestTick([&] {
    if (!plat::PageLocked() && Shows(7, 5, "EQUALIZER  &  HPF", kEqCurve) && !plat::KeyWaiting())
      plat::InjectKey("\x1b");
  });
  const int code = ExitCodeOfDiagrams();
  plat::SetTestTick(nullptr);
  EXPECT_EQ(code, 0);
}

// ---- in the running program -----------------------------------------------------------

class DiagramKeyTest : public uitest::WindowProgramTest {};

TEST_F(DiagramKeyTest, F2OverTheEqualizerShowsBothPagesAndReturns) {
  constexpr int kScanF2 = 60;
  std::vector<int> pages;
  const int code = RunScript({
      Do([] {
        g.UiLanguage = kEnglish;
        plat::InjectMouse(60, 240, 0);   // over the equalizer
        plat::InjectHeld(kScanF2, true);
      }),
      WaitFor([] { return CompletePage() == 1; }),
      Do([&] {
        plat::InjectHeld(kScanF2, false);
        pages.push_back(1);
        plat::InjectKey("a");
      }),
      WaitFor([] { return CompletePage() == 2; }),
      Do([&] {
        pages.push_back(2);
        plat::InjectMouse(uitest::kAwayX, uitest::kAwayY, 0);
        plat::InjectKey("a");
      }),
      WaitFor([] { return !plat::PageLocked() && gfx::Point(kPanelX, kPanelY) == kPanelBackground; }),
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pages, (std::vector<int>{1, 2}));
  EXPECT_EQ(g.Format.SampleRate, 48000);
}

}  // namespace
}  // namespace vol::test
