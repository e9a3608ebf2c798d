// A source of the command line made ready for its passes: the name rules and the load
// check of the window's open flow, the encoder where MP3 is read or written, an MP3
// decoded by lame into a working file of this process, and the format the meters measure
// in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/format.h"
#include "cli/job.h"

namespace vol::cli {

// A working file of this process that is removed when this goes (unless its name no
// longer names it: then only let go).
struct OwnedFile {
  std::FILE* file = nullptr;
  std::string path;
  OwnedFile() = default;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile();
};

// One source of the call, ready for its passes (kept for every pass).
struct PreparedSource {
  size_t index = 0;       // in the call's files
  std::string file;
  std::string naming;     // where the copy's names come from (NamingPath)
  std::string read_path;  // the source, or its decoded MP3
  OwnedFile mp3_buffer;
  AudioFormat probe;      // as the start check reads it
  int32_t rate = 0;       // 0: the meters cannot measure
  int bytes_per_sample = 2;
  double began = 0;       // Now() when the file was taken up
  bool failed = false;    // reported; no further pass
};

// The path the names of a file's copy and working files come from: the source itself, or
// its name in the output folder.
std::string NamingPath(const Shared& shared, const std::string& file);

// Prepares the source of file `index` of the call into *src; false (the failure reported
// in r) when it cannot be processed. Notices of the load check go to r's stderr lines.
bool PrepareSource(size_t index, Shared& shared, FileReport& r, PreparedSource* src);

}  // namespace vol::cli
