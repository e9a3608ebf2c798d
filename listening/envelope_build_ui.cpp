// Taking in a source: playing time, file name box, the load check with its reasons and
// notices, and the one reading of the file into the source envelope with its progress.
// The same reading for the result of a run.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/conversion.h"
#include "audio/file_failure.h"
#include "audio/mp3_ui.h"
#include "audio/wavfile.h"
#include "listening/envelope_data.h"
#include "listening/listening.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {
namespace {

constexpr int kNameWidth = 77;            // characters of the file name line
constexpr int kNameHead = 10;             // long names: first 10, "...", last 64
constexpr int kNameTail = 64;
constexpr int kSourceProgressEvery = 99;  // pieces between progress displays
constexpr int kResultProgressEvery = 80;
constexpr double kNoticeSeconds = 3.0;    // the closing notice blinks this long
constexpr int kEscScanCode = 1;
constexpr int kHintBack = 45;

std::string ShortName(const std::string& s) {
  if (static_cast<int>(s.size()) <= kNameWidth) return s;
  return s.substr(0, kNameHead) + "..." + s.substr(s.size() - kNameTail);
}

// The share read so far at row 48 and the small bar beside it.
void Progress(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%4d %%", static_cast<int>(std::lround(share * 100)));
  gfx::Print(48, 3, text, 0, kHintBack);
  gfx::Box(80, 375, 120, 386, 0);
  gfx::FillBox(81, 376, static_cast<int>(std::lround(81 + 38 * share)), 385, 9);
}

// A pending window-close event ends the program; other keys stay in the buffer.
void CheckClose() {
  if (plat::ClosePending()) Shutdown();
}

// Reads every piece of the data into the envelope, with the progress display.
void ReadPieces(PieceReader& r, Envelope& env, int progress_every) {
  BeginPieces(r, env);
  while (ReadNextPiece(r, env)) {
    if (r.pieces_read % progress_every == 0) {
      Progress(PiecesShare(r));
      plat::Pause(10);
    }
    CheckClose();
  }
  Progress(1.0);
}

// The MUSIFILE notice: shown on the hint line for 25 s or until a key.
void MusifileNotice() {
  std::string l1, l2;
  MusifileNoticeLines(g.UiLanguage, &l1, &l2);
  DrawHintLine(l1, l2);
  const double until = plat::Timer() + 25.0;
  while (plat::Timer() < until) {
    plat::Pause(50);
    const std::string key = plat::TakeKey();
    if (key == kCloseKey) Shutdown();
    if (!key.empty()) break;
  }
}

void DeleteMp3BufferFile() {
  if (g.Mp3BufferPath.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::u8path(g.Mp3BufferPath), ec)) DeleteMp3Buffer();
}

void StoreFormat(const SourceHeader& h) {
  AudioFormat& f = g.Format;
  f.Channels = h.channels;
  f.SampleRate = h.sample_rate;
  f.BitsPerSample = h.bits;
  f.SampleWidthCode = h.wide_flag;
  f.FormatTag = h.format_tag;
  f.FormatLength = h.fmt_length;
  f.DataLength = h.data_length;
  f.DataEnd = h.data_header_pos + h.data_length;
  f.FirstSampleByte = h.data_header_pos + 8;
  f.DataStart = f.FirstSampleByte;
  f.IsMusifile = h.musifile ? 1 : 0;
}

// "" for a readable ordinary file, else the system's reason (code page 437, with a
// leading blank as the other reasons have).
std::string NotAReadableFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st =
      std::filesystem::status(std::filesystem::u8path(path), ec);
  if (ec || !std::filesystem::exists(st)) return " " + Cp437(SystemReason(ENOENT, g.UiLanguage));
  if (std::filesystem::is_directory(st)) return " " + Cp437(SystemReason(EISDIR, g.UiLanguage));
  if (!std::filesystem::is_regular_file(st))
    return " " + Cp437(IsEnglish(g.UiLanguage) ? "not a regular file" : "keine gewöhnliche Datei");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return " " + Cp437(SystemReason(errno, g.UiLanguage));
  std::fclose(f);
  return std::string();
}

// The playing time through the media layer (0 for a refused file); a warning when it
// cannot be found for a readable file.
void MeasurePlayingTime(const std::string& path, bool readable) {
  if (readable) MediaOpen(path, kAliasSourceLength);
  const int32_t len = MediaVerb("len", kAliasSourceLength);
  MediaVerb("aus", kAliasSourceLength);
  g.PlayingTimeSeconds = len / 1000.0;
  if (readable && g.PlayingTimeSeconds < 1.0)
    Say(T(" Spieldauer via Windows nicht ermittelbar.", " Playing time can't be detected by windows-command."),
             T(" Normal weiter arbeiten. Hüllkurve ungültig.", " Go on working .  Envelope invalid."), kMessageNotice);
}

