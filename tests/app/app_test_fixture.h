// Shared set-up of the application-frame tests: the window on SDL's offscreen driver,
// the fake clock, a fresh state, and temporary files for the shutdown deletions.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "common/state_fixture.h"
#include "platform/gfx.h"
#include "platform/platform.h"

namespace vol::test {

class AppTest : public FreshStateTest {
 protected:
  AppTest() : FreshStateTest("volumarizer-app-test") {}

  std::string TempPath(const std::string& name) const { return (folder_ / name).string(); }

  static void Touch(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "RIFF";
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

}  // namespace vol::test
