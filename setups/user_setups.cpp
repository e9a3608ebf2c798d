// The user setups file: byte layout, reading a slot, writing a slot, the language byte and
// the folder. Writes go to a new file beside the old one that is renamed over it when
// complete, so a failed write never leaves a half-written or empty setups file behind.
#include "setups/user_setups.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace vol {

namespace {

// Offsets inside a slot record.
constexpr int kOffName = 0;
constexpr int kOffMarker = 30;
constexpr int kOffInputGain = 31;
constexpr int kOffLeveler = 35;
constexpr int kOffBandThreshold[3] = {36, 44, 52};
constexpr int kOffBandRatio[3] = {40, 48, 56};
constexpr int kOffBandAttack[3] = {60, 62, 64};
constexpr int kOffBandRelease[3] = {61, 63, 65};
constexpr int kOffBandOutput[3] = {66, 70, 74};
constexpr int kOffLimiterThreshold = 78;
constexpr int kOffLimiterAttack = 82;
constexpr int kOffLimiterRelease = 83;
constexpr int kOffLimiterOutput = 84;
constexpr int kOffGate[3] = {88, 89, 90};
constexpr int kOffHpf = 91;
constexpr int kOffEq = 92;
constexpr int kOffCrossover = 104;
constexpr int kOffBypass = 105;
constexpr int kOffTrailer = 106;     // 13 blanks
constexpr int kTrailerBlanks = 13;
constexpr int kOffCarriageReturn = 119;

constexpr int kByteBias = 40;        // EQ, crossover and bypass bytes are stored + 40
constexpr int kGateMax = 6;          // presets 0..6
constexpr int kCrossoverMax = 2;
constexpr int kLevelerMax = 2;
constexpr int kMinFolderLength = 3;
constexpr double kEqMaxDb = 9.0;
constexpr long kFolderPosition = 2;  // 1-based
constexpr long kLanguagePosition = 1;
constexpr const char* kNoname = "Noname";
constexpr const char* kNewSuffix = ".new";
constexpr const char* kConfigSubfolder = "volumarizer";

// ---- little-endian fields ------------------------------------------------------------
void PutInt32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
void PutFloat(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutInt32(p, static_cast<int32_t>(u));
}
int32_t GetInt32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}
float GetFloat(const uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(GetInt32(p));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
uint8_t ClampByte(long v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- file access ---------------------------------------------------------------------
struct FileCloser {
  void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const fs::path& p, const char* mode) { return File(std::fopen(p.u8string().c_str(), mode)); }

// Length of a regular file, -1 when it does not exist or is no regular file.
long long FileLength(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return -1;
  auto n = fs::file_size(p, ec);
  return ec ? -1 : static_cast<long long>(n);
}

// Reads up to n bytes from 0-based offset `at`; returns how many were read.
size_t ReadAt(std::FILE* f, long at, uint8_t* out, size_t n) {
  if (std::fseek(f, at, SEEK_SET) != 0) return 0;
  return std::fread(out, 1, n, f);
}

// One piece of new content at a 1-based position.
struct Patch {
  long position;
  std::vector<uint8_t> bytes;
};

bool WritePatches(std::FILE* f, long long current_length, const std::vector<Patch>& patches) {
  long long needed = current_length;
  for (const Patch& p : patches)
    needed = std::max<long long>(needed, p.position - 1 + static_cast<long long>(p.bytes.size()));
  if (needed > current_length) {   // extend with zero bytes
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    std::vector<uint8_t> zeros(static_cast<size_t>(needed - current_length), 0);
    if (std::fwrite(zeros.data(), 1, zeros.size(), f) != zeros.size()) return false;
  }
  for (const Patch& p : patches) {
    if (std::fseek(f, p.position - 1, SEEK_SET) != 0) return false;
    if (std::fwrite(p.bytes.data(), 1, p.bytes.size(), f) != p.bytes.size()) return false;
  }
  return plat::SyncFile(f) == 0;
}

enum class Missing { kCreate, kSkip };

constexpr int kWorkingNames = 99;

// The working copy of a setups file beside it: "<name>.new", then "<name>.2.new" ...
std::string WorkingName(const fs::path& target, int n) {
  return target.u8string() + (n <= 1 ? std::string() : "." + std::to_string(n)) + kNewSuffix;
}

// Copies the regular file at `from` (of `length` bytes) into the open file.
bool CopyContent(const fs::path& from, long long length, std::FILE* to) {
  File in = OpenFile(from, "rb");
  if (!in) return false;
  std::vector<uint8_t> buffer(1 << 16);
  long long total = 0;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n == 0) break;
    if (std::fwrite(buffer.data(), 1, n, to) != n) return false;
    total += static_cast<long long>(n);
  }
  return total == length;
}

