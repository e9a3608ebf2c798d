// The batch list's rules: files of the command line, files of a folder.
#include "batch/batch.h"

#include <algorithm>
#include <filesystem>

#include "audio/output.h"
#include "audio/source_reader.h"
#include "settings/settings_text.h"
#include "platform/paths.h"

namespace vol {

namespace fs = std::filesystem;

// Holds the rules of the batch list: changing its counters, building it and looking up its
// entries. The functions that change the state work on the BatchState passed in and touch only its
// numbers, so BatchList keeps its entries even when the count is 0. ParseCommandFiles and
// BuildFolderList hand back fresh lists, which the caller has to store together with their counts.
void ResetBatch(BatchState& batch) {
  batch.BatchCount = 0;
  batch.BatchIndex = 1;
  batch.BatchRunning = 0;
  batch.BatchMp3Count = 0;
  batch.BatchWavCount = 0;
}

void DropBatch(BatchState& batch) {
  batch.BatchCount = 0;
  batch.BatchRunning = 0;
}

void EmptyBatchList(BatchState& batch) { batch.BatchCount = 0; }

void StopBatchRun(BatchState& batch) { batch.BatchRunning = 0; }

// The index runs one past the count after the last entry, hence the limit; an empty list gives 0.
int ShownEntryNumber(BatchState& batch) {
  batch.BatchShownNumber = std::min(batch.BatchIndex, batch.BatchCount);
  return batch.BatchShownNumber;
}

CommandList ParseCommandFiles(const std::vector<std::string>& args,
                              const std::string& current_folder) {
  CommandList list;
  for (const std::string& arg : args) {
    const bool mp3 = EndsWithIgnoringCase(arg, ".MP3");
    // WAV and the other containers the reader takes count as WAV (no decoder needed)
    const bool wav = !mp3 && HasAudioExtension(arg);
    if (!mp3 && !wav) continue;
    ++list.counted;
    list.mp3 += mp3 ? 1 : 0;
    list.wav += wav ? 1 : 0;
    // Only the storing stops at the limit. The counters go on, which is how the caller notices
    // that there were too many.
    if (list.counted > kBatchMaxEntries) continue;
    list.files.push_back(plat::IsFullPath(arg) ? arg : current_folder + arg);
  }
  return list;
}

bool IsEarlierResultName(const std::string& name) {
  if (IsCopyName(name, CopyMarks::kNameForm)) return true;
  const std::string u = Upper(name);
  const size_t slash = plat::LastSeparator(u);
  // Looks at the start of the bare name, ignoring case; without a separator the comparison begins
  // at 0.
  return u.compare(slash == std::string::npos ? 0 : slash + 1, 16, "000-VOLUMARIZER-") == 0;
}

FolderList BuildFolderList(const std::string& chosen, const std::string& folder,
                           const std::vector<std::string>& names, bool mp3) {
  FolderList list;
  list.entries.push_back(chosen);
  list.mp3 = (mp3 ? 1 : 0) + (EndsWithIgnoringCase(chosen, ".MP3") ? 1 : 0);
  // the files of the chosen one's type: MP3, WAV, or its own extension (FLAC, ...)
  std::string extension = mp3 ? ".MP3" : ".WAV";
  const size_t dot = chosen.find_last_of("./");
  // The search stops at a dot or a slash, whichever comes last, so a dot in a folder name is not
  // taken: "/a.b/song" keeps ".WAV", "/a/x.flac" gives ".flac".
  if (!mp3 && dot != std::string::npos && chosen[dot] == '.') extension = chosen.substr(dot);
  const std::string chosen_upper = Upper(chosen);
  for (const std::string& name : names) {
    // The chosen file counts towards the limit, leaving room for 3999 others.
    if (static_cast<int>(list.entries.size()) >= kBatchMaxEntries) break;
    if (name.empty() || !EndsWithIgnoringCase(name, extension)) continue;
    if (Upper(folder + name) == chosen_upper || IsEarlierResultName(name)) continue;
    list.entries.push_back(name);
    if (EndsWithIgnoringCase(name, ".MP3")) ++list.mp3;
  }
  return list;
}

std::vector<std::string> FolderFileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) names.push_back(it->path().filename().u8string());
  }
  // Directory order is unspecified. Sorting goes by byte value, so "B.wav" comes before "a.wav".
  std::sort(names.begin(), names.end());
  return names;
}

std::string BatchEntryPathIn(const BatchState& batch, int k, const std::string& folder) {
  // Checked against the stored list, not BatchCount; outside it the answer is an empty path.
  if (k < 1 || k > static_cast<int>(batch.BatchList.size())) return std::string();
  const std::string& entry = batch.BatchList[static_cast<size_t>(k - 1)];
  return plat::IsFullPath(entry) ? entry : folder + entry;
}

}  // namespace vol
