// The control panel as drawn into the window's page: palette indexes at the places of its
// elements, the start values in the knob windows, the START caption, the file line, the
// bypass dot screen and the caption animation. Runs on SDL's offscreen driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/state.h"
#include "panel/click.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "setups/builtin.h"

namespace vol {
namespace {

// Draws the control panel into an offscreen window and checks it by reading pixels and text cells
// back from the page. The window is opened once for the suite, while SetUp puts the global state g
// back to German, WAV, no source and the factory setup. A test changes g, calls DrawPanel or a
// single Draw or Pulse function, then compares palette indexes and text. Drawing also writes to g,
// for instance snapped settings and the copy path's extension, so some tests check g afterwards. A
// test that locks the page must unlock it itself, because SetUp resets only LockOwner.
class PanelDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plat::SetTestMode(true);
    std::string error;
    ASSERT_TRUE(plat::OpenWindow(&error)) << error;
  }

  void SetUp() override {
    g.SourcePath.clear();
    g.LoadedPath.clear();
    g.CopyPath.clear();
    g.Batch = BatchState();
    g.Format = AudioFormat();
    g.UiLanguage = kGerman;
    g.OutputFormat = 1;
    g.LockOwner = kLockNone;
    g.ResultShown = 0;
    g.EnvelopeZoom = 0;
    // Starting at 195 with step 1 makes the first animation step land on 196, the value
    // CaptionAnimation expects.
    g.PulseColour = 195;
    g.PulseStep = 1;
    // Undoes what an earlier test or its drawing changed in the settings, such as Bypass or a
    // snapped InputGain.
    ASSERT_TRUE(ApplyBuiltinSetupValues(g.Settings, kFactorySetup));
  }
};

// A text as the file line shows it: filled with blanks to 77 characters.
std::string Padded(const std::string& s) { return s + std::string(77 - s.size(), ' '); }

// One probe: x and y are window pixels counted from 0, colour is a palette index, and what names
// the element when the check fails.
struct Pixel {
  const char* what;
  int x, y;
  int colour;
};

