// The user setups file "VOLUMARIZER-SETUP-308": the chosen language, the folder last used
// for opening files and 14 named slots of stored ProcessingSettings, at fixed byte
// positions. Core: reads and writes the file and applies records to a ProcessingSettings;
// dialogs, waiting, the engine and the panel are the caller's (setups/*_ui.cpp).
//
// Layout (1-based byte positions, numbers little-endian, floats IEEE single):
//   1          language: 1 German, 2 English, 0 never written
//   2..100     last folder, blank-padded to 99 characters
//   101..250   unused (zero when the file was extended past them)
//   120·s+131 .. 120·s+250   record of slot s (1..14), 120 bytes, see EncodeSlotRecord
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol {

constexpr const char* kUserSetupFile = "VOLUMARIZER-SETUP-308";
constexpr int kUserSlotCount = 14;       // slots u01..u14 that can be saved
constexpr int kUserSlotReadCount = 20;   // start-up reads the names of slots 1..20
constexpr int kSlotNameLength = 30;      // characters of a slot name
constexpr int kSlotRecordSize = 120;     // bytes of a slot record
constexpr int kFolderFieldLength = 99;   // bytes 2..100
constexpr char kSlotMarker = '3';        // record byte 30 of a slot that holds a setup

// The user-setup group of the application state: where the file lies and the names of
// the slots (slot n at Names[n - 1]; 30 characters, or empty for a slot without a setup).
struct UserSetupState {
  std::string FilePath;
  std::array<std::string, kUserSlotReadCount> Names{};
};

// 1-based byte position of the first byte of slot s's record (251 for slot 1).
constexpr long SlotPosition(int slot) { return 120L * slot + 131; }
// Length of a file that ends with slot s's record (370 for slot 1).
constexpr long SlotEnd(int slot) { return 120L * slot + 250; }

// ---- where the file lives ------------------------------------------------------------
// The file in `program_folder` when that folder can be written (tested by creating and
// removing a probe file), else in `config_home`/volumarizer/ where config_home is
// `xdg_config_home` when that is an absolute path, else `home_folder` + ".config". Folder
// arguments may end with "/" or not.
std::string ChooseUserSetupPath(const std::string& program_folder,
                                const std::string& xdg_config_home,
                                const std::string& home_folder);
// The same with XDG_CONFIG_HOME and HOME taken from the environment.
std::string DefaultUserSetupPath(const std::string& program_folder);

// ---- reading -------------------------------------------------------------------------
// What ReadUserSetup found in the file.
struct UserSetupRead {
  bool has_data = false;       // the file exists and is not empty: the two below are valid
  int16_t UiLanguage = kGerman;   // byte 1, limited to 1..2
  std::string LastFolder;      // bytes 2..100 less trailing blanks; "" when the text is
                               // shorter than 3 characters or no usable full folder path
                               // (the caller then uses its default folder)
  bool slot_used = false;      // the slot holds a setup (its marker is "3")
  std::string SlotName;        // the 30 name characters of a used slot
  bool applied = false;        // the record was applied (names_only false, slot used)
  int fields_skipped = 0;      // fields missing (short file) or unusable, left unchanged
};

// Reads byte 1, the folder and slot `slot` (1..20) of the file at `path`. With
// `names_only` false and a used slot, applies the whole record to `s`: gate bytes above 6
// read as 0, a crossover byte outside 40..42 gives Crossover 0 and a bypass byte outside
// 40..41 gives Bypass 0, EQ gains are byte/2 - 20 dB. A field that the file does not hold
// completely, or whose value lies outside what the panel can set, is left as it was: an
// index outside 1..16, a leveler mode outside 0..2, an HPF other than 0/100/120/150, an
// EQ gain outside -9..+9 dB, IN GAIN outside -6..+20 dB, a band THRE outside -36..-1
// dBFS, a RATIO outside 1..6, a band OUT that is neither MUTE (0) nor within -18..+16 dB,
// LIMITER THRE outside -15..+5 dBFS (above 0 dBFS only with OUT turned down), LIMITER OUT outside -6..+14 dB, and any float that is
// not a finite number (dB bounds allow 0.05 dB of rounding). Then the derived times follow the indices, the leveler pair is the
// FAST pair for OFF and FAST and the SLOW pair for SLOW, and LevelerThreshold is 13003.
// A missing or empty file, or a slot number outside 1..20, reads as has_data false.
// The caller owes, after an applied record: rebuild the limiter table, recompute the
// time coefficients (48000 Hz while no rate is known) and draw the panel.
UserSetupRead ReadUserSetup(const std::string& path, int slot, bool names_only,
                            ProcessingSettings& s);

// ---- writing -------------------------------------------------------------------------
// The name a slot is saved under: `typed` padded with blanks and cut to 30 characters; a
// name of only blanks (or empty) becomes "Noname" followed by 24 blanks.
std::string SlotSaveName(const std::string& typed);

// The 120-byte record of slot data: name (made by SlotSaveName), marker "3", the fields
// in record order, 13 blanks and a carriage return.
std::array<uint8_t, kSlotRecordSize> EncodeSlotRecord(const std::string& name,
                                                      const ProcessingSettings& s);

enum class UserSetupWrite {
  kWritten,      // the file holds the new bytes
  kNotWritten,   // nothing written (empty/missing file for StoreLanguage; folder not 3..99)
  kFailed,       // the file could not be written; an existing file is left as it was
};

// Writes `last_folder` (when it is shorter than 100 characters, blank-padded to 99) at
// byte 2 and the record of `s` named SlotSaveName(name) into slot `slot` (1..14) of the
// file at `path`, creating the file (and its folder) when missing. Every other byte of an
// existing file stays; a missing file gets zero bytes where nothing is written, so slot 1
// into a missing file gives 370 bytes. The new file is written beside the old one and
// renamed over it, so a failure leaves the old file intact.
UserSetupWrite SaveUserSetup(const std::string& path, int slot, const std::string& name,
                             const std::string& last_folder, const ProcessingSettings& s);

// Writes the language as byte 1 when the file exists and is not empty (an empty or
// missing file stays as it is: kNotWritten).
UserSetupWrite StoreLanguage(const std::string& path, int ui_language);

// Writes a folder of 3 to 99 characters, blank-padded to 99, at byte 2 (the file is
// created when missing); other lengths write nothing (kNotWritten).
UserSetupWrite StoreFolder(const std::string& path, const std::string& folder);

}  // namespace vol
