// The naming dialog of a user slot in the running program (right click on the slot): its
// texts in both languages, a 30-character name saved without Enter into a file that did
// not exist (370 bytes, laid out field by field), Enter on an empty name saving
// "Noname", and Esc leaving the file and the slot name as they were.
#include <cstring>
#include <string>
#include <vector>

#include "common/window_fixture.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"
#include "setups_ui/panel_values.h"

namespace vol::uitest {
namespace {

constexpr int kPromptRow = 46, kPromptCol = 6, kEnterRow = 48, kEnterCol = 66;
constexpr int kBufferRow = 48, kBufferCol = 6;
constexpr float kGainTolerance = 1e-5f;

// A point on user slot n (u01..u14: four rows, columns of four).
int SlotX(int slot) { return 651 + 32 * ((slot - 1) / 4) + 15; }
int SlotY(int slot) { return 277 + 16 * ((slot - 1) % 4) + 7; }

std::string Prompt(int language, int slot) {
  const std::string n = " " + std::to_string(slot);
  return language == kGerman
             ? "Tippe Name von User Setup Nr" + n + ".  Nur 30 Zeichen.            [Esc] Beenden ohne speichern "
             : "Enter Name of User Setup Nr" + n + ". Only 30 charakters.           [Esc] Exit without save ";
}
std::string EnterText(int language) {
  return language == kGerman ? "[ENTER] Einstellung speichern." : " [ENTER] save current setting.";
}
std::string SavedText(int language) {
  return language == kGerman ? " Setup ist gespeichert" : " Setup is saved now";
}

int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return static_cast<int32_t>(v);
}
float F32(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = static_cast<uint32_t>(I32(b, at));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The record of the start-up settings (VOC_soft as the panel snaps it), field by field.
void ExpectStartupRecord(const std::vector<uint8_t>& file, int slot, const std::string& name) {
  const size_t r = static_cast<size_t>(SlotPosition(slot) - 1);
  ASSERT_GE(file.size(), r + kSlotRecordSize);
  EXPECT_EQ(std::string(file.begin() + static_cast<long>(r), file.begin() + static_cast<long>(r) + 30), name);
  EXPECT_EQ(file[r + 30], '3');
  EXPECT_NEAR(F32(file, r + 31), 1.5848932f, kGainTolerance);   // 4 dB
  EXPECT_EQ(file[r + 35], 0);                                    // LEVELER OFF
  const int32_t thresholds[3] = {10362, 11626, 6538};            // -10, -9, -14 dBFS
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(I32(file, r + 36 + 8 * static_cast<size_t>(b)), thresholds[b]) << "band " << b;
    EXPECT_EQ(F32(file, r + 40 + 8 * static_cast<size_t>(b)), 2.5f) << "band " << b;
    EXPECT_EQ(F32(file, r + 66 + 4 * static_cast<size_t>(b)), 1.0f) << "band " << b;
    EXPECT_EQ(file[r + 88 + static_cast<size_t>(b)], 0) << "gate " << b;
  }
  const uint8_t indices[6] = {6, 10, 6, 10, 3, 11};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(file[r + 60 + i], indices[i]) << "index " << i;
  EXPECT_EQ(I32(file, r + 78), 29204);   // -1 dBFS as drawn
  EXPECT_EQ(file[r + 82], 8);
  EXPECT_EQ(file[r + 83], 5);
  EXPECT_EQ(F32(file, r + 84), 1.0f);
  EXPECT_EQ(file[r + 91], 0);            // HPF off
  for (size_t k = 0; k < 12; ++k) EXPECT_EQ(file[r + 92 + k], 40) << "EQ band " << k + 1;
  EXPECT_EQ(file[r + 104], 40);          // XO 250 Hz
  EXPECT_EQ(file[r + 105], 40);          // BYPASS off
  for (size_t i = 106; i < 119; ++i) EXPECT_EQ(file[r + i], ' ') << "offset " << i;
  EXPECT_EQ(file[r + 119], 13);
}

struct SaveCase {
  const char* name;
  int language;
  int slot;
  std::string typed;      // one key per character; a trailing "\r" is Enter
  std::string saved;      // the slot name as stored (30 characters)
  size_t file_size;
};

const SaveCase kSaveCases[] = {
    {"ThirtyCharactersSaveWithoutEnter", kEnglish, 1, "Choir_Take7-Alto+Soprano_mix#01",
     "Choir_Take7-Alto+Soprano_mix#0", 370},
    {"EnterOnAnEmptyNameSavesNoname", kGerman, 2, "\r", "Noname" + std::string(24, ' '), 490},
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class NamingDialog : public WindowProgramTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(NamingDialog, SavesIntoAMissingFile) {
  const SaveCase& c = GetParam();
  ASSERT_FALSE(Exists(setups_path_));
  // A 30-character name ends the dialog at its 30th key: the 31st is never typed.
  const bool thirty = c.typed.size() > static_cast<size_t>(kSlotNameLength);
  std::vector<std::string> keys;
  for (char ch : c.typed.substr(0, thirty ? kSlotNameLength - 1 : c.typed.size()))
    keys.push_back(std::string(1, ch));

  std::string prompt, enter, buffer_before_last, saved_hint;
  std::vector<Step> steps = {
      Do([&] {
        g.UiLanguage = static_cast<int16_t>(c.language);
        g.LastFolder = folder_ + "/";
        plat::InjectMouse(SlotX(c.slot), SlotY(c.slot), kRight);
      }),
      WaitFor([&] {
        const std::string expected = Prompt(c.language, c.slot);
        prompt = gfx::ReadText(kPromptRow, kPromptCol, static_cast<int>(expected.size()), 0);
        if (prompt != expected) return false;
        enter = gfx::ReadText(kEnterRow, kEnterCol, static_cast<int>(EnterText(c.language).size()), 0);
        plat::InjectMouse(kAwayX, kAwayY, 0);
        return true;
      }),
      Type(keys),
  };
  if (thirty) {
    Append(steps, {
        WaitFor([&] {
          buffer_before_last = gfx::ReadText(kBufferRow, kBufferCol, kSlotNameLength - 1, 0);
          return true;
        }),
        Type({std::string(1, c.typed[kSlotNameLength - 1])}),
    });
  }
  Append(steps, {WaitFor([&] {
    const std::string shown = Shown(kHintRow1, kHintCol, kHintWidth, 0);
    if (shown.find("Setup") == std::string::npos || shown.find(c.language == kGerman ? "gespeichert" : "saved") == std::string::npos)
      return false;
    saved_hint = gfx::ReadText(kHintRow1, kHintCol, kHintWidth, 0);
    return true;
  })});
  EXPECT_EQ(RunScript(steps), 0);

  EXPECT_EQ(prompt, Prompt(c.language, c.slot));
  EXPECT_EQ(enter, EnterText(c.language));
  if (thirty) {
    EXPECT_EQ(buffer_before_last, c.typed.substr(0, kSlotNameLength - 1));
  }
  EXPECT_EQ(saved_hint, Fit(SavedText(c.language), kHintWidth));
  EXPECT_EQ(g.UserSetups.Names[static_cast<size_t>(c.slot - 1)], c.saved);

  const std::vector<uint8_t> file = ReadBytes(setups_path_);
  ASSERT_EQ(file.size(), c.file_size);
  EXPECT_EQ(file[0], 0);   // the language byte is written by a language toggle only
  const std::string folder(file.begin() + 1, file.begin() + 100);
  EXPECT_EQ(folder, Fit(folder_ + "/", kFolderFieldLength));
  for (size_t i = 100; i < static_cast<size_t>(SlotPosition(c.slot) - 1); ++i)
    ASSERT_EQ(file[i], 0) << "byte " << i + 1;
  ExpectStartupRecord(file, c.slot, c.saved);
}

INSTANTIATE_TEST_SUITE_P(Names, NamingDialog, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.name);
                         });