TEST_F(PanelDraw, ColoursOfTheElements) {
  DrawPanel();
  const Pixel pixels[] = {
      {"window background, top left", 3, 3, 212},
      {"window background, right edge", 798, 200, 212},
      {"window background, under the fields", 400, 346, 212},
      {"header box", 20, 5, 103},
      {"START button", 733, 75, 52},
      {"EXIT button", 738, 5, 53},
      {"INFO button", 738, 29, 53},
      {"OPEN button", 738, 53, 53},
      {"IN GAIN field", 12, 140, 30},
      {"COMPRESSOR field", 150, 130, 30},
      {"LIMITER field", 562, 130, 30},
      {"SETUP field", 562, 300, 30},
      {"title strip", 12, 108, 0},
      {"leveler LED", 75, 319, 144},
      {"HIGH band LED", 395, 175, 144},
      {"LOW band LED", 470, 8 * 36 + 18, 144},
      {"limiter LED", 691, 227, 144},
      {"IN GAIN knob face", 29, 174, 218},
      {"HIGH THRE knob face", 181, 174, 214},
      {"MID RATIO knob face", 229, 8 * 26 + 30, 214},
      {"LOW ATT. knob face", 285, 8 * 34 + 30, 117},
      {"HIGH REL. knob face", 333, 174, 117},
      {"MID OUT knob face", 493, 8 * 26 + 30, 218},
      {"LIMITER THRE knob face", 573, 174, 214},
      {"LIMITER ATT. knob face", 629, 174, 117},
      {"LIMITER REL. knob face", 677, 174, 117},
      {"LIMITER OUT knob face", 733, 174, 218},
      {"knob value window", 8 * 23 - 3, 8 * 18 + 47, 103},
      {"XO switch face", 456, 265, 31},
      {"output-format field", 748, 312, 28},
      {"groove", 481, 200, 0},
      {"unpressed HPF switch", 80, 160, 26},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(gfx::Point(p.x, p.y), p.colour) << p.what;
  // DrawPanel must leave neither an owner nor a locked page behind when nobody held the lock
  // before.
  EXPECT_EQ(g.LockOwner, kLockNone);
  EXPECT_FALSE(plat::PageLocked());
}

TEST_F(PanelDraw, StartValuesInTheKnobWindows) {
  DrawPanel();
  // Row and col are text cells counted from 1, so row 25, col 5 starts at pixel x = 32, y = 192.
  struct Window { const char* what; int row, col; const char* text; };
  const Window windows[] = {
      {"IN GAIN", 25, 5, "   4"},
      {"HIGH THRE", 25, 24, " -14"}, {"HIGH RATIO", 25, 30, "2.5 "},
      {"HIGH ATT.", 25, 37, " 0.5"}, {"HIGH REL.", 25, 43, " 380"},
      {"HIGH OUT", 25, 63, "0   "},
      {"MID THRE", 33, 24, "  -9"},  {"MID RATIO", 33, 30, "2.5 "},
      {"MID ATT.", 33, 37, " 4.5"},  {"MID REL.", 33, 43, " 800"},
      {"MID OUT", 33, 63, "0   "},
      {"LOW THRE", 41, 24, " -10"},  {"LOW RATIO", 41, 30, "2.5 "},
      {"LOW ATT.", 41, 37, "  14"},  {"LOW REL.", 41, 43, "1.6s"},
      {"LOW OUT", 41, 63, "0   "},
      {"LIMITER THRE", 25, 73, "  -1"}, {"LIMITER ATT.", 25, 80, "   9"},
      {"LIMITER REL.", 25, 86, " 130"}, {"LIMITER OUT", 25, 93, "0   "},
  };
  // ReadText recognises only glyphs drawn in the given colour and gives blanks otherwise, so each
  // comparison checks the ink colour along with the text.
  for (const Window& w : windows) EXPECT_EQ(gfx::ReadText(w.row, w.col, 4, 0), w.text) << w.what;
  // the switches
  EXPECT_EQ(gfx::ReadText(40, 4, 4, 22), "OFF ");
  EXPECT_EQ(gfx::ReadText(24, 12, 3, 23), "off");
  EXPECT_EQ(gfx::ReadText(25, 50, 6, 22), "Gate 0");
  EXPECT_EQ(gfx::ReadText(42, 20, 2, 8), "By");
  EXPECT_EQ(gfx::ReadText(40, 95, 3, 0), "WAV");
  EXPECT_EQ(gfx::ReadText(42, 95, 3, 0), "ENG");
  // drawing snapped the limiter threshold constant onto -1 dBFS
  EXPECT_EQ(g.Settings.LimiterThreshold, 29204);
}

TEST_F(PanelDraw, DrawingSnapsInGainOntoItsGrid) {
  // A factor of 2.0 is 6.02 dB, off the whole-dB grid. Drawing shows 6 and stores 10^(6/20) =
  // 1.9953 back into the settings.
  g.Settings.InputGain = 2.0f;
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(25, 5, 4, 0), "   6");
  EXPECT_EQ(g.Settings.InputGain, static_cast<float>(std::pow(10.0, 6.0 / 20.0)));
}

TEST_F(PanelDraw, StartCaptionFollowsTheSource) {
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(11, 93, 7, 7), " START ");  // grey without a source
  g.SourcePath = "/tmp/some.wav";
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(11, 93, 7, 252), " START ");
  // The source is still set here, so this shows that a running batch takes precedence over the
  // normal caption.
  g.Batch.BatchRunning = 1;
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(11, 93, 7, 4), "_START_");
}

