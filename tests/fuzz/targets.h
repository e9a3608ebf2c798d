// The fuzz targets as plain functions over one input: libFuzzer calls them through the
// entry points tests/fuzz/fuzz_*.cpp (clang, scripts/fuzz.sh); the ordinary tests replay
// the checked-in corpus tests/fuzz/corpus/<target>/ through the same functions (g++).
// A target returns normally or, when a property fails, prints it and aborts, so that
// both the fuzzer and the replay report the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vol::fuzz {

// The header chunk walk and the start check on the bytes as a file.
int ChunkWalkTarget(const uint8_t* data, size_t size);
// The bytes as a user setups file: every slot's name, one slot applied, the applied
// settings within the panel's ranges and run through the engine on full-scale input.
int UserSetupsTarget(const uint8_t* data, size_t size);
// The user setups writer: the input chooses the write (a slot, the language byte, the
// folder), its values and links around the file, the rest is the file as it was; only the
// written bytes change, and no link is written through.
int UserSetupsWriterTarget(const uint8_t* data, size_t size);
// A hostile source through the command line's path: load check, start check and the run
// into a copy beside it; the source stays unchanged and a copy is complete or absent.
// Bytes 1 to 4 give the file's length (little-endian, modulo kProcessMaxFileBytes); the
// rest is the file's beginning, repeated to that length. The largest length takes mono at
// every rate and stereo up to 48 kHz past the start check's minimum of data, and no more;
// a converted stream longer than that is stopped there as STOP stops a run, and nothing
// may be left of it. Some 650 to 1,000 inputs a second on one processor of a busy machine.
int ProcessTarget(const uint8_t* data, size_t size);
constexpr int64_t kProcessMaxFileBytes = 500000;

// A private folder for the files of one fuzzing process, in memory (/dev/shm) where there
// is one; created on first use.
const std::string& ScratchFolder();
// Writes the bytes as the file `path`; false when it cannot.
bool WriteBytes(const std::string& path, const uint8_t* data, size_t size);

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vol::fuzz

#define FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::vol::fuzz::Fail(#cond, __FILE__, __LINE__))
