// Shared set-up of the pointer tests: the offscreen window in test mode (fake clock,
// Exit throws), a fresh application state with the factory setup, and a private program
// folder so that nothing outside the test's own folder is written.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/state.h"
#include "settings/settings.h"
#include "common/offscreen_window.h"
#include "platform/platform.h"
#include "setups/builtin.h"

namespace vol {

class InteractionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plat::SetTestMode(true);
    test::OpenOffscreenWindow();
  }

  void SetUp() override {
    plat::SetTestMode(true);
    plat::SetTestTick(nullptr);
    plat::InjectMouse(0, 0, 0);
    folder_ = test::FolderForThisTest("volumarizer-pointer").string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    g = ApplicationState{};
    g.ProgramFolder = folder_ + "/";
    g.TempFolder = folder_ + "/";
    g.LastFolder = folder_ + "/";
    g.EncoderPath = g.ProgramFolder + "lame";
    ApplyBuiltinSetupValues(g.Settings, kVocSoft);
    // What the first panel drawing snaps.
    NormaliseInputGain(g.Settings);
    NormaliseLimiterThreshold(g.Settings);
  }

  void TearDown() override {
    plat::SetTestTick(nullptr);
    test::RemoveFolder(folder_);
  }

  std::string folder_;
};

// A loaded source as the load check leaves it.
inline void LoadSource(const std::string& path, int channels, int rate, int bits,
                       double seconds) {
  g.SourcePath = path;
  g.LoadedPath = path;
  g.Format.Channels = static_cast<int16_t>(channels);
  g.Format.SampleRate = rate;
  g.Format.BitsPerSample = static_cast<int16_t>(bits);
  g.PlayingTimeSeconds = seconds;
}

// The name of user slot n as the start-up read it from the file.
inline void SetSlotName(int slot, const std::string& name) { g.UserSetups.Names[slot - 1] = name; }

}  // namespace vol
