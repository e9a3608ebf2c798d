// Loudness of a stream of PCM samples as the broadcast standard measures it (libebur128):
// integrated loudness (LUFS), loudness range (LU), true peak (dBTP, 4x oversampled) and
// sample peak (dBFS). A meter is fed the interleaved little-endian samples of a run while
// the run reads and writes them; it may measure on a thread of its own, so that the
// measurement runs beside the dynamics chain instead of after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vol {

// What a meter measures (bits may be combined).
enum LoudnessParts : int {
  kMeasureIntegrated = 1,   // integrated loudness, gated
  kMeasureRange = 2,        // loudness range
  kMeasureTruePeak = 4,     // true peak (the costly part)
  kMeasureSamplePeak = 8,   // sample peak
  kMeasureAll = 15,
};

// The figures of one stream. Silence (or too short a stream) has no integrated loudness:
// integrated_lufs is then -infinity, as are the peaks of digital silence.
struct LoudnessFigures {
  double integrated_lufs = 0;
  double range_lu = 0;
  double true_peak_dbtp = 0;
  double sample_peak_dbfs = 0;
  bool valid = false;   // the meter could be set up and was fed
};

class LoudnessMeter {
 public:
  // channels 1 or 2, rate in Hz, bytes_per_sample 2 or 3 (16 or 24 bit); threaded: the
  // measurement runs on a thread of its own (Add only copies the bytes), which holds one
  // of the program's processors (audio/processors.h) until Finish.
  LoudnessMeter(int channels, int32_t rate, int bytes_per_sample, int parts, bool threaded);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Interleaved little-endian samples, left before right; a byte count that ends inside a
  // frame keeps the rest for the next call.
  void Add(const uint8_t* bytes, size_t count);
  // Waits for the measurement to end and answers the figures (once).
  LoudnessFigures Finish();
  // The integrated loudness (LUFS) of several streams taken together as one programme,
  // their gating blocks pooled (an album): meters that measure kMeasureIntegrated, each
  // finished; -infinity for silence, as for one stream. Meters without a measurement
  // are left out.
  static double Programme(const std::vector<LoudnessMeter*>& meters);
  // With kMeasureIntegrated, once finished: the mean square (K-weighted, channels summed)
  // of every gating block of 400 ms, one per 100 ms, in order (silent blocks too).
  const std::vector<double>& BlockEnergies() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The integrated loudness (LUFS) of gating-block energies as BlockEnergies gives them: the
// absolute gate at -70 LUFS, the relative gate 10 LU under the mean of what passed it;
// -infinity when no block passes.
double GatedLoudness(const std::vector<double>& energies);

// The figures as one line of text for a terminal: "-16.0 LUFS, range 4.2 LU, true peak
// -1.1 dBTP, sample peak -1.3 dBFS" (German: "-16,0 LUFS, Bereich ..."), "-inf" for none.
std::string LoudnessLine(const LoudnessFigures& f, int ui_language);
// The short form for the window: "-16.0 LUFS  LRA 4.2  TP -1.1 dBTP".
std::string LoudnessShort(const LoudnessFigures& f, int ui_language);
// A number of the JSON report: "null" for a figure that does not exist (-inf).
std::string JsonNumber(double value);

}  // namespace vol