// Applies the patches to the file: the old content is copied into a working copy beside
// it ("<name>.new", created exclusively, or a name of its own when that one is taken),
// patched there and renamed over the old file. When no file can be made beside it (a
// folder that cannot be written, holding a writable file), the file is patched in place.
// A link is followed only where nobody else could have planted it (the user's own link in
// the user's own folder, to the user's own file, as dotfile managers keep setups);
// elsewhere it is not followed: the link counts as no file, and a new file takes its place.
UserSetupWrite PatchFile(const std::string& path, const std::vector<Patch>& patches,
                         Missing missing) {
  std::error_code ec;
  fs::path target = fs::u8path(path);
  fs::path written = target;          // the name the new file takes
  bool exists = false;
  if (fs::is_symlink(target, ec)) {
    if (plat::LinkOfOwnFolder(path)) {
      target = fs::canonical(target, ec);
      if (ec) return UserSetupWrite::kFailed;
      written = target;
      exists = true;
    }
  } else {
    exists = fs::exists(target, ec);
  }
  long long length = exists ? FileLength(target) : 0;
  if (exists && length < 0) return UserSetupWrite::kFailed;          // not a regular file
  if (!exists && missing == Missing::kSkip) return UserSetupWrite::kNotWritten;
  if (exists) {
    // A write-protected file stays protected: it must open for update.
    int error = 0;
    std::FILE* probe = plat::OpenForUpdate(target.u8string(), &error);
    if (!probe) return UserSetupWrite::kFailed;
    std::fclose(probe);
  } else if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
  }

  bool ok = false;
  std::string temp;
  int error = 0;
  if (std::FILE* out = plat::CreateWorkingFile([&](int n) { return WorkingName(target, n); },
                                               kWorkingNames, &temp, &error)) {
    ok = (!exists || CopyContent(target, length, out)) && WritePatches(out, length, patches);
    if (ok && exists) plat::CopyAccessRights(out, target.u8string());
    // Written into the program's own file, which still lies under its name.
    ok = plat::StillNames(out, temp) && ok;
    ok = (std::fclose(out) == 0) && ok;
    if (ok) ok = plat::RenameOver(temp, written.u8string()) == 0;
    if (!ok) plat::RemoveName(temp);
  } else if (exists) {
    // No room beside it: update in place (never through a link).
    std::FILE* f = plat::OpenForUpdate(target.u8string(), &error);
    ok = f && WritePatches(f, length, patches);
    ok = f && (std::fclose(f) == 0) && ok;
  }
  if (!ok) return UserSetupWrite::kFailed;
  long long needed = 0;
  for (const Patch& p : patches)
    needed = std::max<long long>(needed, p.position - 1 + static_cast<long long>(p.bytes.size()));
  return FileLength(written) >= needed ? UserSetupWrite::kWritten : UserSetupWrite::kFailed;
}

Patch FolderPatch(const std::string& folder) {
  std::string field = folder;
  field.resize(kFolderFieldLength, ' ');
  return Patch{kFolderPosition, std::vector<uint8_t>(field.begin(), field.end())};
}

// A stored folder the program can use: a full path of printable bytes, ending in the
// separator.
std::string UsableFolder(std::string folder) {
  if (folder.size() < static_cast<size_t>(kMinFolderLength)) return "";
  for (unsigned char c : folder)
    if (c < 32) return "";
  if (!fs::u8path(folder).is_absolute()) return "";
  const char separator = static_cast<char>(fs::path::preferred_separator);
  if (folder.back() != separator) folder += separator;
  return folder;
}

// The ranges the panel can set, in dB. The panel never stores a value outside them, so a
// value outside comes from a damaged or foreign file; the field then keeps its value, as
// an index, a mode or an equalizer byte outside its range does. Float values travel
// through the file as they are, so the bounds allow a little rounding.
constexpr double kRangeToleranceDb = 0.05;
constexpr double kInputGainMinDb = -6.0;       // IN GAIN, 0.1 dB grid
constexpr double kInputGainMaxDb = 20.0;
constexpr double kBandThresholdMinDb = -36.0;  // band THRE, whole dB
constexpr double kBandThresholdMaxDb = -1.0;
constexpr double kBandOutputMinDb = -18.0;     // band OUT, 0.5 dB grid + 0.05; or MUTE
constexpr double kBandOutputMaxDb = 16.05;
constexpr double kLimiterThresholdMinDb = -15.0;
// With LIMITER OUT at -6 dB the interlock lets LIMITER THRE climb to +5 dBFS.
constexpr double kLimiterThresholdMaxDb = 5.0;
constexpr double kLimiterOutputMinDb = -6.0;   // LIMITER OUT, 0.5 dB grid + 0.05
// The interlock with LIMITER THRE stops OUT at +14.05 dB (threshold at -15 dBFS).
constexpr double kLimiterOutputMaxDb = 14.05;
constexpr float kRatioMin = 1.0f;
constexpr float kRatioMax = 6.0f;