TEST_F(PanelDraw, FileLineWithoutSourceShowsTheOpenHint) {
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(11, 4, 7, 0), "Datei: ");
  // The label's 7 characters from column 4 end just before column 11, where the 77-character field
  // starts.
  EXPECT_EQ(gfx::ReadText(11, 11, 77, 8),
            Padded("  O-Taste  oder  OPEN-Button.    Ganzer Ordner: F11.   Stapel: siehe INFO."));
  // The English hint is 6 characters shorter than the German one, so the padded comparison also
  // shows that the tail of the earlier text is gone.
  g.UiLanguage = kEnglish;
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(11, 4, 6, 0), "File: ");
  EXPECT_EQ(gfx::ReadText(11, 11, 77, 8),
            Padded("  O-Key  or  OPEN-Button.    Entire folder: F11.    Batch: see INFO."));
}

TEST_F(PanelDraw, LongFileNameIsCutInTheMiddle) {
  // An existing file with a path of exactly 100 characters.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("panel-draw-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "").string();
  // Fills the name with n up to 100 characters, 4 of them for the extension. The folder part may
  // have at most 96 characters, otherwise the unsigned subtraction wraps around.
  path += std::string(100 - path.size() - 4, 'n') + ".WAV";
  ASSERT_EQ(path.size(), 100u);
  std::ofstream(path) << "x";
  g.SourcePath = path;
  DrawPanel();
  // 10 characters from the front, 3 dots and the last 64 make exactly the 77 of the field.
  const std::string shown = path.substr(0, 10) + "..." + path.substr(100 - 64);
  EXPECT_EQ(gfx::ReadText(11, 11, 77, 0), shown);  // black: the file exists
  std::filesystem::remove_all(dir);
  g.Batch.BatchCount = 3;
  g.Batch.BatchIndex = 5;
  DrawPanel();
  // The batch number is appended before the cut, so it survives in the 64-character tail: 100 + 9
  // = 109 characters, of which the tail starts at 45.
  const std::string with_batch = path + "  (Nr3/3)";
  EXPECT_EQ(gfx::ReadText(11, 11, 77, 8),  // grey: the file is gone
            with_batch.substr(0, 10) + "..." + with_batch.substr(with_batch.size() - 64));
  EXPECT_EQ(g.Batch.BatchShownNumber, 3);  // the index limited to the count
}

TEST_F(PanelDraw, BypassDotScreen) {
  DrawPanel();
  EXPECT_EQ(gfx::Point(150, 126), 30);
  EXPECT_EQ(gfx::Point(182, 174), 214);
  g.Settings.Bypass = 1;
  DrawPanel();
  // The screen alternates two colours: 8 where x and y are both even, 7 at the probe where both
  // are odd.
  EXPECT_EQ(gfx::Point(150, 126), 8);
  EXPECT_EQ(gfx::Point(149, 127), 7);
  EXPECT_EQ(gfx::Point(182, 174), 8);   // over the HIGH THRE knob
  EXPECT_EQ(gfx::Point(478, 340), 8);
  EXPECT_EQ(gfx::Point(494, 174), 218); // not over the OUT column
  EXPECT_EQ(gfx::ReadText(42, 20, 2, 0), "By");
  // Switching bypass off must repaint the fields and knobs under the dots, not just stop drawing
  // them.
  g.Settings.Bypass = 0;
  DrawPanel();
  EXPECT_EQ(gfx::Point(150, 126), 30);
  EXPECT_EQ(gfx::Point(182, 174), 214);
}

