// Opens the one window once for all platform tests, on SDL's offscreen driver unless the
// environment names another.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

inline void EnsureWindow() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::string error;
  ASSERT_TRUE(plat::OpenWindow(&error)) << error;
}