// Esc after typing leaves the file byte for byte and the slot's name; the program is back
// in its idle loop, where a left click applies the slot as it was stored.
using NamingDialogKeys = WindowProgramTest;

TEST_F(NamingDialogKeys, EscLeavesTheFileAndTheNameUnchanged) {
  ProcessingSettings stored;
  ApplyBuiltinSetupValues(stored, kMusHard);
  ASSERT_EQ(SaveUserSetup(setups_path_, 1, "Choir", "/srv/audio/", stored), UserSetupWrite::kWritten);
  const std::vector<uint8_t> before = ReadBytes(setups_path_);
  const std::string name = Fit("Choir", kSlotNameLength);

  std::string buffer_shown, prompt;
  bool applied_checked = false;
  const int code = RunScript({
      Do([&] { plat::InjectMouse(SlotX(1), SlotY(1), kRight); }),
      WaitFor([&] {
        prompt = gfx::ReadText(kPromptRow, kPromptCol, static_cast<int>(Prompt(kGerman, 1).size()), 0);
        if (prompt != Prompt(kGerman, 1)) return false;
        buffer_shown = gfx::ReadText(kBufferRow, kBufferCol, 5, 0);
        plat::InjectMouse(kAwayX, kAwayY, 0);
        return true;
      }),
      Type({"X", "y", "\x1b"}),
      Wait(1.0),
      Click(SlotX(1), SlotY(1), kLeft, 0.3, kAwayX, kAwayY),   // apply the slot
      Wait(0.3),
      WaitFor([&] {
        if (g.LockOwner != kLockNone) return false;
        PanelValues mus_hard = {};
        mus_hard.in_gain = "6";
        mus_hard.ratio[kLow] = mus_hard.ratio[kMid] = mus_hard.ratio[kHigh] = "3.5";
        mus_hard.rel[kLow] = "5.1s";
        ExpectPanelShows(mus_hard, "slot 1 applied");
        applied_checked = true;
        return true;
      }),
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(prompt, Prompt(kGerman, 1));
  EXPECT_EQ(buffer_shown, "Choir");
  EXPECT_TRUE(applied_checked);
  EXPECT_EQ(g.UserSetups.Names[0], name);
  EXPECT_TRUE(ReadBytes(setups_path_) == before) << "the file changed";
}

}  // namespace
}  // namespace vol::uitest

