// The source preparation of the command line: name rules, load check, MP3 decode.
#include "cli/source.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/file_failure.h"
#include "audio/mp3.h"
#include "audio/output.h"
#include "audio/run.h"
#include "audio/source_reader.h"
#include "audio/wavfile.h"
#include "cli/command_line.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "listening/envelope_data.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kMp3BufferNames = 99;

// The name rules of the open flow and what the system says of the path. "" when the file
// may be taken.
std::string RefusalOf(const std::string& file, int language) {
  if (!HasAudioExtension(file))
    return Plain(Lang(language, "keine Audiodatei (die Endung .wav, .mp3, .flac, .ogg, .opus, .aiff, .caf oder .w64 fehlt)",
                      "not an audio file (the name does not end in .wav, .mp3, .flac, .ogg, .opus, .aiff, .caf or .w64)"));
  if (IsCopyName(file, CopyMarks::kAnywhere))
    return Plain(Lang(language, "Datei wurde vermutlich bereits bearbeitet.",
                      "File has probably been processed already.")) +
           Plain(Lang(language, " (<copy> im Namen)", " (<copy> in the name)"));
  std::error_code ec;
  const fs::file_status st = fs::status(fs::u8path(file), ec);
  if (ec || !fs::exists(st)) return SystemReason(ENOENT, language);
  if (fs::is_directory(st)) return SystemReason(EISDIR, language);
  if (!fs::is_regular_file(st))
    return Plain(Lang(language, "keine gewöhnliche Datei", "not a regular file"));
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return SystemReason(errno, language);
  std::fclose(f);
  return std::string();
}

// The load check of the open flow on the file the run will read. "" when accepted; a
// notice of the check goes to the report.
std::string LoadCheckOf(const std::string& path, int language, FileReport& report) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return SystemReason(errno, language);
  const SourceHeader h = SourceLoadCheck(f);
  std::fclose(f);
  if (h.failure != LoadFailure::kNone) {
    // Beyond the engine's own files: what the reader takes is converted.
    const SourceInfo info = ProbeSource(path);
    if (info.readable) return std::string();
    return Plain(LoadFailureReason(h.failure, language, h.sample_rate) + ProblemDetail(&info, language));
  }
  if (h.extended_fmt)
    report.err += Plain(Lang(language, " Datei enthält erweiterte Format-Infos. Das ist eventuell problematisch.",
                             " File contains extended format-infos. That's potentially problematic.")) + "\n";
  if (h.data_cut) {
    // A file that holds less than its header says: processed as far as it goes.
    std::string line1, line2;
    DataCutNoticeLines(language, h.claimed_length, h.data_length,
                       int64_t{h.channels} * (h.bits / 8) * h.sample_rate, &line1, &line2);
    for (const std::string& line : {line1, line2})
      if (!Plain(line).empty()) report.err += Plain(line) + "\n";
  }
  return std::string();
}

}  // namespace

OwnedFile::~OwnedFile() {
  if (!file) return;
  // A name that no longer names the file (somebody replaced it) is not ours to remove.
  if (plat::StillNames(file, path)) plat::RemoveName(path);
  else plat::ReleaseWorkingFile(path);
  std::fclose(file);
}

std::string NamingPath(const Shared& shared, const std::string& file) {
  if (shared.output_dir.empty()) return file;
  const size_t slash = plat::LastSeparator(file);
  return shared.output_dir + (slash == std::string::npos ? file : file.substr(slash + 1));
}

bool PrepareSource(size_t index, Shared& shared, FileReport& r, PreparedSource* src) {
  const ProcessOptions& o = *shared.options;
  const std::string& file = o.files[index];
  const int language = shared.language;
  const auto refuse = [&](const std::string& reason) {
    Fail(file, reason, shared, r);
    return false;
  };
  src->index = index;
  src->file = file;
  src->naming = NamingPath(shared, file);
  src->began = Now();
  const std::string refusal = RefusalOf(file, language);
  if (!refusal.empty()) return refuse(refusal);
  const bool mp3_source = EndsWithIgnoringCase(file, ".mp3");
  if ((mp3_source || shared.options->output_format > 1) && !EncoderUsable(shared.encoder)) {
    std::string line1, line2;
    EncoderMissingMessage(language, shared.encoder, &line1, &line2);
    return refuse(Plain(line1));
  }
  // An MP3 source: decoded into a buffer of this process's own beside the copy (in the
  // TEMP folder for a dry run, which writes nothing beside sources or copies).
  src->read_path = file;
  if (mp3_source) {
    const size_t slash = plat::LastSeparator(src->naming);
    const std::string folder = o.dry_run ? plat::TempFolder()
                               : slash == std::string::npos ? std::string()
                                                            : src->naming.substr(0, slash + 1);
    int error = 0;
    src->mp3_buffer.file = plat::CreateWorkingFile(
        [&](int n) { return folder + "000-VOLUMARIZER-MP3-BUFFER-" + std::to_string(n) + ".WAV"; },
        kMp3BufferNames, &src->mp3_buffer.path, &error);
    if (!src->mp3_buffer.file)
      return refuse(FileFailureText(FileFailure(FileAction::kCreate, folder + kMp3BufferName, error), language));
    EncoderRun lame(shared.progress, index, "Decoder");
    const int code = lame(Mp3DecodeArguments(shared.encoder, file, src->mp3_buffer.path));
    if (plat::TerminationSignal() != 0)
      return refuse(Plain(Lang(language, "Abbruch durch Nutzer.", "Interrupt by user.")));
    if (code != 0)
      return refuse(Plain(Lang(language, "Fehler beim decodieren von MP3.", "Failure: decoding MP3.")) +
                    " (lame: " + std::to_string(code) + ")");
    // lame ends well even when the medium took only part of the samples: the buffer must
    // be this run's own and hold all that its header promises.
    if (!plat::StillNames(src->mp3_buffer.file, src->mp3_buffer.path) || !DecodedWavComplete(src->mp3_buffer.file)) {
      const int no_room = plat::NoRoomError(src->mp3_buffer.path);
      return refuse(Plain(Lang(language, "Fehler beim decodieren von MP3: das Ergebnis ist unvollständig",
                               "Failure: decoding MP3: the result is incomplete")) +
                    (no_room != 0 ? " (" + SystemReason(no_room, language) + ")" : std::string()));
    }
    src->read_path = src->mp3_buffer.path;
  }
  const std::string load_refusal = LoadCheckOf(src->read_path, language, r);
  if (!load_refusal.empty()) return refuse(load_refusal);
  src->rate = CheckAnySource(src->read_path, &src->probe).check.code == kCheckOk ? src->probe.SampleRate : 0;
  src->bytes_per_sample = src->probe.BitsPerSample == 24 ? 3 : 2;
  return true;
}

}  // namespace vol::cli
