// The MORE V and MORE I menus: a box over the SETUP area and the envelopes, chosen by a
// press on an item; the vocal menu also toggles its four attributes.
#include <array>

#include "app/messages.h"
#include "app/state.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "setups/menus.h"
#include "setups/setups_ui.h"

namespace vol {

namespace {

// Runs a setup menu as a blocking loop: draw, poll until a press or until the pointer leaves the
// area, act, wait for the release. A press on an attribute changes a local set of attributes and
// draws the menu again. Anything else closes it, a setup being applied first with the attributes
// gathered so far, so attributes must be pressed before the setup.
constexpr int kPollMs = 20;
constexpr int kReleasePauseMs = 50;
constexpr int kBoxX1 = 600, kBoxY1 = 269, kBoxX2 = 793, kBoxY2 = 512;
constexpr int kBoxPaper = 30, kBoxFrame = 0, kItemInk = 0, kItemOffInk = 8;
constexpr int kItemCol = 77;
constexpr int kBarX1 = 601, kBarY1 = 438, kBarX2 = 792, kBarY2 = 440, kBarColour = 8;
constexpr int kCheckX = 616;
// Indexed by VocalAttributeItem, so the order must follow that enum. Each height also falls on its
// own item: 451 / 8 - 34 = 22.375 gives index 22, less muddy.
constexpr int kCheckY[4] = {451, 467, 483, 499};   // in attribute order
constexpr int kCheckRadius = 6, kCheckDotRadius = 4;
constexpr int kCheckFace = 29, kCheckRing = 0, kCheckDot = 21;
const std::string kCloseKey = "\xff" "k";

// Takes a key on every poll so that the window's close button still works while a menu blocks;
// other keys taken here are dropped.
void ReadPointer(int* x, int* y, int* buttons) {
  if (plat::TakeKey() == kCloseKey) Shutdown();
  plat::ReadMouse(x, y, buttons);
}

void WaitForRelease() {
  int x, y, buttons;
  for (ReadPointer(&x, &y, &buttons); buttons != 0; ReadPointer(&x, &y, &buttons))
    plat::Pause(kPollMs);
}

// The default case stands for kMorePresenceItem, but -1 would land there too, so callers test for
// an attribute first.
bool AttributeOn(const VocalAttributes& a, int item) {
  switch (item) {
    case kLessMuddyItem: return a.LessMuddy;
    case kLessNoseItem: return a.LessNose;
    case kLessHissingItem: return a.LessHissing;
    default: return a.MorePresence;
  }
}

void ToggleAttribute(VocalAttributes& a, int item) {
  switch (item) {
    case kLessMuddyItem: a.LessMuddy = !a.LessMuddy; break;
    case kLessNoseItem: a.LessNose = !a.LessNose; break;
    case kLessHissingItem: a.LessHissing = !a.LessHissing; break;
    default: a.MorePresence = !a.MorePresence; break;
  }
}

void DrawMenu(SetupMenu menu, const VocalAttributes& attributes) {
  BeginDraw();
  gfx::FillBox(kBoxX1, kBoxY1, kBoxX2, kBoxY2, kBoxPaper);
  gfx::Box(kBoxX1, kBoxY1, kBoxX2, kBoxY2, kBoxFrame);
  for (const SetupMenuItem& item : SetupMenuItems(menu)) {
    const bool attribute = item.attribute >= 0;
    const bool on = attribute && AttributeOn(attributes, item.attribute);
    gfx::Print(item.row, kItemCol, SetupMenuItemText(item, g.UiLanguage),
               attribute && !on ? kItemOffInk : kItemInk, kBoxPaper);
    // Setups stop here: their attribute of -1 would index before the start of kCheckY.
    if (!attribute) continue;
    const int y = kCheckY[item.attribute];
    gfx::FillCircle(kCheckX, y, kCheckRadius, kCheckFace);
    gfx::Circle(kCheckX, y, kCheckRadius, kCheckRing);
    if (on) gfx::FillCircle(kCheckX, y, kCheckDotRadius, kCheckDot);
  }
  if (menu == SetupMenu::kVocal) gfx::FillBox(kBarX1, kBarY1, kBarX2, kBarY2, kBarColour);
  EndDraw();
}

void RunMenu(SetupMenu menu) {
  // The click that opened the menu may still be held and would otherwise count as a choice.
  WaitForRelease();
  std::string line1, line2;
  SetupMenuHint(menu, g.UiLanguage, &line1, &line2);
  DrawHintLine(line1, line2);

  VocalAttributes attributes;   // all off whenever the menu opens
  while (true) {
    DrawMenu(menu, attributes);
    int x, y, buttons;
    // A pointer already outside the area ends this at the first reading, which closes the menu.
    for (ReadPointer(&x, &y, &buttons); buttons == 0 && InSetupMenuArea(x, y);
         ReadPointer(&x, &y, &buttons))
      plat::Pause(kPollMs);

    // A press between items gives nullptr and closes the menu without changing a setting, just as
    // leaving it does.
    const SetupMenuItem* item =
        buttons != 0 && InSetupMenuArea(x, y) ? SetupMenuItemAt(menu, y) : nullptr;
    const bool toggled = item && item->attribute >= 0;
    if (toggled) ToggleAttribute(attributes, item->attribute);
    else if (item) ApplyBuiltinSetup(item->setup, attributes);

    WaitForRelease();
    // The second wait catches a button that is down again after the pause, such as from contact
    // bounce.
    plat::Pause(kReleasePauseMs);
    WaitForRelease();
    if (!toggled) break;
  }
  // Also needed when no setup was applied, to replace the menu box.
  DrawPanel();
}

}  // namespace

void VocalSetupMenu() { RunMenu(SetupMenu::kVocal); }
void InstrumentSetupMenu() { RunMenu(SetupMenu::kInstrument); }

}  // namespace vol
