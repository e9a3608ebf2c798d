// The whole window program on the offscreen driver: start-up, the idle loop, the close
// button with Shutdown's deletions, and the two paths of the error handler.
#include <cmath>
#include <string>

#include "app/app_test_fixture.h"
#include "audio/file_failure.h"
#include "settings/settings_text.h"
#include "setups/builtin.h"

namespace vol::test {
namespace {

// Each test runs the complete program inside RunProgramForTest and steers it from a callback that
// the program's pauses call again and again. The callback waits for Idle, checks the page and the
// global state, and injects keys; captured flags or a state number remember how far it has come.
// The close key ends the run, and what has to hold after shutdown is checked once the call has
// returned.
constexpr double kStartupSeconds = 2.0;   // start-up waits well under this

// The settings of the factory setup, as start-up leaves them.
ProcessingSettings FactorySettings() {
  ProcessingSettings s;
  ApplyBuiltinSetupValues(s, kFactorySetup);
  return s;
}

class ProgramTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Start-up takes the folder of the rehearsal file from TEMP, so this must be set before the
    // program runs.
    setenv("TEMP", folder_.c_str(), 1);
  }
  // True once the program stands in its idle loop (start-up has waited its pauses).
  static bool Idle() {
    // A restart renews ProgramStartTime, so this turns false again and becomes true only after
    // another two seconds.
    return ErrorHandlerInstalled && plat::Timer() - g.ProgramStartTime > kStartupSeconds;
  }
};

TEST_F(ProgramTest, StartUpStateAndCloseFromTheIdleLoop) {
  bool checked = false;
  plat::InjectMouse(300, 30, 0);
  plat::SetTestTick([&] {
    // The callback keeps being called after the close key is injected; the flag keeps the checks
    // and the file creation to a single pass.
    if (checked || !Idle()) return;
    checked = true;
    // state after start-up
    EXPECT_EQ(plat::Title(), " VOLUMARIZER | DYNAMIC-PROCESSOR & EQ | ");
    EXPECT_EQ(g.Format.SampleRate, 48000);
    EXPECT_EQ(g.OutputFormat, 1);
    EXPECT_TRUE(g.SourcePath.empty());
    // The rehearsal file lies in the TEMP folder, the MP3 buffer in the program folder. Folder
    // names in g end with a slash, so file names are appended directly.
    EXPECT_EQ(g.RehearsalPath, folder_.string() + "/000-VOLUMARIZER-Rehearsal.WAV");
    EXPECT_EQ(g.Mp3BufferPath, g.ProgramFolder + "000-VOLUMARIZER-MP3-BUFFER.WAV");
    EXPECT_EQ(g.ProgramFolder.back(), '/');
    EXPECT_EQ(g.LastFolder.back(), '/');
    // a resting pointer on no element: the hint line invites to open a file
    EXPECT_EQ(gfx::ReadText(46, 3, 40, 0), Cp437("   Jetzt zu bearbeitende Datei öffnen.  "));
    // the temporary files that Shutdown removes
    g.BufferPath = TempPath("take1---copy.WAV.buf");
    for (const std::string& p : {g.BufferPath, g.Mp3BufferPath, g.RehearsalPath}) Touch(p);
    plat::InjectKey(kCloseKey);
  });
  const int code = RunProgramForTest({});
  plat::SetTestTick(nullptr);
  // Without this a run that ended before reaching the idle loop would pass with none of the inner
  // checks made.
  EXPECT_TRUE(checked);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Exists(g.BufferPath));
  EXPECT_FALSE(Exists(g.Mp3BufferPath));
  EXPECT_FALSE(Exists(g.RehearsalPath));
}