double GainDb(double factor) { return 20.0 * std::log10(factor); }
bool DbWithin(double db, double low, double high) {
  return db >= low - kRangeToleranceDb && db <= high + kRangeToleranceDb;
}
bool GainOk(float v, double low_db, double high_db) {
  return std::isfinite(v) && v > 0 && DbWithin(GainDb(v), low_db, high_db);
}
bool AmplitudeOk(int32_t v, double low_db, double high_db) {
  return v >= 1 && DbWithin(GainDb(double(v) / kFullScale), low_db, high_db);
}
bool InputGainOk(float v) { return GainOk(v, kInputGainMinDb, kInputGainMaxDb); }
bool BandOutputOk(float v) { return v == 0.0f || GainOk(v, kBandOutputMinDb, kBandOutputMaxDb); }
bool LimiterOutputOk(float v) { return GainOk(v, kLimiterOutputMinDb, kLimiterOutputMaxDb); }
bool BandThresholdOk(int32_t v) { return AmplitudeOk(v, kBandThresholdMinDb, kBandThresholdMaxDb); }
bool LimiterThresholdOk(int32_t v) {
  return AmplitudeOk(v, kLimiterThresholdMinDb, kLimiterThresholdMaxDb);
}
bool RatioOk(float v) { return std::isfinite(v) && v >= kRatioMin && v <= kRatioMax; }
bool IndexOk(int v) { return v >= kTimeIndexMin && v <= kTimeIndexMax; }
bool HpfOk(int v) { return v == 0 || v == 100 || v == 120 || v == 150; }

// Applies the bytes of a record (at least up to `have` bytes are valid) to s. Returns the
// number of fields left unchanged.
int ApplyRecord(const uint8_t* r, int have, ProcessingSettings& s) {
  int skipped = 0;
  auto has = [have](int offset, int size) { return offset + size <= have; };
  // Takes a field when the file holds it and `ok` accepts it.
  auto take = [&skipped](bool present, bool ok, auto assign) {
    if (present && ok) assign();
    else ++skipped;
  };

  float gain = GetFloat(r + kOffInputGain);
  take(has(kOffInputGain, 4), InputGainOk(gain), [&] { s.InputGain = gain; });
  int leveler = r[kOffLeveler];
  take(has(kOffLeveler, 1), leveler <= kLevelerMax, [&] { s.LevelerMode = leveler; });
  for (int b = 0; b < kBandCount; ++b) {
    BandSettings& band = s.Bands[b];
    int32_t thr = GetInt32(r + kOffBandThreshold[b]);
    take(has(kOffBandThreshold[b], 4), BandThresholdOk(thr), [&] { band.Threshold = thr; });
    float ratio = GetFloat(r + kOffBandRatio[b]);
    take(has(kOffBandRatio[b], 4), RatioOk(ratio), [&] { band.Ratio = ratio; });
  }
  for (int b = 0; b < kBandCount; ++b) {
    BandSettings& band = s.Bands[b];
    int att = r[kOffBandAttack[b]], rel = r[kOffBandRelease[b]];
    take(has(kOffBandAttack[b], 1), IndexOk(att), [&] { band.AttackIndex = att; });
    take(has(kOffBandRelease[b], 1), IndexOk(rel), [&] { band.ReleaseIndex = rel; });
  }
  for (int b = 0; b < kBandCount; ++b) {
    float out = GetFloat(r + kOffBandOutput[b]);
    take(has(kOffBandOutput[b], 4), BandOutputOk(out), [&] { s.Bands[b].OutputGain = out; });
  }
  int32_t lthr = GetInt32(r + kOffLimiterThreshold);
  take(has(kOffLimiterThreshold, 4), LimiterThresholdOk(lthr),
       [&] { s.LimiterThreshold = lthr; });
  int latt = r[kOffLimiterAttack], lrel = r[kOffLimiterRelease];
  take(has(kOffLimiterAttack, 1), IndexOk(latt), [&] { s.LimiterAttackIndex = latt; });
  take(has(kOffLimiterRelease, 1), IndexOk(lrel), [&] { s.LimiterReleaseIndex = lrel; });
  float lout = GetFloat(r + kOffLimiterOutput);
  take(has(kOffLimiterOutput, 4), LimiterOutputOk(lout), [&] { s.LimiterOutput = lout; });
  for (int b = 0; b < kBandCount; ++b) {
    int gate = r[kOffGate[b]];
    take(has(kOffGate[b], 1), true, [&] {
      s.Bands[b].GatePreset = static_cast<int16_t>(gate > kGateMax ? 0 : gate);
    });
  }
  int hpf = r[kOffHpf];
  take(has(kOffHpf, 1), HpfOk(hpf), [&] { s.HpfFrequency = hpf; });
  for (int k = 0; k < kEqBandCount; ++k) {
    double db = r[kOffEq + k] / 2.0 - 20.0;
    take(has(kOffEq + k, 1), db >= -kEqMaxDb && db <= kEqMaxDb,
         [&] { s.EqGain[k] = static_cast<float>(db); });
  }
  int xo = r[kOffCrossover] - kByteBias;
  take(has(kOffCrossover, 1), true, [&] {
    s.Crossover = static_cast<uint8_t>(xo >= 0 && xo <= kCrossoverMax ? xo : 0);
  });
  int bypass = r[kOffBypass] - kByteBias;
  take(has(kOffBypass, 1), true,
       [&] { s.Bypass = static_cast<int16_t>(bypass == 0 || bypass == 1 ? bypass : 0); });
  return skipped;
}

