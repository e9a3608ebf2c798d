// The menu contents: every item is chosen by a press on its own text row, the gaps
// choose nothing, and every setup of the menus is one of the built-in ones.
#include <gtest/gtest.h>

#include <set>

#include "setups/builtin.h"
#include "setups/menus.h"

namespace vol {
namespace {

// Checks the two setup menus: which pixel line chooses which item, which setups the items lead to,
// the texts by language, and the area where presses count. Text rows are numbered from 1 and are 8
// pixels high, so row r covers y from 8(r-1) to 8r-1. Items come from SetupMenuItems, and
// SetupMenuItemAt maps a y position back to one of them or to null.
TEST(SetupMenus, PressOnAnItemRowChoosesIt) {
  for (SetupMenu menu : {SetupMenu::kVocal, SetupMenu::kInstrument}) {
    for (const SetupMenuItem& item : SetupMenuItems(menu)) {
      for (int y = 8 * (item.row - 1); y < 8 * item.row; ++y) {
        const SetupMenuItem* chosen = SetupMenuItemAt(menu, y);
        ASSERT_NE(chosen, nullptr) << "row " << item.row << " y " << y;
        EXPECT_EQ(chosen->row, item.row) << "y " << y;
      }
    }
  }
  // Between the groups (n = 7, 14, 21) and above the first item nothing is chosen.
  EXPECT_EQ(SetupMenuItemAt(SetupMenu::kVocal, 8 * 41), nullptr);
  // y = 440 is the first pixel line of text row 56.
  EXPECT_EQ(SetupMenuItemAt(SetupMenu::kVocal, 8 * 55), nullptr);
  EXPECT_EQ(SetupMenuItemAt(SetupMenu::kInstrument, 8 * 49), nullptr);
  EXPECT_EQ(SetupMenuItemAt(SetupMenu::kVocal, 270), nullptr);
}

TEST(SetupMenus, ItemsCoverTheVocalAndInstrumentSetups) {
  std::set<int> vocal, instruments;
  int attributes = 0;
  for (const SetupMenuItem& item : SetupMenuItems(SetupMenu::kVocal)) {
    // An item with a negative setup number stands for an attribute, not for a setup to load. The
    // sets drop duplicates, so the sizes below count distinct setups.
    if (item.setup >= 0) vocal.insert(item.setup);
    else ++attributes;
  }
  for (const SetupMenuItem& item : SetupMenuItems(SetupMenu::kInstrument))
    instruments.insert(item.setup);
  EXPECT_EQ(vocal.size(), 9u);
  EXPECT_EQ(attributes, 4);
  EXPECT_EQ(instruments.size(), 14u);
  for (int id : vocal) EXPECT_TRUE(IsVocalSetup(id));
  for (int id : instruments) EXPECT_TRUE(id >= kBassDrumGeneral && id < kBuiltinSetupCount);
}

TEST(SetupMenus, TextsInBothLanguages) {
  const auto& instruments = SetupMenuItems(SetupMenu::kInstrument);
  EXPECT_EQ(SetupMenuItemText(instruments[8], 2), "Slap-Bass: genral");
  EXPECT_EQ(SetupMenuItemText(instruments[5], 1), "Toms:  allgemein");
  EXPECT_EQ(SetupMenuItemText(instruments[13], 2), "Strings: general");
  const auto& vocal = SetupMenuItems(SetupMenu::kVocal);
  // The texts are compared byte for byte, leading and double blanks included. The umlauts are
  // single bytes here, not UTF-8 pairs.
  EXPECT_EQ(SetupMenuItemText(vocal[12], 1), "    mehr Pr\x84senz");
  EXPECT_EQ(SetupMenuItemText(vocal[2], 2), "VOCAL: Soprano_Hard");
  std::string l1, l2;
  SetupMenuHint(SetupMenu::kVocal, 1, &l1, &l2);
  EXPECT_EQ(l1, " W\x84hle ein VOKAL-Setup.");
  EXPECT_EQ(l2, " Die unteren vier Eigenschaften gelten NUR f\x81r diese SETUPS.");
}

TEST(SetupMenus, PollingArea) {
  EXPECT_TRUE(InSetupMenuArea(600, 250));
  // The right edge belongs to the area: x = 776 is inside and 777 outside.
  EXPECT_TRUE(InSetupMenuArea(776, 512));
  EXPECT_FALSE(InSetupMenuArea(777, 300));
  EXPECT_FALSE(InSetupMenuArea(650, 249));
  EXPECT_FALSE(InSetupMenuArea(599, 300));
}

}  // namespace
}  // namespace vol
