// Editing rules of the slot naming dialog.
#include "setups/name_editor.h"

#include "setups/user_setups.h"

namespace vol {

namespace {
// Turns single keys into changes of a name buffer, a cursor and a state. Keys are fed until the
// state leaves kEditing; after kSave the name can be fetched. While editing, the cursor stays
// within 1..30 and the buffer holds at least 30 characters, so p - 1 is a valid index.
constexpr char kExtended = '\xff';
constexpr char kScanLeft = 75, kScanRight = 77, kScanDelete = 83, kCloseKey = 'k';
constexpr char kEsc = 27, kEnter = 13, kBackspace = 8;
constexpr int kFirstTypable = 33, kLastTypable = 153;
constexpr int kRemovePad = 35;   // padded to this before cutting to the name length

// After a removal: padded to 35 characters, then cut to 30.
void Refit(std::string& buffer) {
  // The first removal leaves 31 of the initial 32 characters, later ones 29 of 30; padding first
  // fills the end with blanks either way.
  buffer.resize(kRemovePad, ' ');
  buffer.resize(kSlotNameLength);
}
}  // namespace

NameEditor StartNameEditor(const std::string& current_name) {
  NameEditor editor;
  editor.Buffer = current_name;
  if (!editor.Buffer.empty() && editor.Buffer[0] == '\0') editor.Buffer = std::string(30, ' ');
  editor.Buffer.resize(kNameEditorBufferLength, ' ');
  return editor;
}

void FeedNameKey(NameEditor& e, const std::string& key) {
  if (e.state != NameEditor::State::kEditing || key.empty()) return;
  int& p = e.Cursor;
  if (key.size() == 2 && key[0] == kExtended) {
    switch (key[1]) {
      case kCloseKey: e.state = NameEditor::State::kCloseWindow; return;
      case kScanLeft:
        if (p >= 2) --p;
        return;
      case kScanRight:
        // A blank at the cursor stops it: in "AB" it gets from 1 to 3 and no further.
        if (p <= kSlotNameLength - 1 && e.Buffer[p - 1] != ' ') ++p;
        return;
      case kScanDelete:
        e.Buffer.erase(static_cast<size_t>(p - 1), 1);
        Refit(e.Buffer);
        return;
      default: return;
    }
  }
  if (key.size() != 1) return;
  // Where char is signed, codes 128 to 153 would be negative and fail the range test below.
  const unsigned char c = static_cast<unsigned char>(key[0]);
  if (c == kEsc) {
    e.state = NameEditor::State::kCancel;
  } else if (c == kEnter) {
    e.state = NameEditor::State::kSave;
  } else if (c == kBackspace) {
    if (p >= 2) {
      // In "ABC" with p = 3 this removes the B; p = 2 then still stands on the C.
      e.Buffer.erase(static_cast<size_t>(p - 2), 1);
      Refit(e.Buffer);
      --p;
    }
  } else if (c >= kFirstTypable && c <= kLastTypable) {
    e.Buffer[static_cast<size_t>(p - 1)] = static_cast<char>(c);
    ++p;
    // Filling position 30 moves p to 31; ending here keeps it from being used as an index.
    if (p == kSlotNameLength + 1) e.state = NameEditor::State::kSave;
  }
}

std::string EditedName(const NameEditor& editor) { return SlotSaveName(editor.Buffer); }

}  // namespace vol
