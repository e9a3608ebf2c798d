// Start-up from program entry to the first turn of the idle loop, with the restart point
// that the error handler resumes at; ViewReset and PanelRefresh, the re-entry steps of
// later flows; the window program and the test harness around it.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/file_failure.h"
#include "audio/mp3.h"
#include "audio/output.h"
#include "batch/batch_ui.h"
#include "engine/engine.h"
#include "listening/listening.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "setups/builtin.h"
#include "setups/setups_ui.h"

namespace vol {

namespace {

constexpr int kRehearsalNames = 99;

// The factory setup with the vocal attributes, as steps 10 and 17 set it.
void ApplyFactorySetup() { ApplyBuiltinSetup(kFactorySetup, VocalAttributes(), false); }

// Steps 1 to 4: the window, its title and the hand pointer.
bool OpenProgramWindow() {
  // 1. the window; text colour 0 on 7; clear
  if (!plat::WindowIsOpen()) {
    std::string error;
    if (!plat::OpenWindow(&error)) {
      std::fprintf(stderr, "volumarizer: %s\n", error.c_str());
      return false;
    }
  }
  gfx::Clear(7);
  plat::Pause(30);
  // 2. title (3., the open dialog's file filters, lives in the dialog itself)
  plat::SetTitle(kWindowTitle);
  // 4. the hand pointer needs no preparation: the platform keeps the system's hand
  //    cursor ready from the moment the window exists.
  return true;
}

// Steps 5 to 22, from the restart point to the idle loop.
[[noreturn]] void StartFromRestartPoint() {
  // 5. restart point: the error handler resumes here.
  // 6. time base
  g.ProgramStartTime = plat::Timer();
  // 7. palette entries
  SetStartupPalette();
  // 8. caption pulse colour, background colour, diagram grid, band labels
  SetStartupConstants();
  // 9. program folder and TEMP folder
  g.ProgramFolder = plat::ProgramFolder();
  g.TempFolder = plat::TempFolder();
  // 10. factory setup; LOW ratio 3.0; gain tables
  ApplyFactorySetup();
  g.Settings.Bands[kLow].Ratio = 3.0f;
  rebuildBandTables(g.Engine, g.Settings, g.Format.Channels);
  rebuildLevelerTable(g.Engine, g.Settings, g.Format.Channels);
  rebuildLimiterTable(g.Engine, g.Settings);
  // 11. encoder, MP3 buffer, last folder, output format, rehearsal file
  g.EncoderPath = ChooseEncoder(g.ProgramFolder, plat::FindOnPath(kEncoderName));
  g.Mp3BufferPath = g.ProgramFolder + kMp3BufferName;
  g.LastFolder = plat::FirstFolder();
  g.OutputFormat = kOutputCopyFormat;
  g.RehearsalPath = g.TempFolder + kRehearsalName;
  DeleteRehearsalFile();
  // 12. the desktop's media player
  g.ExternalPlayerPath = FindExternalPlayer();
  // 13. text colour 0 on 212; clear; German
  gfx::Clear(kBackgroundColour);
  g.UiLanguage = kGerman;
  // 14. meter thresholds and values; the engine's initial working values
  SetMeterThresholds();
  resetRun(g.Engine);
  // 15. the six attack and release time tables are constants of the settings model
  // 16. from here on every runtime failure goes to the error handler
  ErrorHandlerInstalled = true;
  // 17. factory setup again; the engine derives its parameters (limiter table, time
  //     coefficients) with it
  ApplyFactorySetup();
  // 18. user setup names, language and last folder from the user setups file
  ReadUserSetupNames();
  // 19. batch counters; the command-line file list
  ResetBatch(g.Batch);
  ParseCommandList(g.CommandLineFiles);
  // 20. the panel
  DrawPanel();
  plat::Pause(130);
  // 21. band-split filters, for 48 kHz before any file is loaded
  if (g.Format.SampleRate == 0) g.Format.SampleRate = 48000;
  designCrossover(g.Engine.Crossover, g.Format.SampleRate, g.Settings.Crossover);
  // 22. backdrop and first batch entry, panel, idle loop
  ViewReset();
  PanelRefresh();
  MainLoop();
}

}  // namespace

bool DeleteRehearsalFile() {
  // Only this program's own rehearsal file (or a left-over of this user) goes; whatever
  // else lies under the name (a link, another user's file, the file of a program that
  // rehearses now) stays, and the next rehearsal takes a name of its own.
  if (!plat::OwnLeftOver(g.RehearsalPath)) return true;
  RemoveUnlessWriteProtected(g.RehearsalPath);
  plat::Pause(60);
  if (!FileExists(g.RehearsalPath)) return true;
  const std::string saved1 = g.HintLine1, saved2 = g.HintLine2;
  Say(T(" Fehler beim Löschen der alten Datei Probehören.",
        " Failure: WAV buffer-file couldn't be deleted."),
      PathTail(g.RehearsalPath, 60), kMessageWarning);
  g.HintLine1 = saved1;
  g.HintLine2 = saved2;
  return false;
}

void RemoveRehearsalFile() {
  if (plat::IsWorkingFile(g.RehearsalPath)) plat::RemoveName(g.RehearsalPath);
}

std::FILE* CreateRehearsalFile() {
  RemoveRehearsalFile();
  // The rehearsal name in the folder of the rehearsal file (TEMP), or a name of its own.
  const size_t slash = g.RehearsalPath.rfind('/');
  const std::string fixed =
      (slash == std::string::npos ? g.TempFolder : g.RehearsalPath.substr(0, slash + 1)) + kRehearsalName;
  std::string made;
  int error = 0;
  std::FILE* f = plat::CreateWorkingFile([&](int n) { return plat::WorkingFileName(fixed, n); },
                                         kRehearsalNames, &made, &error);
  if (f) g.RehearsalPath = made;
  return f;
}

void ViewReset() {
  // 1. background 212 without clearing; the fine dot backdrop
  for (int x = 1; x <= 799; x += 2) {
    for (int y = 1; y <= 599; y += 2) gfx::Pset(x, y, 8);
  }
  // 2. the pattern stays a moment
  plat::Pause(150);
  // 3. the two reds of the meters
  plat::SetPalette(255, 63, 0, 0);
  plat::SetPalette(254, 47, 0, 0);
  // 4. no batch runs now
  StopBatchRun(g.Batch);
  // 5. the first entry of the batch list (a rejected entry brings the batch code back
  //    here by itself); 6. one file is no batch
  if (g.Batch.BatchCount != 0) LoadFirstBatchEntry();
}

void PanelRefresh() {
  DrawPanel();
  if (g.PlayerOpen != 0) {
    MediaVerb("close", kAliasRunListen);
    g.PlayerOpen = 0;
  }
}

int RunWindowProgram(const std::vector<std::string>& files) {
  g.CommandLineFiles = files;
  if (!plat::TestMode()) plat::CatchTerminationSignals();
  // A lost display ends the program through the same shutdown as the close button.
  plat::OnConnectionGone(&Shutdown);
  if (!OpenProgramWindow()) return 1;
  for (;;) {
    try {
      StartFromRestartPoint();
    } catch (const FileFailure& failure) {
      if (!ErrorHandlerInstalled) throw;
      std::fprintf(stderr, "volumarizer: %s\n", failure.what());
      ErrorHandler(failure.Line);  // returns only to restart
    } catch (const std::exception& failure) {
      if (!ErrorHandlerInstalled) throw;
      std::fprintf(stderr, "volumarizer: %s\n", failure.what());
      ErrorHandler(0);
    }
  }
}

int RunProgramForTest(const std::vector<std::string>& files) {
  g = ApplicationState{};
  ErrorHandlerInstalled = false;
  for (auto& line : ErrorLines) line.clear();
  plat::SetTestMode(true);
  try {
    return RunWindowProgram(files);
  } catch (const plat::ProgramExit& exit) {
    return exit.code;
  }
}

}  // namespace vol
