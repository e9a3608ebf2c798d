// The user setups writer on arbitrary existing files, names, folders and links: saving a
// slot, the language byte and the folder change exactly their bytes (the rest of the file
// stays as it was, a missing file grows to what the write needs), the saved slot reads
// back, no working copy stays beside the file, and a link planted at the working copy's
// name is never written through.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "settings/settings.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"

namespace vol::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kMissing = 1;        // flags: no file before the write
constexpr uint8_t kPlantedLink = 2;    // a link (to the victim) at the working copy's name
constexpr uint8_t kOwnLink = 4;        // the file is the user's own link to the real one,
                                       // as a dotfile manager makes it
const std::string kVictim = "somebody else's bytes";

std::string Contents(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// Takes n bytes of the input (fewer at its end).
std::string Take(const uint8_t*& p, const uint8_t* end, size_t n) {
  n = std::min<size_t>(n, static_cast<size_t>(end - p));
  std::string s(reinterpret_cast<const char*>(p), n);
  p += n;
  return s;
}

// What the file must hold after the patches, on the bytes it held.
std::string Patched(std::string old, long position, const std::string& bytes) {
  const size_t end = static_cast<size_t>(position - 1) + bytes.size();
  if (old.size() < end) old.resize(end, '\0');
  old.replace(static_cast<size_t>(position - 1), bytes.size(), bytes);
  return old;
}

}  // namespace

int UserSetupsWriterTarget(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const std::string folder = ScratchFolder() + "writer/";
  const std::string path = folder + kUserSetupFile;
  const std::string real = folder + "real-setups";
  const std::string victim = folder + "victim";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);

  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const int op = *p++ % 3;
  const uint8_t number = *p++;
  uint8_t flags = *p++;
  if (flags & kMissing) flags &= static_cast<uint8_t>(~kOwnLink);   // a link to nothing is no file
  const int setup = *p++ % kBuiltinSetupCount;
  const std::string name = Take(p, end, *p++ % 41);
  const std::string last_folder = Take(p, end, p < end ? *p++ % 111 : 0);
  const std::string before = (flags & kMissing) ? std::string() : Take(p, end, static_cast<size_t>(end - p));

  // The file (or the user's own link to it), the victim and the planted link.
  const std::string target = (flags & kOwnLink) ? real : path;
  if (!(flags & kMissing)) FUZZ_CHECK(WriteBytes(target, reinterpret_cast<const uint8_t*>(before.data()), before.size()));
  if (flags & kOwnLink) fs::create_symlink(real, path, ec);
  FUZZ_CHECK(WriteBytes(victim, reinterpret_cast<const uint8_t*>(kVictim.data()), kVictim.size()));
  if (flags & kPlantedLink) fs::create_symlink(victim, target + ".new", ec);
  const bool exists = !(flags & kMissing);

  std::string expected = before;
  UserSetupWrite result = UserSetupWrite::kFailed;
  ProcessingSettings s;
  ApplyBuiltinSetupValues(s, setup);
  const int slot = number % kUserSlotCount + 1;
  if (op == 0) {
    result = SaveUserSetup(path, slot, name, last_folder, s);
    FUZZ_CHECK(result == UserSetupWrite::kWritten);
    if (last_folder.size() < 100) {
      std::string field = last_folder;
      field.resize(kFolderFieldLength, ' ');
      expected = Patched(expected, 2, field);
    }
    const auto record = EncodeSlotRecord(name, s);
    expected = Patched(expected, SlotPosition(slot), std::string(record.begin(), record.end()));
    ProcessingSettings read_back;
    const UserSetupRead read = ReadUserSetup(path, slot, true, read_back);
    FUZZ_CHECK(read.slot_used && read.SlotName == SlotSaveName(name));
  } else if (op == 1) {
    result = StoreLanguage(path, number);
    const bool data_there = exists && !before.empty();
    FUZZ_CHECK(result == (data_there ? UserSetupWrite::kWritten : UserSetupWrite::kNotWritten));
    if (data_there) expected = Patched(expected, 1, std::string(1, static_cast<char>(number)));
  } else {
    result = StoreFolder(path, last_folder);
    const bool stored = last_folder.size() >= 3 && last_folder.size() <= 99;
    FUZZ_CHECK(result == (stored ? UserSetupWrite::kWritten : UserSetupWrite::kNotWritten));
    if (stored) {
      std::string field = last_folder;
      field.resize(kFolderFieldLength, ' ');
      expected = Patched(expected, 2, field);
    }
  }

  // Exactly the written bytes changed; the user's own link stays a link to the file.
  const bool written = result == UserSetupWrite::kWritten;
  if (written || exists) FUZZ_CHECK(Contents(target) == expected);
  else FUZZ_CHECK(!fs::exists(fs::symlink_status(target, ec)));
  if (flags & kOwnLink) FUZZ_CHECK(fs::is_symlink(fs::symlink_status(path, ec)));
  // The victim is never written; nothing but the file, the victim and the links is left.
  FUZZ_CHECK(Contents(victim) == kVictim);
  size_t names = 0;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().string();
    FUZZ_CHECK(n == path || n == real || n == victim || n == target + ".new");
    ++names;
  }
  FUZZ_CHECK(names <= 4);
  fs::remove_all(folder, ec);
  return 0;
}

}  // namespace vol::fuzz
