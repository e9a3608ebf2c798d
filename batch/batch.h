// The batch list: the source files of a batch with its counters, and the list-building
// rules of the command line (each argument one path) and of a whole folder. No window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vol {

constexpr int kBatchMaxEntries = 4000;

struct BatchState {
  std::vector<std::string> BatchList;  // entries 1..BatchCount at [0..BatchCount-1]
  int16_t BatchCount = 0;              // 0 = no batch
  int16_t BatchIndex = 1;              // 1-based entry being loaded or processed
  int16_t BatchRunning = 0;            // 1 from F12 until the batch ends
  int16_t BatchMp3Count = 0;
  int16_t BatchWavCount = 0;
  int16_t BatchShownNumber = 0;        // BatchIndex limited to BatchCount
};

// ---- changes of the batch state ------------------------------------------------------
// The state at start-up: no list, entry 1, no batch running, no MP3 or WAV files counted.
void ResetBatch(BatchState& batch);
// No batch any more: the list counts no entries and no batch runs.
void DropBatch(BatchState& batch);
// The list counts no entries; a running batch is left running (the idle loop then ends
// it with its message).
void EmptyBatchList(BatchState& batch);
// No batch runs; the list stays.
void StopBatchRun(BatchState& batch);
// The entry number the file line shows: BatchIndex limited to BatchCount, kept in
// BatchShownNumber.
int ShownEntryNumber(BatchState& batch);

// What the command line holds: the files ending in ".mp3" or ".wav" (any case), in
// order, as full paths (relative ones are taken from `current_folder`, which ends in
// "/"); `counted` is the number of such files even beyond the limit of 4000, which the
// caller refuses.
struct CommandList {
  std::vector<std::string> files;
  int counted = 0;
  int mp3 = 0;
  int wav = 0;
};
CommandList ParseCommandFiles(const std::vector<std::string>& args,
                              const std::string& current_folder);

// True for names that look like results of earlier runs (IsCopyName with
// CopyMarks::kNameForm). The program's own working files ("000-VOLUMARIZER-") are no
// sources either.
bool IsEarlierResultName(const std::string& name);

// The folder list of F11: entry 1 is the chosen file (full path); then every other
// ordinary file of `names` (bare names in `folder`, which ends in "/") whose extension is
// ".MP3" when mp3 is set, else ".WAV" (any case), that is no earlier result and not the
// chosen file itself (compared ignoring case), at most 4000 entries. The names are taken
// in the order given.
struct FolderList {
  std::vector<std::string> entries;
  int mp3 = 0;
};
FolderList BuildFolderList(const std::string& chosen, const std::string& folder,
                           const std::vector<std::string>& names, bool mp3);

// The names of the ordinary files (and links to them) in a folder, sorted by name; empty
// when it cannot be read.
std::vector<std::string> FolderFileNames(const std::string& folder);

// Entry k (1-based) as a path: bare names lie in `folder`.
std::string BatchEntryPathIn(const BatchState& batch, int k, const std::string& folder);

}  // namespace vol