TEST_F(ProgramTest, PaletteAndConstantsAfterStartUp) {
  plat::SetTestTick([&] {
    if (Idle()) plat::InjectKey(kCloseKey);
  });
  // A failed run ends the test here, since the palette and the tables below are filled by
  // start-up.
  ASSERT_EQ(RunProgramForTest({}), 0);
  struct Rgb {
    int index, r, g, b;
  };
  for (const Rgb c : {Rgb{140, 52, 0, 0}, Rgb{150, 153, 0, 0}, Rgb{160, 255, 0, 0},
                      Rgb{170, 190, 190, 190}, Rgb{180, 230, 230, 230}, Rgb{250, 0, 0, 0},
                      Rgb{236, 56, 56, 226}, Rgb{212, 153, 153, 97}, Rgb{190, 242, 242, 194},
                      Rgb{41, 174, 0, 0}, Rgb{43, 80, 0, 0}, Rgb{255, 255, 0, 0},
                      Rgb{254, 190, 0, 0}}) {
    // The green value is called gr because a local g would hide the global state.
    uint8_t r, gr, b;
    plat::GetPaletteRgb(c.index, &r, &gr, &b);
    EXPECT_EQ(r, c.r) << "entry " << c.index;
    EXPECT_EQ(gr, c.g) << "entry " << c.index;
    EXPECT_EQ(b, c.b) << "entry " << c.index;
  }
  constexpr float kThresholdTolerance = 1e-6f;
  // Decibels become linear amplitudes by 10^(dB/20): -0.5 gives about 0.944 and -17.5 about 0.133.
  // The first step is 1 dB, the later ones 2 dB.
  const double db[10] = {-0.5, -1.5, -3.5, -5.5, -7.5, -9.5, -11.5, -13.5, -15.5, -17.5};
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(g.MeterThresholds[i], std::pow(10.0, db[i] / 20.0), kThresholdTolerance);
  }
  EXPECT_EQ(g.DiagramGrid.front(), 100);
  EXPECT_EQ(g.DiagramGrid.back(), 40000);
  EXPECT_EQ(g.Settings.Bands[kLow].Ratio, FactorySettings().Bands[kLow].Ratio);
  EXPECT_EQ(g.Settings.Bands[kHigh].Threshold, FactorySettings().Bands[kHigh].Threshold);
}

TEST_F(ProgramTest, LeftoverRehearsalFileIsDeletedAtStart) {
  const std::string leftover = folder_.string() + "/000-VOLUMARIZER-Rehearsal.WAV";
  Touch(leftover);
  bool gone = false;
  plat::SetTestTick([&] {
    if (!Idle()) return;
    // This has to be read while the program still runs. Shutdown deletes the same file, so a check
    // after the run would pass even if start-up had left it alone.
    gone = !Exists(leftover);
    plat::InjectKey(kCloseKey);
  });
  EXPECT_EQ(RunProgramForTest({}), 0);
  EXPECT_TRUE(gone);
}

TEST_F(ProgramTest, OpenFlowRefusesAnEarlierOutput) {
  // Without a desktop chooser the path is typed on the hint line.
  int state = 0;
  bool refused = false;
  plat::SetTestTick([&] {
    // Each state waits for a visible sign before it acts: the idle loop, the path prompt, the
    // message, and the message being gone. Pauses that come too early just return.
    switch (state) {
      case 0:
        if (!Idle()) return;
        g.LastFolder = folder_.string() + "/";
        plat::InjectKey("o");
        state = 1;
        return;
      case 1:
        if (gfx::ReadText(48, 3, 2, 0) != " /") return;  // the prompt with the folder
        // Every character is injected as a key of its own, with the carriage return as Enter. The
        // test creates no file of this name, so the refusal does not rest on any file contents.
        for (char c : std::string("MYCOPY.WAV\r")) plat::InjectKey(std::string(1, c));
        state = 2;
        return;
      case 2:
        if (g.MessageMode != 2) return;
        refused = true;
        EXPECT_EQ(gfx::ReadText(46, 3, 43, 0), " Datei wurde vermutlich bereits bearbeitet.");
        EXPECT_EQ(gfx::Point(g.FaceX, 308), 12);
        plat::InjectKey("a");
        state = 3;
        return;
      default:
        // MessageMode falls back to 0 when the message is over; only then can the test tell that
        // no source was taken over.
        if (g.MessageMode != 0) return;
        EXPECT_TRUE(g.SourcePath.empty());
        EXPECT_TRUE(g.LoadedPath.empty());
        EXPECT_EQ(g.ResultShown, 0);
        plat::InjectKey(kCloseKey);
    }
  });
  EXPECT_EQ(RunProgramForTest({}), 0);
  plat::SetTestTick(nullptr);
  EXPECT_TRUE(refused);
  EXPECT_EQ(state, 3);
}

