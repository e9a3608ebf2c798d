// The idle loop: one key per turn, the held keys, the pointer, the caption animation,
// hover hints and clicks, and the dispatch of every command; the START test that leads
// into a run; the hand pointer, the mouse nudge, the free-memory screen and the open flow.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/mp3_ui.h"
#include "audio/output.h"
#include "audio/run_ui.h"
#include "audio/source_reader.h"
#include "batch/batch_ui.h"
#include "engine/eq_measure_ui.h"
#include "info/info.h"
#include "listening/listening.h"
#include "panel/click.h"
#include "panel/draw.h"
#include "panel/hints.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "setups/setups_ui.h"
#include "testgen/testgen_ui.h"

namespace vol {

namespace {

// Held keys by PC scan code.
constexpr int kScanCtrl = 29, kScanF1 = 59, kScanF2 = 60, kScanF11 = 87, kScanF12 = 88;
constexpr int kScanZero = 11;  // the 0 key of the main keyboard
constexpr double kPanelRedrawSeconds = 120.0;

// The pointer handling of a turn (step 20): hover hint of a resting pointer, the hand
// pointer, clicks on the panel, and the info pages.
void PointerHandling(int x, int y, int buttons) {
  // 1. a resting pointer shows the hint of the element under it
  if (x == g.LastMouseX && y == g.LastMouseY) ShowHoverHint(x, y);
  // 2. a clickable element asked for the hand pointer
  if (g.CursorState == kHandWanted) InstallHandPointer();
  // 3. moved in both directions: the hand pointer goes
  if (x != g.LastMouseX && y != g.LastMouseY && g.CursorState == kHandInstalled) RemoveHandPointer();
  // 4. a short pause between turns
  plat::Pause(30);
  // 5. a held button is a click on the panel
  if (buttons != 0) HandlePanelClick(x, y, buttons);
  // 6. the info pages, with the pointer hidden where it stands
  if (g.InfoRequested == 1) {
    if (g.CursorState == kHandInstalled) RemoveHandPointer();
    int mx = 0, my = 0;
    plat::PointerPosition(&mx, &my);
    if (mx > 1 && my > 1) {
      plat::Pause(5);
      plat::ShowMouse(false);
    }
    InfoPages();
    g.InfoRequested = 0;
    plat::Pause(5);
    plat::PointerPosition(&mx, &my);
    if (mx < 2 || my < 2) plat::MoveMouse(100, 100);
    plat::ShowMouse(true);
  }
}

// One idle turn. Returns true when the loop is left: a key was taken or START was
// requested.
bool IdleTurn() {
  // 1. the turn's pause, which leaves the processor to others while idle
  plat::Pause(30);
  plat::Pause(15);
  // 2. the panel is drawn at the latest every 120 s
  if (plat::Timer() - g.LastPanelDraw > kPanelRedrawSeconds) DrawPanel();
  // 3. one key
  const std::string key = plat::TakeKey();
  const std::string typed = Upper(key);
  plat::Pause(25);
  // 4. the close button (and a termination signal or the window taken away, which ask
  //    the same)
  if (key == kCloseKey || plat::TerminationSignal() != 0 || plat::DisplayLost()) Shutdown();
  // Files dropped onto the window: a new list, its first entry loaded
  const std::vector<std::string> dropped = plat::TakeDroppedFiles();
  if (!dropped.empty()) TakeDroppedFiles(dropped);
  // 5. Ctrl+F1: free memory
  if (plat::KeyHeld(kScanCtrl) && plat::KeyHeld(kScanF1)) FreeMemoryScreen();
  // 6. F11: a whole folder as batch list
  bool skip_to_11 = false;
  if (plat::KeyHeld(kScanF11)) {
    skip_to_11 = !FolderBatchFlow();
    DrawPanel();
  }
  if (!skip_to_11) {
    // 7. X with no source: the EQ measurement page
    if (typed == "X" && g.SourcePath.empty()) measureEqFilters();
    // 8. "\": the test-signal generator
    if (key == "\\") {
      TestSignalGenerator();
      DrawPanel();
      // on to step 22: the pointer position is remembered; the key ends the loop
      int x = 0, y = 0;
      plat::PointerPosition(&x, &y);
      g.LastMouseX = static_cast<int16_t>(x);
      g.LastMouseY = static_cast<int16_t>(y);
      return true;
    }
    // 9. O or the OPEN control: open a file; 10. the panel
    if (typed == "O" || g.OpenRequested != 0) {
      OpenFlow();
      DrawPanel();
    }
  }
  // 11. START is asked afresh in every turn: by F12 (12.) or a click (20.)
  g.StartRequested = 0;
  // 12. F12 with a batch list: start the batch
  if (plat::KeyHeld(kScanF12) && g.Batch.BatchCount != 0) StartBatch();
  // 13. caption animation; the pointer, with a click made since the last turn (a click
  //     released before this read counts once, at the place it was made)
  PulseOpenStart();
  int x = 0, y = 0, buttons = 0;
  plat::ReadMouse(&x, &y, &buttons);
  // 14. the envelope magnifier follows the pointer over the strips
  if (EnvelopePointer(x, y)) DrawPanel();
  // 15. space over the envelope strips: rehearse the zoomed stretch
  if (key == " " && y > 400) EnvelopeSpaceKey(y);
  if (plat::KeyHeld(kScanF2) && x > 1 && x < 129 && y > 150 && y < 261) {
    // 16. F2 over HPF and EQ: the filter response diagrams
    FilterDiagram();
  } else if (plat::KeyHeld(kScanZero) && x > 8 && x < 129 && y > 219 && y < 261) {
    // 17. 0 over the EQ: every band to 0 dB
    EqualizerToZero();
  } else if (typed == "W" && EnvelopeWKey(x, y)) {
    // 18., 19. W over the source or the result envelope: the external player
  } else {
    // 20. hover hints, hand pointer, clicks, info pages
    PointerHandling(x, y, buttons);
    // 21. START leaves the loop
    if (g.StartRequested == 1) return true;
  }
  // 22. remember the pointer; a turn that took a key leaves the loop
  g.LastMouseX = static_cast<int16_t>(x);
  g.LastMouseY = static_cast<int16_t>(y);
  return !key.empty();
}

// The START test after the loop was left: a run when START was requested and a file is
// loaded, otherwise the buffer is emptied and the loop starts again.
void StartTest() {
  // 1. a short pause; the hand pointer goes
  plat::Pause(50);
  if (g.CursorState == kHandInstalled) RemoveHandPointer();
  // 2. no start requested or nothing loaded: the keys typed meanwhile are dropped
  if (g.StartRequested != 1 || g.LoadedPath.empty()) {
    plat::FlushKeys();
    return;
  }
  // 3. the run, which ends in PanelRefresh
  RunProcessing();
  PanelRefresh();
}

}  // namespace

void MainLoop() {
  for (;;) {
    // Top of the loop: a running batch goes on first.
    if (g.Batch.BatchRunning != 0 && g.Batch.BatchIndex > g.Batch.BatchCount) {
      // 1. past the last entry: the batch is finished
      FinishBatch();
    }
    if (g.Batch.BatchRunning != 0 && g.Batch.BatchIndex <= g.Batch.BatchCount) {
      // 2. the next entry, which requests START; no idle turn
      LoadBatchEntry(g.Batch.BatchIndex);
    } else {
      // 3. the title back to normal; the idle turns
      if (g.TitleTimer != 0) {
        plat::SetTitle(kWindowTitle);
        g.TitleTimer = 0;
      }
      while (!IdleTurn()) {
      }
    }
    StartTest();
  }
}

void MouseNudge() {
  int x = 0, y = 0;
  plat::PointerPosition(&x, &y);
  if (x > 2 && y > 2) {
    plat::ShowMouse(false);
    plat::MoveMouse(x - 1, y);
    plat::Pause(9);
    plat::MoveMouse(x, y);
    plat::ShowMouse(true);
  }
}

void InstallHandPointer() {
  plat::SetHandPointer(true);
  g.CursorState = kHandInstalled;
  MouseNudge();
}

void RemoveHandPointer() {
  plat::SetHandPointer(false);
  MouseNudge();
  g.CursorState = kHandOff;
}

void FreeMemoryScreen() {
  // 1. colour 0 on 14, cleared; an empty line; the buffer emptied
  gfx::Clear(14);
  plat::Pause(50);
  plat::FlushKeys();
  // 2. the free memory, until a key
  std::string key;
  do {
    const long long bytes = plat::MemAvailableBytes();
    const long long megabytes = bytes > 0 ? bytes / 1024 / 1024 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%8lld", megabytes);
    gfx::Print(55, 1, std::string(text) + " MByte RAM free", 0, 14);
    plat::Pause(200);
    key = plat::TakeKey();
  } while (key.empty());
  if (key == kCloseKey) Shutdown();
  // 3. the panel again
  DrawPanel();
}

void SayEarlierCopy(const char* german_tip) {
  Say(T(" Datei wurde vermutlich bereits bearbeitet.", " File has probably been processed already."),
      T(german_tip,
        "       Tipp: remove the <copy> in the filename. You can do that in the Open-Window (F2)."),
      kMessageWarning);
}

void TakeLastFolderOf(const std::string& path) {
  const size_t slash = plat::LastSeparator(path);
  g.LastFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (g.LastFolder.size() >= 3 && g.LastFolder.size() <= 99) StoreLastFolder();
}

void OpenFlow() {
  // 1. the request is taken; an MP3 buffer of the previous file goes
  g.OpenRequested = 0;
  g.SourceIsMp3 = 0;
  DeleteMp3Buffer();
  // 2. the file dialog in the last folder
  g.SourcePath = FileDialog(AudioFileFilters(), 1, g.LastFolder);
  // 3. an earlier output is refused
  if (!g.SourcePath.empty() && IsCopyName(g.SourcePath, CopyMarks::kAnywhere)) {
    SayEarlierCopy("       Tipp: das <copy> im Dateinamen entfernen. Das geht auch im Öffnen-Fenster (F2).");
    g.SourcePath.clear();
    g.LoadedPath.clear();
    EnvelopeZoomOff(false);
    g.ResultShown = 0;
    DrawPanel();
    return;
  }
  // 4. cancelled
  if (g.SourcePath.empty()) {
    g.ResultShown = 0;
    return;
  }
  // 5. the folder of the file becomes the last folder, and is stored
  TakeLastFolderOf(g.SourcePath);
  // 6. keys typed meanwhile are dropped; no result is shown yet
  plat::FlushKeys();
  g.ResultShown = 0;
  // 7. MP3 through the decoder, WAV through the check and envelope
  if (EndsWithIgnoringCase(g.SourcePath, ".MP3")) {
    Mp3Decode();
  } else if (HasAudioExtension(g.SourcePath)) {
    // WAV, and every other container the reader takes
    const bool accepted = BuildSourceEnvelope(g.SourcePath);
    DropBatch(g.Batch);
    g.LoadedPath = accepted ? g.SourcePath : std::string();
  } else {
    g.SourcePath.clear();
    EnvelopeZoomOff(false);
  }
}

}  // namespace vol