TEST_F(PanelDraw, KnobPointerPositions) {
  g.Settings.Bands[kLow].OutputGain = 0.0f;  // MUTE: position 1
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(41, 63, 4, 0), "MUTE");
  // Gives the colour at the pointer's end, 11 pixels from the knob centre; col and row count from
  // 0 here. Position 50 gives angle 0, straight up, and smaller positions turn left. Position 1
  // gives 2.386 rad, so for LOW OUT with its centre at (512, 300) the probe is (504, 308).
  auto pointer = [](int col, int row, int pos) {
    const double theta = (1.5708 - 3.1416 * pos / 100.0) * 1.55;
    const double cx = 8 * col + 16, cy = 8 * row + 28;
    return gfx::Point(static_cast<int>(std::lround(cx - 11 * std::sin(theta))),
                      static_cast<int>(std::lround(cy - 11 * std::cos(theta))));
  };
  const int kPointerCap = 27;
  EXPECT_EQ(pointer(62, 18, 50), kPointerCap);  // HIGH OUT at 0 dB: straight up
  // The same point without the angle formula, as a check on the lambda itself.
  EXPECT_EQ(gfx::Point(8 * 62 + 16, 8 * 18 + 28 - 11), kPointerCap);
  EXPECT_EQ(pointer(62, 34, 1), kPointerCap);   // LOW OUT muted: lower left
  // The pointer has really moved: nothing of it is left at the 0 dB position.
  EXPECT_NE(pointer(62, 34, 50), kPointerCap);
  EXPECT_EQ(pointer(4, 18, 36), kPointerCap);   // IN GAIN 4 dB
  EXPECT_EQ(pointer(72, 18, 93), kPointerCap);  // LIMITER THRE -1 dBFS
}

TEST_F(PanelDraw, LanguageAndOutputFormatFields) {
  g.UiLanguage = kEnglish;
  g.OutputFormat = 3;
  g.CopyPath = "/music/song---copy.WAV";
  DrawPanel();
  // The field names the language to switch to, not the current one: DEU while English is shown,
  // ENG while German is.
  EXPECT_EQ(gfx::ReadText(42, 95, 3, 0), "DEU");
  EXPECT_EQ(gfx::ReadText(40, 95, 3, 0), "128");  // mono column without a source
  EXPECT_EQ(gfx::ReadText(33, 81, 6, 29), "MORE V");
  EXPECT_EQ(gfx::ReadText(15, 76, 19, 29), "LIMITER foresighted");
  // Drawing replaces the extension of the copy path to match the output format, here 3 for MP3 and
  // further down 1 for WAV.
  EXPECT_EQ(g.CopyPath, "/music/song---copy.MP3");
  g.LoadedPath = "/music/song.wav";
  g.Format.Channels = 2;
  g.UiLanguage = kGerman;
  DrawPanel();
  EXPECT_EQ(gfx::ReadText(40, 95, 3, 0), "256");
  EXPECT_EQ(gfx::ReadText(33, 81, 6, 29), "MEHR V");
  // The label runs downwards, one letter per row in column 21; 0x99 is the capital O umlaut in
  // code page 437.
  EXPECT_EQ(gfx::ReadText(21, 21, 1, 0) + gfx::ReadText(22, 21, 1, 0), "H\x99");
  g.OutputFormat = 1;
  DrawPanel();
  EXPECT_EQ(g.CopyPath, "/music/song---copy.WAV");
}

TEST_F(PanelDraw, WebLinkIsUnderlined) {
  DrawPanel();
  const int length = static_cast<int>(WebLinkText().size());
  EXPECT_EQ(WebLinkText().rfind("Infos: ", 0), 0u);
  EXPECT_EQ(gfx::Point(480, 66), 3);
  // The underline includes its end point, 8 pixels per character from x = 480. The limit of 724
  // below leaves room for at most 30 characters.
  EXPECT_EQ(gfx::Point(480 + 8 * length, 66), 3);
  EXPECT_LT(480 + 8 * length, 724);
}

TEST_F(PanelDraw, RecordsTheTimeAndKeepsAForeignLock) {
  plat::AdvanceFakeClock(5.0);
  DrawPanel();
  // Exact equality works because the fake clock stands still between the draw and this read.
  EXPECT_EQ(g.LastPanelDraw, plat::Timer());
  plat::LockPage();
  g.LockOwner = kLockGeneral;
  DrawPanel();
  DrawInGain();
  EXPECT_EQ(g.LockOwner, kLockGeneral);
  EXPECT_TRUE(plat::PageLocked());
  // Both the page lock and its owner are released by hand, or the following tests would start with
  // a locked page.
  plat::UnlockPage();
  g.LockOwner = kLockNone;
}

