// The whole window program driven in-process on the offscreen driver: a private folder
// per test (also TEMP and the user setups file), the fake clock, and a script of steps
// that the program's own pauses run one after another once it stands in its idle loop.
// After the last step the window's close button ends the program.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "common/offscreen_window.h"
#include "common/wav_builder.h"
#include "panel/draw.h"
#include "settings/settings_text.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "setups/user_setups.h"

namespace vol::uitest {

constexpr double kStartupSeconds = 2.0;     // start-up waits well under this
constexpr double kGiveUpSeconds = 600.0;    // fake seconds until a stuck script is ended
constexpr double kCloseRepeatSeconds = 1.0;
constexpr int kAwayX = 140, kAwayY = 200;   // a pointer position on no element
constexpr int kLeft = 1, kRight = 2;
constexpr int kHintRow1 = 46, kHintRow2 = 48, kHintCol = 3, kHintWidth = 96;

// A text read back from the page, without surrounding blanks.
inline std::string Shown(int row, int col, int length, int fg) {
  const std::string s = gfx::ReadText(row, col, length, fg);
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) { return test::ReadFile(path); }
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  test::WriteFile(path, bytes);
}

// The program's messages, answered one by one with a key once their bright phase shows
// on the hint line; what each one said is kept.
struct MessageLog {
  struct Entry {
    int mode;
    std::string line1, line2;   // the hint line as the page shows it (96 characters)
  };
  std::vector<Entry> entries;
  bool answered = false;   // a key went to the latest entry; waiting for it to close

  // Call from a tick. Returns true when a new message was recorded and answered.
  bool Poll() {
    if (answered) {
      if (g.MessageMode != 0 && !entries.empty() && g.HintLine1 == entries.back().line1 &&
          g.HintLine2 == entries.back().line2)
        return false;
      answered = false;
    }
    if (g.MessageMode == 0 || g.HintLine1.empty() || plat::KeyWaiting()) return false;
    const std::string line1 = gfx::ReadText(kHintRow1, kHintCol, kHintWidth, 0);
    if (line1 != g.HintLine1) return false;   // not drawn yet, or the dim phase
    entries.push_back({g.MessageMode, line1, gfx::ReadText(kHintRow2, kHintCol, kHintWidth, 0)});
    answered = true;
    plat::InjectKey("a");
    return true;
  }
};

class WindowProgramTest : public ::testing::Test {
 public:
  using Step = std::function<bool()>;   // true when the step is done

