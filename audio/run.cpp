// The run driver: start check, output, the block loop with its ring, the end and the
// abort. Everything the window and the command line share; drawing and waiting go
// through the RunObserver.
#include "audio/run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/wavfile.h"
#include "engine/engine.h"
#include "engine/rounding.h"

namespace vol {

namespace {

// A source or output file that is closed on every way out of the run.
struct FileCloser {
  std::FILE* file = nullptr;
  ~FileCloser() {
    if (file) std::fclose(file);
  }
};
// The run's own temporary output: removed on every way out of the run (a failure
// included) unless the run has handed it on (renamed, or kept for the observer).
struct OwnOutput {
  OutputFile* out = nullptr;
  bool keep = false;
  ~OwnOutput() {
    if (!out) return;
    if (keep) {
      if (out->file) std::fclose(out->file);
      out->file = nullptr;
    } else {
      DiscardOutput(*out);
    }
  }
};

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads the block's bytes at the 1-based position; a read past the end of the file
// answers fewer bytes (the engine clears what no byte arrived for). A read that ends
// before data_stop, the position after the last sample byte, means the source became
// shorter during the run: that is a failure, never silence.
size_t ReadBlockBytes(std::FILE* f, int64_t position, std::vector<uint8_t>& buffer,
                      int64_t data_stop, const std::string& path) {
  if (fseeko(f, static_cast<off_t>(position - 1), SEEK_SET) != 0)
    throw FileFailure(FileAction::kRead, path, errno);
  const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
  if (got < buffer.size() && std::ferror(f)) throw FileFailure(FileAction::kRead, path, errno);
  if (got < buffer.size() && position + static_cast<int64_t>(got) < data_stop)
    throw FileFailure(FileAction::kShortRead, path, 0);
  return got;
}

// Writes the ring's slots to the buffer, never past the source's DataLength. During the
// loop the slots also feed the listening; at 5 collected flushes the rehearsal plays.
void FlushRing(RunJob& job, RunObserver& obs, OutputFile& out, bool in_loop) {
  RunState& run = *job.Run;
  const int64_t data_length = job.Format->DataLength;
  for (int i = 0; i < run.RingCount; ++i) {
    std::vector<uint8_t>& slot = run.OutputRing[static_cast<size_t>(i)];
    size_t n = slot.size();
    if (run.BytesWritten + static_cast<int64_t>(n) > data_length)
      n = static_cast<size_t>(std::max<int64_t>(data_length - run.BytesWritten, 0));
    obs.ResultSamples(job, slot.data(), n);
    if (!job.MeasureOnly) AppendOutput(out, slot.data(), n);
    if (in_loop && run.ListenRequested)
      run.RehearsalBytes.insert(run.RehearsalBytes.end(), slot.begin(), slot.begin() + static_cast<long>(n));
    run.BytesWritten += static_cast<int64_t>(n);
  }
  run.RingCount = 0;
  if (!in_loop || !run.ListenRequested) return;
  if (++run.CollectedFlushes < kRehearsalFlushes) return;
  // The rehearsal: the observer writes and plays it.
  const std::vector<uint8_t> audio = RunRehearsalAudio(
      run.RehearsalBytes, job.Format->Channels, run.BytesPerSample == 3);
  run.RehearsalBytes.clear();
  const double seconds = obs.PlayRehearsal(job, audio);
  run.ListenPlaying = 1;
  run.ListenEnd = obs.Now() + seconds + kListenEndExtra;
  run.ListenRequested = 0;
  run.CollectedFlushes = 0;
}

}  // namespace

// ---- default hooks --------------------------------------------------------------------

bool RunObserver::StartCheck(RunJob& job) {
  const StartCheckResult r = StartCheckFile(job.ReadPath, *job.Format);
  if (r.code != kCheckOk) return false;
  job.Format->SampleWidthCode = SampleWidthCodeFor(*job.Format);
  return true;
}

int16_t SampleWidthCodeFor(const AudioFormat& f) {
  return f.BitsPerSample == 24 ? f.Channels : 0;
}

OutputFile RunObserver::CreateOutput(RunJob& job, const std::string& header) {
  int16_t marker = 0;
  return vol::CreateOutput(job.SourcePath, job.OutputFormat, header, marker, &job.CopyPath,
                           &job.BufferPath,
                           [this](const std::vector<Message>& m) { ShowMessages(m); });
}

ReplaceOutcome RunObserver::FreeCopyName(RunJob& job) {
  ReplaceResult r = ReplaceOldCopy(job.CopyPath, job.OutputFormat > 1);
  ShowMessages(r.messages);
  return r.outcome;
}

// ---- pieces ---------------------------------------------------------------------------

int RunBytesPerSample(const AudioFormat& f) { return f.SampleWidthCode == 0 ? 2 : 3; }

AudioFormat EngineFormat(const AudioFormat& f) {
  AudioFormat e = f;
  e.BitsPerSample = RunBytesPerSample(f) == 3 ? 24 : 16;
  return e;
}

int32_t EndOfDataFirstCleared(int64_t read_position, int32_t block_length,
                              int bytes_per_sample, int64_t data_end) {
  const int64_t block_end = read_position + static_cast<int64_t>(block_length) * bytes_per_sample;
  if (block_end + 1 <= data_end) return -1;
  const int32_t c = roundToInt(static_cast<double>(block_end - data_end + bytes_per_sample) /
                               bytes_per_sample);
  return block_length - c;
}

bool RunLoopEnds(int64_t read_position, int channels, int64_t data_end) {
  return read_position + static_cast<int64_t>(kEndMarginPerChannel) * channels >= data_end;
}

void UpdateListenOffer(RunState& run, double e) {
  if (!run.ListenPlaying && run.EstimatedRunSeconds > kListenMinRunSeconds &&
      e > kListenOfferAfter && e < run.EstimatedRunSeconds - kListenOfferUntil &&
      !run.ListenRequested)
    run.ListenOffered = 1;
  if (e > run.EstimatedRunSeconds - kListenWithdraw) run.ListenOffered = 0;
}

std::vector<uint8_t> RunRehearsalAudio(const std::vector<uint8_t>& bytes, int channels,
                                       bool wide) {
  std::vector<uint8_t> audio;
  if (wide) {
    audio.reserve(bytes.size() / 3 * 2);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
      audio.push_back(bytes[i + 1]);
      audio.push_back(bytes[i + 2]);
    }
  } else {
    audio = bytes;
  }
  const size_t frame = static_cast<size_t>(channels == 2 ? 4 : 2);
  const size_t frames = audio.size() / frame;
  auto scale = [&](size_t f, double factor) {
    for (size_t c = 0; c < frame; c += 2) {
      uint8_t* p = &audio[f * frame + c];
      const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
      const int32_t s = static_cast<int32_t>(std::floor(v * factor));
      const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(s));
      p[0] = static_cast<uint8_t>(u & 0xFF);
      p[1] = static_cast<uint8_t>(u >> 8);
    }
  };
  const double step = 1.0 / kRunRehearsalFadeFrames;
  double f = 0;
  for (size_t i = 0; i < frames && i < static_cast<size_t>(kRunRehearsalFadeFrames); ++i) {
    scale(i, f);
    f += step;
  }
  f = 0;
  for (size_t i = 0; i < frames && i < static_cast<size_t>(kRunRehearsalFadeFrames); ++i) {
    scale(frames - 1 - i, f);
    f += step;
  }
  return audio;
}

