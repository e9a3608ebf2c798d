// Hover hints: the two hint-line texts that explain the panel element under a resting
// pointer, in the current language, and the request for the hand pointer.
#pragma once
#include <string>

#include "panel/click.h"

namespace vol {

// The element under the pointer in the order of the hover tests (differs from the
// click order; the envelope areas need a loaded source or a shown result).
PanelHit FindHoverTarget(int x, int y);

// The two hint texts (code page 437) for an element, composed from the current
// settings; *hand is set when the element asks for the hand pointer. For kNone both
// lines are empty (the hint line then shows its default texts).
void ComposeHoverHint(const PanelHit& hit, std::string* line1, std::string* line2,
                      bool* hand);

// Called by the idle loop when the pointer rests on one pixel (and after a gate click):
// puts the element's two lines on the hint line and sets `CursorState` from kHandOff to kHandWanted over
// clickable elements. Waits 80 ms after a gate hint.
void ShowHoverHint(int x, int y);

// "hh:mm:ss" of a playing time without its first character, e.g. "0:03:25".
std::string PlayingTimeText(double seconds);

}  // namespace vol
