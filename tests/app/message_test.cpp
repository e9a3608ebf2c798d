// The message screen: its face per kind, the key prompt, the third line, the deadlines
// on the fake clock, and the close button from every waiting screen.
#include <set>
#include <string>
#include <vector>

#include "app/app_test_fixture.h"
#include "settings/settings_text.h"

namespace vol::test {
namespace {

constexpr double kBlinkCycle = 1.0;          // 890 ms bright + 110 ms dim
constexpr double kDeadlineSlack = kBlinkCycle + 0.05;

class MessageTest : public AppTest {
 protected:
  // Runs ShowMessage; at its first pause `inspect` looks at the page, then a key ends it.
  template <typename Inspect>
  void ShowAndInspect(Inspect inspect) {
    bool inspected = false;
    plat::SetTestTick([&] {
      if (inspected) return;
      inspected = true;
      inspect();
      plat::InjectKey("a");
    });
    ShowMessage();
    plat::SetTestTick(nullptr);
    EXPECT_TRUE(inspected);
  }
};

TEST_F(MessageTest, FaceColourPerKind) {
  const int colours[4] = {0, 10, 12, 208};
  for (int kind = 1; kind <= 3; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    g.HintLine1 = " A notice.";
    g.HintLine2 = " Second line.";
    g.MessageMode = static_cast<MessageKind>(kind);
    ShowAndInspect([&] {
      EXPECT_GE(g.FaceX, 90);
      EXPECT_LE(g.FaceX, 210);
      EXPECT_GE(g.FaceY, -2);
      EXPECT_LE(g.FaceY, 3);
      // inside the face circle, above the eyes and the mouth
      EXPECT_EQ(gfx::Point(g.FaceX, 308), colours[kind]);
      EXPECT_EQ(gfx::Point(g.FaceX + 1, 309), colours[kind]);
      // the ear cups
      EXPECT_EQ(gfx::Point(g.FaceX + 21, 315), 5);
      EXPECT_EQ(gfx::Point(g.FaceX - 21, 315), 5);
    });
    EXPECT_EQ(g.MessageMode, 0);
    EXPECT_TRUE(g.HintLine1.empty());
    EXPECT_TRUE(g.HintLine2.empty());
  }
}

TEST_F(MessageTest, KindZeroDrawsNoFaceButDotsPromptAndLines) {
  gfx::Clear(212);
  g.UiLanguage = kEnglish;
  g.HintLine1 = " Plain message.";
  g.HintLine2 = "";
  g.MessageMode = kMessageNone;
  ShowAndInspect([&] {
    // every pixel that the dot screen sets is still a dot: nothing drawn over it
    std::set<int> seen;
    for (int y = 285; y <= 345; ++y) {
      for (int x = 60; x <= 240; ++x) {
        if (x % 2 == 1 && y % 2 == 0) continue;  // left as it was
        seen.insert(gfx::Point(x, y));
      }
    }
    EXPECT_EQ(seen, (std::set<int>{7, 8}));
    EXPECT_EQ(gfx::Point(301, 101), 8);             // a dot elsewhere (odd x, odd y)
    EXPECT_EQ(gfx::ReadText(52, 75, 14, 0), "Press any key.");
    EXPECT_EQ(gfx::Point(580, 400), 0);             // prompt outline
    EXPECT_EQ(gfx::Point(700, 405), 45);            // prompt box
    EXPECT_EQ(gfx::ReadText(46, 3, 15, 0), " Plain message.");
  });
}

TEST_F(MessageTest, GermanPromptAndNoticeLine) {
  g.UiLanguage = kGerman;
  g.HintLine1 = " Nachricht.";
  g.NoticeLine = "THIRD";
  g.NoticeRow = 20;
  g.NoticeColumn = 30;
  ShowAndInspect([&] {
    EXPECT_EQ(gfx::ReadText(52, 75, 19, 0), Cp437("Bel. Taste drücken."));
    EXPECT_EQ(gfx::ReadText(19, 30, 9, 0), std::string(9, ' '));
    EXPECT_EQ(gfx::ReadText(20, 30, 9, 0), "  THIRD  ");
    EXPECT_EQ(gfx::ReadText(21, 30, 9, 0), std::string(9, ' '));
    EXPECT_EQ(gfx::Point(29 * 8 + 1, 19 * 8 + 1), 45);  // the blanks paint the background
  });
  EXPECT_TRUE(g.NoticeLine.empty());
}

TEST_F(MessageTest, DeadlinesOnTheFakeClock) {
  struct DeadlineCase {
    int16_t batch_running;
    double seconds;
  };
  for (const DeadlineCase c : {DeadlineCase{0, 80.0}, DeadlineCase{1, 13.0}}) {
    SCOPED_TRACE("batch running " + std::to_string(c.batch_running));
    g.Batch.BatchRunning = c.batch_running;
    g.HintLine1 = " Waits for nobody.";
    g.MessageMode = kMessageWarning;
    plat::InjectKey("k");  // pressed before: emptied with the buffer
    const double start = plat::Timer();
    ShowMessage();
    const double elapsed = plat::Timer() - start;
    EXPECT_GE(elapsed, c.seconds);
    EXPECT_LT(elapsed, c.seconds + kDeadlineSlack);
    EXPECT_EQ(g.MessageMode, 0);
  }
}

TEST_F(MessageTest, KeyEndsTheBrightPhaseWithinAStep) {
  g.HintLine1 = " Bright.";
  int ticks = 0;
  double pressed_at = 0;
  plat::SetTestTick([&] {
    if (++ticks == 1) {
      pressed_at = plat::Timer();
      plat::InjectKey("z");
    }
  });
  ShowMessage();
  plat::SetTestTick(nullptr);
  EXPECT_LT(plat::Timer() - pressed_at, kBlinkCycle);
  EXPECT_FALSE(plat::KeyWaiting());  // the key was consumed
}

TEST_F(MessageTest, WaitForKeyReturnsOnAKeyAndIgnoresButtons) {
  plat::InjectMouse(100, 100, 1);
  int ticks = 0;
  plat::SetTestTick([&] {
    if (++ticks == 20) plat::InjectKey("q");
  });
  WaitForKey();
  plat::SetTestTick(nullptr);
  EXPECT_GE(ticks, 20);
  EXPECT_FALSE(plat::KeyWaiting());
}

TEST_F(MessageTest, DimPanelLaysDiagonalDots) {
  gfx::Clear(212);
  DimPanel();
  EXPECT_EQ(gfx::Point(2, 2), 8);
  EXPECT_EQ(gfx::Point(3, 3), 7);
  EXPECT_EQ(gfx::Point(4, 4), 7);
  EXPECT_EQ(gfx::Point(3, 2), 212);
  EXPECT_EQ(gfx::Point(797, 344), 8);
  EXPECT_EQ(gfx::Point(400, 360), 212);  // the hint line stays free
}

// ---- the close button from the waiting screens ---------------------------------------

class CloseTest : public AppTest {
 protected:
  void CreateTemporaryFiles() {
    g.BufferPath = TempPath("song---copy.WAV.buf");
    g.Mp3BufferPath = TempPath("000-VOLUMARIZER-MP3-BUFFER.WAV");
    g.RehearsalPath = TempPath("000-VOLUMARIZER-Rehearsal.WAV");
    for (const std::string& p : {g.BufferPath, g.Mp3BufferPath, g.RehearsalPath}) Touch(p);
  }
  void ExpectTemporaryFilesGone() {
    EXPECT_FALSE(Exists(g.BufferPath));
    EXPECT_FALSE(Exists(g.Mp3BufferPath));
    EXPECT_FALSE(Exists(g.RehearsalPath));
  }
  // Runs `waiting`; the close button is pressed at its first pause.
  template <typename Waiting>
  int CloseDuring(Waiting waiting) {
    plat::SetTestTick([] {
      plat::SetTestTick(nullptr);
      plat::InjectKey(kCloseKey);
    });
    try {
      waiting();
    } catch (const plat::ProgramExit& exit) {
      return exit.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
};

TEST_F(CloseTest, FromShowMessage) {
  CreateTemporaryFiles();
  const std::string keep = TempPath("song---copy.WAV");
  Touch(keep);
  g.HintLine1 = " Closing now.";
  g.MessageMode = kMessageNotice;
  EXPECT_EQ(CloseDuring([] { ShowMessage(); }), 0);
  ExpectTemporaryFilesGone();
  EXPECT_TRUE(Exists(keep));  // an older copy stays
}

TEST_F(CloseTest, FromWaitForKey) {
  CreateTemporaryFiles();
  EXPECT_EQ(CloseDuring([] { WaitForKey(); }), 0);
  ExpectTemporaryFilesGone();
}

TEST_F(CloseTest, ShutdownWithoutFilesEndsWithZero) {
  g.BufferPath = "";
  g.Mp3BufferPath = TempPath("missing.WAV");
  try {
    Shutdown();
  } catch (const plat::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
    return;
  }
  FAIL() << "Shutdown returned";
}

TEST_F(CloseTest, FileExistsWantsAFullPathOfSevenCharacters) {
  const std::string file = TempPath("present.wav");
  Touch(file);
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("present.wav"));             // not a full path
  EXPECT_FALSE(FileExists(TempPath("absent.wav")));
  EXPECT_FALSE(FileExists(folder_.string()));           // a folder is no file
  EXPECT_FALSE(FileExists(folder_.string() + "/"));
  EXPECT_FALSE(FileExists("/a.wav"));                    // shorter than 7 characters
}

}  // namespace
}  // namespace vol::test
