// The pieces every window test starts from: the program's one window on SDL's offscreen
// video driver and the dummy sound output (unless the environment names others), and a
// private folder per test below the system's temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace vol::test {

// Opens the window once; later calls find it open. Use with ASSERT_NO_FATAL_FAILURE or
// as the last statement of a set-up.
inline void OpenOffscreenWindow() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::string error;
  ASSERT_TRUE(plat::OpenWindow(&error)) << error;
}

// The system's temporary folder, taken before any test changes TEMP.
inline const std::filesystem::path& TempBase() {
  static const std::filesystem::path base = std::filesystem::temp_directory_path();
  return base;
}

// prefix-<process>-<test name> below TempBase(), for the test running now (the "/" of a
// parameterised test's name becomes "_").
inline std::filesystem::path FolderForThisTest(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return TempBase() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
}

// Removes a test's folder and everything in it; errors are ignored.
inline void RemoveFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace vol::test
