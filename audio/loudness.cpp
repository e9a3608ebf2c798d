// Loudness meters over libebur128, fed with the bytes of a run, optionally on a thread.
#include "audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "settings/settings_text.h"

namespace vol {

namespace {

// Measures the loudness of a PCM byte stream and formats the figures as text. A LoudnessMeter
// splits the requested parts over one or more OneMeter states and hands each the same bytes.
// Inside a OneMeter, Add passes them to Take, directly or through a queue and its worker thread;
// Take rebuilds whole frames and Feed converts them for libebur128. Finish drains and joins the
// worker before it reads results, and bytes added after it are ignored. The mutex guards queue,
// spare and closing, while the libebur128 state belongs to whichever thread runs Take.
constexpr size_t kQueueChunks = 64;        // chunks waiting for a threaded meter at most
// Bounds the conversion buffers: a call with 20000 frames is fed as 8192, 8192 and 3616.
constexpr size_t kConvertFrames = 8192;    // frames converted and fed at a time

// Full scale 1.0 gives 0 dB and 0.5 about -6.02 dB; zero is caught before the logarithm.
double ToDb(double amplitude) {
  return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

}  // namespace

// One libebur128 state, fed on the caller's thread or on a thread of its own. With a
// picked channel it measures that channel of the stream alone (a mono state).
struct OneMeter {
  ebur128_state* state = nullptr;
  int channels = 1;                        // of the stream
  int pick = -1;                           // -1 all channels, else the one measured
  int bytes_per_sample = 2;
  int parts = 0;
  size_t frame_bytes = 2;
  // Holds less than one frame between calls to Take.
  std::vector<uint8_t> partial;            // the start of a frame that ended a call
  std::vector<int16_t> shorts;
  std::vector<int32_t> ints;
  bool fed = false;
  bool finished = false;
  LoudnessFigures figures;

  // The thread, when there is one: chunks wait in a bounded queue; spare buffers are
  // reused, so that a long run allocates nothing after its first chunks.
  bool threaded = false;
  std::thread worker;
  std::mutex mutex;
  // Shared by both waits, the worker's for data and Add's for room, hence notify_all everywhere.
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> queue, spare;
  bool closing = false;

  // Whole frames into libebur128.
  void Feed(const uint8_t* bytes, size_t frames) {
    // bytes must hold frames complete frames of the whole stream, even when one channel is picked.
    if (!state || frames == 0) return;
    fed = true;
    const int measured = pick < 0 ? channels : 1;
    const int first = pick < 0 ? 0 : pick;
    const size_t step = static_cast<size_t>(channels);
    while (frames > 0) {
      const size_t n = std::min(frames, kConvertFrames);
      const size_t samples = n * static_cast<size_t>(measured);
      if (bytes_per_sample == 2) {
        // Sized for a full block whatever n is, so later blocks reuse the same memory.
        shorts.resize(kConvertFrames * static_cast<size_t>(measured));
        if (pick < 0) {
          std::memcpy(shorts.data(), bytes, samples * 2);   // little-endian machine
        } else {
          for (size_t i = 0; i < n; ++i)
            std::memcpy(&shorts[i], bytes + (i * step + static_cast<size_t>(first)) * 2, 2);
        }
        ebur128_add_frames_short(state, shorts.data(), n);
      } else {
        ints.resize(kConvertFrames * static_cast<size_t>(measured));
        for (size_t i = 0; i < samples; ++i) {
          // For the right channel of a stereo stream (step 2, first 1), frames 0, 1, 2 read
          // samples 1, 3, 5.
          const size_t at = pick < 0 ? i : i * step + static_cast<size_t>(first);
          const uint8_t* p = bytes + 3 * at;
          // The 24-bit sample goes into the upper three bytes, so its sign bit lands in the sign
          // bit of the int and full scale stays full scale: bytes 00 00 80 become the most
          // negative int, 01 00 00 becomes 256.
          ints[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                         static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24);
        }
        ebur128_add_frames_int(state, ints.data(), n);
      }
      // Advances by stream frames, not by measured samples, so a picked channel stays in step.
      bytes += n * frame_bytes;
      frames -= n;
    }
  }

