// The calls from the application frame into the other subsystems: start-up, the idle
// loop and the message screen reach every command through these. A command whose
// subsystem is not part of the program yet does nothing here (no fake behaviour); it
// starts to act when its subsystem is wired in.
#pragma once
#include <string>
#include <vector>

namespace vol::cmd {

// ---- panel ----------------------------------------------------------------------------
void DrawPanel();                           // the whole panel with envelopes
void PulseOpenStart();                      // one step of the caption animation
void HandlePanelClick(int x, int y, int buttons);
void ShowHoverHint(int x, int y);
void EqualizerToZero();                     // the 12 band gains to 0 dB, redrawn

// ---- setups ---------------------------------------------------------------------------
void ApplyFactorySetup();                   // VOC_soft, limiter table, time coefficients
void ReadUserSetupNames();                  // names, language and last folder
void StoreLastFolder();                     // g.LastFolder into the user setups file

// ---- engine ---------------------------------------------------------------------------
void BuildGainTables();                     // band, leveler and limiter tables
void EngineInitialValues();                 // gains and gate gains 1.0
void DesignBandSplit();                     // for g.Format.SampleRate
void MeasureEqFilters();                    // the EQ measurement page (X)
void FilterDiagram();                       // designs the EQ kernel, then the diagrams (F2)

// ---- audio and test signals -----------------------------------------------------------
void RunProcessing();                       // one run of the loaded source
void DeleteMp3Buffer();
void Mp3Decode();                           // g.SourcePath into the MP3 buffer
void TestSignalGenerator();

// ---- listening ------------------------------------------------------------------------
std::string FindExternalPlayer();           // the desktop's media player, or ""
// The open dialog with the audio filters in g.LastFolder; "" when cancelled.
std::string OpenDialog();
// Checks g.SourcePath and draws its envelope; true when the file was accepted.
bool BuildSourceEnvelope();
// The magnifier follows a pointer over the envelope strips; true when the whole panel
// must be drawn again.
bool EnvelopePointer(int x, int y);
void EnvelopeZoomOff();
// Space over the strips: the zoom rehearsal of the source or the result.
void EnvelopeSpaceKey(int y);
// W over the strips: the external player; true when it acted.
bool EnvelopeWKey(int x, int y);
void CloseRunListening();                   // closes the alias of a run's listening

// ---- batch ----------------------------------------------------------------------------
void ParseCommandList();                    // g.CommandLineFiles into the batch list
void LoadFirstBatchEntry();                 // entry 1 with its notice; one file is no batch
void LoadBatchEntry(int index);
void StartBatch();
void FinishBatch();
// End of every run: the batch goes on with its next entry or ends.
void AfterRun();
// The F11 flow; true when the chosen file is a WAV file (the turn goes on at the X
// test), false for an MP3 or another type.
bool FolderBatchFlow();
// Files dropped onto the window: a new command list, its first entry loaded.
void TakeDroppedFiles(const std::vector<std::string>& files);

// ---- info -----------------------------------------------------------------------------
void InfoPages();

}  // namespace vol::cmd
