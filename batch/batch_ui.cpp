// The batch in the window: the command list and dropped files, F11 (a whole folder), the
// entries loaded one after another, F12, the end of each run and of the batch.
#include "batch/batch_ui.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/mp3_ui.h"
#include "audio/output.h"
#include "audio/source_reader.h"
#include "batch/batch.h"
#include "listening/listening.h"
#include "panel/draw.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "platform/paths.h"
#include "setups/setups_ui.h"

namespace vol {

namespace {

constexpr int kMessagePauseMs = 100;

std::string CurrentFolder() {
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).u8string();
  if (ec || folder.empty()) return std::string(1, plat::kPathSeparator);
  return plat::WithSeparator(folder);
}

// Stores a new list with its counters; the index starts at 1.
void StoreList(const std::vector<std::string>& entries, int mp3, int wav) {
  g.Batch.BatchList = entries;
  g.Batch.BatchCount = static_cast<int16_t>(entries.size());
  g.Batch.BatchIndex = 1;
  g.Batch.BatchMp3Count = static_cast<int16_t>(mp3);
  g.Batch.BatchWavCount = static_cast<int16_t>(wav);
}

}  // namespace

std::string BatchEntryPath(int k) { return BatchEntryPathIn(g.Batch, k, g.LastFolder); }

void ParseCommandList(const std::vector<std::string>& files) {
  const CommandList list = ParseCommandFiles(files, CurrentFolder());
  if (list.counted == 0) return;
  // More than 4000: the program ends after its message.
  if (list.counted > kBatchMaxEntries) {
    Say(" Too many files imported. Max number is 4000.", " Closing program.", kMessageWarning);
    Shutdown();
  }
  // Several files: the batch advice.
  if (list.counted > 1) {
    DrawPanel();
    Say(T(" Empfehlung: langsames Attack und Release. Passt eher für beliebiges Audio.",
              " Commendation: select slow Attack and Release. Would fit better for any audio."),
            T(" Zwischendurch ist keine Änderung an der Einstellung möglich.  ",
              " No setup-changes possible between files."),
            kMessageNotice);
    Say(T(" Suche bei der ersten Datei nach der passenden Einstellung. START-Button zum Test.",
              " Search for best setting for the first file.  Use START-Button for test."),
            T("          ... Der Stapel wird mit  F12  gestartet ...  ",
              "      ... Then start  batch processing  with  F12 ...  "),
            kMessageNotice);
  }
  StoreList(list.files, list.mp3, list.wav);
}

void LoadFirstBatchEntry() {
  if (g.Batch.BatchCount == 0) return;
  if (g.Batch.BatchMp3Count > 0 && g.DecoderNoticeShown == 0) {
    Say(T(" Beachte: im Stapel sind MP3-Dateien. Der Decoder LAME wird benutzt.",
              " Attention: MP3's in batch. Decoder LAME will be used."),
            T(" Dieser erscheint in einem separaten Fenster. Nicht schliessen !!",
              " LAME will occur in an extra window. Don't stop it, please !!"),
            kMessageNotice);
    g.DecoderNoticeShown = 1;
  }
  // Entry 1 is the one loaded: the batch number shows it, and F12 starts from it.
  g.Batch.BatchIndex = 1;
  LoadBatchEntry(1);
  // A list of one file is no batch.
  if (g.Batch.BatchCount == 1) g.Batch.BatchCount = 0;
}

void TakeDroppedFiles(const std::vector<std::string>& files) {
  const CommandList list = ParseCommandFiles(files, CurrentFolder());
  if (list.counted == 0) return;
  // A new list replaces whatever was loaded.
  DeleteMp3Buffer();
  g.SourceIsMp3 = 0;
  g.ResultShown = 0;
  g.Batch = BatchState{};
  ParseCommandList(files);
  LoadFirstBatchEntry();
  DrawPanel();
}

void LoadBatchEntry(int k) {
  // 1., 2. the entry becomes the source
  const std::string name = BatchEntryPath(k);
  g.SourcePath = name;
  g.LoadedPath = name;
  g.SourceIsMp3 = 0;
  // 3. MP3 through the decoder, WAV through the check and the envelope
  if (EndsWithIgnoringCase(name, ".MP3")) {
    Mp3Decode();
  } else if (!BuildSourceEnvelope(name)) {
    g.SourcePath.clear();
  }
  if (g.SourcePath.empty()) g.LoadedPath.clear();
  // 4. rejected: back to the view with entry 1 (a rejected entry 1 ends the list, which
  //    could otherwise never be loaded)
  if (g.SourcePath.empty() && g.LoadedPath.empty()) {
    if (k == 1) g.Batch.BatchCount = 0;
    // The batch has ended: the START it asked for lapses with it.
    g.StartRequested = 0;
    DrawPanel();
    ViewReset();
    return;
  }
  // 5. a running batch goes straight on; the file line shows the batch number
  if (g.Batch.BatchRunning != 0) g.StartRequested = 1;
  DrawFileNameBox(g.SourcePath);
}

