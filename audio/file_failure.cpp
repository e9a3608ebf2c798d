// Sentences for file failures, with the system's reason in the user's language.
#include "audio/file_failure.h"

#include <cerrno>

#include "platform/os.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Returns only the verb phrase, without path or outer spaces, because the word order differs:
// callers put the German phrase after the path and the English one before it.
const char* Verb(FileAction action, bool german) {
  switch (action) {
    case FileAction::kOpen: return german ? "kann nicht geöffnet werden" : "cannot open";
    case FileAction::kCreate: return german ? "kann nicht angelegt werden" : "cannot create";
    case FileAction::kRead: return german ? "kann nicht gelesen werden" : "cannot read";
    case FileAction::kWrite: return german ? "kann nicht geschrieben werden" : "cannot write";
    // Worded like kRead; the two differ only in the reason that ReasonOf supplies after the path.
    case FileAction::kShortRead:
      return german ? "kann nicht gelesen werden" : "cannot read";
  }
  return "";
}

}  // namespace

// Takes an errno value. Zero gives an empty string, which callers take as "no reason known"; any
// language that IsEnglish rejects gets German.
std::string SystemReason(int error, int ui_language) {
  const bool german = !IsEnglish(ui_language);
  switch (error) {
    case 0: return std::string();
    case ENOSPC: return german ? "kein Platz mehr auf dem Datenträger" : "no space left on the medium";
    case EDQUOT: return german ? "Speicherkontingent erschöpft" : "disk quota exceeded";
    case EACCES:
    case EPERM: return german ? "keine Berechtigung" : "permission denied";
    case EROFS: return german ? "Datenträger ist schreibgeschützt" : "read-only file system";
    case ENOENT: return german ? "nicht gefunden" : "not found";
    case EISDIR: return german ? "ist ein Ordner" : "is a folder";
    case ENOTDIR: return german ? "ein Teil des Pfades ist kein Ordner" : "a part of the path is not a folder";
    case EEXIST: return german ? "Name ist bereits vergeben" : "the name is taken";
    case EIO: return german ? "Ein-/Ausgabefehler des Datenträgers" : "input/output error of the medium";
    case ENAMETOOLONG: return german ? "Name zu lang" : "name too long";
    case EFBIG: return german ? "Datei zu gross" : "file too big";
    // Codes without a sentence here get the platform's own text, which is requested without
    // ui_language.
    default: return plat::SystemErrorText(error);
  }
}

namespace {
// What follows the path: the system's reason, or why a read came up short.
std::string ReasonOf(FileAction action, int error, int ui_language) {
  // Checked before the error code, which is ignored here: a read that merely ends early need not
  // set errno, and zero would leave no reason.
  if (action == FileAction::kShortRead)
    return !IsEnglish(ui_language) ? "die Datei wurde während des Laufs kürzer"
                            : "the file became shorter during the run";
  return SystemReason(error, ui_language);
}
}  // namespace

std::string FileFailure::DefaultText(FileAction action, const std::string& path, int error) {
  std::string text = std::string(Verb(action, false)) + " " + path;
  const std::string reason = ReasonOf(action, error, 2);
  // Without a reason the colon is dropped too, so the sentence ends at the path.
  if (!reason.empty()) text += ": " + reason;
  return text;
}

// Example for kWrite, "/a.wav" and ENOSPC: English gives "cannot write /a.wav: no space left on
// the medium", German "/a.wav kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger".
std::string FileFailureText(const FileFailure& failure, int ui_language) {
  // With no path to build a sentence around, what() is returned unchanged, whatever the language.
  if (failure.Path.empty()) return failure.what();
  const bool german = !IsEnglish(ui_language);
  std::string text = german ? failure.Path + " " + Verb(failure.Action, true)
                            : std::string(Verb(failure.Action, false)) + " " + failure.Path;
  const std::string reason = ReasonOf(failure.Action, failure.Error, ui_language);
  if (!reason.empty()) text += ": " + reason;
  return text;
}

}  // namespace vol
