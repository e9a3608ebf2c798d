// Output names, the canonical header, the temporary output file and freeing the copy name.
#include "audio/output.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#if defined(__SANITIZE_ADDRESS__)
#define VOL_KEPT_BUFFERS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOL_KEPT_BUFFERS_POISONED 1
#endif
#endif
#ifdef VOL_KEPT_BUFFERS_POISONED
#include <sanitizer/asan_interface.h>
#endif

#include "settings/settings_text.h"
#include "platform/os.h"

namespace vol {

namespace fs = std::filesystem;

bool OutputFileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

bool RemoveUnlessWriteProtected(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(fs::u8path(path), ec);
  // Gone already (another run removed it a moment ago): the name is free.
  if (st.type() == fs::file_type::not_found) return true;
  if (ec) return false;
  // A link goes itself; what it points to is never touched.
  if (fs::is_symlink(st)) return plat::RemoveName(path) == 0;
  if (!fs::is_regular_file(st)) return false;
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((st.permissions() & write) == fs::perms::none) return false;  // write-protected
  // A file that another run holds open (its temporary file) is never taken from it.
  const int removed = plat::RemoveUnheld(path);
  return removed == 0 || removed == ENOENT;
}

const FileOps& RealFileOps() {
  static const FileOps ops{
      OutputFileExists, RemoveUnlessWriteProtected,
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }, nullptr};
  return ops;
}

// ---- names ----------------------------------------------------------------------------

namespace {
// Bytes written between two hand-overs of the copy to the background sync.
constexpr int64_t kWriteBackBytes = 8 << 20;
constexpr size_t kOutputBufferBytes = 1 << 20;
constexpr int kPlaceTries = 100;   // renames tried while other runs fill and free the name

// Stream buffers of closed outputs, for the next ones: a run's buffer is taken from here
// rather than mapped afresh and zeroed page by page. While kept, no code may touch them.
std::mutex g_kept_mutex;
constexpr size_t kKeptBuffers = 4;
// never destroyed: outputs may close while the program ends
std::vector<char*>& g_kept_buffers = *new std::vector<char*>();

char* TakeStreamBuffer() {
  {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    if (!g_kept_buffers.empty()) {
      char* buffer = g_kept_buffers.back();
      g_kept_buffers.pop_back();
#ifdef VOL_KEPT_BUFFERS_POISONED
      ASAN_UNPOISON_MEMORY_REGION(buffer, kOutputBufferBytes);
#endif
      return buffer;
    }
  }
  return new char[kOutputBufferBytes];   // not zeroed: stdio fills it
}

// A string of n characters or fewer gives an empty result, so the size never wraps below zero.
std::string WithoutLast(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(0, s.size() - n) : std::string();
}
std::string LastChars(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(s.size() - n) : s;
}
}  // namespace

void StreamBufferRelease::operator()(char* buffer) const {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(g_kept_mutex);
  if (g_kept_buffers.size() >= kKeptBuffers) {
    delete[] buffer;
    return;
  }
#ifdef VOL_KEPT_BUFFERS_POISONED
  ASAN_POISON_MEMORY_REGION(buffer, kOutputBufferBytes);
#endif
  g_kept_buffers.push_back(buffer);
}

std::string CopyPathFor(const std::string& source_path, int output_format) {
  const std::string extension = CopyExtensionFor(source_path);
  if (output_format == 1 && !extension.empty())
    return WithoutLast(source_path, extension.size()) + "---copy" + extension;
  if (!extension.empty()) return WithoutLast(source_path, extension.size()) + "--3copy.WAV";
  return WithoutLast(source_path, 4) + (output_format > 1 ? "--3copy.WAV" : "---copy.WAV");
}

// For "x.WAV", n = 1 gives "x.WAV.buf" and n = 2 gives "x.WAV.2.buf".
std::string BufferPathFor(const std::string& copy_path, int n) {
  return n <= 1 ? copy_path + ".buf" : copy_path + "." + std::to_string(n) + ".buf";
}

std::string Mp3CopyPathFor(const std::string& copy_path) {
  return WithoutLast(copy_path, 4) + ".MP3";
}

bool IsCopyName(const std::string& path, CopyMarks marks) {
  static const std::vector<std::string> kAnywhere = {"COPY.", "COPY3."};
  static const std::vector<std::string> kNameForm = {"-COPY.", "3COPY.", "-COPY3."};
  const std::string upper = Upper(path);
  for (const std::string& mark : marks == CopyMarks::kAnywhere ? kAnywhere : kNameForm)
    if (upper.find(mark) != std::string::npos) return true;
  return false;
}

