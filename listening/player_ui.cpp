// The two modal listening screens: the player of a whole file with its position display
// and jumps, and the zoom rehearsal of the stretch under the magnifier. Both play through
// the alias "Aubio1".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "listening/listening.h"
#include "listening/rehearsal_data.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {
namespace {

const std::string kLeftKey = "\xff" "K";    // scan code 75
const std::string kRightKey = "\xff" "M";   // scan code 77
constexpr int kShiftLeft = 42, kShiftRight = 54;   // held-key scan codes

constexpr int kMinPlayableMs = 500;       // shorter files are refused by the player
constexpr double kStartDeadline = 3.0;    // s until the media control must have started
constexpr int kStartedMs = 200;           // position that proves playback runs
constexpr int kEndMarginMs = 10;

// Player box and track.
constexpr int kTrackColour = 4;
constexpr int kMarkerColour = 7;
constexpr int kProgressColour = 12;
constexpr int kBoxColour = 12;

void WaitButtonsReleased(int poll_ms) {
  int x, y, b;
  plat::ReadMouse(&x, &y, &b);
  while (b != 0) {
    plat::Pause(poll_ms);
    plat::ReadMouse(&x, &y, &b);
  }
}

void LeaveHandPointer() {
  if (g.CursorState == kHandInstalled) RemoveHandPointer();
}

std::string TwoDigits(int64_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", static_cast<int>(v % 100));
  return b;
}

std::string HhMmSs(int64_t ms) {
  const int64_t s = std::max<int64_t>(ms, 0) / 1000;
  return TwoDigits(s / 3600) + ":" + TwoDigits(s / 60 % 60) + ":" + TwoDigits(s % 60);
}

// The position marker on the track; the previous one is painted over first.
void Marker(int* previous_x, int64_t pos, int64_t len) {
  if (*previous_x >= 0)
    for (int i = 0; i < 3; ++i) gfx::Line(*previous_x + i, 200, *previous_x + i, 205, kTrackColour);
  const int x = static_cast<int>(std::lround(102 + 574.0 * pos / len));
  for (int i = 0; i < 3; ++i) gfx::Line(x + i, 200, x + i, 205, kMarkerColour);
  *previous_x = x;
}

// The envelope progress bar, 5 pixels high along the bottom of an area.
void ProgressBar(int base, double to_x, int colour) {
  gfx::FillBox(9, base + 1, static_cast<int>(std::lround(to_x)), base - 3, colour);
}

void DrawTrackBox(int bottom) {
  gfx::FillBox(90, 171, 690, bottom - 2, kBoxColour);
  gfx::Box(89, 170, 691, bottom - 1, 0);
  gfx::Box(88, 169, 692, bottom, 6);
  gfx::FillBox(100, 199, 680, 206, kTrackColour);
}

// The media control did not start: play with the desktop player, or let the user find one.
void ExternalFallback(const std::string& path) {
  const bool wmp = plat::kWindowsMediaPlayer;   // the texts name Windows Media Player there
  MediaVerb("aus", kAliasPlayer);
  const std::string found = FindExternalPlayer();
  if (!found.empty()) {
    g.ExternalPlayerPath = found;
    std::string l1 =
        wmp ? T(" Abspielen mit Windows-Media-Player, weil Standart-Tool nicht reagiert hat.",
                " Play by Windows-Media-Player, because standard-tool didn't react.")
            : T(" Abspielen mit dem Media-Player, weil Standart-Tool nicht reagiert hat.",
                " Play by the media player, because standard-tool didn't react.");
    std::string l2 = T("  Weiter, wenn Player beendet.", "  Will continue, when Player is off.");
    DrawHintLine(l1, l2);
    RunExternalPlayer(path);
    return;
  }
  g.ExternalPlayerPath.clear();
  Say(T(" VOLUMARIZER kann Windows nicht zum Abspielen der Datei bewegen.",
        " VOLUMARIZER can't persuade windows to play the file."),
      wmp ? T(" Geben Sie an, wo sich der Windows Media Player befindet (wmplayer.exe).",
              " Search for Windows Media Player (wmplayer).")
          : T(" Geben Sie an, wo sich ein Media-Player befindet (mpv, vlc ...).",
              " Search for a media player (mpv, vlc ...)."),
      kMessageWarning);
  plat::Pause(60);
  g.Listening.PlayerSearchMode = 1;
  g.ExternalPlayerPath = FileDialog(
      {{Lang(g.UiLanguage, "Anwendungen", "Anwendungen"), plat::kProgramPattern}}, 1,
      plat::kProgramsFolder);
  // Windows: the player chosen is Windows Media Player, by its file name.
  const std::string chosen = Lower(g.ExternalPlayerPath);
  const bool wmplayer =
      chosen.size() >= 12 && chosen.compare(chosen.size() - 12, 12, "wmplayer.exe") == 0;
  if (plat::IsExecutableFile(g.ExternalPlayerPath) && (!wmp || wmplayer)) {
    std::string l1 = wmp ? T(" Warte auf WMPlayer. Weiter, wenn Player beendet.",
                             " Wait for WMPlayer. Will continue, when Player is off.")
                         : T(" Warte auf den Player. Weiter, wenn Player beendet.",
                             " Wait for the player. Will continue, when Player is off.");
    std::string l2 = " ";
    DrawHintLine(l1, l2);
    RunExternalPlayer(path);
  } else {
    g.ExternalPlayerPath.clear();
    Say(wmp ? T(" WMPlayer.exe nicht gefunden.", " WMPlayer.exe not found.")
            : T(" Media-Player nicht gefunden.", " Media player not found."),
        " ", kMessageWarning);
    plat::Pause(60);
  }
}

// MP3 sources are played from their decoded WAV buffer, which the media layer can play.
std::string PlayablePath(const std::string& path) {
  if (g.SourceIsMp3 && path == g.SourcePath && FileExists(g.Mp3BufferPath)) return g.Mp3BufferPath;
  return path;
}

// The rehearsal file goes (this program's own only).
void DeleteRehearsal() { RemoveRehearsalFile(); }

void Hint(const std::string& a, const std::string& b, int ms) {
  std::string l1 = Cp437(a), l2 = Cp437(b);
  DrawHintLine(l1, l2);
  plat::Pause(ms);
}

// Arrow pointer, no keys waiting, no buttons held: how both screens begin.
void QuietStart(int pause_ms, int poll_ms) {
  LeaveHandPointer();
  plat::Pause(pause_ms);
  plat::FlushKeys();
  WaitButtonsReleased(poll_ms);
}

// ---- the player -----------------------------------------------------------------------

// The playing time in ms as the media control reports it, or 0 after the message that
// the file cannot be played.
int64_t PlayerPlayingTime(const std::string& path) {
  MediaOpen(path, kAliasPlayer);
  const int64_t len = MediaVerb("len", kAliasPlayer);
  if (len >= kMinPlayableMs) return len;
  plat::Pause(100);
  MediaVerb("aus", kAliasPlayer);
  Say(T(" Spieldauer via Windows nicht ermittelbar. Vermutlich nicht abspielbar.",
        " Playing time can't be detected by windows-command. Probably not able to play."),
      T(" Eventuell geht Zoombereich spielen (Leertaste).", " Try to play zoom-area  (space-key)."),
      kMessageWarning);
  return 0;
}

// The dimmed panel, the box with the track, the file's name and the keys.
void DrawPlayerBox(const std::string& path) {
  DimPanel();
  DrawTrackBox(233);
  std::string shown = Cp437(path);
  if (shown.size() > 67) shown = shown.substr(shown.size() - 67);
  gfx::Print(23, 14, "PLAY " + shown, 0, kBoxColour);
  gfx::Print(28, 14, T("Tasten:", "Keys:") + "    <     >     Shift <     Shift >", 0, kBoxColour);
}

// A jump of the player: seek, give the media control time, forget the keys typed meanwhile.
void SeekPlayer(int64_t to_ms) {
  g.Listening.SeekPositionMs = static_cast<int32_t>(to_ms);
  MediaVerb("seek", kAliasPlayer);
  for (int i = 0; i < 9; ++i) plat::Pause(10);
  plat::FlushKeys();
}

// Plays until the end, a button or a key that is no jump: the right arrow jumps 1 s on
// (with Shift 5 s) while 2 s remain, the left arrow 1 s back (with Shift 5 s) after the
// first 650 ms, and ends the screen within the first 150 ms. False when the media control
// never started and the external player took over.
bool PlayerLoop(const std::string& path, int64_t len, int base) {
  const double deadline = plat::Timer() + kStartDeadline;
  int marker = -1;
  bool right_done = false, left_pressed = false, shift = false;
  for (;;) {
    plat::Pause(15);
    const int64_t pos = MediaVerb("pos", kAliasPlayer);
    gfx::Print(28, 74, HhMmSs(pos), 0, kBoxColour);
    Marker(&marker, pos, len);
    if (left_pressed)
      ProgressBar(base, 9 + 779.0 * (pos + 1070 + 4000 * (shift ? 1 : 0)) / len, 0);
    ProgressBar(base, 9 + 779.0 * pos / len, kProgressColour);
    if (pos > len - kEndMarginMs) {
      plat::Pause(20);
      return true;
    }
    plat::Pause(50);
    if (plat::Timer() > deadline && pos < kStartedMs && !right_done && !left_pressed) {
      ExternalFallback(path);
      return false;
    }
    int mx, my, buttons;
    plat::ReadMouse(&mx, &my, &buttons);
    std::string key = plat::TakeKey();
    if (key == kCloseKey) {
      MediaVerb("aus", kAliasPlayer);
      Shutdown();
    }
    shift = plat::KeyHeld(kShiftLeft) || plat::KeyHeld(kShiftRight);
    right_done = false;
    if (key == kRightKey && pos + 2000 < len) {
      SeekPlayer(shift && pos + 6000 < len ? pos + 5000 : pos + 1000);
      key.clear();
      right_done = true;
    }
    left_pressed = key == kLeftKey;
    if (left_pressed && pos < 150) return true;
    if (left_pressed && pos > 650) {
      SeekPlayer(std::max<int64_t>(0, shift && pos > 6000 ? pos - 5060 : pos - 1060));
      key.clear();
    }
    if (!key.empty() || buttons != 0) return true;
  }
}

// ---- the zoom rehearsal ---------------------------------------------------------------

// The silent check of the file; the "too big" hint. False when nothing is rehearsed.
bool RehearsalSourceFits(std::FILE* f, SourceHeader* h) {
  std::fseek(f, 0, SEEK_END);
  if (std::ftell(f) < kRehearsalMinFileBytes) return false;
  const RehearsalCheck check = CheckRehearsalSource(f, h);
  if (check == RehearsalCheck::kUnsuitable) return false;
  if (check == RehearsalCheck::kTooBig) {
    Hint(" Datei zu gross.", " File too big.", 1500);
    return false;
  }
  return true;
}

// The sample bytes of the area (fewer when the file ends before it).
std::vector<uint8_t> ReadZoomArea(std::FILE* f, const SourceHeader& h, const ZoomArea& area) {
  std::vector<uint8_t> raw(static_cast<size_t>(area.length), 0);
  const int64_t first = h.data_header_pos - 1 + 8 + area.start;
  if (std::fseek(f, static_cast<long>(first), SEEK_SET) == 0) {
    const size_t got = std::fread(raw.data(), 1, raw.size(), f);
    raw.resize(got);
  }
  return raw;
}

// Plays the rehearsal file with its progress under the magnifier until the end, a key or
// a button. False when the media control never started (it is stopped, the file deleted).
bool RehearsalLoop(int64_t len, int base, int zoom_centre) {
  const double deadline = plat::Timer() + kStartDeadline;
  int marker = -1;
  for (;;) {
    const int64_t pos = MediaVerb("pos", kAliasPlayer);
    Marker(&marker, pos, len);
    const int x0 = zoom_centre - 60;
    const int xe = static_cast<int>(std::lround(x0 + 120.0 * pos / len));
    if (xe > 9 && xe < 790) gfx::FillBox(std::max(x0, 10), base + 1, xe, base - 3, kProgressColour);
    if (pos > len - kEndMarginMs) {
      plat::Pause(20);
      return true;
    }
    plat::Pause(65);
    if (plat::Timer() > deadline && pos < kStartedMs) {
      MediaVerb("aus", kAliasPlayer);
      DeleteRehearsal();
      return false;
    }
    int mx, my, buttons;
    plat::ReadMouse(&mx, &my, &buttons);
    const std::string key = plat::TakeKey();
    if (key == kCloseKey) {
      MediaVerb("aus", kAliasPlayer);
      DeleteRehearsal();
      Shutdown();
    }
    if (!key.empty() || buttons != 0) return true;
  }
}

void EndRehearsal();

// The waiting notice while the area is prepared.
void PreparingHint() {
  std::string l1 = T(" Bitte warten...  Zoombereich wird vorbereitet und gespielt  ....",
                     " Please, wait...  zoom-area gets prepared and played ....");
  std::string l2 = " ";
  DrawHintLine(l1, l2);
}

// Writes the rehearsal of 16-bit audio and plays it under the magnifier.
void PlayZoomArea(const std::vector<uint8_t>& audio, int channels, int64_t rate, int pointer_y) {
  // The program's own file under the rehearsal name in TEMP (or a name of its own).
  if (g.RehearsalPath.empty()) g.RehearsalPath = plat::TempFolder() + kRehearsalName;
  std::FILE* file = CreateRehearsalFile();
  if (!file) return;
  const bool written = WriteRehearsalFile(file, audio, channels, rate);
  std::fclose(file);
  if (!written) {
    DeleteRehearsal();
    return;
  }
  const std::string rehearsal = g.RehearsalPath;
  MediaOpen(rehearsal, kAliasPlayer);
  const int64_t len = std::max<int64_t>(1, MediaVerb("len", kAliasPlayer));
  DrawTrackBox(213);
  gfx::Print(23, 14, "PLAY Zoom", 0, kBoxColour);
  MediaVerb("an", kAliasPlayer);
  const int base = pointer_y < 459 ? kSourceBaseline : kResultBaseline;
  if (RehearsalLoop(len, base, g.Listening.Zoom.Centre)) EndRehearsal();
}

// A converted source (or its copy): the area is taken from the stream the engine reads,
// at the engine's rate and width.
void ConvertedZoomRehearsal(const std::string& path, int pointer_y) {
  auto info = std::make_shared<const SourceInfo>(ProbeSource(path));
  if (!info->readable) return;
  const ConversionPlan plan = PlanConversion(info);
  const int b = plan.BytesPerSample();
  const int64_t frame = int64_t{plan.channels} * b;
  const ZoomArea area = ComputeZoomArea(plan.engine_frames * frame, plan.channels, b,
                                        plan.engine_rate, g.Listening.Zoom.Centre);
  if (area.too_short) {
    Hint(" Zoom-Bereich zu klein.", " Zoom-Area too small.", 2500);
    return;
  }
  PreparingHint();
  const std::vector<uint8_t> raw = ReadEngineStretch(plan, area.start / frame, area.length / frame);
  PlayZoomArea(RehearsalAudio(raw, plan.channels, b == 3), plan.channels, plan.engine_rate, pointer_y);
}

// Stops and deletes the rehearsal, drops the keys typed meanwhile and redraws the panel
// with the magnifier.
void EndRehearsal() {
  MediaVerb("aus", kAliasPlayer);
  plat::Pause(15);
  DeleteRehearsal();
  plat::Pause(15);
  for (std::string k = plat::TakeKey(); !k.empty(); k = plat::TakeKey()) {
    if (k == kCloseKey) Shutdown();
    plat::Pause(25);
  }
  DrawPanel();
  BeginDraw();
  DrawZoom();
  EndDraw();
}

}  // namespace

