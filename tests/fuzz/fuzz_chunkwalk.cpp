// libFuzzer entry: the chunk walk and the start check (tests/fuzz/chunkwalk_target.cpp).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vol::fuzz::ChunkWalkTarget(data, size);
}
