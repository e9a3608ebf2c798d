// libFuzzer entry: the user setups reader (tests/fuzz/user_setups_target.cpp).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vol::fuzz::UserSetupsTarget(data, size);
}