std::string WithSlash(std::string folder) { return plat::WithSeparator(folder); }

// Tested by making a working copy's name there (and removing it at once): never by
// opening a name that something else may hold.
bool FolderWritable(const std::string& folder) {
  if (folder.empty()) return false;
  const fs::path file = fs::u8path(folder) / kUserSetupFile;
  std::string probe;
  int error = 0;
  std::FILE* f = plat::CreateWorkingFile([&](int n) { return WorkingName(file, n); }, kWorkingNames,
                                         &probe, &error);
  if (!f) return error == EEXIST;   // every name is taken, each by a file made there
  std::fclose(f);
  plat::RemoveName(probe);
  return true;
}

}  // namespace

// ---- location ------------------------------------------------------------------------

std::string ChooseUserSetupPath(const std::string& program_folder,
                                const std::string& xdg_config_home,
                                const std::string& home_folder) {
  if (FolderWritable(program_folder)) return WithSlash(program_folder) + kUserSetupFile;
  std::string config = xdg_config_home;
  if (!plat::IsFullPath(config)) config = WithSlash(home_folder) + plat::kConfigHomeFallback;
  return WithSlash(config) + kConfigSubfolder + plat::kPathSeparator + kUserSetupFile;
}

std::string DefaultUserSetupPath(const std::string& program_folder) {
  return ChooseUserSetupPath(program_folder, plat::EnvironmentValue(plat::kConfigHomeVariable),
                             plat::EnvironmentValue(plat::kHomeVariable));
}

// ---- reading -------------------------------------------------------------------------

UserSetupRead ReadUserSetup(const std::string& path, int slot, bool names_only,
                            ProcessingSettings& s) {
  UserSetupRead result;
  if (slot < 1 || slot > kUserSlotReadCount) return result;
  long long length = FileLength(path);
  if (length <= 0) return result;
  File f = OpenFile(path, "rb");
  if (!f) return result;

  // Byte 1: the language, limited to 1..2.
  uint8_t language = 0;
  if (ReadAt(f.get(), kLanguagePosition - 1, &language, 1) != 1) return result;
  result.has_data = true;
  result.UiLanguage = static_cast<int16_t>(std::clamp<int>(language, kGerman, kEnglish));

  // Bytes 2..100: the folder, trailing blanks removed.
  uint8_t folder[kFolderFieldLength];
  size_t n = ReadAt(f.get(), kFolderPosition - 1, folder, kFolderFieldLength);
  std::string text(reinterpret_cast<const char*>(folder), n);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  result.LastFolder = UsableFolder(text);

  // The slot: name, marker, fields.
  uint8_t record[kSlotRecordSize];
  size_t have = ReadAt(f.get(), SlotPosition(slot) - 1, record, kSlotRecordSize);
  f.reset();
  if (have <= static_cast<size_t>(kOffMarker) || record[kOffMarker] != kSlotMarker)
    return result;
  result.slot_used = true;
  result.SlotName.assign(reinterpret_cast<const char*>(record + kOffName), kSlotNameLength);
  if (names_only) return result;

  std::memset(record + have, 0, kSlotRecordSize - have);
  result.fields_skipped = ApplyRecord(record, static_cast<int>(have), s);
  // Derived fields; the leveler pair is FAST for OFF and FAST, SLOW for SLOW.
  int mode = s.LevelerMode;
  s.LevelerMode = mode == 2 ? 2 : 1;
  UpdateDerivedFields(s);
  s.LevelerMode = mode;
  s.LevelerThreshold = kLevelerThreshold;
  result.applied = true;
  return result;
}