// The header check of the open file with its notices (extended format infos, MUSIFILE).
SourceHeader CheckSourceHeader(std::FILE* f) {
  const SourceHeader h = SourceLoadCheck(f);
  if (h.musifile) plat::Pause(50);
  if (h.extended_fmt)
    Say(T(" Datei enthält erweiterte Format-Infos. Das ist eventuell problematisch.",
               " File contains extended format-infos. That's potentially problematic."), "", kMessageNeutral);
  if (h.reached_data && h.musifile) MusifileNotice();
  return h;
}

// A failed check unloads the source: the failure message (a batch ends with it), no
// magnifier, no MP3 buffer.
// `detail`, what the reader found in a file it cannot take either, goes on the second line.
void UnloadSource(const std::string& reason, const std::string& detail = std::string()) {
  g.SourcePath.clear();
  EnvelopeZoomOff(false);
  plat::FlushKeys();
  g.HintLine1 = T(" Fehler: ", " Failure:") + reason;
  g.HintLine2 = detail.empty() ? "      " : detail;
  if (g.Batch.BatchRunning) {
    StopBatchRun(g.Batch);
    g.HintLine1 = T(" Stapel wird beendet. Grund: ", " Batch is closed. Reason: ") + reason;
  }
  g.MessageMode = kMessageWarning;
  ShowMessage();
  DeleteMp3BufferFile();
}

// Reads the data into the source envelope's columns under the waiting notice (from the
// file, or from a converted source's stream); answers the time the reading began.
double ReadSourceEnvelope(PieceReader r) {
  std::string l1 = T(" Bitte warten...    Grafik wird ermittelt  ....", " Please, wait...    Collecting grafic data ....");
  std::string l2 = T("                         Datei jetzt nicht in andren Programmen benutzen.",
                     "                            Don't open this file now  in other applications.");
  DrawHintLine(l1, l2);
  const double began = plat::Timer();
  ReadPieces(r, g.Listening.SourceEnvelope, kSourceProgressEvery);
  return began;
}

// The closing notice blinks for 3 s from the start of the reading, or until Esc is held.
void BlinkClosingNotice(double began) {
  std::string n1 = " ";
  std::string n2 = T("                         Datei jetzt nicht in andren Programmen benutzen.",
                     "                            Don't open it now  in other applications.");
  while (plat::Timer() - began < kNoticeSeconds && !plat::KeyHeld(kEscScanCode)) {
    const double now = plat::Timer();
    std::string a = n1, b = n2;
    if (std::lround(now) != std::lround(now - 0.14)) DrawHintLineDimmed(a, b);
    else DrawHintLine(a, b);
    plat::Pause(30);
  }
  g.HintLine1.clear();
  g.HintLine2.clear();
}

// A source the engine reads converted: its format, and its envelope through the stream.
bool LoadConverted(std::shared_ptr<const SourceInfo> info) {
  auto plan = std::make_shared<const ConversionPlan>(PlanConversion(info));
  std::unique_ptr<EngineInput> input = EngineInput::Open(*plan);
  if (!input) {
    UnloadSource(" " + Cp437(SystemReason(errno, g.UiLanguage)));
    return false;
  }
  g.Source = info;
  g.Conversion = plan;
  FillConvertedFormat(*plan, &g.Format);
  const double began = ReadSourceEnvelope(ReaderForStream(input.get(), *plan));
  FinishColumns(g.Listening.SourceEnvelope, plan->channels);
  BlinkClosingNotice(began);
  plat::Pause(40);
  return true;
}

}  // namespace

void DrawFileNameBox(const std::string& path) {
  gfx::FillBox(9, 73, 724, 93, 30);
  gfx::Box(9, 73, 724, 93, 0);
  gfx::Print(11, 4, T("Datei: ", "File: "), 0, 30);
  std::string name = ShortName(Cp437(path));
  if (g.Batch.BatchCount > 1) {
    const int n = ShownEntryNumber(g.Batch);
    name = ShortName(name + "  (Nr" + std::to_string(n) + "/" + std::to_string(g.Batch.BatchCount) + ")");
  }
  gfx::Print(11, 11, Fit(name, kNameWidth), 0, 30);
}

