// The hint line under the panel, the modal message screen with its face, the waiting
// helpers, the panel dot screen, the file-exists test and the general page-lock pair.
#include "app/messages.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>

#include "app/app.h"
#include "app/state.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "platform/paths.h"

namespace vol {

namespace {

constexpr size_t kHintWidth = 96;     // characters per hint line
constexpr int kHintRow1 = 46, kHintRow2 = 48, kHintColumn = 3;
constexpr int kHintBackground = 45;
constexpr int kHintDimColour = 6;

constexpr double kMessageDeadline = 80.0;       // seconds
constexpr double kBatchMessageDeadline = 13.0;  // seconds, while a batch runs
constexpr int kBrightMs = 890, kDimMs = 110;

// A key taken from the buffer; the close button ends the program here.
std::string TakeKeyOrShutdown() {
  std::string key = plat::TakeKey();
  if (key == kCloseKey) Shutdown();
  return key;
}

// The face of a message: headphones, face in the kind's colour, eyes and mouth.
void DrawFace(MessageKind kind) {
  const int colour = kind == kMessageNotice ? 10 : kind == kMessageWarning ? 12 : 208;
  std::mt19937 random(static_cast<uint32_t>(std::fmod(plat::Timer() * 1000.0, 4294967296.0)));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double fx = std::nearbyint(120.0 * unit(random) + 90.0);
  const double fy = std::nearbyint(5.0 * unit(random) - 2.0);
  g.FaceX = static_cast<int16_t>(fx);
  g.FaceY = static_cast<int16_t>(fy);

  // headband
  gfx::Arc(fx, 320, 25, 0.2, 2.9, 0);
  gfx::Arc(fx, 320, 25.5, 0.2, 2.9, 0);
  // ear cups, right then left
  for (double ear : {fx + 21, fx - 21}) {
    gfx::FillCircle(ear, 315, 7, 5);
    gfx::Circle(ear, 315, 7, 0);
  }
  // face
  gfx::FillCircle(fx, 320, 20, colour);
  gfx::Circle(fx, 320, 20, 0);
  gfx::Circle(fx, 320, 21, 0);
  // eyes: radius 3.2 to 4.4 in steps of 0.15
  const double ye = 315.0 - fy / 2.5 + kind / 2.0;
  for (int i = 0; i <= 8; ++i) {
    const double r = 3.2 + 0.15 * i;
    gfx::Circle(fx - 8, ye, r, 0);
    gfx::Circle(fx + 9, ye, r, 0);
  }
  // mouth
  if (kind == kMessageNotice) {  // a smile: radius 12.0 to 13.2
    for (int i = 0; i <= 6; ++i) gfx::Arc(fx, 320, 12.0 + 0.2 * i, 3.8 - fy / 5, 5.7 + fy / 5, 0);
  } else if (kind == kMessageWarning) {  // a frown: radius 11.0 to 12.2
    for (int i = 0; i <= 6; ++i) gfx::Arc(fx, 335, 11.0 + 0.2 * i, 0.5, 2.5, 0);
  } else {  // neutral
    gfx::FillCircle(fx, 323, 3, 8);
    gfx::Line(static_cast<int>(fx) - 7, 329, static_cast<int>(fx) + 7, 329, 0);
    gfx::Line(static_cast<int>(fx) - 5, 330, static_cast<int>(fx) + 5, 330, 8);
  }
}

}  // namespace

std::string T(const char* german, const char* english) {
  return Lang(g.UiLanguage, german, english);
}

std::string PathTail(const std::string& path, size_t characters) {
  const std::string shown = Cp437(path);   // one byte per character from here on
  return shown.size() > characters ? shown.substr(shown.size() - characters) : shown;
}

void DrawHintLine(std::string& line1, std::string& line2) {
  // 1. lock the page when nobody holds it
  if (g.LockOwner == kLockNone) {
    plat::LockPage();
    g.LockOwner = kLockHintLine;
  }
  // 2. the area: filled box inside three outlines
  gfx::FillBox(12, 352, 788, 390, kHintBackground);
  gfx::Box(11, 352, 789, 391, 7);
  gfx::Box(10, 351, 790, 392, 8);
  gfx::Box(9, 350, 791, 393, 0);
  // 3. default texts when line 1 is empty
  if (line1.empty()) {
    line2 = T("   Potis und Schalter berühren für Info.       Potis drehen mit linker/rechter Maustaste.",
              "   Touch any knob or key  for info.    Turn potis with left/right mousekey.");
    if (g.SourcePath.empty()) {
      line1 = T("   Jetzt zu bearbeitende Datei öffnen.  O-Taste  oder OPEN-Button. Ganzer Ordner: F11.",
                "   Open an audio-file now.  O-key  or  OPEN-Button. Entire folder: F11");
    } else {
      line1 = T("   Jetzt Einstellungen setzen, dann START-Button klicken.",
                "  Select settings now, then click START-button.");
    }
    if (g.Batch.BatchCount != 0) {
      line1 += T(" Aber F12 startet Stapelverarbeitung.", " But F12 starts batch processing.");
    }
  }
  // 4. exactly 96 characters per line
  line1 = Fit(line1, kHintWidth);
  line2 = Fit(line2, kHintWidth);
  gfx::Print(kHintRow1, kHintColumn, line1, 0, kHintBackground);
  gfx::Print(kHintRow2, kHintColumn, line2, 0, kHintBackground);
  // 5. show it in one step when this routine took the lock
  if (g.LockOwner == kLockHintLine) {
    plat::UnlockPage();
    g.LockOwner = kLockNone;
  }
}

void DrawHintLineDimmed(std::string& line1, std::string& line2) {
  line1 = Fit(line1, kHintWidth);
  line2 = Fit(line2, kHintWidth);
  gfx::Print(kHintRow1, kHintColumn, line1, kHintDimColour, kHintBackground);
  gfx::Print(kHintRow2, kHintColumn, line2, kHintDimColour, kHintBackground);
}

void ShowMessage() {
  // 1. only a key pressed after the message appeared ends it
  plat::FlushKeys();
  // 2. a hand pointer that was asked for
  if (g.CursorState == kHandWanted) InstallHandPointer();
  // 3. dot screen over the whole window
  for (int y = 1; y <= 525; y += 2) {
    for (int x = 1; x <= 799; x += 2) {
      gfx::Pset(x, y, 8);
      gfx::Pset(x + 1, y + 1, 7);
      gfx::Pset(x + 1, y, 7);
    }
  }
  // 4. key prompt
  gfx::FillBox(580, 400, 750, 421, kHintBackground);
  gfx::Box(580, 400, 750, 421, 0);
  gfx::Print(52, 75, T("Bel. Taste drücken.", "Press any key."), 0, kHintBackground);
  // 5. deadline: shorter while a batch runs, so that it goes on unattended
  g.MessageDeadline =
      plat::Timer() + (g.Batch.BatchRunning != 0 ? kBatchMessageDeadline : kMessageDeadline);
  // 6. the optional third line in a frame of blanks
  if (!g.NoticeLine.empty()) {
    const std::string blanks(g.NoticeLine.size() + 4, ' ');
    gfx::Print(g.NoticeRow - 1, g.NoticeColumn, blanks, 0, kHintBackground);
    gfx::Print(g.NoticeRow, g.NoticeColumn, "  " + g.NoticeLine + "  ", 0, kHintBackground);
    gfx::Print(g.NoticeRow + 1, g.NoticeColumn, blanks, 0, kHintBackground);
    g.NoticeLine.clear();
  }
  // 7. the face of the kind
  if (g.MessageMode != kMessageNone) DrawFace(g.MessageMode);
  // 8. blink: bright 890 ms, dim 110 ms, until a key or the deadline
  for (;;) {
    DrawHintLine(g.HintLine1, g.HintLine2);
    plat::Pause(kBrightMs);
    if (!TakeKeyOrShutdown().empty()) break;
    DrawHintLineDimmed(g.HintLine1, g.HintLine2);
    plat::Pause(kDimMs);
    if (!TakeKeyOrShutdown().empty() || plat::Timer() > g.MessageDeadline) break;
  }
  // 9. the hand pointer goes; clicks made on the message do not reach the panel
  if (g.CursorState == kHandInstalled) RemoveHandPointer();
  plat::ForgetClicks();
  // 10. empty lines, the panel again, the kind is stated anew by the next caller
  g.HintLine1.clear();
  g.HintLine2.clear();
  DrawPanel();
  g.MessageMode = kMessageNone;
}

void Say(const std::string& line1, const std::string& line2, MessageKind kind) {
  g.HintLine1 = line1;
  g.HintLine2 = line2;
  g.MessageMode = kind;
  ShowMessage();
}

void WaitForKey() {
  std::string key;
  do {
    plat::Pause(50);
    key = plat::TakeKey();
    plat::Pause(19);
  } while (key.empty());
  if (key == kCloseKey) Shutdown();
  plat::ForgetClicks();   // mouse buttons do not count here, and do not act afterwards
}

void DimPanel() {
  for (int x = 2; x <= 797; x += 3) {
    for (int y = 2; y <= 346; y += 3) {
      gfx::Pset(x, y, 8);
      gfx::Pset(x + 1, y + 1, 7);
      gfx::Pset(x + 2, y + 2, 7);
    }
  }
}

// Only a full path is taken ("/..." on Linux, "X:\..." on Windows); names shorter than 7
// characters are not. The answer is true for an existing file that is no folder.
bool FileExists(const std::string& path) {
  if (!plat::IsFullPath(path) || path.size() < 7) return false;
  const size_t slash = plat::LastSeparator(path);
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(std::filesystem::u8path(path), ec);
  if (ec) return false;
  return std::filesystem::is_regular_file(status);
}

bool TakePageLock(LockOwner owner) {
  if (g.LockOwner != kLockNone) return false;
  plat::LockPage();
  g.LockOwner = owner;
  return true;
}

void ReleasePageLock(bool took, LockOwner owner) {
  if (took && g.LockOwner == owner) {
    plat::UnlockPage();
    g.LockOwner = kLockNone;
  }
}

void BeginDraw() {
  if (g.LockOwner == kLockNone) {
    plat::LockPage();
    g.LockOwner = kLockGeneral;
  }
}

void EndDraw() {
  plat::Pause(5);
  if (g.LockOwner == kLockGeneral) {
    plat::UnlockPage();
    g.LockOwner = kLockNone;
  }
}

}  // namespace vol
