// Items of the vocal and instrument setup menus.
#include "setups/menus.h"

#include <cmath>

#include "settings/settings.h"
#include "settings/settings_text.h"
#include "setups/builtin.h"

namespace vol {

namespace {

// Holds both setup menus as fixed tables and turns a press height into one of their items. A
// height becomes an index, which is looked up in the open menu's table; the same table supplies
// the rows and texts for drawing. What is seen and what is hit therefore agree only while an
// item's row and index values are changed together.
constexpr int kMenuAreaX1 = 600, kMenuAreaX2 = 776, kMenuAreaY1 = 250, kMenuAreaY2 = 512;
constexpr int kIndexOffset = 34;   // n = nearest(y/8 - 34)

// The index values are row - 35 and row - 34: row 36 has 1 and 2, row 57 has 22 and 23. One of the
// last two fields is -1 and the other tells what a press does. The prefix differs by language
// here, so `first` stays empty. The four leading blanks of the attributes leave room for their
// check circles.
const std::vector<SetupMenuItem> kVocalItems = {
    {36, "", "VOKAL: Sopran_Soft", "VOCAL: Soprano_Soft", 1, 2, kSopranoSoft, -1},
    {38, "", "VOKAL: Sopran_Medium", "VOCAL: Soprano_Medium", 3, 4, kSopranoMedium, -1},
    {40, "", "VOKAL: Sopran_Hart", "VOCAL: Soprano_Hard", 5, 6, kSopranoHard, -1},
    {43, "", "VOKAL: Alt_Soft", "VOCAL: Alto_Soft", 8, 9, kAltoSoft, -1},
    {45, "", "VOKAL: Alt_Medium", "VOCAL: Alto_Medium", 10, 11, kAltoMedium, -1},
    {47, "", "VOKAL: Alt_Hart", "VOCAL: Alto_Hard", 12, 13, kAltoHard, -1},
    {50, "", "VOKAL: Bass_Soft", "VOCAL: Bass_Soft", 15, 16, kBassSoft, -1},
    {52, "", "VOKAL: Bass_Medium", "VOCAL: Bass_Medium", 17, 18, kBassMedium, -1},
    {54, "", "VOKAL: Bass_Hart", "VOCAL: Bass_Hard", 19, 20, kBassHard, -1},
    {57, "", "    weniger Muff", "    less muddy", 22, 23, -1, kLessMuddyItem},
    {59, "", "    weniger Nase", "    less nose", 24, 25, -1, kLessNoseItem},
    {61, "", "    weniger Zisch", "    less hissing", 26, 27, -1, kLessHissingItem},
    {63, "", "    mehr Präsenz", "    more presence", 28, 29, -1, kMorePresenceItem},
};

// `first` holds a prefix that is the same in both languages; the strings item differs from its
// first word on, so its whole text sits in the language fields. With attribute -1 throughout, no
// press in this menu counts as a toggle.
const std::vector<SetupMenuItem> kInstrumentItems = {
    {36, "BassDrum: ", "allgemein", "general", 1, 2, kBassDrumGeneral, -1},
    {38, "BassDrum: ", "mehr Druck", "more drive", 3, 4, kBassDrumMoreDrive, -1},
    {40, "Snare: ", "allgemein", "general", 5, 6, kSnareGeneral, -1},
    {42, "Snare: ", "kontrolliert", "controlled", 7, 8, kSnareControlled, -1},
    {44, "Snare: ", "knallt", "popping", 9, 10, kSnarePopping, -1},
    {46, "Toms:  ", "allgemein", "general", 11, 12, kTomsGeneral, -1},
    {48, "Overhead: ", "allgemein", "general", 13, 14, kOverheadGeneral, -1},
    {51, "E-Bass: ", "allgemein", "general", 16, 17, kEBassGeneral, -1},
    {53, "Slap-Bass: ", "allgemein", "genral", 18, 19, kSlapBassGeneral, -1},
    {55, "Slap-Bass: ", "dicht", "dense", 20, 21, kSlapBassDense, -1},
    {57, "E-Git: ", "clean", "clean", 22, 23, kEGitClean, -1},
    {59, "E-Git: ", "lead", "lead", 24, 25, kEGitLead, -1},
    {61, "A-Git: ", "allgemein", "general", 26, 27, kAGitGeneral, -1},
    {63, "", "Streicher: allgemein", "Strings: general", 28, 29, kStringsGeneral, -1},
};

}  // namespace

const std::vector<SetupMenuItem>& SetupMenuItems(SetupMenu menu) {
  return menu == SetupMenu::kVocal ? kVocalItems : kInstrumentItems;
}

std::string SetupMenuItemText(const SetupMenuItem& item, int ui_language) {
  return Cp437(item.first) + Lang(ui_language, item.german, item.english);
}

// Looks at the height alone, so x has to be checked with InSetupMenuArea first. The result points
// into a constant table and must not be freed.
const SetupMenuItem* SetupMenuItemAt(SetupMenu menu, int y) {
  // y 280 gives 35 - 34 = 1 and y 290 gives 2.25, so 2: both choose the soft soprano. y 328 gives
  // 7, a gap in the vocal menu but the controlled snare in the other.
  const int n = static_cast<int>(NearestEven(y / 8.0 - kIndexOffset));
  for (const SetupMenuItem& item : SetupMenuItems(menu))
    if (n == item.n1 || n == item.n2) return &item;
  return nullptr;
}

// The bounds are inclusive, and being inside does not mean being on an item: y 512 gives index 30,
// which neither table has.
bool InSetupMenuArea(int x, int y) {
  return x >= kMenuAreaX1 && x <= kMenuAreaX2 && y >= kMenuAreaY1 && y <= kMenuAreaY2;
}

void SetupMenuHint(SetupMenu menu, int ui_language, std::string* line1, std::string* line2) {
  if (menu == SetupMenu::kVocal) {
    *line1 = Lang(ui_language, " Wähle ein VOKAL-Setup.", " Select a VOCAL-SETUP.");
    *line2 = Lang(ui_language, " Die unteren vier Eigenschaften gelten NUR für diese SETUPS.",
                  " The four attributes are valid ONLY for these SETUPS.");
  } else {
    *line1 = Lang(ui_language, " Wähle ein INSTRUMENT-Setup.", " Select an INSTRUMENT-SETUP.");
    *line2 = Lang(ui_language, " Anschliessend nur noch mit dem GAIN-Regler (1) angleichen.",
                  " Then adjust your record by using the GAIN-knob (1).");
  }
}

}  // namespace vol