bool BuildSourceEnvelope(const std::string& path) {
  if (path.empty()) return false;
  // A name that is no readable ordinary file (a folder, a pipe that would never end, a
  // file without read permission) is refused with the system's reason before anything
  // opens it.
  const std::string refusal = NotAReadableFile(path);
  gfx::FillBox(1, 397, 799, 524, kStripColour);
  MeasurePlayingTime(path, refusal.empty());
  plat::Pause(50);
  DrawFileNameBox(path);
  OpenFile file;
  if (refusal.empty()) file.f = std::fopen(path.c_str(), "rb");
  SourceHeader h;
  if (file.f) h = CheckSourceHeader(file.f);
  g.Source.reset();
  g.Conversion.reset();
  if (!file.f || h.failure != LoadFailure::kNone) {
    std::shared_ptr<const SourceInfo> info;
    if (file.f) {
      std::fclose(file.f);
      file.f = nullptr;
      // Beyond the engine's own files: what the reader takes is converted.
      info = std::make_shared<const SourceInfo>(ProbeSource(path));
      if (info->readable) return LoadConverted(info);
    }
    const std::string reason = info ? LoadFailureReason(h.failure, g.UiLanguage, h.sample_rate)
                               : !refusal.empty() ? refusal
                                                  : LoadFailureReason(LoadFailure::kNone, g.UiLanguage, 0);
    UnloadSource(reason, ProblemDetail(info.get(), g.UiLanguage));
    return false;
  }
  // A file that ends before its data does: only what is there is read and processed.
  if (h.data_cut) {
    std::string l1, l2;
    DataCutNoticeLines(g.UiLanguage, h.claimed_length, h.data_length,
                       static_cast<int64_t>(h.frame_bytes()) * h.sample_rate, &l1, &l2);
    Say(l1, l2, kMessageWarning);
  }
  StoreFormat(h);
  const double began = ReadSourceEnvelope(ReaderForData(file.f, h));
  std::fclose(file.f);
  file.f = nullptr;
  FinishColumns(g.Listening.SourceEnvelope, h.channels);
  BlinkClosingNotice(began);
  plat::Pause(40);
  return true;
}

bool BuildResultEnvelope(const std::string& path) {
  if (path.empty()) return false;
  std::string l1 = T(" Bitte warten. Grafik der Zieldatei wird eingelesen.",
                     " Please, wait. Creating grafic of destination-file.");
  std::string l2 = " ";
  DrawHintLine(l1, l2);
  // The copy of a converted source is in the source's own format (an MP3 result's WAV is
  // the engine's): read through its stream.
  if (g.Conversion && g.OutputFormat == kOutputCopyFormat) {
    auto info = std::make_shared<const SourceInfo>(ProbeSource(path));
    const ConversionPlan plan = PlanConversion(info);
    std::unique_ptr<EngineInput> input = info->readable ? EngineInput::Open(plan) : nullptr;
    if (input) {
      PieceReader r = ReaderForStream(input.get(), plan);
      r.result_rule = true;
      ReadPieces(r, g.Listening.ResultEnvelope, kResultProgressEvery);
      FinishColumns(g.Listening.ResultEnvelope, r.channels);
      plat::Pause(30);
      return true;
    }
  }
  OpenFile file;
  file.f = std::fopen(path.c_str(), "rb");
  SourceHeader h;
  if (file.f) h = ResultLoadCheck(file.f);
  else h.failure = LoadFailure::kNoFmt;
  if (h.failure != LoadFailure::kNone) {
    std::string m1 = ResultFailureText(h.failure), m2 = "";
    DrawHintLine(m1, m2);
    g.SourcePath.clear();
    g.LoadedPath.clear();
    EnvelopeZoomOff(false);
    if (file.f) std::fclose(file.f);
    file.f = nullptr;
    plat::Pause(3000);
    return false;
  }
  PieceReader r;
  r.file = file.f;
  r.data_start = h.data_header_pos - 1 + 8;
  r.data_length = h.data_length;
  r.channels = g.Format.Channels == 2 ? 2 : 1;
  r.wide = g.Format.SampleWidthCode != 0;
  r.piece = PieceSize(h.data_length, r.channels, r.wide ? r.channels : 0);
  r.result_rule = true;
  ReadPieces(r, g.Listening.ResultEnvelope, kResultProgressEvery);
  std::fclose(file.f);
  file.f = nullptr;
  FinishColumns(g.Listening.ResultEnvelope, r.channels);
  plat::Pause(30);
  return true;
}

}  // namespace vol
