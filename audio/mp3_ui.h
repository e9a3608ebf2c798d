// The window side of MP3: decoding an MP3 source into the MP3 buffer (with its notices
// and messages), deleting the MP3 buffer, and making the MP3 result at the end of a run.
// While lame works the window stays alive and the hint line shows lame's progress.
#pragma once
#include <string>
#include <vector>

#include "audio/run.h"

namespace vol {

// Decodes g.SourcePath into g.Mp3BufferPath in g.LastFolder and loads the buffer as the
// source (g.LoadedPath, g.SourceIsMp3); on failure nothing is loaded and a batch ends.
void Mp3Decode();
// Deletes g.Mp3BufferPath when it exists; two warnings when it stays.
void DeleteMp3Buffer();
// Runs lame with the window kept alive: line 1 of the hint line stays `line1`, line 2
// follows lame's progress. Returns lame's exit code (-1: it could not start).
int RunEncoderInWindow(const std::vector<std::string>& args, const std::string& line1);
// The end of a run with an MP3 output format: encodes the finished job.BufferPath into
// the MP3 copy (name freed first, tags carried over) and deletes the WAV buffer.
// *no_free_name: no name was free for the MP3 (the program must end).
bool EncodeMp3InWindow(RunJob& job, bool* no_free_name);

}  // namespace vol