// ---- header and temporary file --------------------------------------------------------

std::string BuildOutputHeader(const AudioFormat& fmt) {
  WavHeader h;   // the RIFF size stays "xxxx" until the output is finished
  h.channels = static_cast<uint16_t>(fmt.Channels);
  h.sample_rate = static_cast<uint32_t>(fmt.SampleRate);
  h.bits_per_sample = static_cast<uint16_t>(8 * BytesPerSample(fmt));
  h.data_size = static_cast<uint32_t>(fmt.DataLength);
  const auto bytes = EncodeWavHeader(h);
  return std::string(bytes.begin(), bytes.end());
}

OutputFile CreateOutput(const std::string& source_path, int output_format,
                        const std::string& header, int16_t& error_marker,
                        std::string* copy_path, std::string* buffer_path,
                        const MessageSink& show, const FileOps& ops) {
  error_marker = 1;
  *copy_path = CopyPathFor(source_path, output_format);
  *buffer_path = BufferPathFor(*copy_path);
  OutputFile out;
  for (int n = 1; n <= kBufferNames; ++n) {
    const std::string name = BufferPathFor(*copy_path, n);
    // Another run writes this name now: it is neither deleted nor reused.
    if (plat::LockedByAnother(name)) continue;
    *buffer_path = name;
    if (ops.Exists(name)) {
      // A left-over of an earlier run.
      const std::vector<Message> left_over = DeleteBufferFile(name, ops);
      if (ops.Exists(name)) {
        // Taken over by another run in this very moment: no left-over, the next name.
        if (plat::LockedByAnother(name)) continue;
        if (!left_over.empty() && show) show(left_over);
        error_marker = 0;
        out.path = name;
        out.left_over_stays = true;
        return out;
      }
    }
    int error = 0;
    out.file = plat::CreateExclusive(name, &error);
    if (out.file) {
      out.path = name;
      out.buffer.reset(TakeStreamBuffer());
      std::setvbuf(out.file, out.buffer.get(), _IOFBF, kOutputBufferBytes);
      break;
    }
    if (error != EEXIST) throw FileFailure(FileAction::kCreate, name, error);
    // Taken in this very moment by another run: the next name.
  }
  if (!out.file) throw FileFailure(FileAction::kCreate, *buffer_path, EEXIST);
  error_marker = 0;
  if (std::fwrite(header.data(), 1, header.size(), out.file) != header.size()) {
    const int error = errno;
    DiscardOutput(out);
    throw FileFailure(FileAction::kWrite, *buffer_path, error);
  }
  out.bytes = static_cast<int64_t>(header.size());
  return out;
}

void AppendOutput(OutputFile& out, const void* bytes, size_t count) {
  if (count == 0) return;
  if (!out.file) throw FileFailure(FileAction::kWrite, out.path, EBADF);
  if (out.writer) out.writer->Write(static_cast<const uint8_t*>(bytes), count);
  else if (std::fwrite(bytes, 1, count, out.file) != count)
    throw FileFailure(FileAction::kWrite, out.path, errno);
  out.bytes += static_cast<int64_t>(count);
  // The copy becomes durable while the run goes on, so that the end of the run does not
  // wait for the whole file at once.
  if (out.bytes - out.handed_over >= kWriteBackBytes) {
    if (std::fflush(out.file) != 0) throw FileFailure(FileAction::kWrite, out.path, errno);
    if (!out.sync) out.sync = std::make_unique<plat::BackgroundSync>(out.file);
    out.sync->Request();
    out.handed_over = out.bytes;
  }
}

void FinishOutputHeader(OutputFile& out) {
  if (!out.file) throw FileFailure(FileAction::kWrite, out.path, EBADF);
  if (std::fflush(out.file) != 0) throw FileFailure(FileAction::kWrite, out.path, errno);
  if (out.writer) {
    out.writer->Finish();
    if (std::fflush(out.file) != 0) throw FileFailure(FileAction::kWrite, out.path, errno);
  } else if (!out.trailing.empty()) {
    if (!AppendKeptChunks(out.file, out.bytes, out.trailing))
      throw FileFailure(FileAction::kWrite, out.path, errno);
  } else {
    if (out.bytes < kOutputHeaderBytes) throw FileFailure(FileAction::kWrite, out.path, 0);
    if (!PatchWavSizes(out.file, out.bytes)) throw FileFailure(FileAction::kWrite, out.path, errno);
  }
  if (std::fseek(out.file, 0, SEEK_END) != 0) throw FileFailure(FileAction::kWrite, out.path, errno);
  const int earlier = out.sync ? out.sync->Finish() : 0;
  if (earlier != 0) throw FileFailure(FileAction::kWrite, out.path, earlier);
  const int error = plat::SyncFile(out.file);
  if (error != 0) throw FileFailure(FileAction::kWrite, out.path, error);
}

