// The envelope strip along the bottom of the window: the "Original" area and the
// processed area, their bars, the 5x magnifier that follows the pointer, and the keys and
// clicks that play what the strip shows.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "audio/loudness.h"
#include "listening/listening.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vol {
namespace {

constexpr int kZoomHalf = 60;       // zoom borders at Zc - 60 and Zc + 60
constexpr int kZoomReach = 59;      // offsets drawn: -59..+59
constexpr int kZoomMinX = 10;       // the zoom centre stays within 10..789
constexpr int kZoomMaxX = 789;
constexpr int kRestoreLeft = 69;    // columns to restore: Zc - 69 .. Zc + 51
constexpr int kRestoreRight = 51;
constexpr int kDotSpacing = 8;
constexpr int kLoudnessLastColumn = 97;   // the loudness figures end here on the label rows

struct Area {
  const Envelope* env;
  int baseline, top, dots;
};

Area SourceArea() {
  return {&g.Listening.SourceEnvelope, kSourceBaseline, kSourceTop, kSourceDots};
}
Area ResultArea() {
  return {&g.Listening.ResultEnvelope, kResultBaseline, kResultTop, kResultDots};
}

bool SourceLoaded() { return !g.SourcePath.empty(); }

// One bar from the baseline up to the peak; full scale 32767 reaches 59 pixels.
void Bar(int x, int baseline, int peak, int colour) {
  const int top = static_cast<int>(std::lround(baseline - peak * double(kBarFullScale) / 32770.0));
  gfx::Line(x, baseline, x, top, colour);
}

// The bar(s) of one column or fine peak: black shows what both channels share, the
// coloured tip the louder channel.
void Bars(int x, int baseline, int left, int right) {
  if (g.Format.Channels != 2) {
    Bar(x, baseline, left, kEnvBarColour);
  } else if (left < right) {
    Bar(x, baseline, right, kEnvRightExcessColour);
    Bar(x, baseline, left, kEnvBarColour);
  } else {
    Bar(x, baseline, left, kEnvLeftExcessColour);
    Bar(x, baseline, right, kEnvBarColour);
  }
}

void DrawArea(const Area& a) {
  const ZoomState& z = g.Listening.Zoom;
  if (!g.EnvelopeZoom) {
    gfx::FillBox(9, a.top - 1, 790, a.baseline, kEnvAreaColour);
    gfx::Box(9, a.top - 1, 790, a.baseline, 0);
  }
  for (int i = std::max<int>(1, z.First); i <= std::min<int>(kEnvelopeColumns, z.Last); ++i) {
    const int x = 9 + i;
    if (g.EnvelopeZoom) gfx::Line(x, a.baseline, x, a.top, kEnvAreaColour);
    Bars(x, a.baseline, a.env->Column[0][i], a.env->Column[1][i]);
    if (i % kDotSpacing == 0) {
      gfx::Pset(8 + i, a.dots, kEnvDotColour);
      gfx::Pset(9 + i, a.dots, kEnvDotColour);
    }
  }
}

void DrawZoomArea(const Area& a) {
  const int zc = g.Listening.Zoom.Centre;
  if (zc - kZoomHalf >= 10) gfx::Line(zc - kZoomHalf, a.baseline, zc - kZoomHalf, a.top, kZoomBorderColour);
  if (zc + kZoomHalf < 790) gfx::Line(zc + kZoomHalf, a.baseline, zc + kZoomHalf, a.top, kZoomBorderColour);
  for (int d = -kZoomReach; d <= kZoomReach; ++d) {
    const int x = zc + d;
    if (x <= 9 || x >= 790) continue;
    gfx::Line(x, a.baseline, x, a.top, kZoomBackColour);
    const int k = kPiecesPerColumn * (zc - 9) + d;
    if (k >= 1 && k < kFineCells) Bars(x, a.baseline, a.env->Fine[0][k], a.env->Fine[1][k]);
    if (x % kDotSpacing == 0) gfx::Pset(x, a.dots, kZoomDotColour);
  }
}

int ClampCentre(int x) { return std::max(kZoomMinX, std::min(kZoomMaxX, x)); }

}  // namespace

// The loudness of source and result at the right end of the label rows.
void LoudnessLabel(int row, const LoudnessFigures& f) {
  const std::string text = LoudnessShort(f, g.UiLanguage);
  if (!text.empty()) gfx::Print(row, kLoudnessLastColumn + 1 - static_cast<int>(text.size()), text, 0, kEnvAreaColour);
}

