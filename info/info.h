// Information and diagrams: the seven info pages that are the program's manual, and the
// response diagrams of the EQ/HPF filter and of the band split, measured with sine bursts
// sent through the engine's own filters.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vol {

// ---- info pages -----------------------------------------------------------------------

constexpr int kInfoPageCount = 7;
constexpr int kExampleBars = 198;   // bars of the example picture on page 1

// One line of a page. Pages 1 to 5: Y and X are the pixel position of the text's top-left
// corner. Pages 6 and 7: Y is the text row and X the column. Text in UTF-8.
struct InfoLine {
  int16_t Y;
  int16_t X;
  const char* Text;
};
struct InfoPageText {
  bool Cells;                 // written in text cells (pages 6 and 7)
  const InfoLine* Lines;
  size_t Count;
};

// The lines of page p (1..7) in language l (1 German, 2 English), in drawing order.
const InfoPageText& InfoPageLines(int page, int language);
// Bar heights of the example picture (0..50), ended by -1.
extern const int16_t kExampleHeights[kExampleBars + 1];

// Shows the seven pages one after the other in the language of the user interface; any
// key turns the page, the close button ends the program. Draws the panel at the end.
void InfoPages();

// ---- filter response diagrams ---------------------------------------------------------

// Page 1: the EQ/HPF kernel, designed here from the current settings and the loaded rate;
// page 2: the band split, designed here for the current rate and crossover choice. A key
// during a sweep jumps to the next page; Esc at a sweep step ends the program. Draws the
// panel at the end.
void FilterDiagram();

}  // namespace vol
