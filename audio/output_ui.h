// The window side of the output files: the operations of a run over the application
// state, showing their messages through the message screen.
#pragma once
#include <string>
#include <vector>

#include "audio/output.h"

namespace vol {

// Shows each message in turn (kind and the two lines of the current language).
void ShowMessages(const std::vector<Message>& messages);

// Forms g.CopyPath and g.BufferPath from g.SourcePath and g.OutputFormat, deletes a
// left-over buffer (with its messages), creates the buffer with g.ErrorMarker set during
// the creation and writes the header. Throws FileFailure when the buffer cannot be
// created (g.ErrorMarker stays 1: the error handler restarts the program).
OutputFile CreateOutput(const std::string& header);

// Frees g.CopyPath before the rename or the MP3 encode (MP3 texts when g.OutputFormat is
// above 1): g.CopyPath may become an alternative name. When no name is free it shows the
// message, waits 100 ms and answers false: the caller ends the program (exit code 0)
// once the finished file is safe under its temporary name.
bool ReplaceOldCopy();

// Deletes g.BufferPath and shows the two warnings when it stays.
void DeleteBufferFile();

}  // namespace vol
