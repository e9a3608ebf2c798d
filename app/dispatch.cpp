// The calls from the application frame into the other subsystems. Each entry below
// either calls its subsystem or, where that subsystem is not part of the program yet,
// is marked "(the command arrives with its subsystem)" and does nothing.
#include "app/dispatch.h"

#include "app/state.h"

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
void ApplyFactorySetup() {}  // (the command arrives with its subsystem)
void ReadUserSetupNames() {}  // (the command arrives with its subsystem)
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