int CommitOutput(OutputFile& out, std::string& final_path, std::vector<Message>* messages) {
  const int error = PlaceFinishedFile(out.file, out.path, final_path, false, messages);
  if (error != 0) return error;
  out.writer.reset();
  out.path = final_path;
  if (out.file) {
    std::fclose(out.file);  // everything was written through before the rename
    out.file = nullptr;
  }
  return 0;
}

namespace {

// How the file under a name compares with an open file.
enum class Compared { kSame, kDifferent, kGone };
Compared CompareBytes(std::FILE* file, const std::string& path) {
  // What the name holds is looked at before it is opened: another run may remove it at
  // any moment, and a name that went after the opening still compares by what was read.
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(fs::u8path(path), ec);
  if (st.type() == fs::file_type::not_found) return Compared::kGone;
  if (ec || !fs::is_regular_file(st)) return Compared::kDifferent;
  std::FILE* other = std::fopen(path.c_str(), "rb");
  if (!other) return errno == ENOENT ? Compared::kGone : Compared::kDifferent;
  bool same = file && std::fflush(file) == 0;
  const int fd = file ? fileno(file) : -1;
  std::vector<char> a(1 << 16), b(1 << 16);
  for (long long at = 0; same;) {
    const long long n = plat::ReadAt(fd, at, a.data(), static_cast<long long>(a.size()));
    const size_t m = std::fread(b.data(), 1, b.size(), other);
    if (n < 0 || static_cast<size_t>(n) != m || std::memcmp(a.data(), b.data(), m) != 0) same = false;
    if (m == 0) break;
    at += n;
  }
  std::fclose(other);
  return same ? Compared::kSame : Compared::kDifferent;
}

// The letter index after the alternative name `path` carries (0 when it carries none).
int NextAlternative(const std::string& path) {
  if (path.size() < 10) return kAlternativeNames;
  const char c = path[path.size() - 10];
  return c >= 'A' && c < 'A' + kAlternativeNames ? c - 'A' + 1 : 0;
}

Message TriesOtherName(const std::string& copy_path, bool mp3_output) {
  Message m;
  m.mode = kMessageNotice;
  m.german1 = " Versuche anderen Namen der Zieldatei.";
  m.english1 = " VOLUMARIZER tries other target filename.";
  std::string named = (mp3_output ? ".... " : ".......") + Cp437(copy_path);
  if (named.size() > 65) named = "..." + LastChars(named, 64);
  m.german2 = m.english2 = named;
  return m;
}

}  // namespace

int PlaceFinishedFile(std::FILE* file, const std::string& from, std::string& to, bool mp3_output,
                      std::vector<Message>* messages) {
  const std::string first = to;
  int next = NextAlternative(to);
  for (int tries = 0; tries < kPlaceTries; ++tries) {
    const int error = plat::RenameNoReplace(from, to);
    if (error != EEXIST) return error;
    // Another run's copy took the name after it was freed (and may go again at once, when
    // a third run frees the name for its own).
    const Compared compared = CompareBytes(file, to);
    if (compared == Compared::kGone) continue;
    if (compared == Compared::kSame) return plat::RenameOver(from, to);
    if (next >= kAlternativeNames) return EEXIST;
    to = AlternativeCopyPath(first, next++);
    if (messages) messages->push_back(TriesOtherName(to, mp3_output));
  }
  return EEXIST;
}

void CloseOutput(OutputFile& out) {
  out.writer.reset();
  if (!out.file) return;
  const bool ok = std::fflush(out.file) == 0;
  const int error = ok ? 0 : errno;
  const bool closed = std::fclose(out.file) == 0;
  out.file = nullptr;
  if (!ok || !closed) throw FileFailure(FileAction::kWrite, out.path, ok ? errno : error);
}

void DiscardOutput(OutputFile& out) {
  out.writer.reset();   // its thread writes no more
  if (out.file) {
    std::fclose(out.file);
    out.file = nullptr;
    plat::RemoveName(out.path);
  }
}