bool FolderBatchFlow() {
  // 1. the request is taken; an MP3 buffer of the previous file goes
  g.OpenRequested = 0;
  g.SourceIsMp3 = 0;
  DeleteMp3Buffer();
  // 2. what F11 does, in three messages
  Say(T(" Jetzt ganzen Ordner als Stapel bestimmen: öffne eine beliebige Audio-Datei des Ordners.",
            " Going to load all files of a folder as batch: open any audio-file of the folder."),
          T(" Nur die Dateien eines Tys (WAV oder MP3) werden geladen, maximal 1000 Stück.",
            " Only the files of ONE type (WAV or MP3) get loaded. Maximum number is 1000."),
          kMessageNotice);
  plat::Pause(kMessagePauseMs);
  Say(T(" Bereits bearbeitete Dateien (---copy) werden ignoriert.",
            " Processed files (---copy) are beeing ignored."),
          T(" Bearbeite die erste Datei normal, starte später die Stapelverarbeitung mit F12.",
            " Handle the first file as normal. Start batch-processing with F12 later."),
          kMessageNotice);
  plat::Pause(kMessagePauseMs);
  Say(T(" Empfehlung: langsames Attack und Release. Passt eher für beliebiges Audio.",
            " Commendation: select slow Attack and Release. Would fit better for any audio."),
          T(" Nach F12 (Starte Stapel) ist keine Änderung an der Einstellung möglich.  ",
            " After F12 (start batch) there is no more setup-change possible."),
          kMessageNotice);
  plat::Pause(50);
  // 3. the open dialog in its whole-folder mode
  g.Listening.FolderMode = 1;
  g.SourcePath = FileDialog(AudioFileFilters(), 1, g.LastFolder);
  // 4. an earlier result is refused
  if (IsCopyName(g.SourcePath, CopyMarks::kAnywhere)) {
    SayEarlierCopy("       Tipp: das <copy> im Dateinamen entfernen. Das geht auch im Öffnen-Fenster mit F2.");
    g.SourcePath.clear();
    g.LoadedPath.clear();
    g.ResultShown = 0;
    DeleteMp3Buffer();
    DrawPanel();
    return true;
  }
  // 5. cancelled
  if (g.SourcePath.empty()) {
    g.ResultShown = 0;
    DrawPanel();
    return true;
  }
  // 6. the folder becomes the last folder
  TakeLastFolderOf(g.SourcePath);
  plat::FlushKeys();
  g.ResultShown = 0;
  // 7. MP3 or WAV: the folder's files of that type
  const bool mp3 = EndsWithIgnoringCase(g.SourcePath, ".MP3");
  if (!mp3 && !HasAudioExtension(g.SourcePath)) {
    g.SourcePath.clear();
    return false;
  }
  if (mp3) {
    Mp3Decode();
    if (g.SourcePath.empty()) return false;  // not decoded: no list
    g.SourceIsMp3 = 1;
  } else {
    g.SourceIsMp3 = 0;
  }
  // LoadFolderList: the chosen file first, then the others of its type
  const FolderList list =
      BuildFolderList(g.SourcePath, g.LastFolder, FolderFileNames(g.LastFolder), mp3);
  StoreList(list.entries, list.mp3, mp3 ? 0 : static_cast<int>(list.entries.size()));
  if (!mp3) g.LoadedPath = g.SourcePath;
  plat::FlushKeys();
  g.Batch.BatchIndex = 1;
  DrawPanel();
  if (mp3) return false;
  if (!BuildSourceEnvelope(g.SourcePath)) {
    g.LoadedPath.clear();
    DrawPanel();
  }
  return true;
}

void StartBatch() {
  // 1. the pointer leaves the panel's controls
  int x = 0, y = 0, buttons = 0;
  plat::ReadMouse(&x, &y, &buttons);
  if (x < 1 || y < 391) plat::MoveMouse(100, 100);
  else plat::MoveMouse(x, 350);
  // 2. the envelope magnifier goes; the panel again
  EnvelopeZoomOff(false);
  DrawPanel();
  plat::Pause(50);
  // 3. the batch runs from the loaded entry on
  g.Batch.BatchRunning = 1;
  DrawStartButton();
  g.StartRequested = 1;
}

void FinishBatch() {
  DropBatch(g.Batch);
  g.Batch.BatchList.clear();
  g.TitleTimer = plat::Timer();
  plat::SetTitle(T("Fertig", "Finished") + " VOLUMARIZER");
  Say(T(" Stapel ist fertig abgearbeitet.  Weiter mit einzelnen Dateien.",
            " Batch processing is finished.  Go on in single-file-mode."),
          T(" Neuer Stapel: F11, oder VOLUMARIZER beenden, neu drag-and-drop.",
            " New batch: F11, or quit VOLUMARIZER and make a new drag-and-drop."),
          kMessageNotice);
  g.SourcePath.clear();
  g.LoadedPath.clear();
  DeleteMp3Buffer();
  DrawPanel();
}

void AfterRun() {
  if (g.Batch.BatchRunning != 1) return;
  // 1. on to the next entry
  ++g.Batch.BatchIndex;
  // 2. past the last entry: the batch is finished. Otherwise the top of the idle loop
  //    loads the next entry, which requests its run.
  if (g.Batch.BatchIndex > g.Batch.BatchCount) FinishBatch();
}

void AbandonBatch() {
  DropBatch(g.Batch);
  g.LoadedPath.clear();
  g.SourcePath.clear();
  EnvelopeZoomOff(false);
  DeleteMp3Buffer();
}

}  // namespace vol
