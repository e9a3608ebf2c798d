// The calls from the application frame into the other subsystems. Each entry below
// either calls its subsystem or, where that subsystem is not part of the program yet,
// is marked "(the command arrives with its subsystem)" and does nothing.
#include "app/dispatch.h"

#include "app/state.h"
#include "audio/mp3_ui.h"
#include "audio/run_ui.h"
#include "batch/batch_ui.h"
#include "engine/engine.h"
#include "engine/eq_measure_ui.h"
#include "info/info.h"
#include "listening/listening.h"
#include "panel/click.h"
#include "panel/draw.h"
#include "panel/hints.h"
#include "setups/builtin.h"
#include "setups/setups_ui.h"
#include "testgen/testgen_ui.h"

namespace vol::cmd {

// ---- panel ----------------------------------------------------------------------------
void DrawPanel() { vol::DrawPanel(); }
// The vol:: qualifier is needed in these wrappers: the bare name would find the function in
// vol::cmd itself and recurse without end.
void PulseOpenStart() { vol::PulseOpenStart(); }
// IdleTurn clears g.StartRequested before this call and tests it afterwards, so a START click
// counts only in its own turn.
void HandlePanelClick(int x, int y, int buttons) { vol::HandlePanelClick(x, y, buttons); }
void ShowHoverHint(int x, int y) { vol::ShowHoverHint(x, y); }

// The EQ kernel's weights are derived from the gains when it is designed.
void EqualizerToZero() {
  g.Settings.EqGain.fill(0.0f);
  vol::DrawEqualizer();
}

// ---- setups ---------------------------------------------------------------------------
void ApplyFactorySetup() { vol::ApplyBuiltinSetup(kFactorySetup, VocalAttributes(), false); }
void ReadUserSetupNames() { vol::ReadUserSetupNames(); }
// OpenFlow calls this only for folders of 3 to 99 characters; "/" serves the next dialog but is
// not stored.
void StoreLastFolder() { vol::StoreLastFolder(); }

// ---- engine ---------------------------------------------------------------------------
void BuildGainTables() {
  // The tables are built from g.Settings, and two of them from the channel count, so both must be
  // set first.
  rebuildBandTables(g.Engine, g.Settings, g.Format.Channels);
  rebuildLevelerTable(g.Engine, g.Settings, g.Format.Channels);
  rebuildLimiterTable(g.Engine, g.Settings);
}
void EngineInitialValues() { resetRun(g.Engine); }
void DesignBandSplit() {
  designCrossover(g.Engine.Crossover, g.Format.SampleRate, g.Settings.Crossover);
}
void MeasureEqFilters() { vol::measureEqFilters(); }
void FilterDiagram() {
  // Designed afresh before the diagrams, because EqualizerToZero changes the gains without
  // designing a kernel.
  designEqKernel(g.Engine.Eq, g.Settings, g.Format.SampleRate);
  vol::FilterDiagram();
}

// ---- audio and test signals -----------------------------------------------------------
void RunProcessing() { vol::RunProcessing(); }
// OpenFlow calls this before its dialog, so the buffer goes even when the user then cancels.
void DeleteMp3Buffer() { vol::DeleteMp3Buffer(); }
void Mp3Decode() { vol::Mp3Decode(); }
void TestSignalGenerator() { vol::TestSignalGenerator(); }

// ---- listening ------------------------------------------------------------------------
std::string FindExternalPlayer() { return vol::FindExternalPlayer(); }
// OpenFlow cuts the chosen path after its last slash to get g.LastFolder: "/a/b.wav" makes the
// next dialog start in "/a/".
std::string OpenDialog() { return vol::FileDialog(AudioFileFilters(), 1, g.LastFolder); }
// On false OpenFlow empties g.LoadedPath, and StartTest then refuses to run.
bool BuildSourceEnvelope() { return vol::BuildSourceEnvelope(g.SourcePath); }
bool EnvelopePointer(int x, int y) { return vol::EnvelopePointer(x, y); }
void EnvelopeZoomOff() { vol::EnvelopeZoomOff(false); }
void EnvelopeSpaceKey(int y) { vol::EnvelopeSpaceKey(y); }
// False lets IdleTurn go on to hover hints and clicks in the same turn.
bool EnvelopeWKey(int x, int y) { return vol::EnvelopeWKey(x, y); }
void CloseRunListening() { MediaVerb("close", kAliasRunListen); }

// ---- batch ----------------------------------------------------------------------------
void ParseCommandList() { vol::ParseCommandList(g.CommandLineFiles); }
void LoadFirstBatchEntry() { vol::LoadFirstBatchEntry(); }
// MainLoop passes an index up to BatchCount: of three entries, 3 is loaded and 4 leads to
// FinishBatch.
void LoadBatchEntry(int index) { vol::LoadBatchEntry(index); }
void StartBatch() { vol::StartBatch(); }
void FinishBatch() { vol::FinishBatch(); }
void AfterRun() { vol::AfterRun(); }
// On false IdleTurn skips the X, backslash and O steps of that turn.
bool FolderBatchFlow() { return vol::FolderBatchFlow(); }
void TakeDroppedFiles(const std::vector<std::string>& files) { vol::TakeDroppedFiles(files); }

// ---- info -----------------------------------------------------------------------------
void InfoPages() { vol::InfoPages(); }

}  // namespace vol::cmd
