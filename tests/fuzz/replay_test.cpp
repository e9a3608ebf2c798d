// The checked-in fuzz corpus replayed through the fuzz targets on every test run: the
// seeds and every input the fuzzer once found interesting keep holding the targets'
// properties without clang or libFuzzer. A failed property aborts with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;  // the corpus folder
  int (*run)(const uint8_t*, size_t);
  size_t min_seeds;  // the corpus must not shrink below this
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
std::string TargetName(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryCorpusFileHoldsTheProperties) {
  const Target t = GetParam();
  const fs::path folder = fs::path(VOLUMARIZER_SOURCE_DIR) / "tests/fuzz/corpus" / t.name;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), t.min_seeds) << folder;
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    std::ifstream in(p, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(t.run(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay,
                         ::testing::Values(Target{"chunkwalk", vol::fuzz::ChunkWalkTarget, 15},
                                           Target{"user_setups", vol::fuzz::UserSetupsTarget, 5},
                                           Target{"user_setups_writer", vol::fuzz::UserSetupsWriterTarget, 8},
                                           Target{"process", vol::fuzz::ProcessTarget, 16}),
                         TargetName);

}  // namespace
