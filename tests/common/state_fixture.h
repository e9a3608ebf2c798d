// Tests of the program's parts in its window: the offscreen window in test mode (fake
// clock), no test tick and no input left from an earlier test, a fresh application state
// and a private folder (prefix-<process>-<test name>) that goes at the end.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "app/state.h"
#include "common/offscreen_window.h"
#include "platform/platform.h"

namespace vol::test {

class FreshStateTest : public ::testing::Test {
 protected:
  explicit FreshStateTest(std::string folder_prefix) : prefix_(std::move(folder_prefix)) {}

  void SetUp() override {
    plat::SetTestMode(true);
    ASSERT_NO_FATAL_FAILURE(OpenOffscreenWindow());
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    g = ApplicationState{};
    folder_ = FolderForThisTest(prefix_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    plat::SetTestTick(nullptr);
    plat::ResetInput();
    RemoveFolder(folder_);
  }

  std::filesystem::path folder_;

 private:
  std::string prefix_;
};

}  // namespace vol::test
