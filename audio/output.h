// The output of a run: the names of the copy and of its temporary file, the canonical
// 44-byte WAV header, creating, appending and finishing the temporary file, freeing the
// copy's name (alternative names A to U) and deleting the temporary file. Messages that
// the window shows are returned as values in both languages; the caller shows them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/conversion.h"
#include "audio/file_failure.h"
#include "audio/format.h"
#include "settings/settings_text.h"
#include "audio/wav_header.h"
#include "platform/os.h"

namespace vol {

constexpr int kOutputHeaderBytes = kWavHeaderBytes;
constexpr int kAlternativeNames = 21;        // letters A to U
constexpr int kOldCopyDeleteWaitMs = 40;
constexpr int kBufferDeleteWaitMs = 60;

// The kind of a message screen, which its face shows.
enum MessageKind : int16_t {
  kMessageNone = 0,     // no face
  kMessageNotice = 1,   // a smiling face
  kMessageWarning = 2,  // a frowning face
  kMessageNeutral = 3,  // a face with a straight mouth
};

// One message screen: its kind and its two lines in both languages, as code-page-437 text.
struct Message {
  MessageKind mode = kMessageNone;
  std::string german1, german2, english1, english2;
  const std::string& Line1(int ui_language) const { return IsEnglish(ui_language) ? english1 : german1; }
  const std::string& Line2(int ui_language) const { return IsEnglish(ui_language) ? english2 : german2; }
};

// The file operations that freeing names and deleting use; tests replace them to make a
// deletion fail. The real ones: Exists is true for any directory entry of that name (a
// link too, even a dangling one); Remove removes a link itself (never its target) and a
// regular file unless it is write-protected (no write permission for anybody, the
// counterpart of a read-only file attribute) or another run holds it open, and answers
// whether the name is free of it (true too when it went meanwhile); Pause sleeps.
// Kept, when set, names files that must stay although they could be deleted (results a
// caller has already reported): they count as taken, without a word of write-protection.
struct FileOps {
  std::function<bool(const std::string&)> Exists;
  std::function<bool(const std::string&)> Remove;
  std::function<void(int ms)> Pause;
  std::function<bool(const std::string&)> Kept;
};
const FileOps& RealFileOps();
bool OutputFileExists(const std::string& path);
bool RemoveUnlessWriteProtected(const std::string& path);

// Where the messages of an operation go as they arise (the window shows them at once).
using MessageSink = std::function<void(const std::vector<Message>&)>;

// ---- names ----------------------------------------------------------------------------
// base = the source path without its last 4 characters (a dot and a 3-letter extension).
// Output format 1: base + "---copy.WAV"; 2 to 9 (MP3): base + "--3copy.WAV". A source in
// another container (take.flac) keeps its extension: the source less its extension +
// "---copy" + the extension (take---copy.flac).
std::string CopyPathFor(const std::string& source_path, int output_format);
// The temporary file: copy path + ".buf". When another run is writing that file at the
// same moment, the run takes copy path + ".2.buf", ".3.buf" ... (n = 2 .. kBufferNames).
constexpr int kBufferNames = 99;
std::string BufferPathFor(const std::string& copy_path, int n = 1);
// The MP3 result: the copy path less its last 4 characters + ".MP3".
std::string Mp3CopyPathFor(const std::string& copy_path);

// How closely a name must follow the copy names above to count as a copy this program
// made (the marks are compared with the upper-case form of the whole path).
enum class CopyMarks {
  kAnywhere,  // "COPY." or "COPY3." anywhere: a path the open flow, F11 and the command
              // line refuse as a source ("File has probably been processed already.")
  kNameForm,  // "-COPY.", "3COPY." or "-COPY3.": a folder's file that F11 leaves out
};
// True when `path` holds one of the marks of `marks`.
bool IsCopyName(const std::string& path, CopyMarks marks);

// ---- header and temporary file --------------------------------------------------------
// The canonical header with the placeholders "xxxx" (RIFF length) and the source's
// DataLength (data length). Same channels, rate and sample width as the source.
std::string BuildOutputHeader(const AudioFormat& fmt);

// The open temporary output of a run. The file is the run's own: created exclusively
// (never an existing name, never through a link) and locked while it is open, so that a
// run at the same time on the same source neither deletes nor reuses it.
// Gives an output's stream buffer back: the next output takes it (a few are kept).
struct StreamBufferRelease {
  void operator()(char* buffer) const;
};

struct OutputFile {
  std::FILE* file = nullptr;
  std::string path;
  int64_t bytes = 0;             // bytes written, header included
  int64_t handed_over = 0;       // bytes handed to the background sync
  std::unique_ptr<plat::BackgroundSync> sync;   // started with the first hand-over
  // the stream's buffer, large: few writes per run
  std::unique_ptr<char[], StreamBufferRelease> buffer;
  bool left_over_stays = false;  // a left-over buffer could not be deleted: no file made
  // A converted source's copy: the sample bytes go through it into the source's format.
  std::unique_ptr<CopyWriter> writer;
  // The chunks a WAV copy carries after its samples (the source's metadata).
  std::vector<std::string> trailing;
};

// Sets error_marker to 1; forms *copy_path and *buffer_path from the source; deletes a
// left-over buffer file of an earlier run (its messages go to show); creates the buffer
// file; sets error_marker back to 0; writes the header. A left-over buffer that stays
// answers an OutputFile without a file and with left_over_stays set (error_marker 0).
// Throws FileFailure when the buffer cannot be created (error_marker stays 1, nothing is
// left on disk) or the header cannot be written (the half-made buffer is removed).
OutputFile CreateOutput(const std::string& source_path, int output_format,
                        const std::string& header, int16_t& error_marker,
                        std::string* copy_path, std::string* buffer_path,
                        const MessageSink& show, const FileOps& ops = RealFileOps());
// Appends sample bytes; throws FileFailure on a short write (full medium).
void AppendOutput(OutputFile& out, const void* bytes, size_t count);
// Writes the file length - 8 at byte 5 and the file length - 44 at byte 41 (32-bit
// little-endian) through the open file (with trailing chunks: they follow the samples and
// the data length is that of the samples; a converted copy finishes its own format), and writes everything through to the medium. The
// file stays open (and owned) until CommitOutput or DiscardOutput. Throws FileFailure.
void FinishOutputHeader(OutputFile& out);
// Gives the finished file its final name (PlaceFinishedFile), then closes it. 0, or the
// system's error number: the finished file then stays under out.path, still the run's.
int CommitOutput(OutputFile& out, std::string& final_path, std::vector<Message>* messages);
// Gives a finished working file (open as `file` under `from`) the name `to`, which the
// old-copy rules have just freed, never replacing a different file: when another run has
// put its copy under that name in the meantime, identical bytes are replaced (the later
// copy makes room as an older copy does) and different ones stay while the result takes
// the next alternative name (A to U) that is free, with the notice that another name is
// tried (appended to messages). `to` ends as the result's name. 0, or errno (EEXIST when
// no alternative name is free).
int PlaceFinishedFile(std::FILE* file, const std::string& from, std::string& to, bool mp3_output,
                      std::vector<Message>* messages);
// Closes the file; throws FileFailure when the last bytes could not be written.
void CloseOutput(OutputFile& out);
// Closes the file without looking back and removes it (the run's own file only).
void DiscardOutput(OutputFile& out);

// Renames a finished file to the copy name. Never replaces an existing file (the caller
// has freed the name with ReplaceOldCopy); false when the rename failed, and the finished
// file then stays under the buffer name.
bool RenameBufferToCopy(const std::string& buffer_path, const std::string& copy_path);

// ---- freeing the copy's name ----------------------------------------------------------
enum class ReplaceOutcome {
  kFree,         // no old copy, or it was deleted: copy_path unchanged
  kAlternative,  // the old copy stays; copy_path now names the first free alternative
  kNoFreeName    // all 21 alternatives are taken: the program must end after the messages
};
struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kFree;
  std::vector<Message> messages;  // in the order they are shown
};
// Frees copy_path: deletes an old copy; when it stays, tries the names with the letter
// 65 + i (i = 0..20) in place of the 10th character from the end, deleting a file of that
// name, and stops at the first name under which no file exists. mp3_output selects the
// MP3 forms of the texts and kinds. The write-protection warning comes only when a file
// really could not be deleted: a name that another run fills again right after the
// deletion counts as freed (PlaceFinishedFile meets that copy), and a kept name (FileOps)
// goes straight to the alternative names.
ReplaceResult ReplaceOldCopy(std::string& copy_path, bool mp3_output,
                             const FileOps& ops = RealFileOps());
// The i-th alternative (0 = letter A) of a copy path of the same length.
std::string AlternativeCopyPath(const std::string& copy_path, int i);

// ---- deleting the temporary file ------------------------------------------------------
// Deletes buffer_path if it exists and waits 60 ms; when it stays, answers the two
// warnings. Nothing happens for an empty path.
std::vector<Message> DeleteBufferFile(const std::string& buffer_path,
                                      const FileOps& ops = RealFileOps());

}  // namespace vol
