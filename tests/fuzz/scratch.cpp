// The fuzz targets' private folder and file writing.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz/targets.h"

namespace vol::fuzz {

// Built once per process by the static's initializer; the path ends in "/", so callers append a
// file name directly.
const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0)
      base = std::filesystem::temp_directory_path();
    std::string tmpl = (base / "volumarizer-fuzz-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
    if (!mkdtemp(&tmpl[0])) Fail("no scratch folder", __FILE__, __LINE__);
    const std::string made = tmpl;
    // Removed with everything in it when the process ends normally.
    static const struct Remover {
      std::string path;
      // Fail ends in abort, which skips static destructors, so a failed property leaves the folder
      // behind.
      ~Remover() {
        std::error_code e;
        std::filesystem::remove_all(path, e);
      }
    } remover{made};
    return made + "/";
  }();
  return folder;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Empty input skips fwrite, since data may then be null, and still leaves an empty file.
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace vol::fuzz
