// The sine test files: fourteen one-second tones at the DIN frequencies, separated by
// silence and a click marker, in 16/24 bit, mono/stereo, at five sample rates (twenty
// files, "ISO_Waves_..."). File writing only; the dialogue is in testgen_ui.cpp.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vol {

// Tone frequencies in Hz, ended by 0.
constexpr int kDinFrequencies[] = {40,   63,   100,  160,  250,  400,   630,  1000,
                                   1600, 2500, 4000, 6300, 10000, 16000, 0};
constexpr int kTestSignalRates[] = {44100, 48000, 64000, 88200, 96000};
constexpr int kTestSignalRateCount = 5;

struct TestSignalFormat {
  int channels;
  int bits;          // 16 or 24
  const char* stem;  // file name up to the sample rate
};
constexpr int kTestSignalFormatCount = 4;
// In the order they are generated: 16 mono, 16 stereo, 24 mono, 24 stereo.
extern const TestSignalFormat kTestSignalFormats[kTestSignalFormatCount];

constexpr double kTwoPi = 6.28318;               // as the tones are computed
constexpr double kScale16 = 22936.9;             // 0.7 of 16-bit full scale
constexpr double kScale32 = 2100100100.0;        // 32-bit scale; x 0.7 for the tones
constexpr double kLevelStep = 0.12;              // level drop per tone above 1100 Hz
constexpr int kLevelStepAboveHz = 1100;
constexpr int kMarkerLength = 12;
extern const int16_t kMarker16[kMarkerLength];   // 500 ... 0
extern const int32_t kMarker24[kMarkerLength];   // upper three bytes of 2100100100 / d

// folder + stem + rate + ".wav" (the folder as given: with its trailing "/").
std::string TestSignalPath(const std::string& folder, const TestSignalFormat& format, int rate);

// Writes one file, beside its name first: it replaces an existing file of that name (a
// link of that name too, never written through) once complete. Answers false when it
// could not be created or not be written completely (what had the name stays as it was). pause_ms, when given, is called for the short
// waits between closing and finishing the file (40 ms and 25 ms).
bool WriteTestSignalFile(const std::string& path, const TestSignalFormat& format, int rate,
                         const std::function<void(int ms)>& pause_ms = nullptr);

// Writes all twenty files into folder ("" = the current folder; a missing trailing "/"
// is added) without any dialogue: the command line's --generate-tests. on_file, when
// given, is called with each path once its file is completely written. Answers false when a file
// could not be written; *error then names the first such file and the reason in the
// language (1 German, 2 English), as plain ASCII. The other files are still written.
bool WriteTestSignals(const std::string& folder, int ui_language, std::string* error,
                      const std::function<void(const std::string& path)>& on_file = nullptr);

// The screen lines shown before each file (code page 437): the "Generating file" line
// with rate and format tail, and the path line (" ..." + last 82 characters when the path
// has 86 characters or more).
std::string TestSignalFileLine(int ui_language, const TestSignalFormat& format, int rate);
std::string TestSignalPathLine(const std::string& path);

}  // namespace vol
