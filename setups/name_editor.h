// The editing rules of the naming dialog of a user setup slot: a 30-character line with a
// cursor, fed one key at a time in the key-buffer form ("\xff" + scan code for extended
// keys). The dialog screen around it is setups/menus_ui.cpp.
#pragma once
#include <string>

namespace vol {

constexpr int kNameEditorBufferLength = 32;   // the buffer at the start: name + blanks

struct NameEditor {
  enum class State { kEditing, kSave, kCancel, kCloseWindow };
  std::string Buffer;     // code-page bytes; characters 1.. are Buffer[0..]
  int Cursor = 1;         // p, 1-based
  State state = State::kEditing;
};

// The editor for a slot whose name in memory is `current_name` (30 characters, or empty):
// the name padded with blanks to 32 characters, a name beginning with a zero byte
// replaced by blanks; cursor at 1.
NameEditor StartNameEditor(const std::string& current_name);

// One key: Esc cancels, Enter saves, the close button ("\xff" "k") asks to end the
// program, cursor left/right move, Backspace and Delete remove a character, a character
// with a code from 33 to 153 overwrites the one at the cursor and moves on; the 30th
// character typed saves at once. Keys after the editing has ended are ignored.
void FeedNameKey(NameEditor& editor, const std::string& key);

// The name to store when the editor ended with kSave (SlotSaveName of the buffer).
std::string EditedName(const NameEditor& editor);

}  // namespace vol