  // Bytes in any cut: a frame split over two calls is put together first.
  void Take(const uint8_t* bytes, size_t count) {
    // With 6-byte frames (stereo, 24 bit), a call of 10 bytes feeds one frame and keeps 4; the
    // next call gives its first 2 bytes to complete that frame.
    if (!partial.empty()) {
      const size_t need = std::min(frame_bytes - partial.size(), count);
      partial.insert(partial.end(), bytes, bytes + need);
      bytes += need;
      count -= need;
      // The call was too short to complete the frame; what it brought is already kept.
      if (partial.size() < frame_bytes) return;
      Feed(partial.data(), 1);
      partial.clear();
    }
    const size_t frames = count / frame_bytes;
    Feed(bytes, frames);
    const size_t rest = count - frames * frame_bytes;
    if (rest) partial.assign(bytes + frames * frame_bytes, bytes + count);
  }

  void Work() {
    for (;;) {
      std::vector<uint8_t> chunk;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return closing || !queue.empty(); });
        // Empty here means closing is set. Testing the queue rather than closing lets chunks still
        // waiting be measured before the thread ends.
        if (queue.empty()) return;
        chunk = std::move(queue.front());
        queue.pop_front();
        // Wakes an Add that waits for room in the queue.
        changed.notify_all();
      }
      // Runs without the lock, so the caller can queue more chunks during the measurement.
      Take(chunk.data(), chunk.size());
      std::lock_guard<std::mutex> lock(mutex);
      spare.push_back(std::move(chunk));
    }
  }

  OneMeter(int stream_channels, int32_t rate, int bps, int measured_parts, bool on_thread,
           int picked)
      : channels(stream_channels == 2 ? 2 : 1), pick(picked) {
    bytes_per_sample = bps == 3 ? 3 : 2;
    frame_bytes = static_cast<size_t>(channels * bytes_per_sample);
    parts = measured_parts;
    int mode = 0;
    if (parts & kMeasureIntegrated) mode |= EBUR128_MODE_I;
    if (parts & kMeasureRange) mode |= EBUR128_MODE_LRA;
    if (parts & kMeasureTruePeak) mode |= EBUR128_MODE_TRUE_PEAK;
    if (parts & kMeasureSamplePeak) mode |= EBUR128_MODE_SAMPLE_PEAK;
    const unsigned measured = pick < 0 ? static_cast<unsigned>(channels) : 1u;
    // Without a rate or any part to measure, state stays null: Add then does nothing and Finish
    // answers figures that are not valid.
    if (rate > 0 && mode != 0) state = ebur128_init(measured, static_cast<unsigned long>(rate), mode);
    threaded = on_thread && state;
    // Comes last, because Work uses the fields set above as soon as the thread starts.
    if (threaded) worker = std::thread([this] { Work(); });
  }

  ~OneMeter() {
    // The worker must be joined before its state is destroyed, and destroying a std::thread that
    // is still joinable would end the program.
    Finish();
    if (state) ebur128_destroy(&state);
  }

  void Add(const uint8_t* bytes, size_t count) {
    // finished is read without the lock, so Add and Finish have to be called from the same thread.
    if (!state || finished || count == 0) return;
    if (!threaded) {
      Take(bytes, count);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Blocks the caller while 64 chunks wait, which bounds memory when measuring is slower than
    // the run.
    changed.wait(lock, [&] { return queue.size() < kQueueChunks; });
    std::vector<uint8_t> chunk;
    if (!spare.empty()) {
      chunk = std::move(spare.front());
      spare.pop_front();
    }
    // The bytes are copied, so the caller may reuse its buffer at once; a spare buffer that is
    // large enough needs no allocation.
    chunk.assign(bytes, bytes + count);
    queue.push_back(std::move(chunk));
    changed.notify_all();
  }

  // Waits for the thread; the figures of what this state measured (others stay 0).
  LoudnessFigures Finish() {
    if (finished) return figures;
    finished = true;
    if (threaded) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        closing = true;
      }
      changed.notify_all();
      worker.join();
    }
    // After the join no other thread touches state or fed. A stream shorter than one frame leaves
    // fed false.
    if (!state || !fed) return figures;
    LoudnessFigures& f = figures;
    f.valid = true;
    const double none = -std::numeric_limits<double>::infinity();
    f.integrated_lufs = f.true_peak_dbtp = f.sample_peak_dbfs = none;
    double value = 0;
    if ((parts & kMeasureIntegrated) && ebur128_loudness_global(state, &value) == EBUR128_SUCCESS)
      f.integrated_lufs = value;   // -HUGE_VAL for silence
    if ((parts & kMeasureRange) && ebur128_loudness_range(state, &value) == EBUR128_SUCCESS)
      f.range_lu = value;
    double true_peak = 0, sample_peak = 0;
    const unsigned measured = pick < 0 ? static_cast<unsigned>(channels) : 1u;
    // The loudest channel gives the peak of the stream.
    for (unsigned c = 0; c < measured; ++c) {
      if ((parts & kMeasureTruePeak) && ebur128_true_peak(state, c, &value) == EBUR128_SUCCESS)
        true_peak = std::max(true_peak, value);
      if ((parts & kMeasureSamplePeak) && ebur128_sample_peak(state, c, &value) == EBUR128_SUCCESS)
        sample_peak = std::max(sample_peak, value);
    }
    f.true_peak_dbtp = ToDb(true_peak);
    f.sample_peak_dbfs = ToDb(sample_peak);
    return f;
  }
};

