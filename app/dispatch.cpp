// The calls from the application frame into the other subsystems. Each entry below
// either calls its subsystem or, where that subsystem is not part of the program yet,
// is marked "(the command arrives with its subsystem)" and does nothing.
#include "app/dispatch.h"

#include "app/state.h"
#include "platform/platform.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"

namespace vol::cmd {

// ---- panel ----------------------------------------------------------------------------
void DrawPanel() {}  // (the command arrives with its subsystem)
void PulseOpenStart() {}  // (the command arrives with its subsystem)
void HandlePanelClick(int, int, int) {}  // (the command arrives with its subsystem)
void ShowHoverHint(int, int) {}  // (the command arrives with its subsystem)
void LoadTimeTables() {}  // (the command arrives with its subsystem)

void EqualizerToZero() {
  g.Settings.EqGain.fill(0.0f);
  // The derived weights and the redraw of the equalizer display (the command arrives
  // with its subsystem).
}

// ---- setups ---------------------------------------------------------------------------
void ApplyFactorySetup() { ApplyBuiltinSetupValues(g.Settings, kFactorySetup); }

// Slots 1 to 20 in the mode that reads names only, 5 ms apart. A file with data gives
// the language and the last folder; an unusable folder keeps the default one. (Keeping
// the slot names for the SETUP box arrives with its subsystem.)
void ReadUserSetupNames() {
  const std::string path = DefaultUserSetupPath(g.ProgramFolder);
  for (int slot = 1; slot <= kUserSlotReadCount; ++slot) {
    ProcessingSettings untouched = g.Settings;
    const UserSetupRead read = ReadUserSetup(path, slot, true, untouched);
    plat::Pause(5);
    if (!read.has_data) continue;
    g.UiLanguage = read.UiLanguage;
    if (!read.LastFolder.empty()) g.LastFolder = read.LastFolder;
  }
}
void StoreLastFolder(const std::string&) {}  // (the command arrives with its subsystem)

// ---- engine ---------------------------------------------------------------------------
void BuildGainTables() {}  // (the command arrives with its subsystem)
void EngineInitialValues() {}  // (the command arrives with its subsystem)
void EngineDeriveParameters() {}  // (the command arrives with its subsystem)
void DesignBandSplit() {}  // (the command arrives with its subsystem)
void MeasureEqFilters() {}  // (the command arrives with its subsystem)
void FilterDiagram() {}  // (the command arrives with its subsystem)

// ---- audio and test signals -----------------------------------------------------------
void RunProcessing() {}  // (the command arrives with its subsystem)
void DeleteMp3Buffer() {}  // (the command arrives with its subsystem)
void Mp3Decode() {}  // (the command arrives with its subsystem)
void TestSignalGenerator() {}  // (the command arrives with its subsystem)

// ---- listening ------------------------------------------------------------------------
std::string FileDialog(const std::string&, const std::string&) {
  return "";  // (the command arrives with its subsystem)
}
bool BuildSourceEnvelope() {
  return false;  // (the command arrives with its subsystem)
}
void EnvelopeFollow(int, int) {}  // (the command arrives with its subsystem)
void EnvelopeZoomOff() { g.EnvelopeZoom = 0; }
bool InEnvelopeStrip(int, int) {
  return false;  // (the command arrives with its subsystem)
}
void ZoomRehearsal(const std::string&) {}  // (the command arrives with its subsystem)
void ExternalPlayer(const std::string&) {}  // (the command arrives with its subsystem)
void CloseRunListening() {}  // (the command arrives with its subsystem)

// ---- batch ----------------------------------------------------------------------------
void ParseCommandList() {}  // (the command arrives with its subsystem)
void LoadBatchEntry(int) {}  // (the command arrives with its subsystem)
void StartBatch() {}  // (the command arrives with its subsystem)
void FinishBatch() {}  // (the command arrives with its subsystem)
bool FolderBatchFlow() {
  return true;  // (the command arrives with its subsystem)
}

// ---- info -----------------------------------------------------------------------------
void InfoPages() {}  // (the command arrives with its subsystem)

}  // namespace vol::cmd
