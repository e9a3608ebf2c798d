// Shared set-up of the application-frame tests: the window on SDL's offscreen driver,
// the fake clock, a fresh state, and temporary files for the shutdown deletions.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "platform/gfx.h"
#include "platform/platform.h"

namespace vol::test {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    plat::SetTestMode(true);
    std::string error;
    ASSERT_TRUE(plat::OpenWindow(&error)) << error;
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    g = ApplicationState{};
    folder_ = BaseFolder() /
              ("volumarizer-app-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The system's temporary folder, taken before any test changes TEMP.
  static const std::filesystem::path& BaseFolder() {
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    return base;
  }

  std::string TempPath(const std::string& name) const { return (folder_ / name).string(); }

  static void Touch(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "RIFF";
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::filesystem::path folder_;
};

}  // namespace vol::test
