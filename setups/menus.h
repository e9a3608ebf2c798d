// The contents of the MORE V (vocal) and MORE I (instrument) menus: their items, rows,
// texts and the choice that a press at a given height makes. The screens that draw them
// and wait for the pointer are setups/menus_ui.cpp.
#pragma once
#include <string>
#include <vector>

namespace vol {

enum class SetupMenu { kVocal, kInstrument };

// The four vocal attributes in their menu order (rows 57, 59, 61, 63).
enum VocalAttributeItem { kLessMuddyItem = 0, kLessNoseItem, kLessHissingItem, kMorePresenceItem };

struct SetupMenuItem {
  int row;                  // text row; the text starts at column 77
  const char* first;        // text part printed as it stands ("BassDrum: ", "VOKAL: " ...)
  const char* german;       // second part, German (UTF-8)
  const char* english;      // second part, English (UTF-8)
  int n1, n2;               // the two index values that choose it
  int setup;                // BuiltinSetup id, or -1 for an attribute
  int attribute;            // VocalAttributeItem, or -1 for a setup
};

const std::vector<SetupMenuItem>& SetupMenuItems(SetupMenu menu);

// The item text in the language (1 German, 2 English), in code page 437.
std::string SetupMenuItemText(const SetupMenuItem& item, int ui_language);

// The item chosen by a press at pixel height y: n = nearest(y/8 - 34) and the item whose
// two index values contain n; nullptr when no item has it.
const SetupMenuItem* SetupMenuItemAt(SetupMenu menu, int y);

// The area in which the open menu keeps polling (x 600..776, y 250..512).
bool InSetupMenuArea(int x, int y);

// The hint-line lines shown while the menu is open, code page 437.
void SetupMenuHint(SetupMenu menu, int ui_language, std::string* line1, std::string* line2);

}  // namespace vol
