// Window tests of the listening subsystem: the program's window on SDL's offscreen driver,
// the dummy sound output, the fake clock, a fresh state and a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/state.h"
#include "common/state_fixture.h"
#include "platform/platform.h"

namespace vol::test {

class ListeningTest : public FreshStateTest {
 protected:
  ListeningTest() : FreshStateTest("vol-listening") {}

  void SetUp() override {
    FreshStateTest::SetUp();
    if (HasFatalFailure()) return;
    g.RehearsalPath = Path("000-VOLUMARIZER-Rehearsal.WAV");
    g.Mp3BufferPath = Path("000-VOLUMARIZER-MP3-BUFFER.WAV");
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
};

}  // namespace vol::test