void DrawEnvelopes() {
  if (SourceLoaded()) DrawArea(SourceArea());
  if (g.ResultShown) {
    gfx::Print(51, 4, "Original", 0, kEnvAreaColour);
    DrawArea(ResultArea());
    gfx::Print(59, 4, T("bearbeitet", "processed"), 0, kEnvAreaColour);
    LoudnessLabel(51, g.Run.SourceLoudness);
    LoudnessLabel(59, g.Run.ResultLoudness);
  }
}

void DrawZoom() {
  if (!SourceLoaded()) return;
  DrawZoomArea(SourceArea());
  if (g.ResultShown) DrawZoomArea(ResultArea());
}

void EnvelopeZoomOff(bool redraw) {
  g.EnvelopeZoom = 0;
  g.Listening.Zoom.First = 1;
  g.Listening.Zoom.Last = kEnvelopeColumns;
  if (redraw) {
    BeginDraw();
    DrawEnvelopes();
    EndDraw();
  }
}

bool EnvelopePointer(int x, int y) {
  if (x <= 1 || x >= 799) return false;
  ZoomState& z = g.Listening.Zoom;
  if (y > 400) {
    if (!g.EnvelopeZoom) {
      if (!SourceLoaded()) return false;
      g.EnvelopeZoom = 1;
      z.Centre = static_cast<int16_t>(ClampCentre(x));
      BeginDraw();
      DrawZoom();
      EndDraw();
    } else if (x != z.Centre) {
      // Restore the full view under the old window, then draw the new one.
      int first = std::max(1, z.Centre - kRestoreLeft);
      const int last = std::min(kEnvelopeColumns, z.Centre + kRestoreRight);
      if (last < first) first = last;
      z.First = static_cast<int16_t>(first);
      z.Last = static_cast<int16_t>(last);
      BeginDraw();
      DrawEnvelopes();
      z.First = 1;
      z.Last = kEnvelopeColumns;
      z.Centre = static_cast<int16_t>(ClampCentre(x));
      DrawZoom();
      EndDraw();
    }
    return false;
  }
  if (y < 401 && g.EnvelopeZoom) {
    EnvelopeZoomOff(false);
    return true;  // the whole panel is drawn again, envelopes over 1..780
  }
  return false;
}

bool EnvelopeSpaceKey(int y) {
  if (y <= 400) return false;
  if (y < 459) {
    const std::string& path = g.SourceIsMp3 ? g.Mp3BufferPath : g.SourcePath;
    if (path.empty()) return false;
    ZoomRehearsal(path, y);
    return true;
  }
  if (g.OutputFormat == kOutputCopyFormat && !g.CopyPath.empty()) {
    ZoomRehearsal(g.CopyPath, y);  // nothing happens when the copy does not exist
    return true;
  }
  return false;
}

namespace {

// The file whose envelope strip lies under the pointer: the loaded source or the shown
// result; nullptr elsewhere.
const std::string* EnvelopeFileAt(int x, int y) {
  if (x <= 8 || x >= 793) return nullptr;
  if (y > 399 && y < 457 && SourceLoaded()) return &g.SourcePath;
  if (y > 460 && y < 522 && g.ResultShown) return &g.CopyPath;
  return nullptr;
}

}  // namespace

bool EnvelopeWKey(int x, int y) {
  if (g.ExternalPlayerPath.empty()) return false;
  const std::string* file = EnvelopeFileAt(x, y);
  if (file) ExternalPlayerFromView(*file);
  return file != nullptr;
}

bool EnvelopeClick(int x, int y) {
  const std::string* file = EnvelopeFileAt(x, y);
  if (file) PlayerScreen(*file);
  return file != nullptr;
}

void ExternalPlayerFromView(const std::string& file) {
  std::string line1 =
      plat::kWindowsMediaPlayer
          ? T(" Warte auf Windows Media Player.", " Waiting for Windows Media Player.")
          : T(" Warte auf den Media-Player.", " Waiting for the media player.");
  std::string line2 = T("      VOLUMARIZER wird erst fortgesetzt, wenn der Player beendet ist.",
                        "      VOLUMARIZER stops until Player is beeing quit.");
  DrawHintLine(line1, line2);
  if (g.EnvelopeZoom) EnvelopeZoomOff(true);
  DimPanel();
  plat::Present();
  RunExternalPlayer(file);
  DrawPanel();
}

}  // namespace vol
