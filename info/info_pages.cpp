// The info pages: seven full-window pages of help text, turned by any key. Pages 1 to 5
// are drawn at pixel positions, pages 6 and 7 in text cells; every page gets a light relief
// edge below its black strokes, and page 1 shows an example of what a run does to a file.
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "engine/rounding.h"
#include "info/info.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Palette indexes.
constexpr int kInk = 0;            // text, bars and the bars of the picture
constexpr int kPaper = 29;         // page background
constexpr int kRelief = 7;         // the light edge below black strokes
constexpr int kDragDropInk = 8;    // page 3: the drag-and-drop lines
constexpr int kLastPromptInk = 32; // page 7: the prompt
constexpr int kStripColour = 7;    // the two strips of the example picture

// The relief pass covers these pixels.
constexpr int kReliefLastRow = 520;
constexpr int kReliefFirstColumn = 8, kReliefLastColumn = 795;

// Page 3: the lines from y 390 to 442 tell how to drop files onto the program.
constexpr int kDragDropPage = 3, kDragDropTop = 390, kDragDropBottom = 442;

// Page 5: six bars from x 16 to 784, given by their top and bottom rows.
constexpr int kBarPage = 5, kBarLeft = 16, kBarRight = 784;
constexpr int kBars[][2] = {{29, 31}, {73, 75}, {143, 145}, {185, 187}, {311, 313}, {395, 397}};

// Example picture: the unprocessed file above, the processed one below.
constexpr int kStripLeft = 15, kStripRight = 420;
constexpr int kUpperStripTop = 67, kUpperBase = 120;
constexpr int kLowerStripTop = 132, kLowerBase = 185;
constexpr int kFirstBarX = 16, kBarPitch = 2;
constexpr double kRaise = 1.8;       // every bar raised by this factor ...
constexpr double kKnee = 38.0;       // ... and the part above 38 pixels ...
constexpr double kAboveKnee = 0.2;   // ... reduced to a fifth

// Prompt positions of pages 1 to 5 (x 16, y for German and English), and the text rows
// of pages 6 and 7.
constexpr int kPromptX = 16;
constexpr int kPromptY[5][2] = {{481, 481}, {468, 455}, {494, 494}, {481, 481}, {490, 490}};
constexpr int kPage6PromptRow[2] = {63, 62};
constexpr int kPage7PromptRow = 64;

int LanguageIndex(int language) { return language == kEnglish ? 1 : 0; }

std::string Prompt(int page, int language) {
  if (page == kInfoPageCount)
    return Lang(language, " WEITER  (beliebige Taste)  Zum Programm.",
                " GO ON (Any Key)  back to main page.");
  const std::string next = std::to_string(page + 1);
  return language == kEnglish ? "GO ON (Any Key)  TO Page " + next + " of 7."
                              : "WEITER  (beliebige Taste)  Zur Seite " + next + " von 7.";
}

void DrawTexts(int page, int language) {
  const InfoPageText& text = InfoPageLines(page, language);
  for (size_t n = 0; n < text.Count; ++n) {
    const InfoLine& line = text.Lines[n];
    const std::string bytes = Cp437(line.Text);
    if (text.Cells) {
      gfx::Print(line.Y, line.X, bytes, kInk, kPaper);
    } else {
      const bool dragDrop =
          page == kDragDropPage && line.Y >= kDragDropTop && line.Y <= kDragDropBottom;
      gfx::DrawText(line.X, line.Y, bytes, dragDrop ? kDragDropInk : kInk);
    }
  }
  if (page == kBarPage)
    for (const auto& bar : kBars) gfx::Box(kBarLeft, bar[0], kBarRight, bar[1], kInk);
}

// The prompt is written where it stands, without a new line after it (no scrolling).
void DrawPrompt(int page, int language) {
  const std::string text = Prompt(page, language);
  if (page <= 5) {
    gfx::DrawText(kPromptX, kPromptY[page - 1][LanguageIndex(language)], text, kInk);
  } else if (page == 6) {
    gfx::Print(kPage6PromptRow[LanguageIndex(language)], 1, " " + text, kInk, kPaper);
  } else {
    gfx::Print(kPage7PromptRow, 1, text, kLastPromptInk, kPaper);
  }
}

// A pixel that is not black becomes the relief colour when the pixel above it, or the one
// above and to the left, is black. Pixels outside the window count as not black, so row 0
// keeps its colours; changed pixels stay not black, so the scan order does not matter.
void ReliefPass() {
  for (int y = 0; y <= kReliefLastRow; ++y)
    for (int x = kReliefFirstColumn; x <= kReliefLastColumn; ++x) {
      if (gfx::Point(x, y) == kInk) continue;
      if (gfx::Point(x, y - 1) == kInk || gfx::Point(x - 1, y - 1) == kInk)
        gfx::Pset(x, y, kRelief);
    }
}

// Height of a bar in the processed strip: raised, and compressed above the knee.
int ProcessedHeight(int h) {
  int raised = roundToInt(h * kRaise);
  if (raised > kKnee) raised = roundToInt((raised - kKnee) * kAboveKnee + kKnee);
  return raised;
}

void ExamplePicture() {
  gfx::FillBox(kStripLeft, kUpperStripTop, kStripRight, kUpperBase, kStripColour);
  gfx::FillBox(kStripLeft, kLowerStripTop, kStripRight, kLowerBase, kStripColour);
  int x = kFirstBarX;
  for (const int16_t* h = kExampleHeights; *h >= 0; ++h) {
    gfx::Box(x, kUpperBase, x + 1, kUpperBase - *h, kInk);
    gfx::Box(x, kLowerBase, x + 1, kLowerBase - ProcessedHeight(*h), kInk);
    x += kBarPitch;
  }
}

}  // namespace

void InfoPages() {
  const int language = g.UiLanguage == kEnglish ? kEnglish : kGerman;
  // 1. the page is drawn locked and shown in one step
  BeginDraw();
  for (int page = 1; page <= kInfoPageCount; ++page) {
    // 2.1 - 2.5
    gfx::Clear(kPaper);
    DrawTexts(page, language);
    DrawPrompt(page, language);
    ReliefPass();
    if (page == 1) ExamplePicture();   // after the relief: the picture gets no edge
    // 2.6 - 2.8: shown; a key that is already waiting turns the page at once
    EndDraw();
    WaitForKey();
    BeginDraw();
  }
  // 3. the panel, shown in one step
  DrawPanel();
  EndDraw();
}

}  // namespace vol
