// The one application state: paths, modes, flags and timers of the program, with the
// groups that other subsystems own. One global instance, `g`, read and written by the
// program's single thread.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/format.h"
#include "audio/mp3.h"
#include "audio/run.h"
#include "batch/batch.h"
#include "engine/state.h"
#include "listening/envelope.h"
#include "settings/settings.h"
#include "setups/user_setups.h"

namespace vol {

constexpr int kBackgroundColour = 212;
constexpr const char* kWindowTitle = " VOLUMARIZER | DYNAMIC-PROCESSOR & EQ | ";
constexpr const char* kRehearsalName = "000-VOLUMARIZER-Rehearsal.WAV";

// The hand pointer over clickable elements: not shown, asked for by a hover hint, shown.
enum HandPointer : int16_t { kHandOff = 0, kHandWanted = 1, kHandInstalled = 2 };

// Page-lock owners: who holds the page lock.
enum LockOwner : uint8_t { kLockNone = 0, kLockGeneral = 1, kLockHintLine = 2, kLockPanel = 3 };

struct ApplicationState {
  // Paths and names
  std::string ProgramFolder;   // with trailing "/"
  std::string TempFolder;      // with trailing "/"
  std::string EncoderPath;
  std::string Mp3BufferPath;
  std::string RehearsalPath;
  std::string ExternalPlayerPath;
  std::string LastFolder;
  std::string SourcePath;
  std::string LoadedPath;
  std::string ReadPath;
  std::string CopyPath;
  std::string BufferPath;

  // Modes and flags
  int16_t UiLanguage = kGerman;
  int16_t OutputFormat = kOutputCopyFormat;  // the output-format field
  int16_t SourceIsMp3 = 0;
  std::string DecodedSourcePath;  // the MP3 whose samples the MP3 buffer holds now
  int16_t DecoderNoticeShown = 0; // the decoder notice was shown in this program run
  int16_t LastExitCode = 0;       // exit code of the latest lame run (999 while it runs)
  uint8_t ResultShown = 0;
  int16_t StartRequested = 0;
  int16_t InfoRequested = 0;
  int16_t OpenRequested = 0;
  HandPointer CursorState = kHandOff;
  std::string HintLine1, HintLine2;
  MessageKind MessageMode = kMessageNone;  // the face of the message shown next
  std::string NoticeLine;
  int16_t NoticeRow = 0, NoticeColumn = 0;
  int16_t PlayerOpen = 0;
  int16_t ErrorMarker = 0;      // 1 while the output file is being created
  int16_t LastMouseX = 0, LastMouseY = 0;
  double TitleTimer = 0;
  double LastPanelDraw = 0;
  double ProgramStartTime = 0;
  double PlayingTimeSeconds = 0;
  uint8_t LockOwner = kLockNone;
  int16_t EnvelopeZoom = 0;     // envelope magnifier on
  double MessageDeadline = 0;   // timer value at which ShowMessage stops waiting
  int16_t FaceX = 0, FaceY = 0; // face centre and offset of the latest message
  std::vector<std::string> CommandLineFiles;  // the file list of the command line

  // Constants set at start-up for other subsystems
  std::array<float, 10> MeterThresholds{};
  std::array<int, 14> DiagramGrid{};
  int PulseColour = 195;
  int PulseStep = 1;

  // Groups owned by other subsystems
  ProcessingSettings Settings;  // the panel (settings model)
  AudioFormat Format;           // the loaded source
  // A loaded source the engine reads converted (another container, format or rate): what
  // the reader found and how it is converted; nullptr for the engine's own WAV files.
  std::shared_ptr<const SourceInfo> Source;
  std::shared_ptr<const ConversionPlan> Conversion;
  BatchState Batch;             // the batch list
  ListeningState Listening;     // envelopes, zoom, media seek target, dialog modes
  EngineState Engine;           // the dynamics engine: tables, kernels, gains, buffers
  RunState Run;                 // the processing run: block position, ring, listening
  UserSetupState UserSetups;    // the user setups file's path and the slot names
};

extern ApplicationState g;

}  // namespace vol