// The parts of a stream's measurement: on threads, the true peak (the costly part) gets a
// state per channel, so that the channels are measured side by side.
struct LoudnessMeter::Impl {
  std::vector<std::unique_ptr<OneMeter>> meters;
  int parts = 0;
  bool finished = false;
  LoudnessFigures figures;
};

LoudnessMeter::LoudnessMeter(int channels, int32_t rate, int bytes_per_sample, int parts,
                             bool threaded)
    : impl_(new Impl) {
  impl_->parts = parts;
  const int stream = channels == 2 ? 2 : 1;
  // 0 when nothing is split off. For kMeasureAll (15) on threads with a stereo stream, rest is 11
  // and three meters arise: one for 11 and one per channel for the true peak. Without threads, a
  // single meter measures all 15.
  const int split_peak = threaded && (parts & kMeasureTruePeak) ? kMeasureTruePeak : 0;
  const int rest = parts & ~split_peak;
  if (rest)
    impl_->meters.emplace_back(new OneMeter(stream, rate, bytes_per_sample, rest, threaded, -1));
  if (split_peak) {
    for (int c = 0; c < stream; ++c)
      impl_->meters.emplace_back(
          new OneMeter(stream, rate, bytes_per_sample, kMeasureTruePeak, threaded, stream == 2 ? c : -1));
  }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const uint8_t* bytes, size_t count) {
  // Each meter gets the full interleaved stream; one with a picked channel skips the other itself.
  for (auto& m : impl_->meters) m->Add(bytes, count);
}

LoudnessFigures LoudnessMeter::Finish() {
  Impl& m = *impl_;
  // Later calls answer the stored figures.
  if (m.finished) return m.figures;
  m.finished = true;
  LoudnessFigures& f = m.figures;
  const double none = -std::numeric_limits<double>::infinity();
  f.integrated_lufs = f.true_peak_dbtp = f.sample_peak_dbfs = none;
  bool any = false;
  for (auto& meter : m.meters) {
    const LoudnessFigures part = meter->Finish();
    if (!part.valid) continue;
    any = true;
    // A figure is taken from a meter only if that meter measured it; otherwise its placeholder
    // would overwrite a real value.
    if (meter->parts & kMeasureIntegrated) f.integrated_lufs = part.integrated_lufs;
    if (meter->parts & kMeasureRange) f.range_lu = part.range_lu;
    // Joins the per-channel meters; starting from -infinity, the first real peak wins.
    if (meter->parts & kMeasureTruePeak) f.true_peak_dbtp = std::max(f.true_peak_dbtp, part.true_peak_dbtp);
    if (meter->parts & kMeasureSamplePeak) f.sample_peak_dbfs = part.sample_peak_dbfs;
  }
  f.valid = any;
  return f;
}

namespace {
std::string Number(double v, bool german) {
  if (!std::isfinite(v)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  // A value such as -0.04 rounds to "-0.0", which would show a pointless sign.
  if (s == "-0.0") s = "0.0";
  if (german) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}
}  // namespace

std::string LoudnessLine(const LoudnessFigures& f, int ui_language) {
  const bool de = !IsEnglish(ui_language);
  if (!f.valid) return de ? "nicht gemessen" : "not measured";
  return Number(f.integrated_lufs, de) + " LUFS, " + (de ? "Bereich " : "range ") +
         Number(f.range_lu, de) + " LU, " + (de ? "True Peak " : "true peak ") +
         Number(f.true_peak_dbtp, de) + " dBTP, " + (de ? "Sample Peak " : "sample peak ") +
         Number(f.sample_peak_dbfs, de) + " dBFS";
}

std::string LoudnessShort(const LoudnessFigures& f, int ui_language) {
  const bool de = !IsEnglish(ui_language);
  if (!f.valid) return std::string();
  return Number(f.integrated_lufs, de) + " LUFS  LRA " + Number(f.range_lu, de) + "  TP " +
         Number(f.true_peak_dbtp, de) + " dBTP";
}

std::string JsonNumber(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace vol