namespace vol::uitest {
namespace {

// Keys waiting when the dialog opens are stale and go; every key typed while it is open
// counts, however fast they come (here all at once, before its first poll).
TEST_F(NamingDialogKeys, TakesEveryKeyTypedWhileItIsOpen) {
  const int code = RunScript({
      Do([&] {
        g.LastFolder = folder_ + "/";
        for (const char* stale : {"q", "r", "s"}) plat::InjectKey(stale);
        plat::InjectMouse(SlotX(3), SlotY(3), kRight);
      }),
      WaitFor([&] {
        if (gfx::ReadText(kPromptRow, kPromptCol, static_cast<int>(Prompt(kGerman, 3).size()), 0) !=
            Prompt(kGerman, 3))
          return false;
        plat::InjectMouse(kAwayX, kAwayY, 0);
        for (char c : std::string("abcdefghij\r")) plat::InjectKey(std::string(1, c));
        return true;
      }),
      WaitFor([&] { return Shown(kHintRow1, kHintCol, kHintWidth, 0) == SavedText(kGerman).substr(1); }),
  });
  EXPECT_EQ(code, 0);
  const std::string name = Fit("abcdefghij", kSlotNameLength);
  EXPECT_EQ(g.UserSetups.Names[2], name);
  const std::vector<uint8_t> file = ReadBytes(setups_path_);
  const size_t r = static_cast<size_t>(SlotPosition(3) - 1);
  ASSERT_GE(file.size(), r + kSlotRecordSize);
  EXPECT_EQ(std::string(file.begin() + static_cast<long>(r), file.begin() + static_cast<long>(r) + 30), name);
}

}  // namespace
}  // namespace vol::uitest
