// The hint line, the modal message screen and the small waiting helpers that every
// subsystem uses to speak to the user; the file-exists test and the page-lock pair.
#pragma once
#include <string>

#include "app/state.h"
#include "audio/output.h"

namespace vol {

// Draws the hint line area with two texts (code page 437). An empty line 1 makes both
// lines the default texts. Both are replaced by what is drawn (cut or padded to 96).
void DrawHintLine(std::string& line1, std::string& line2);
// The dim phase: the same texts in colour 6 on 45, no box, no defaults.
void DrawHintLineDimmed(std::string& line1, std::string& line2);
// Modal message of g.HintLine1/2 with face g.MessageMode and optional g.NoticeLine.
// Returns after a key or the deadline (80 s, 13 s in a batch run); the close button ends
// the program.
void ShowMessage();
// The message screen of two lines with the face of `kind`: ShowMessage with them.
void Say(const std::string& line1, const std::string& line2, MessageKind kind);
// Waits for one key; the close button ends the program.
void WaitForKey();
// Grey dot screen over the panel area.
void DimPanel();

// Orderly shutdown: closes files, deletes the temporary files, ends with code 0.
[[noreturn]] void Shutdown();

// True when the path names an existing regular file (full path, at least 7 characters).
bool FileExists(const std::string& path);

// The page lock for one drawing by `owner`: taken when nobody holds it; true when this
// call took it. ReleasePageLock gives it back when `took` and the owner still holds it.
bool TakePageLock(LockOwner owner);
void ReleasePageLock(bool took, LockOwner owner);

// The general page-lock pair: begin locks with owner 1 when free; end waits 5 ms and
// unlocks if still the owner.
void BeginDraw();
void EndDraw();

// Short form: the text of the current language in code page 437.
std::string T(const char* german, const char* english);

// A file-system path (UTF-8) for a message: in code page 437, and when it has more than
// `characters` characters, its last `characters` characters (never half a character).
std::string PathTail(const std::string& path, size_t characters);

}  // namespace vol