TEST_F(PanelDraw, CaptionAnimation) {
  DrawPanel();
  PulseOpenStart();
  EXPECT_EQ(g.PulseColour, 196);
  EXPECT_EQ(gfx::ReadText(11, 93, 7, 8), " START ");
  // every pixel of the OPEN glyphs carries the pulse colour (the glitter may also use it)
  const std::string open = "OPEN";
  for (int i = 0; i < 4; ++i) {
    const uint8_t* glyph = gfx::Glyph(static_cast<uint8_t>(open[i]));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (glyph[y] & (0x80 >> x)) {
          // Only pixels set in the glyph are compared, since glitter in the same colour may lie
          // between them; the highest bit is the leftmost pixel.
          EXPECT_EQ(gfx::Point(8 * (93 + i) + x, 56 + y), 196);
        }
  }
  int sparkles = 0;
  for (int y = 53; y <= 65; y += 2)
    for (int x = 738; x <= 786; x += 6) {
      int c = gfx::Point(x, y);
      if (c == 196 || (c >= 190 && c <= 215)) ++sparkles;
    }
  // The glitter grid has 7 rows (y 53 to 65 by 2) and 9 columns (x 738 to 786 by 6).
  EXPECT_EQ(sparkles, 7 * 9);
  g.SourcePath = "/tmp/some.wav";
  PulseOpenStart();
  // With a source the roles swap: START takes the pulse colour, now 197, and OPEN stands still in
  // 252.
  EXPECT_EQ(gfx::ReadText(11, 93, 7, 197), " START ");
  EXPECT_EQ(gfx::ReadText(8, 94, 4, 252), "OPEN");
  // the pulse turns at 248 and at 191
  g.PulseColour = 248;
  // At a turning point the call only reverses the step and keeps the colour, so 248 is shown once
  // more before 247 follows.
  PulseStop();
  EXPECT_EQ(g.PulseColour, 248);
  EXPECT_EQ(g.PulseStep, -1);
  EXPECT_EQ(gfx::ReadText(11, 93, 7, 248), " STOP  ");
  PulseStop();
  EXPECT_EQ(g.PulseColour, 247);
  g.PulseColour = 191;
  PulseStop();
  EXPECT_EQ(g.PulseColour, 191);
  EXPECT_EQ(g.PulseStep, 1);
}

TEST_F(PanelDraw, SingleElementsRedrawAfterAClick) {
  DrawPanel();
  // The Click functions change only the settings; the matching Draw call brings the new value to
  // the page, here the ratio from 2.5 to 3.
  ClickBandRatio(g.Settings, kMid, 2);
  DrawBandRatio(kMid);
  EXPECT_EQ(gfx::ReadText(33, 30, 4, 0), "3   ");
  ClickBandGate(g.Settings, kHigh, 1);
  DrawGate(kHigh);
  EXPECT_EQ(gfx::ReadText(25, 50, 6, 0), "Gate 6");
  ClickHpf(g.Settings, 1);
  DrawHpf();
  EXPECT_EQ(gfx::ReadText(24, 12, 3, 0), "100");
  EXPECT_EQ(gfx::Point(83, 174), 22);  // pressed look
  ClickLeveler(g.Settings, 1);
  DrawLeveler();
  EXPECT_EQ(gfx::ReadText(40, 4, 4, 18), "FAST");
  // equalizer band 3 at +2 dB: the slider stands 4 pixels higher
  ClickEqBand(g.Settings, 3, 1);
  // Four clicks make +2 dB, so each is worth 0.5 dB and one pixel of slider travel.
  ClickEqBand(g.Settings, 3, 1);
  ClickEqBand(g.Settings, 3, 1);
  ClickEqBand(g.Settings, 3, 1);
  DrawEqualizer();
  EXPECT_EQ(gfx::Point(9 * 3 + 12, 236), 7);   // mark line at y = 240 - 4
  EXPECT_EQ(gfx::Point(9 * 2 + 12, 240), 7);   // band 2 flat: the mark box
  EXPECT_EQ(g.LockOwner, kLockNone);
}

}  // namespace
}  // namespace vol
