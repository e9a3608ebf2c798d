// Window tests of the listening subsystem: the program's window on SDL's offscreen driver,
// the dummy sound output, the fake clock, a fresh state and a temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/state.h"
#include "platform/platform.h"

namespace vol::test {

class ListeningTest : public ::testing::Test {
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
    folder_ = std::filesystem::temp_directory_path() /
              ("vol-listening-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    g.RehearsalPath = Path("000-VOLUMARIZER-Rehearsal.WAV");
    g.Mp3BufferPath = Path("000-VOLUMARIZER-MP3-BUFFER.WAV");
  }
  void TearDown() override {
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::filesystem::path folder_;
};

}  // namespace vol::test