TEST_F(ProgramTest, FailedOutputCreationShowsTheBoxAndRestarts) {
  int restarts = 0;
  double first_start = -1;
  bool thrown = false, box_checked = false, restart_checked = false;
  plat::SetTestTick([&] {
    if (!thrown) {
      if (!Idle()) return;
      // The start time of the first run is kept, as a changed value is the sign that the program
      // has restarted.
      first_start = g.ProgramStartTime;
      thrown = true;
      g.ErrorMarker = 1;
      g.SourcePath = TempPath("song.wav");   // stays chosen over the restart
      g.Settings.Bands[kLow].Ratio = 5.75f;  // goes back to the start value
      // The exception is thrown inside a pause of the program and so reaches its error handler
      // like a real failure. Here ErrorMarker is 1 and no line number is given; the next test sets
      // no marker, passes 4321 and gets the report instead.
      throw FileFailure("cannot create the output");
    }
    if (!box_checked) {
      // in ErrorBox: the white box and the bilingual lines
      box_checked = true;
      EXPECT_EQ(gfx::Point(66, 26), 15);
      EXPECT_EQ(gfx::Point(382, 198), 15);
      EXPECT_EQ(gfx::ReadText(3, 10, 5, 0), "Error");
      EXPECT_EQ(gfx::ReadText(5, 10, 37, 0), "Copy Filename ist probably protectet.");
      EXPECT_EQ(gfx::ReadText(8, 10, 29, 0), "Copy Dateiname ist gesch\x81tzt.");
      EXPECT_EQ(gfx::ReadText(11, 10, 20, 0), "OK - Please restart.");
      // The texts are on the page by now, and the list that held them is already emptied.
      for (const std::string& line : ErrorLines) EXPECT_TRUE(line.empty());
      plat::InjectKey("n");
      plat::InjectKey("o");
      return;
    }
    // As long as the start time is unchanged the program is still in the box. This branch must
    // come before the Idle check, which would already be true from the first run.
    if (box_checked && !restart_checked && g.ProgramStartTime == first_start) {
      // The prompt fills columns 10 to 29, so the typed answer is echoed from column 30. Enter
      // follows only when both letters are visible.
      if (gfx::ReadText(11, 30, 2, 0) == "no") plat::InjectKey("\r");  // echoed, then Enter
      return;
    }
    if (!restart_checked && Idle()) {
      restart_checked = true;
      ++restarts;
      // The chosen source outlives the restart while the settings are loaded afresh: the ratio of
      // 5.75 is gone.
      EXPECT_EQ(g.SourcePath, TempPath("song.wav"));
      EXPECT_EQ(g.Settings.Bands[kLow].Ratio, FactorySettings().Bands[kLow].Ratio);
      plat::InjectKey(kCloseKey);
    }
  });
  EXPECT_EQ(RunProgramForTest({}), 0);
  plat::SetTestTick(nullptr);
  EXPECT_TRUE(box_checked);
  EXPECT_TRUE(restart_checked);
  EXPECT_EQ(restarts, 1);
}

TEST_F(ProgramTest, OtherFailureShowsTheReportBlinksAndEnds) {
  const std::string rehearsal = folder_.string() + "/000-VOLUMARIZER-Rehearsal.WAV";
  bool thrown = false, report_checked = false;
  double report_start = 0, key_at = 0;
  int white = 0, red = 0;
  plat::SetTestTick([&] {
    if (!thrown) {
      if (!Idle()) return;
      thrown = true;
      // The file is created only now, because start-up would have deleted it.
      Touch(rehearsal);
      throw FileFailure("read failure", 4321);
    }
    if (!report_checked) {
      report_checked = true;
      report_start = plat::Timer();
      EXPECT_EQ(gfx::ReadText(2, 1, 66, 4),
                " An Error occured. Unbekannter Fehler." + std::string(28, ' '));
      EXPECT_EQ(gfx::ReadText(4, 1, 20, 4), " Error in Line 4321 ");
      EXPECT_EQ(gfx::ReadText(6, 1, 32, 4), " Sorry - Please, send report to ");
      EXPECT_EQ(gfx::Point(0, 0), 15);
    }
    // One pixel of the blinking square is sampled at every pause; both colours must turn up before
    // the test accepts it as blinking.
    const int square = gfx::Point(460, 20);
    white += square == 15;
    red += square == 4;
    // The key is held back for 4.5 seconds to leave time for both phases, and key_at makes sure
    // that it is sent once.
    if (key_at == 0 && plat::Timer() - report_start > 4.5) {
      key_at = plat::Timer();
      plat::InjectKey("x");
    }
  });
  EXPECT_EQ(RunProgramForTest({}), 0);
  plat::SetTestTick(nullptr);
  EXPECT_TRUE(report_checked);
  EXPECT_GT(white, 0);
  EXPECT_GT(red, 0);
  EXPECT_GT(key_at, 0);
  EXPECT_TRUE(Exists(rehearsal));  // the report leaves the temporary files
}

}  // namespace
}  // namespace vol::test
