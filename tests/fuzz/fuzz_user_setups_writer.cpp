// libFuzzer entry: the user setups writer (tests/fuzz/user_setups_writer_target.cpp).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vol::fuzz::UserSetupsWriterTarget(data, size);
}