void PlayerScreen(const std::string& path_in) {
  QuietStart(25, 15);
  if (path_in.empty()) return;
  if (g.EnvelopeZoom) EnvelopeZoomOff(true);
  if (!FileExists(path_in)) {
    gfx::Clear(7);
    return;
  }
  const std::string path = PlayablePath(path_in);
  const int64_t len = PlayerPlayingTime(path);
  if (len == 0) return;
  DrawPlayerBox(path_in);
  plat::Pause(20);
  MediaVerb("an", kAliasPlayer);
  const int base = path_in == g.SourcePath ? kSourceBaseline : kResultBaseline;
  if (PlayerLoop(path, len, base)) MediaVerb("aus", kAliasPlayer);
}

void ZoomRehearsal(const std::string& path, int pointer_y) {
  if (!FileExists(path)) return;
  QuietStart(65, 35);
  if (g.Conversion) {
    ConvertedZoomRehearsal(path, pointer_y);
    return;
  }
  OpenFile src;
  src.f = std::fopen(path.c_str(), "rb");
  if (!src.f) return;
  SourceHeader h;
  if (!RehearsalSourceFits(src.f, &h)) return;
  const int zc = g.Listening.Zoom.Centre;
  const ZoomArea area = ComputeZoomArea(h.data_length, h.channels, h.wide_flag ? 3 : 2,
                                        h.sample_rate, zc);
  if (area.too_short) {
    Hint(" Zoom-Bereich zu klein.", " Zoom-Area too small.", 2500);
    return;
  }
  PreparingHint();
  const std::vector<uint8_t> raw = ReadZoomArea(src.f, h, area);
  std::fclose(src.f);
  src.f = nullptr;
  PlayZoomArea(RehearsalAudio(raw, h.channels, h.wide_flag != 0), h.channels, h.sample_rate,
               pointer_y);
}

}  // namespace vol
