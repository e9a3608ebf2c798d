// Shared set-up of the pointer tests: the offscreen window in test mode (fake clock,
// Exit throws), a fresh application state with the factory setup, and a private program
// folder so that nothing outside the test's own folder is written.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/state.h"
#include "settings/settings.h"
#include "platform/platform.h"
#include "setups/builtin.h"

namespace vol {

class InteractionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plat::SetTestMode(true);
    if (!plat::WindowIsOpen()) {
      std::string error;
      ASSERT_TRUE(plat::OpenWindow(&error)) << error;
    }
  }

  void SetUp() override {
    namespace fs = std::filesystem;
    plat::SetTestMode(true);
    plat::SetTestTick(nullptr);
    plat::InjectMouse(0, 0, 0);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    folder_ = (fs::temp_directory_path() / ("volumarizer-pointer-" + std::to_string(getpid()) + "-" + name)).string();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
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
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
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
