// The batch list: the source files of a batch with its counters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vol {

constexpr int kBatchMaxEntries = 4000;

struct BatchState {
  std::vector<std::string> BatchList;  // entries 1..BatchCount at [0..BatchCount-1]
  int16_t BatchCount = 0;              // 0 = no batch
  int16_t BatchIndex = 1;              // 1-based entry being loaded or processed
  int16_t BatchRunning = 0;            // 1 from F12 until the batch ends
  int16_t BatchMp3Count = 0;
  int16_t BatchWavCount = 0;
  int16_t BatchShownNumber = 0;        // BatchIndex limited to BatchCount
};

}  // namespace vol
