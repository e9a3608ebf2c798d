// The batch in the window: the list from the command line or dropped files, the folder
// list of F11, loading an entry, F12 and the end of every run.
#pragma once
#include <string>
#include <vector>

namespace vol {

// Builds the batch list from files handed to the program (each argument one path);
// more than 4000 files end the program after a message, more than one file shows the
// batch advice. Replaces an earlier list.
void ParseCommandList(const std::vector<std::string>& files);
// Files dropped onto the window while it waits: a new command list, its first entry
// loaded (a list of one file is no batch).
void TakeDroppedFiles(const std::vector<std::string>& files);
// The F11 flow: three notices, the open dialog in its whole-folder mode, and the folder's
// files of the chosen one's type as the batch list. False when an MP3 was chosen (decoded
// or not) or a file of no audio type: the idle turn then skips the X and \ keys and the
// open flow, and goes on where START is asked afresh. True when the choice was refused as
// an earlier copy, cancelled, or a WAV (or another container the reader takes) whose list
// was made and whose envelope was drawn (or which its check unloaded): the turn goes on at
// the X key.
bool FolderBatchFlow();
// Loads entry k as the current source; in a running batch it requests START.
void LoadBatchEntry(int k);
// Loads entry 1 of a list (with the decoder notice for MP3 files) as start-up and the
// reset of the view do; a list of one file is no batch afterwards.
void LoadFirstBatchEntry();
// F12 with a list: the batch starts with the loaded entry.
void StartBatch();
// The end of every run: the next entry, or the end of the batch.
void AfterRun();
// The batch is over: message, title, nothing loaded.
void FinishBatch();
// STOP (or a run that cannot start) in a running batch: the rest of the list is dropped.
void AbandonBatch();
// Entry k as a full path (bare folder names lie in g.LastFolder).
std::string BatchEntryPath(int k);

}  // namespace vol
