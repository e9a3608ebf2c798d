// The ways out of the program: the orderly Shutdown with its deletions, the error
// handler with its restart after a failed output creation, the general error report,
// and the white error box with its line input.
#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {

std::array<std::string, 16> ErrorLines;
bool ErrorHandlerInstalled = false;

namespace {

constexpr int kReportWidth = 66;          // characters per report line
constexpr double kReportBlinkSeconds = 4.0;
constexpr int kReportWhiteMs = 700, kReportRedMs = 600;
constexpr int kErrorBoxColumn = 10, kErrorBoxRow = 3;

// The general report: red on white at the top left, a blinking square for 4 s, then a
// key, then the end. The temporary files stay.
[[noreturn]] void GeneralReport(int line) {
  const std::string lines[7] = {
      "",
      " An Error occured. Unbekannter Fehler.",
      "",
      " Error in Line " + std::to_string(line),
      "",
      std::string(" Sorry - Please, send report to ") + kMakerAddress,
      "",
  };
  for (int i = 0; i < 7; ++i) gfx::Print(i + 1, 1, Fit(lines[i], kReportWidth), 4, 15);
  const double start = plat::Timer();
  while (plat::Timer() - start < kReportBlinkSeconds) {
    gfx::FillBox(450, 10, 470, 30, 15);
    plat::Pause(kReportWhiteMs);
    gfx::FillBox(450, 10, 470, 30, 4);
    plat::Pause(kReportRedMs);
  }
  while (plat::TakeKey().empty()) plat::Pause(50);
  plat::Exit(0);
}

}  // namespace

void Shutdown() {
  // 1.-3. Files are held by the streams of their owners and closed as the program ends.
  plat::Pause(30);
  plat::Pause(15);
  // A program still at work for the program (lame) ends first: it writes no file after it.
  plat::EndWatchedPrograms();
  // 4.-6. the temporary files: the program's own (a run's buffer included, which it still
  //       holds open), never a file that another program holds or that is not this user's
  if (plat::OwnLeftOver(g.BufferPath)) {
    plat::RemoveName(g.BufferPath);
    plat::Pause(30);
  }
  if (plat::OwnLeftOver(g.Mp3BufferPath)) {
    plat::RemoveName(g.Mp3BufferPath);
    plat::Pause(30);
  }
  if (plat::OwnLeftOver(g.RehearsalPath)) plat::RemoveName(g.RehearsalPath);
  // ... and every other working file the program still has
  plat::RemoveWorkingFiles();
  // 7. the program ends
  plat::Exit(0);
}

void ErrorHandler(int line) {
  if (g.ErrorMarker != 1) GeneralReport(line);
  // A failed creation of the output file: the bilingual box, then the restart point.
  const char* box[9] = {"Error",
                        "",
                        "Copy Filename ist probably protectet.",
                        "Or Disc full/not available.",
                        "",
                        "Copy Dateiname ist geschützt.",
                        "Oder Speichermedium voll/entfernt.",
                        "",
                        "OK - Please restart."};
  for (int i = 0; i < 9; ++i) ErrorLines[i] = Cp437(box[i]);
  ErrorBox(kErrorBoxColumn, kErrorBoxRow);
  // The files of the dropped run were closed when the failure left their scopes; the
  // caller resumes at start-up step 5.
}

void ErrorBox(int column, int row) {
  // 1. the last non-empty line and the longest line
  int n = 0;
  size_t w = 0;
  for (int i = 0; i < 16; ++i) {
    if (!ErrorLines[i].empty()) n = i + 1;
    w = std::max(w, ErrorLines[i].size());
  }
  // 2. the white box
  gfx::FillBox(8 * column - 14, 16 * row - 22, 8 * (column + static_cast<int>(w)) + 6,
               16 * (row + n) + 6, 15);
  // 3. the lines, each emptied once printed
  int echo_row = row, echo_column = column;
  for (int i = 1; i <= n; ++i) {
    gfx::Print(row + i - 1, column, ErrorLines[i - 1], 0, 15);
    echo_row = row + i - 1;
    echo_column = column + static_cast<int>(ErrorLines[i - 1].size());
    ErrorLines[i - 1].clear();
  }
  // 4. one line of typed input, echoed after the last text, ended by Enter; discarded
  while (!plat::TakeKey().empty()) {
  }
  std::string typed;
  for (;;) {
    const std::string key = plat::TakeKey();
    if (key.empty()) {
      plat::Pause(20);
      continue;
    }
    if (key == kCloseKey) Shutdown();
    if (key == "\r" || key == "\n") break;
    if (key == "\b") {
      if (!typed.empty()) {
        typed.pop_back();
        gfx::Print(echo_row, echo_column + static_cast<int>(typed.size()), " ", 0, 15);
      }
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 32) {
      gfx::Print(echo_row, echo_column + static_cast<int>(typed.size()), key, 0, 15);
      typed += key;
    }
  }
}

}  // namespace vol
