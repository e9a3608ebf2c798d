// MP3 in the window: the decode of a source with its notices, the MP3 buffer, and the
// encode at the end of a run. lame runs as a separate program; the window keeps answering
// the desktop meanwhile and shows lame's own progress line on the hint line.
#include "audio/mp3_ui.h"

#include "audio/metadata.h"

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/metadata.h"
#include "audio/mp3.h"
#include "audio/output.h"
#include "audio/output_ui.h"
#include "listening/listening.h"
#include "panel/click.h"
#include "panel/draw.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "platform/paths.h"

namespace vol {

namespace {

constexpr double kProgressEverySeconds = 0.1;  // the hint line follows lame this often
constexpr size_t kProgressKeep = 4096;         // lame's output kept for the progress line
constexpr int kRunningExitCode = 999;
constexpr int kMp3BufferDeleteWaitMs = 60;

std::string LastChars(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(s.size() - n) : s;
}

// The second line of the encoder failure: " " + X + " => " + Y.
std::string EncodeFailureLine(const std::string& buffer, const std::string& copy) {
  std::string line = LastChars(Cp437(buffer), 25) + " => " +
                     (copy.size() < 41 ? Cp437(copy) : LastChars(Cp437(copy), 40));
  if (line.size() > 75) line = LastChars(line, 70);
  return " " + line;
}

constexpr int kMp3BufferNames = 99;

// The MP3 buffer for lame to fill: a working file of this program under the buffer's
// name, or under a name of its own ("000-VOLUMARIZER-MP3-BUFFER-2.WAV" ...) when that
// name is taken by anything the program did not leave there. Mp3BufferPath names the
// file made; nullptr when none could be made.
std::FILE* ClaimMp3Buffer() {
  const std::string fixed = g.Mp3BufferPath;
  int error = 0;
  std::string made;
  std::FILE* f = plat::CreateWorkingFile([&](int n) { return plat::WorkingFileName(fixed, n); },
                                         kMp3BufferNames, &made, &error);
  if (f) g.Mp3BufferPath = made;
  return f;
}

}  // namespace

int RunEncoderInWindow(const std::vector<std::string>& args, const std::string& line1) {
  std::string output;
  double last_shown = -1;
  auto collect = [&](const std::string& piece) {
    output += piece;
    if (output.size() > 2 * kProgressKeep) output.erase(0, output.size() - kProgressKeep);
  };
  auto tick = [&]() {
    plat::PumpEvents();
    const double now = plat::Timer();
    if (now - last_shown >= kProgressEverySeconds) {
      last_shown = now;
      std::string l1 = line1, l2 = " " + EncoderProgressLine(output);
      DrawHintLine(l1, l2);
    }
    // The window taken away ends lame as a signal does: the run is abandoned.
    return !plat::DisplayLost();
  };
  return plat::RunWatched(args, collect, tick);
}

void DeleteMp3Buffer() {
  g.DecodedSourcePath.clear();
  if (g.Mp3BufferPath.empty() || !OutputFileExists(g.Mp3BufferPath)) return;
  // The buffer of another program that decodes under this name now is not ours to delete.
  if (!plat::IsWorkingFile(g.Mp3BufferPath) && plat::LockedByAnother(g.Mp3BufferPath)) return;
  RemoveUnlessWriteProtected(g.Mp3BufferPath);
  plat::Pause(kMp3BufferDeleteWaitMs);
  if (!OutputFileExists(g.Mp3BufferPath)) return;
  Say(T(" Fehler beim Löschen der MP3 Zwischenspeicherung.",
            " Failure: MP3 buffer-file couldn't be deleted."),
          LastChars(Cp437(g.Mp3BufferPath), 60), kMessageWarning);
  Say(T(" Vermutlich ist der Ordner schreibgeschützt.", " Probably write-protected folder."),
          T(" Bitte dringend den Schreibschutz deaktivieren.",
            " It is highly recommendet to remove the protection."),
          kMessageWarning);
}

void Mp3Decode() {
  // 1. no encoder: nothing is loaded
  if (!EncoderPresent()) {
    Say(T(" Lame.exe besorgen (kostenlos im Internet) Eine Kopie in den selben Ordner wie VOLUMARIZER.",
              " Lame.exe needet. Get a free copy (internet) Set it to the same folder as Volumarizer."),
            T(" Das Tool lame.exe ist hier für die Arbeit mit MP3 unerlässlich.",
              " The tool lame.exe is essential for the work here with mp3."),
            kMessageWarning);
    g.SourcePath.clear();
    g.LoadedPath.clear();
    EmptyBatchList(g.Batch);
    g.ResultShown = 0;
    DrawPanel();
    return;
  }
  // 2. the buffer lies beside the MP3 (in the open flow and F11 that is the last folder;
  //    a file of the command line may lie elsewhere); 3.
  const size_t slash = plat::LastSeparator(g.SourcePath);
  if (plat::IsWorkingFile(g.Mp3BufferPath)) DeleteMp3Buffer();   // the buffer of the last MP3
  g.Mp3BufferPath =
      (slash == std::string::npos ? g.LastFolder : g.SourcePath.substr(0, slash + 1)) + kMp3BufferName;
  g.LoadedPath = g.SourcePath;
  // 4. the file name box, without its pause
  DrawFileNameBox(g.SourcePath);
  // 5. the decoder notice, once per program run and not in a batch
  if (g.DecoderNoticeShown == 0 && g.Batch.BatchCount == 0) {
    Say(T(" Beachte:  MP3-Dateien müssen mit dem Decoder LAME gewandelt werden.",
              " Attention: MP3-files  have to be decoded by LAME."),
            T(" Dieser erscheint in einem separaten Fenster. Nicht schliessen !!",
              " LAME will occur in an extra window. Don't stop it, please !!"),
            kMessageNotice);
    g.DecoderNoticeShown = 1;
  }
  // 6. hint line
  g.HintLine1 = T(" Warten. Decoder arbeitet.", " Waiting. Decoder works.");
  g.HintLine2.clear();
  std::string l1 = g.HintLine1, l2 = " ";
  DrawHintLine(l1, l2);
  // 7. lame
  g.LastExitCode = kRunningExitCode;
  int code = -1;
  bool complete = false;
  if (std::FILE* buffer = ClaimMp3Buffer()) {
    code = RunEncoderInWindow(Mp3DecodeArguments(g.EncoderPath, g.SourcePath, g.Mp3BufferPath),
                              g.HintLine1);
    // lame ends well even when the medium took only part of the samples: the buffer must
    // be this program's own and hold all that its header promises.
    complete = code == 0 && plat::StillNames(buffer, g.Mp3BufferPath) && DecodedWavComplete(buffer);
    std::fclose(buffer);
  }
  g.LastExitCode = static_cast<int16_t>(code);
  if (complete) {
    // 8. the buffer is loaded as the source
    const bool accepted = BuildSourceEnvelope(g.Mp3BufferPath);
    if (!accepted || g.SourcePath.empty()) {
      DeleteMp3Buffer();
      g.Mp3BufferPath.clear();
      g.SourcePath.clear();
      g.LoadedPath.clear();
      DrawPanel();
      return;
    }
    g.DecodedSourcePath = g.SourcePath;
    plat::Pause(60);
    g.HintLine1.clear();
    g.HintLine2.clear();
    plat::Pause(100);
    g.LoadedPath = g.Mp3BufferPath;
    g.SourceIsMp3 = 1;
  } else {
    // 9. the decode failed: nothing loaded, a batch ends. A decode that lame ended well
    //    but that came out short is said as it is, not as write-protection.
    if (code == 0) {
      const int no_room = plat::NoRoomError(g.Mp3BufferPath);
      Say(T(" Fehler beim decodieren von MP3: das Ergebnis ist unvollständig.",
            " Failure: decoding MP3: the result is incomplete."),
          no_room != 0 ? " " + Cp437(plat::SystemErrorText(no_room)) : std::string(" "), kMessageWarning);
    } else {
      Say(T(" Fehler beim decodieren von MP3. Ordner Schreibschutz an?",
            " Failure: decoding MP3. Folder write-protection on?"),
          " ", kMessageWarning);
    }
    DeleteMp3Buffer();
    g.SourcePath.clear();
    g.LoadedPath.clear();
    DropBatch(g.Batch);
    g.ResultShown = 0;
  }
  // 10. the panel again
  DrawPanel();
}

bool EncodeMp3InWindow(RunJob& job, bool* no_free_name) {
  *no_free_name = false;
  // 1. the bit rate of the output format for the source's channels; 2.
  const int rate = Mp3BitRate(g.OutputFormat, g.Format.Channels);
  plat::Pause(20);
  // 3. the MP3 name; 4. freed (an old MP3 goes, or an alternative name is taken)
  job.CopyPath = Mp3CopyPathFor(job.CopyPath);
  g.CopyPath = job.CopyPath;
  if (!vol::ReplaceOldCopy()) {
    *no_free_name = true;  // the program ends after the run
    return false;
  }
  job.CopyPath = g.CopyPath;
  // 5. lame reads the finished buffer; the result gets its name once it is complete
  Mp3EncodeJob encode;
  encode.encoder = g.EncoderPath;
  encode.wav_path = job.BufferPath;
  encode.source_path = g.SourcePath;
  encode.id3v2 = Id3v2ForResult(g.SourcePath, job.Source.get());
  encode.mp3_path = job.CopyPath;
  encode.bit_rate = rate;
  const Mp3EncodeResult made = EncodeToMp3(
      encode, [](const std::vector<std::string>& args) { return RunEncoderInWindow(args, " LAME"); },
      [](int ms) { plat::Pause(ms); });
  ShowMessages(made.messages);
  job.CopyPath = made.mp3_path;
  g.CopyPath = job.CopyPath;
  g.LastExitCode = static_cast<int16_t>(made.detail);
  // 6. the encoder failed: no result remains
  if (made.outcome == Mp3EncodeOutcome::kInterrupted) {
    Say(T(" Abbruch durch Nutzer.  Letzte Copy bleibt erhalten.", " Interrupt by user.  Latest copy stays alive."),
        " ", kMessageNotice);
  } else if (made.outcome == Mp3EncodeOutcome::kRenameFailed) {
    Say(T(" Fehler: das Ergebnis konnte seinen Namen nicht bekommen:",
          " Failure: the result could not take its name:"),
        LastChars(Cp437(made.mp3_path), 90), kMessageWarning);
  } else if (made.outcome != Mp3EncodeOutcome::kDone) {
    Say(T(" Fehler beim Speichern in MP3.", " Failure: MP3-output not successful."),
        EncodeFailureLine(job.BufferPath, job.CopyPath), kMessageWarning);
  }
  // 7. the WAV buffer goes (with its failure messages)
  g.BufferPath = job.BufferPath;
  vol::DeleteBufferFile();
  return made.outcome == Mp3EncodeOutcome::kDone;
}

}  // namespace vol