bool WriteRunRehearsal(const std::string& path, const std::vector<uint8_t>& audio,
                       int channels, int32_t sample_rate) {
  AudioFormat f;
  f.Channels = static_cast<int16_t>(channels);
  f.SampleRate = sample_rate;
  f.BitsPerSample = 16;
  f.SampleWidthCode = 0;
  f.DataLength = 0;
  const std::string header = BuildOutputHeader(f);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  if (ok && !audio.empty()) ok = std::fwrite(audio.data(), 1, audio.size(), file) == audio.size();
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

bool PatchRunRehearsal(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long length = ok ? std::ftell(file) : -1;
  ok = ok && length >= kOutputHeaderBytes;
  std::vector<uint8_t> field(4);
  if (ok) {
    PutU32(field, 0, static_cast<uint32_t>(length - 8));
    ok = std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(field.data(), 1, 4, file) == 4;
  }
  if (ok) {
    PutU32(field, 0, static_cast<uint32_t>(length - kOutputHeaderBytes));
    ok = std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(field.data(), 1, 4, file) == 4;
  }
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

// ---- the run --------------------------------------------------------------------------

RunOutcome RunFile(RunJob& job, RunObserver& obs) {
  RunState& run = *job.Run;
  AudioFormat& fmt = *job.Format;
  EngineState& engine = *job.Engine;

  // A fresh run state; the drawing keeps its progress column and LED times.
  {
    RunDrawState drawing = run.Drawing;
    drawing.X = 0;
    drawing.WrapCount = 0;
    run = RunState{};
    run.Drawing = drawing;
  }
  job.CopyPath.clear();
  job.BufferPath.clear();

  // Start check; the source is then opened for reading only.
  if (!obs.StartCheck(job)) return RunOutcome::kNotStarted;
  run.BytesPerSample = RunBytesPerSample(fmt);
  const int b = run.BytesPerSample;
  const int channels = fmt.Channels == 2 ? 2 : 1;
  FileCloser source;
  source.file = std::fopen(job.ReadPath.c_str(), "rb");
  if (!source.file) throw FileFailure(FileAction::kOpen, job.ReadPath, errno);

  // Output header and buffer; a left-over buffer that stays stops the run (its messages
  // have been shown).
  const std::string header = BuildOutputHeader(fmt);
  OutputFile out;
  if (!job.MeasureOnly) {
    out = obs.CreateOutput(job, header);
    if (out.left_over_stays) return RunOutcome::kLeftOverStays;
  }
  OwnOutput own{&out};
  run.ReadPosition = fmt.FirstSampleByte;
  run.StartTime = obs.Now();

  // The engine for this source: kernels, tables, run reset, coefficients, gates, L.
  prepareRun(engine, *job.Settings, EngineFormat(fmt));
  const BlockGeometry geo = blockGeometry(engine);
  run.BlockLength = geo.L;
  obs.OutputReady(job);
  std::vector<uint8_t> block_bytes(static_cast<size_t>(geo.L) * static_cast<size_t>(b));

  run.LoopStart = obs.Now();
  if (job.TitleTimer) *job.TitleTimer = run.LoopStart + kTitleFirstSeconds;
  run.HintCounter = 0;
  run.PauseCounter = 0;

  bool aborted = false;
  for (;;) {
    // 1. the run hint every 25 blocks; 2. the STOP caption
    if (++run.HintCounter == kRunHintBlocks) {
      obs.RunHint(run.ListenOffered != 0);
      run.HintCounter = 0;
    }
    obs.BlockBegins(job);
    // 3. the block at ReadPosition; 4. the first block is shifted by D elements
    const size_t got = ReadBlockBytes(source.file, run.ReadPosition, block_bytes,
                                      fmt.FirstSampleByte + fmt.DataLength, job.ReadPath);
    const bool first = run.FirstShift == 0;
    if (first) run.FirstShift = geo.FirstShift;
    loadBlock(engine, block_bytes.data(), got, first ? geo.FirstShift : 0);
    // 5. end of data
    const int32_t cleared = EndOfDataFirstCleared(run.ReadPosition, geo.L, b, fmt.DataEnd);
    if (cleared >= 0) clearBlockFrom(engine, cleared);
    // 6. the chain
    run.BlockOutput.clear();
    processBlock(engine, run.BlockOutput);
    obs.BlockProcessed(job, engine.Meters, run.ReadPosition);
    // the source samples this output stands for, each once
    {
      const int64_t from = fmt.FirstSampleByte + run.SourceMeasured - run.ReadPosition;
      int64_t count = std::min<int64_t>(static_cast<int64_t>(run.BlockOutput.size()),
                                        fmt.DataLength - run.SourceMeasured);
      count = std::min<int64_t>(count, static_cast<int64_t>(got) - from);
      if (from >= 0 && count > 0) {
        obs.SourceSamples(job, block_bytes.data() + from, static_cast<size_t>(count));
        run.SourceMeasured += count;
      }
    }
    // 7. a short pause after every sixth block
    if (run.PauseCounter == kRunPauseBlocks) {
      obs.Pause(kRunPauseMs);
      run.PauseCounter = 0;
    }
    ++run.PauseCounter;
    // 8. into the ring; flushed when full
    run.OutputRing[static_cast<size_t>(run.RingCount)] = run.BlockOutput;
    if (++run.RingCount == kOutputRingSlots) FlushRing(job, obs, out, true);
    // 9. meters
    obs.Meters(job, engine);
    resetMinimumGains(engine);
    // 10. next read position
    run.ReadPosition += static_cast<int64_t>(run.BlockOutput.size());
    if (!run.FirstCorrectionDone) {
      run.ReadPosition -= static_cast<int64_t>(run.FirstShift) * b;
      run.FirstCorrectionDone = true;
    }
    ++run.BlocksDone;
    // 11. output-format field; 12. STOP
    obs.BlockAdvanced(job);
    if (obs.StopRequested()) {
      aborted = true;
      break;
    }
    // 13. duration estimate
    const double now = obs.Now();
    const double elapsed = now - run.LoopStart;
    if (elapsed > kEstimateAfterSeconds && run.ReadPosition > 0)
      run.EstimatedRunSeconds = roundToInt(elapsed * static_cast<double>(fmt.DataEnd) /
                                           static_cast<double>(run.ReadPosition));
    // 14. the rehearsal's time is over
    if (now > run.ListenEnd) {
      run.ListenPlaying = 0;
      obs.ListeningOver();
    }
    // 15. listening offer; 16. hand pointer
    UpdateListenOffer(run, elapsed);
    obs.PointerCheck();
    // 17. key P, also a P pressed earlier while not offered
    const std::string key = obs.TakeLastKey();
    if (!key.empty()) run.LastRunKey = key;
    for (char& c : run.LastRunKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (run.LastRunKey == "P" && !run.ListenRequested && run.ListenOffered) {
      run.ListenRequested = 1;
      run.LastRunKey.clear();
    }
    // 18. title progress
    if (run.EstimatedRunSeconds > kTitleMinRunSeconds && job.TitleTimer &&
        now > *job.TitleTimer && !job.BatchActive) {
      *job.TitleTimer = now + kTitleEverySeconds;
      const int percent =
          fmt.DataLength > 0
              ? roundToInt(static_cast<double>(run.ReadPosition - fmt.FirstSampleByte) /
                           static_cast<double>(fmt.DataLength) * kTitleScale)
              : 0;
      obs.TitleProgress(percent);
    }
    // 19. end of the data
    if (RunLoopEnds(run.ReadPosition, channels, fmt.DataEnd)) break;
  }

  if (aborted) {
    std::fclose(source.file);
    source.file = nullptr;
    if (out.file) {
      std::fclose(out.file);
      out.file = nullptr;
    }
    own.keep = true;  // the observer deletes it, with its messages when it stays
    run.ListenRequested = 0;
    obs.Aborted(job);
    return RunOutcome::kAborted;
  }

  // End: last flush, padding to an even length, source closed, header finished through
  // the open buffer (which stays the run's own until it has its name).
  obs.LoopEnded(job);
  FlushRing(job, obs, out, false);
  if (job.MeasureOnly) return RunOutcome::kMeasured;
  if (run.BytesWritten % 2 != 0) {
    const uint8_t zero = 0;
    AppendOutput(out, &zero, 1);
    run.BytesWritten += 1;
  }
  std::fclose(source.file);
  source.file = nullptr;
  FinishOutputHeader(out);
  obs.FilesClosed(job);
  if (!obs.AcceptResult(job)) return RunOutcome::kNotAccepted;
  obs.OutputFinished(job);

  // The copy's name: an older copy goes (or an alternative name is taken), then the
  // finished buffer takes the name. Where that fails, the finished buffer stays.
  if (obs.FreeCopyName(job) == ReplaceOutcome::kNoFreeName) {
    own.keep = true;
    return RunOutcome::kNoFreeName;
  }
  if (job.OutputFormat > 1) {
    // The encoder reads the finished buffer; the buffer goes afterwards in any case.
    const bool made = obs.EncodeMp3(job);
    if (!made) return RunOutcome::kMp3Failed;
  } else {
    job.RenameError = CommitOutput(out, job.CopyPath);
    if (job.RenameError != 0) {
      own.keep = true;
      return RunOutcome::kRenameFailed;
    }
  }
  obs.Finished(job);
  return RunOutcome::kFinished;
}

}  // namespace vol
