// The start check's screens.
#include "audio/source_check_ui.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/conversion.h"
#include "audio/mp3_ui.h"
#include "audio/wavfile.h"
#include "listening/listening.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"

namespace vol {

namespace {

constexpr int kTextColour = 15;     // the run has set white on black before the check
constexpr int kScreenColour = 0;
constexpr int kKeyPollMs = 70;
constexpr double kMusifileWaitSeconds = 25.0;

// Lines printed one per text row from the top.
void PrintLines(const std::vector<std::string>& lines) {
  int row = 1;
  for (const std::string& line : lines) {
    if (!line.empty()) gfx::Print(row, 1, line, kTextColour, kScreenColour);
    ++row;
  }
}

}  // namespace

bool StartCheck() {
  // 1. The playing time, asked again.
  MediaOpen(g.ReadPath, kAliasStartCheck);
  const int32_t length_ms = MediaVerb("len", kAliasStartCheck);
  MediaVerb("close", kAliasStartCheck);
  g.PlayingTimeSeconds = std::floor(length_ms / 1000.0);

  // 2. to 13. and 16.: the header.
  plat::Pause(30);
  const int64_t loaded_length = g.Format.DataLength;  // as the load check took it
  const SourceCheck checked = CheckAnySource(g.ReadPath, &g.Format);
  const StartCheckResult& result = checked.check;
  if (result.non_pcm_notice) NonPcmNotice();
  if (result.code != kCheckOk) {
    g.Source = checked.info;
    SourceProblemScreen(result.code);
    return false;
  }
  g.Source = checked.info;
  g.Conversion = checked.plan;
  // A file that holds less data than its header says: the load check told the user when
  // it read the file; the notice comes again only when the file has become shorter since.
  if (result.data_cut && g.Format.DataLength != loaded_length) {
    DataCutNoticeLines(g.UiLanguage, result.claimed_length, g.Format.DataLength,
                       static_cast<int64_t>(g.Format.Channels) * (g.Format.BitsPerSample / 8) *
                           g.Format.SampleRate,
                       &g.HintLine1, &g.HintLine2);
    g.MessageMode = kMessageWarning;
    ShowMessage();
  }
  // 14. The MUSIFILE notice (the check has already cleared IsMusifile).
  if (result.musifile_notice) MusifileNotice();
  return true;
}

void SourceProblemScreen(int code) {
  BeginDraw();
  gfx::Clear(kScreenColour);
  std::vector<std::string> lines =
      SourceProblemLines(code, g.ReadPath, g.Format.IsMusifile != 0, g.UiLanguage);
  // what the reader found, under the line of the code
  const std::string detail = ProblemDetail(g.Source.get(), g.UiLanguage);
  if (!detail.empty()) lines.insert(lines.end() - 2, detail);
  PrintLines(lines);
  EndDraw();

  plat::FlushKeys();
  for (;;) {
    const std::string key = plat::TakeKey();
    if (key == kCloseKey) Shutdown();
    if (!key.empty()) break;
    plat::Pause(kKeyPollMs);
  }

  // Back to the idle loop with no source loaded.
  DeleteMp3Buffer();
  g.SourcePath.clear();
  g.LoadedPath.clear();
  EnvelopeZoomOff(false);
  DropBatch(g.Batch);
  g.ResultShown = 0;
  DrawPanel();
}

void MusifileNotice() {
  MusifileNoticeLines(g.UiLanguage, &g.HintLine1, &g.HintLine2);
  DrawHintLine(g.HintLine1, g.HintLine2);
  const double deadline = plat::Timer() + kMusifileWaitSeconds;
  while (plat::Timer() < deadline) {
    const std::string key = plat::TakeKey();
    if (key == kCloseKey) Shutdown();
    if (!key.empty()) break;
    plat::Pause(50);
  }
}

void NonPcmNotice() {
  BeginDraw();
  gfx::Clear(kScreenColour);
  PrintLines(NonPcmNoticeLines());
  EndDraw();
  plat::FlushKeys();
  WaitForKey();
  BeginDraw();
  gfx::Clear(kScreenColour);
  EndDraw();
}

}  // namespace vol
