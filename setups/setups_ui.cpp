// Setups in the window: applying them to g, the user setups file's slot operations and
// the naming dialog on the hint line.
#include "setups/setups_ui.h"

#include <filesystem>

#include "app/messages.h"
#include "app/state.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "setups/apply.h"
#include "setups/name_editor.h"
#include "setups/user_setups.h"
#include "platform/paths.h"

namespace vol {

namespace {

constexpr int kNamesPauseMs = 5;        // between the slots read at start-up
constexpr int kAppliedPauseMs = 10;     // after an applied record
constexpr int kFolderPauseMs = 10;      // after the folder was stored
constexpr int kSavedPauseMs = 40;       // after the slot was written
constexpr int kFailedPauseMs = 3000;    // the failure stays readable
constexpr int kDonePauseMs = 600;       // before the dialog returns
constexpr int kPollFirstMs = 90, kPollSecondMs = 19;   // one key poll: 109 ms
constexpr int kBlinkEveryPolls = 5;     // about every half second
constexpr int kBlinkMs = 50;

// Hint-line cells of the naming dialog (colours of the hint line: 0 on 45).
constexpr int kHintInk = 0, kHintPaper = 45;
constexpr int kPromptRow = 46, kPromptCol = 6;
constexpr int kEnterRow = 48, kEnterCol = 66;
constexpr int kBufferRow = 48, kBufferCol = 6, kBufferField = 50;

int32_t CurrentRate() { return g.Format.SampleRate; }   // 0: the engine assumes 48000

// Byte 1 and the folder of a file with data become the program's.
void TakeFileHeader(const UserSetupRead& read) {
  if (!read.has_data) return;
  g.UiLanguage = read.UiLanguage;
  g.LastFolder = read.LastFolder.empty() ? plat::FirstFolder() : read.LastFolder;
}

void ShowHint(std::string line1, std::string line2) { DrawHintLine(line1, line2); }

void PrintBuffer(const NameEditor& editor) {
  gfx::Print(kBufferRow, kBufferCol, Fit(editor.Buffer, kBufferField), kHintInk, kHintPaper);
  plat::Present();
}

// The cursor blinks in the cell at column p + 6: an underscore over a blank, a blank over
// a character.
void BlinkCursor(const NameEditor& editor) {
  const size_t under = static_cast<size_t>(editor.Cursor);   // the character shown there
  const bool blank = under >= editor.Buffer.size() || editor.Buffer[under] == ' ';
  gfx::Print(kBufferRow, editor.Cursor + kBufferCol, blank ? "_" : " ", kHintInk, kHintPaper);
  plat::Present();
  plat::Pause(kBlinkMs);
  PrintBuffer(editor);
}

// Runs the dialog; returns true with the name to save, false after Esc.
bool AskSlotName(int slot, std::string* name) {
  ShowHint(" ", " ");
  const std::string number = " " + std::to_string(slot);
  gfx::Print(kPromptRow, kPromptCol,
             T(("Tippe Name von User Setup Nr" + number +
                ".  Nur 30 Zeichen.            [Esc] Beenden ohne speichern ").c_str(),
               ("Enter Name of User Setup Nr" + number +
                ". Only 30 charakters.           [Esc] Exit without save ").c_str()),
             kHintInk, kHintPaper);
  gfx::Print(kEnterRow, kEnterCol,
             T("[ENTER] Einstellung speichern.", " [ENTER] save current setting."), kHintInk,
             kHintPaper);

  NameEditor editor = StartNameEditor(g.UserSetups.Names[static_cast<size_t>(slot - 1)]);
  // Keys typed before the dialog opened are stale; every key typed in it counts.
  plat::FlushKeys();
  while (editor.state == NameEditor::State::kEditing) {
    PrintBuffer(editor);
    std::string key;
    for (int polls = 1; key.empty(); ++polls) {
      plat::Pause(kPollFirstMs);
      plat::Pause(kPollSecondMs);
      key = plat::TakeKey();
      if (key.empty() && polls % kBlinkEveryPolls == 0) BlinkCursor(editor);
    }
    FeedNameKey(editor, key);
  }
  switch (editor.state) {
    case NameEditor::State::kCloseWindow: Shutdown();
    case NameEditor::State::kCancel: return false;
    default: break;
  }
  *name = EditedName(editor);
  return true;
}

}  // namespace

const std::string& UserSetupPath() {
  if (g.UserSetups.FilePath.empty()) {
    const std::string folder = g.ProgramFolder.empty() ? plat::ProgramFolder() : g.ProgramFolder;
    g.UserSetups.FilePath = DefaultUserSetupPath(folder);
  }
  return g.UserSetups.FilePath;
}

void ApplyBuiltinSetup(int id, const VocalAttributes& attributes, bool draw) {
  if (!ApplyBuiltinSetupToEngine(g.Settings, g.Engine, id, attributes, CurrentRate())) return;
  if (draw) DrawPanel();
}

void ReadUserSetupNames() {
  for (int slot = 1; slot <= kUserSlotReadCount; ++slot) {
    ProcessingSettings untouched = g.Settings;
    const UserSetupRead read = ReadUserSetup(UserSetupPath(), slot, true, untouched);
    TakeFileHeader(read);
    if (read.slot_used) g.UserSetups.Names[static_cast<size_t>(slot - 1)] = read.SlotName;
    plat::Pause(kNamesPauseMs);
  }
}

void ApplyUserSetupSlot(int slot) {
  if (slot < 1 || slot > kUserSlotCount) return;
  const UserSetupRead read =
      ApplyUserSetupToEngine(g.Settings, g.Engine, UserSetupPath(), slot, CurrentRate());
  TakeFileHeader(read);
  if (read.slot_used) g.UserSetups.Names[static_cast<size_t>(slot - 1)] = read.SlotName;
  if (!read.applied) return;
  plat::Pause(kAppliedPauseMs);
  DrawPanel();
}

void SaveUserSetupSlot(int slot) {
  if (slot < 1 || slot > kUserSlotCount) return;
  std::string name;
  if (!AskSlotName(slot, &name)) return;

  ShowHint(T("Öffne Datei VOLUMARIZER-SETUP-308 zum Speichern",
             "Open VOLUMARIZER-SETUP-308 for output"),
           "");
  const UserSetupWrite written =
      SaveUserSetup(UserSetupPath(), slot, name, g.LastFolder, g.Settings);
  plat::Pause(kSavedPauseMs);
  if (written == UserSetupWrite::kWritten) {
    g.UserSetups.Names[static_cast<size_t>(slot - 1)] = name;
    ShowHint(T(" Setup ist gespeichert", " Setup is saved now"), "");
  } else {
    std::string folder =
        std::filesystem::u8path(UserSetupPath()).parent_path().u8string() + plat::kPathSeparator;
    ShowHint(T(" Speichern nicht möglich!", " Saving isn't possible."),
             T("Schreibschutz von ", "Write-protection of ") + Cp437(folder) + " ?");
    plat::Pause(kFailedPauseMs);
  }
  plat::Pause(kDonePauseMs);
}

void StoreLanguageByte() { StoreLanguage(UserSetupPath(), g.UiLanguage); }

void StoreLastFolder() {
  if (StoreFolder(UserSetupPath(), g.LastFolder) != UserSetupWrite::kNotWritten)
    plat::Pause(kFolderPauseMs);
}

}  // namespace vol