 protected:
  void SetUp() override {
    plat::SetTestMode(true);
    ASSERT_NO_FATAL_FAILURE(test::OpenOffscreenWindow());
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    plat::InjectMouse(kAwayX, kAwayY, 0);
    static int counter = 0;
    // Short, so that the paths stay whole on the program's screens.
    folder_ = (test::TempBase() / ("vol-ui-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
                  .string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("TEMP", folder_.c_str(), 1);
    setups_path_ = Path(kUserSetupFile);
  }

  void TearDown() override {
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    plat::InjectMouse(kAwayX, kAwayY, 0);
    unsetenv("TEMP");
    test::RemoveFolder(folder_);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  static bool Idle() {
    return ErrorHandlerInstalled && plat::Timer() - g.ProgramStartTime > kStartupSeconds;
  }

  // Runs the program with the steps; returns its exit code. The user setups file is the
  // test's own from the first pause on (before start-up reads the slot names). Unless
  // `close_at_end` is false, the close button is pressed after the last step; otherwise
  // the program must end by itself (a stuck program is closed after kGiveUpSeconds).
  int RunScript(std::vector<Step> steps, bool close_at_end = true) {
    steps_done_ = 0;
    gave_up_ = false;
    bool configured = false, inside = false;
    double first = -1, closed_at = -1;
    // The close button arrives as a key; a key that a screen discards (the idle loop empties
    // the buffer after a command) is pressed again a second later.
    auto close = [&] {
      if (closed_at >= 0 && plat::Timer() - closed_at < kCloseRepeatSeconds) return;
      if (plat::KeyWaiting()) return;
      closed_at = plat::Timer();
      plat::InjectKey(kCloseKey);
    };
    plat::SetTestTick([&] {
      if (!configured) {
        configured = true;
        g.UserSetups.FilePath = setups_path_;
      }
      if (inside || !Idle()) return;   // a step that pauses ticks again: not re-entered
      if (first < 0) first = plat::Timer();
      if (gave_up_ || plat::Timer() - first > kGiveUpSeconds) {
        gave_up_ = true;
        close();
        return;
      }
      inside = true;
      if (steps_done_ < steps.size() && steps[steps_done_]()) ++steps_done_;
      inside = false;
      if (close_at_end && steps_done_ == steps.size()) close();
    });
    int code = -1;
    try {
      code = RunProgramForTest(command_files_);
    } catch (...) {
      plat::SetTestTick(nullptr);
      throw;
    }
    plat::SetTestTick(nullptr);
    EXPECT_FALSE(gave_up_) << "the script got stuck at step " << steps_done_;
    EXPECT_EQ(steps_done_, steps.size()) << "the script did not run to its end";
    return code;
  }

  // ---- common steps ---------------------------------------------------------------------

  // Holds the buttons at (x, y) for `seconds` of fake time (longer than one idle turn, so
  // that the loop has taken the click), then leaves the pointer at (to_x, to_y) released.
  static Step Click(int x, int y, int buttons, double seconds, int to_x, int to_y) {
    auto pressed_at = std::make_shared<double>(-1);
    return [=] {
      if (*pressed_at < 0) {
        *pressed_at = plat::Timer();
        plat::InjectMouse(x, y, buttons);
        return false;
      }
      if (plat::Timer() - *pressed_at < seconds) return false;
      plat::InjectMouse(to_x, to_y, 0);
      return true;
    };
  }

  // Waits until `ready` holds.
  static Step WaitFor(std::function<bool()> ready) { return ready; }

  // Presses a key while `shown` holds and no key waits (a screen may empty the key buffer
  // after it was drawn); done when `shown` no longer holds.
  static Step AnswerWhile(std::function<bool()> shown) {
    return [=] {
      if (!shown()) return true;
      if (!plat::KeyWaiting()) plat::InjectKey("a");
      return false;
    };
  }

  // Lets `seconds` of fake time pass.
  static Step Wait(double seconds) {
    auto since = std::make_shared<double>(-1);
    return [=] {
      if (*since < 0) *since = plat::Timer();
      return plat::Timer() - *since >= seconds;
    };
  }

  // Does something once.
  static Step Do(std::function<void()> action) {
    return [=] {
      action();
      return true;
    };
  }

  // Types the keys one per poll: the naming dialog discards keys that wait before its poll.
  static Step Type(std::vector<std::string> keys) {
    auto next = std::make_shared<size_t>(0);
    return [=] {
      if (*next < keys.size() && !plat::KeyWaiting()) plat::InjectKey(keys[(*next)++]);
      return *next == keys.size() && !plat::KeyWaiting();
    };
  }

  // The O key in the idle loop, then the path typed at the prompt of the file dialog
  // (no desktop chooser in tests); done when the file is loaded and no message shows.
  std::vector<Step> OpenFile(const std::string& name) {
    const std::string path = Path(name);
    return {
        Do([this] {
          g.LastFolder = folder_ + "/";
          plat::InjectKey("o");
        }),
        WaitFor([name] {
          if (gfx::ReadText(48, 3, 2, 0) != " /") return false;
          for (char c : name + "\r") plat::InjectKey(std::string(1, c));
          return true;
        }),
        WaitFor([path] { return g.LoadedPath == path && g.MessageMode == 0; }),
        Wait(4.0),   // the loading notice has blinked out
    };
  }

  // START held until the idle loop took it.
  static Step PressStart() {
    return [] {
      if (g.StartRequested == 1) {
        plat::InjectMouse(kAwayX, kAwayY, 0);
        return true;
      }
      plat::InjectMouse(kStartX, kStartY, kLeft);
      return false;
    };
  }

  static constexpr int kStartX = 760, kStartY = 83;   // on the START button

  std::string folder_;
  std::string setups_path_;
  std::vector<std::string> command_files_;   // the program's command line (file list)
  size_t steps_done_ = 0;
  bool gave_up_ = false;
};

inline void Append(std::vector<WindowProgramTest::Step>& to,
                   const std::vector<WindowProgramTest::Step>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace vol::uitest
