// libFuzzer entry: a hostile source through the headless run (tests/fuzz/process_target.cpp).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vol::fuzz::ProcessTarget(data, size);
}
