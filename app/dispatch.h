// The calls from the application frame into the other subsystems: start-up, the idle
// loop and the message screen reach every command through these. A command whose
// subsystem is not part of the program yet does nothing here (no fake behaviour); it
// starts to act when its subsystem is wired in.
#pragma once
#include <string>

namespace vol::cmd {

// ---- panel ----------------------------------------------------------------------------
void DrawPanel();                           // the whole panel with envelopes
void PulseOpenStart();                      // one step of the caption animation
void HandlePanelClick(int x, int y, int buttons);
void ShowHoverHint(int x, int y);
void LoadTimeTables();                      // the six attack and release tables
void EqualizerToZero();                     // 12 band gains and their weights to 0, redraw

// ---- setups ---------------------------------------------------------------------------
void ApplyFactorySetup();                   // VOC_soft into the settings
void ReadUserSetupNames();                  // names, language and last folder
void StoreLastFolder(const std::string& folder);

// ---- engine ---------------------------------------------------------------------------
void BuildGainTables();
void EngineInitialValues();
void EngineDeriveParameters();
void DesignBandSplit();                     // for g.Format.SampleRate
void MeasureEqFilters();                    // the EQ measurement page (X)
void FilterDiagram();                       // designs the EQ kernel, then the diagrams (F2)

// ---- audio and test signals -----------------------------------------------------------
void RunProcessing();                       // one run of the loaded source
void DeleteMp3Buffer();
void Mp3Decode();                           // g.SourcePath into the MP3 buffer
void TestSignalGenerator();

// ---- listening ------------------------------------------------------------------------
// The open dialog; returns the chosen path or "" when cancelled.
std::string FileDialog(const std::string& filter, const std::string& start_folder);
// Checks g.SourcePath and draws its envelope; true when the file was accepted.
bool BuildSourceEnvelope();
void EnvelopeFollow(int x, int y);          // the magnifier over the envelope strips
void EnvelopeZoomOff();
bool InEnvelopeStrip(int x, int y);
void ZoomRehearsal(const std::string& path);
void ExternalPlayer(const std::string& path);
void CloseRunListening();                   // closes the alias "Musike_P"

// ---- batch ----------------------------------------------------------------------------
void ParseCommandList();
void LoadBatchEntry(int index);
void StartBatch();
void FinishBatch();
// The F11 flow; true when the chosen file is a WAV file (the turn goes on at the X
// test), false for an MP3 or another type.
bool FolderBatchFlow();

// ---- info -----------------------------------------------------------------------------
void InfoPages();

}  // namespace vol::cmd