bool RenameBufferToCopy(const std::string& buffer_path, const std::string& copy_path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(fs::u8path(buffer_path), ec))) return false;
  return plat::RenameNoReplace(buffer_path, copy_path) == 0;
}

// ---- freeing the copy's name ----------------------------------------------------------

std::string AlternativeCopyPath(const std::string& copy_path, int i) {
  if (copy_path.size() < 10) return copy_path;
  // Exactly one character is exchanged: "song---copy.WAV" becomes "song-A-copy.WAV" for i = 0 and
  // "song-U-copy.WAV" for i = 20. A path under 10 characters has no such place and comes back
  // unchanged.
  return copy_path.substr(0, copy_path.size() - 10) + static_cast<char>(65 + i) +
         copy_path.substr(copy_path.size() - 9);
}

ReplaceResult ReplaceOldCopy(std::string& copy_path, bool mp3_output, const FileOps& ops) {
  ReplaceResult result;
  auto kept = [&](const std::string& path) { return ops.Kept && ops.Kept(path); };
  // Deletes the file of that name; true when the name is free afterwards. A file deleted
  // and at once replaced by another run's new copy counts as freed: the finished result
  // meets that copy when it takes the name.
  auto free_name = [&](const std::string& path) {
    const bool removed = ops.Remove(path);
    ops.Pause(kOldCopyDeleteWaitMs);
    return removed || !ops.Exists(path);
  };
  // 1. Delete an old copy.
  if (!ops.Exists(copy_path)) return result;
  if (!kept(copy_path)) {
    if (free_name(copy_path)) return result;
    // 2. It stays: warn.
    Message warn;
    warn.mode = kMessageWarning;
    warn.german1 = Cp437(" Fehler beim Löschen der Zieldatei (alte Fassung). Vermutlich Schreibschutz.");
    warn.english1 = mp3_output
        ? " Failure:  target file couldn't be deleted (old version). Probably Write-Protection.."
        : " Failure:  target file couldn't be deleted (old version). Probably Write-Protection.";
    std::string line = "..." + Cp437(copy_path);
    if (line.size() > 65) line = "..." + LastChars(line, 63);
    warn.german2 = warn.english2 = line;
    result.messages.push_back(warn);
  }

  // 3. Alternative names A to U; each try starts from the previous name.
  bool taken = true;
  for (int i = 0; i < kAlternativeNames && taken; ++i) {
    copy_path = AlternativeCopyPath(copy_path, i);
    const bool removed = ops.Exists(copy_path) && !kept(copy_path) && ops.Remove(copy_path);
    ops.Pause(kOldCopyDeleteWaitMs);
    taken = !removed && ops.Exists(copy_path);
  }

  if (taken) {
    // 4. No name is free.
    Message last;
    last.mode = mp3_output ? kMessageWarning : kMessageNotice;
    last.german1 = " Kein Ersatz-Name frei. Programm muss leider beendet werden.";
    last.english1 = " No alternative filename free. Program must be quit.";
    result.outcome = ReplaceOutcome::kNoFreeName;
    result.messages.push_back(last);
  } else {
    // 5. The output goes under the new name.
    result.outcome = ReplaceOutcome::kAlternative;
    result.messages.push_back(TriesOtherName(copy_path, mp3_output));
  }
  return result;
}

// ---- deleting the temporary file ------------------------------------------------------

std::vector<Message> DeleteBufferFile(const std::string& buffer_path, const FileOps& ops) {
  std::vector<Message> messages;
  if (buffer_path.empty()) return messages;
  if (ops.Exists(buffer_path)) ops.Remove(buffer_path);
  ops.Pause(kBufferDeleteWaitMs);
  if (!ops.Exists(buffer_path)) return messages;

  Message failed;
  failed.mode = kMessageWarning;
  failed.german1 = Cp437(" Fehler beim Löschen der WAV Zwischenspeicherung.");
  failed.english1 = " Failure: WAV buffer-file couldn't be deleted.";
  failed.german2 = failed.english2 = LastChars(Cp437(buffer_path), 60);
  Message hint;
  hint.mode = kMessageWarning;
  hint.german1 = Cp437(" Vermutlich ist der Ordner schreibgeschützt.");
  hint.german2 = " Bitte dringend den Schreibschutz deaktivieren.";
  hint.english1 = " Probably write-protected folder.";
  hint.english2 = " It is highly recommendet to remove the protection.";
  messages.push_back(failed);
  messages.push_back(hint);
  return messages;
}

}  // namespace vol