// ---- writing -------------------------------------------------------------------------

std::string SlotSaveName(const std::string& typed) {
  std::string name = typed;
  name.resize(kSlotNameLength, ' ');
  if (name.find_first_not_of(' ') == std::string::npos) {
    name = kNoname;
    name.resize(kSlotNameLength, ' ');
  }
  return name;
}

std::array<uint8_t, kSlotRecordSize> EncodeSlotRecord(const std::string& name,
                                                      const ProcessingSettings& s) {
  std::array<uint8_t, kSlotRecordSize> r{};
  std::string n = SlotSaveName(name);
  std::memcpy(r.data() + kOffName, n.data(), kSlotNameLength);
  r[kOffMarker] = static_cast<uint8_t>(kSlotMarker);
  PutFloat(&r[kOffInputGain], s.InputGain);
  r[kOffLeveler] = ClampByte(s.LevelerMode);
  for (int b = 0; b < kBandCount; ++b) {
    const BandSettings& band = s.Bands[b];
    PutInt32(&r[kOffBandThreshold[b]], band.Threshold);
    PutFloat(&r[kOffBandRatio[b]], band.Ratio);
    r[kOffBandAttack[b]] = ClampByte(band.AttackIndex);
    r[kOffBandRelease[b]] = ClampByte(band.ReleaseIndex);
    PutFloat(&r[kOffBandOutput[b]], band.OutputGain);
    r[kOffGate[b]] = ClampByte(band.GatePreset);
  }
  PutInt32(&r[kOffLimiterThreshold], s.LimiterThreshold);
  r[kOffLimiterAttack] = ClampByte(s.LimiterAttackIndex);
  r[kOffLimiterRelease] = ClampByte(s.LimiterReleaseIndex);
  PutFloat(&r[kOffLimiterOutput], s.LimiterOutput);
  r[kOffHpf] = ClampByte(s.HpfFrequency);
  for (int k = 0; k < kEqBandCount; ++k)   // floor(0.1 + 2·gain) + 40
    r[kOffEq + k] = ClampByte(static_cast<long>(std::floor(0.1 + 2.0 * s.EqGain[k])) + kByteBias);
  r[kOffCrossover] = ClampByte(s.Crossover + kByteBias);
  r[kOffBypass] = ClampByte(s.Bypass + kByteBias);
  std::memset(&r[kOffTrailer], ' ', kTrailerBlanks);
  r[kOffCarriageReturn] = 13;
  return r;
}

UserSetupWrite SaveUserSetup(const std::string& path, int slot, const std::string& name,
                             const std::string& last_folder, const ProcessingSettings& s) {
  if (slot < 1 || slot > kUserSlotCount) return UserSetupWrite::kFailed;
  std::vector<Patch> patches;
  if (last_folder.size() < kFolderFieldLength + 1) patches.push_back(FolderPatch(last_folder));
  auto record = EncodeSlotRecord(name, s);
  patches.push_back(Patch{SlotPosition(slot), std::vector<uint8_t>(record.begin(), record.end())});
  return PatchFile(path, patches, Missing::kCreate);
}

UserSetupWrite StoreLanguage(const std::string& path, int ui_language) {
  if (FileLength(path) <= 0) return UserSetupWrite::kNotWritten;
  return PatchFile(path, {Patch{kLanguagePosition, {ClampByte(ui_language)}}}, Missing::kSkip);
}

UserSetupWrite StoreFolder(const std::string& path, const std::string& folder) {
  if (folder.size() < static_cast<size_t>(kMinFolderLength) ||
      folder.size() > static_cast<size_t>(kFolderFieldLength))
    return UserSetupWrite::kNotWritten;
  return PatchFile(path, {FolderPatch(folder)}, Missing::kCreate);
}

}  // namespace vol
