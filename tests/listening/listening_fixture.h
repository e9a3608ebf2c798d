// Window tests of the listening subsystem: the program's window on SDL's offscreen driver,
// the dummy sound output, the fake clock, a fresh state and a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/state.h"
#include "common/offscreen_window.h"
#include "platform/platform.h"

namespace vol::test {

class ListeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTestMode(true);
    ASSERT_NO_FATAL_FAILURE(OpenOffscreenWindow());
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    g = ApplicationState{};
    folder_ = FolderForThisTest("vol-listening");
    std::filesystem::create_directories(folder_);
    g.RehearsalPath = Path("000-VOLUMARIZER-Rehearsal.WAV");
    g.Mp3BufferPath = Path("000-VOLUMARIZER-MP3-BUFFER.WAV");
  }
  void TearDown() override {
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    RemoveFolder(folder_);
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::filesystem::path folder_;
};

}  // namespace vol::test
