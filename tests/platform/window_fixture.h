// Opens the one window once for all platform tests, on SDL's offscreen driver unless the
// environment names another.
#pragma once
#include <gtest/gtest.h>

#include "common/offscreen_window.h"

inline void EnsureWindow() { vol::test::OpenOffscreenWindow(); }
