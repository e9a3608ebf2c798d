// MP3 through the external program lame: the argument vectors of a decode and an encode,
// the bit rates of the output-format field, the tags carried from the MP3 source to the
// MP3 result, and the encode of a finished WAV into the MP3 result. lame is started
// through a ProgramRunner that the caller gives (the window keeps itself alive and shows
// lame's progress; the command line shows it on the terminal); nothing here waits for
// input or draws.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/output.h"
#include "platform/paths.h"

namespace vol {

// The encoder's file name: "lame" on Linux, "lame.exe" on Windows.
inline const char* const kEncoderName = plat::kEncoderFile;
constexpr int kTagTailBytes = 1024;   // the tag test reads at most this many bytes
constexpr int kId3v1Bytes = 128;

// Starts a program with an argument vector and answers its exit code (-1: it could not
// start; -2: it was ended early).
using ProgramRunner = std::function<int(const std::vector<std::string>&)>;

// kbit/s of output format 2..9 for a mono (1) or stereo (2) source; 0 for format 1.
int Mp3BitRate(int output_format, int channels);
// True when path names an executable regular file called "lame" (or "lame.exe").
bool EncoderUsable(const std::string& path);
// lame in the program folder when it is there, else the one on PATH (search_path gives
// that one, "" when none); when neither exists, the program folder's name, so that the
// encoder test answers "missing".
std::string ChooseEncoder(const std::string& program_folder, const std::string& on_path);

// A path as one argument for lame: a relative path beginning with "-" would be read as an
// option (and "-" alone as standard input), so it gets "./" in front.
std::string EncoderPathArgument(const std::string& path);
// lame --decode --nohist MP3 WAV
std::vector<std::string> Mp3DecodeArguments(const std::string& encoder, const std::string& mp3,
                                            const std::string& wav);
// lame WAV -h -b RATE -p -o MP3
std::vector<std::string> Mp3EncodeArguments(const std::string& encoder, const std::string& wav,
                                            int bit_rate, const std::string& mp3);

// The last line of lame's progress output so far (lame redraws its line with carriage
// returns and backspaces), trimmed, at most `width` characters; "" when there is none.
std::string EncoderProgressLine(const std::string& output, size_t width = 94);

// ---- tags -----------------------------------------------------------------------------
// The tag blocks of an MP3 source, taken from its last T bytes (T = 1024, or the whole
// file when it is shorter): the ID3v1 tag when the last 128 bytes begin with "TAG" and no
// "APETAGEX" stands in the last 133 bytes; the APE tag from the first "APETAGEX" to the
// end when there is one and "GAIN" occurs nowhere in the tail.
struct Mp3Tags {
  std::string id3v1;
  std::string ape;
};
Mp3Tags TagsOfTail(const std::string& tail);
// The last n bytes of a file (all of it when shorter); "" when it cannot be read.
std::string ReadFileTail(const std::string& path, size_t n);

// ---- checking what lame wrote ---------------------------------------------------------
// The audio an MP3 file holds by its frame headers (MPEG audio layer III, as lame writes
// it): the whole frames from the start (after an ID3v2 tag) up to the first bytes that are
// no frame, the samples per channel they carry, the sample rate, and the frame count that
// lame's Info (or Xing) frame gives, -1 without one. Nothing is decoded.
struct Mp3Length {
  int64_t frames = 0;
  int64_t samples = 0;
  int sample_rate = 0;
  int64_t tag_frames = -1;
};
Mp3Length Mp3AudioLength(std::FILE* file);
// True when an MP3 result is complete for a WAV of `wav_frames` frames at `wav_rate` Hz:
// frames are there, as many as lame's Info frame counts besides itself, and they carry at
// least the WAV's length (lame adds its delay and padding, a few frames at most).
bool Mp3LengthMatches(const Mp3Length& mp3, int64_t wav_frames, int64_t wav_rate);
// True when a WAV that lame decoded is complete: a header with fmt and data, and as many
// sample bytes behind it as its data chunk claims (lame finishes the header with the
// length it decoded, whether or not the medium took the samples).
bool DecodedWavComplete(std::FILE* file);

// ---- encoding -------------------------------------------------------------------------
struct Mp3EncodeJob {
  std::string encoder;      // path of lame
  std::string wav_path;     // the finished WAV
  std::string source_path;  // the MP3 source whose tags are carried over ("" for none)
  std::string id3v2;        // an ID3v2 tag put in front of the result ("" for none)
  std::string mp3_path;     // the result's name, already freed
  int bit_rate = 0;         // kbit/s
};
enum class Mp3EncodeOutcome {
  kDone,          // the MP3 lies under the result's path, tags appended
  kNotStarted,    // lame could not be started (exit code -1)
  kFailed,        // lame failed (exit code in detail); nothing under mp3_path
  kInterrupted,   // a termination signal ended lame (or the caller's tick did)
  kIncomplete,    // lame ended well but left no complete MP3 (errno in detail when the
                  // medium is full, else 0); nothing under mp3_path
  kNoWorkFile,    // the MP3's working file could not be created (errno in detail)
  kRenameFailed,  // the finished MP3 could not take its name (errno in detail); removed
};
struct Mp3EncodeResult {
  Mp3EncodeOutcome outcome = Mp3EncodeOutcome::kFailed;
  int detail = 0;               // lame's exit code, or errno
  std::string working_path;     // the working file lame wrote
  std::string mp3_path;         // the result's name: the job's, or an alternative when
                                // another run's different copy took it meanwhile
  std::vector<Message> messages;   // the notice of an alternative name
};
// Encodes into a working file of its own beside mp3_path, checks that lame wrote all of
// it into that very file, puts the ID3v2 tag in front, appends the source's tags to it
// (pause between the appends: `pause`), then gives it its name (PlaceFinishedFile). The WAV is not touched. The
// working file is gone afterwards on every outcome.
Mp3EncodeResult EncodeToMp3(const Mp3EncodeJob& job, const ProgramRunner& run,
                            const std::function<void(int ms)>& pause);
// The working file of an MP3 result beside it: name.buf, then name.2.buf ...
constexpr int kMp3WorkingNames = 99;
std::string Mp3WorkingName(const std::string& mp3_path, int n);
// The decoded MP3 source (lame --decode) beside it, as the window names it; the command
// line's buffers are numbered (000-VOLUMARIZER-MP3-BUFFER-1.WAV ...).
constexpr const char* kMp3BufferName = "000-VOLUMARIZER-MP3-BUFFER.WAV";

}  // namespace vol
