// The envelope strip after loading real files through BuildSourceEnvelope: palette indexes
// at the strip coordinates, the magnifier following the pointer, the rejection message,
// the result area, the rehearsal file and the hint-line path prompt.
#include <cmath>
#include <cstring>

#include "app/messages.h"
#include "listening/envelope_data.h"
#include "listening/listening.h"
#include "listening_ui/listening_fixture.h"
#include "listening/rehearsal_data.h"
#include "listening/wav_fixture.h"
#include "settings/settings_text.h"
#include "platform/gfx.h"

namespace vol::test {
namespace {

// Top pixel of a bar of peak v on a baseline.
int BarTop(int baseline, int v) { return static_cast<int>(std::lround(baseline - v * 59.0 / 32770.0)); }

class ViewTest : public ListeningTest {
 protected:
  // Left channel a ramp to full scale, right half as loud; 24-bit or 16-bit.
  std::string MakeSource(const std::string& name, int channels, int rate, int bits, double seconds) {
    WavLayout s;
    s.channels = channels;
    s.rate = rate;
    s.bits = bits;
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    const double full = bits == 24 ? 8388607.0 : 32767.0;
    const std::string p = Path(name);
    WriteWav(p, s, frames, [&](int64_t n, int c) {
      const double a = full * n / frames * (c == 0 ? 1.0 : 0.5);
      return static_cast<int32_t>(n % 2 ? a : -a);
    });
    return p;
  }
  bool Load(const std::string& p) {
    g.SourcePath = p;
    return BuildSourceEnvelope(p);
  }
};

TEST_F(ViewTest, SourcesLoadAndDrawTheirBars) {
  struct Case {
    const char* name;
    int channels, rate, bits;
  };
  const Case cases[] = {{"16-bit stereo 44.1 kHz", 2, 44100, 16}, {"24-bit mono 96 kHz", 1, 96000, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(MakeSource("src.wav", c.channels, c.rate, c.bits, 2.0)));
    EXPECT_EQ(g.Format.Channels, c.channels);
    EXPECT_EQ(g.Format.SampleRate, c.rate);
    EXPECT_EQ(g.Format.SampleWidthCode, c.bits == 24 ? c.channels : 0);
    EXPECT_NEAR(g.PlayingTimeSeconds, 2.0, 0.001);
    g.EnvelopeZoom = 0;
    DrawEnvelopes();
    const Envelope& e = g.Listening.SourceEnvelope;
    EXPECT_EQ(gfx::Point(9, 398), 0);      // outline
    EXPECT_EQ(gfx::Point(790, 458), 0);
    for (int i : {100, 400, 700}) {
      const int x = 9 + i;
      const int l = e.Column[0][i], r = e.Column[1][i];
      ASSERT_GT(l, 0);
      if (c.channels == 1) {
        EXPECT_EQ(gfx::Point(x, BarTop(458, l)), 0);
        EXPECT_EQ(gfx::Point(x, BarTop(458, l) - 1), 29);
      } else {
        ASSERT_GT(l, r);                   // the left channel is louder: its tip is colour 1
        EXPECT_EQ(gfx::Point(x, BarTop(458, r)), 0);
        EXPECT_EQ(gfx::Point(x, BarTop(458, l)), 1);
        EXPECT_EQ(gfx::Point(x, BarTop(458, l) - 1), 29);
      }
      EXPECT_EQ(gfx::Point(x, 458), 0);
    }
    EXPECT_EQ(gfx::Point(8 + 400, 428), 8);  // dots over the bars
    EXPECT_EQ(gfx::Point(9 + 400, 428), 8);
  }
}

TEST_F(ViewTest, FullScaleAndDotsAndRightExcess) {
  g.SourcePath = "/x.wav";
  g.Format.Channels = 2;
  Envelope& e = g.Listening.SourceEnvelope;
  e = Envelope{};
  e.Column[0][10] = 32767;  // left louder
  e.Column[1][10] = 1000;
  e.Column[0][20] = 500;    // right louder
  e.Column[1][20] = 32767;
  e.Column[0][30] = 0;
  DrawEnvelopes();
  EXPECT_EQ(gfx::Point(19, 399), 1);   // 32767 reaches y 399, left excess colour 1
  EXPECT_EQ(gfx::Point(29, 399), 5);   // right excess colour 5
  EXPECT_EQ(gfx::Point(29, BarTop(458, 500)), 0);
  EXPECT_EQ(gfx::Point(39, 458), 0);   // a peak of 0 draws one pixel on the baseline
  EXPECT_EQ(gfx::Point(39, 457), 29);
  EXPECT_EQ(gfx::Point(8 + 16, 428), 8);  // dots at columns divisible by 8
  EXPECT_EQ(gfx::Point(9 + 16, 428), 8);
}

TEST_F(ViewTest, MagnifierFollowsThePointer) {
  ASSERT_TRUE(Load(MakeSource("src.wav", 1, 48000, 16, 2.0)));
  DrawEnvelopes();
  EXPECT_FALSE(EnvelopePointer(400, 430));
  EXPECT_EQ(g.EnvelopeZoom, 1);
  EXPECT_EQ(g.Listening.Zoom.Centre, 400);
  EXPECT_EQ(gfx::Point(340, 430), 27);   // borders at Zc - 60 and Zc + 60
  EXPECT_EQ(gfx::Point(460, 430), 27);
  EXPECT_EQ(gfx::Point(400, 400), 28);   // zoom background
  const Envelope& e = g.Listening.SourceEnvelope;
  const int k = 5 * (400 - 9) + 10;      // fine peak under x = 410
  EXPECT_EQ(gfx::Point(410, BarTop(458, e.Fine[0][k])), 0);
  EXPECT_EQ(gfx::Point(408, 428), 25);   // zoom dots
  // One pixel to the side: the old window is restored, the new one drawn.
  EnvelopePointer(401, 430);
  EXPECT_EQ(g.Listening.Zoom.Centre, 401);
  EXPECT_EQ(gfx::Point(340, 430), 29);   // old border gone, full view back
  EXPECT_EQ(gfx::Point(341, 430), 27);
  // The centre stays within 10..789.
  EnvelopePointer(3, 450);
  EXPECT_EQ(g.Listening.Zoom.Centre, 10);
  // Above the strip the zoom goes off and the panel must be drawn.
  EXPECT_TRUE(EnvelopePointer(300, 380));
  EXPECT_EQ(g.EnvelopeZoom, 0);
  // No source: no zoom.
  g.SourcePath.clear();
  EXPECT_FALSE(EnvelopePointer(300, 430));
  EXPECT_EQ(g.EnvelopeZoom, 0);
}

struct RejectShown {
  int language;
  const char* line1;
};

// A rate no reader takes: the reason of the Parts on the first line, what the reader
// found on the second.
TEST_F(ViewTest, RejectionShowsTheReasonAndUnloads) {
  WavLayout s;
  s.rate = 400000;
  const std::string p = Path("high.wav");
  WriteWav(p, s, 30000, [](int64_t n, int) { return static_cast<int32_t>(n % 100); });
  const RejectShown cases[] = {
      {1, " Fehler:  Samplerate nicht 44,48,64,88,96 kHz  =>  400000"},
      {2, " Failure: Samplerate not 44,48,64,88,96 kHz  =>  400000"},
  };
  const char* const details[] = {" (400000 Hz: 8000 bis 384000 Hz gehen)",
                                 " (400000 Hz: 8000 to 384000 Hz are taken)"};
  for (const RejectShown& c : cases) {
    g.UiLanguage = static_cast<int16_t>(c.language);
    std::string seen, seen2;
    plat::SetTestTick([&] {
      if (seen.empty() && g.MessageMode == 2) {
        seen = g.HintLine1;
        seen2 = g.HintLine2;
      }
      if (g.MessageMode == 2) plat::InjectKey("x");  // end the message
    });
    EXPECT_FALSE(Load(p));
    plat::SetTestTick(nullptr);
    EXPECT_EQ(seen, Fit(Cp437(c.line1), 96));
    EXPECT_EQ(Trim(seen2), Trim(details[c.language - 1]));
    EXPECT_TRUE(g.SourcePath.empty());
    EXPECT_EQ(g.EnvelopeZoom, 0);
  }
  // During a batch run the batch is stopped and named.
  g.UiLanguage = 2;
  g.Batch.BatchRunning = 1;
  g.Batch.BatchCount = 3;
  std::string seen;
  plat::SetTestTick([&] {
    if (seen.empty() && g.MessageMode == 2) seen = g.HintLine1;
    if (g.MessageMode == 2) plat::InjectKey("x");
  });
  EXPECT_FALSE(Load(p));
  plat::SetTestTick(nullptr);
  EXPECT_EQ(seen, Fit(" Batch is closed. Reason:  Samplerate not 44,48,64,88,96 kHz  =>  400000", 96));
  EXPECT_EQ(g.Batch.BatchRunning, 0);
}

// A rate the engine has no window for: the source is converted and its envelope read
// through the conversion (a ramp keeps its rising peaks).
TEST_F(ViewTest, ConvertedSourceLoadsWithItsEnvelope) {
  WavLayout s;
  s.rate = 22050;
  const std::string p = Path("low.wav");
  WriteWav(p, s, 44100, [](int64_t n, int) { return static_cast<int32_t>(n * 20000 / 44100); });
  ASSERT_TRUE(Load(p));
  ASSERT_TRUE(g.Conversion);
  EXPECT_EQ(g.Format.SampleRate, 44100);
  EXPECT_EQ(g.Conversion->engine_frames, 88200);
  const auto& column = g.Listening.SourceEnvelope.Column[0];
  EXPECT_NEAR(column[700], 700 * 20000 / 780, 400);
  EXPECT_LT(column[100], column[400]);
}

TEST_F(ViewTest, ResultAreaAfterBuildResultEnvelope) {
  ASSERT_TRUE(Load(MakeSource("src.wav", 2, 44100, 16, 2.0)));
  const std::string result = MakeSource("src---copy.WAV", 2, 44100, 16, 2.0);
  ASSERT_TRUE(BuildResultEnvelope(result));
  g.ResultShown = 1;
  g.UiLanguage = 2;
  DrawEnvelopes();
  EXPECT_EQ(gfx::ReadText(51, 4, 8, 0), "Original");
  EXPECT_EQ(gfx::ReadText(59, 4, 9, 0), "processed");
  const Envelope& r = g.Listening.ResultEnvelope;
  EXPECT_EQ(gfx::Point(9 + 500, BarTop(522, r.Column[0][500])), 1);
  EXPECT_EQ(gfx::Point(9 + 500, 522), 0);
  EXPECT_EQ(gfx::Point(9, 462), 0);
  // A file without fmt chunk is refused with the German text and unloads the source.
  const std::string bad = Path("bad.wav");
  std::FILE* f = std::fopen(bad.c_str(), "wb");
  std::fputs("RIFF\x10\0\0\0WAVEjunk\x04\0\0\0abcdjunk\x04\0\0\0abcd", f);
  std::fclose(f);
  EXPECT_FALSE(BuildResultEnvelope(bad));
  EXPECT_EQ(gfx::ReadText(46, 3, 47, 0), "Ausgabedatei: FMT-Eintrag wurde nicht gefunden.");
  EXPECT_TRUE(g.SourcePath.empty());
}

TEST_F(ViewTest, ClosingTheWindowWhileReadingEndsTheProgram) {
  const std::string p = MakeSource("src.wav", 2, 44100, 16, 3.0);
  plat::InjectKey("\xff" "k");
  g.SourcePath = p;
  // The message for a short playing time does not come: the file plays 3 s.
  EXPECT_THROW(BuildSourceEnvelope(p), plat::ProgramExit);
}

TEST_F(ViewTest, RehearsalAreaAndFile) {
  // A 30 s 44.1 kHz stereo file: the area spans 24 of 780 columns, about 0.92 s.
  const int64_t L = 30LL * 44100 * 4;
  const ZoomArea a = ComputeZoomArea(L, 2, 2, 44100, 400);
  EXPECT_NEAR(a.length / (44100.0 * 4), 24.0 / 780 * 30, 0.001);
  EXPECT_FALSE(a.too_short);
  EXPECT_EQ(a.start % 4, 0);
  EXPECT_EQ(ComputeZoomArea(L, 2, 2, 44100, 10).start, 0);  // near the left edge: first frame
  EXPECT_TRUE(ComputeZoomArea(8LL * 44100 * 4, 2, 2, 44100, 400).too_short);
  EXPECT_FALSE(ComputeZoomArea(9LL * 44100 * 4, 2, 2, 44100, 400).too_short);
  // 24-bit audio becomes 16-bit; first and last samples are 0; the fade rises by 0.0005.
  std::vector<uint8_t> raw;
  for (int n = 0; n < 6000; ++n) AppendLe(raw, 0x400000 | 0xAB, 3);  // upper bytes 0x4000 = 16384
  const std::vector<uint8_t> audio = RehearsalAudio(raw, 1, true);
  ASSERT_EQ(audio.size(), 12000u);
  auto at = [&](int i) { return static_cast<int16_t>(audio[2 * i] | (audio[2 * i + 1] << 8)); };
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(at(1000), static_cast<int16_t>(std::floor(16384 * 0.5)));
  EXPECT_EQ(at(3000), 16384);
  EXPECT_EQ(at(5999), 0);
  EXPECT_EQ(at(5998), static_cast<int16_t>(std::floor(16384 * 0.0005)));
  const std::string p = Path("r.wav");
  std::FILE* made = std::fopen(p.c_str(), "wb");
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(WriteRehearsalFile(made, audio, 1, 96000));
  std::fclose(made);
  std::FILE* f = std::fopen(p.c_str(), "rb");
  uint8_t h[44];
  ASSERT_EQ(std::fread(h, 1, 44, f), 44u);
  std::fclose(f);
  auto u32 = [&](int o) { return GetLe32(h + o); };
  EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
  EXPECT_EQ(u32(4), 12000u + 36);
  EXPECT_EQ(u32(24), 96000u);
  EXPECT_EQ(u32(28), 192000u);
  EXPECT_EQ(u32(40), 12000u);
  EXPECT_EQ(h[34], 16);
}

TEST_F(ViewTest, PathPromptWithoutADesktopChooser) {
  // The offscreen window has no desktop chooser: the path is typed on the hint line.
  const std::string p = MakeSource("typed.wav", 1, 44100, 16, 1.0);
  g.Listening.FolderMode = 1;
  plat::InjectKey("q");  // waiting before the dialog: discarded
  std::string typed = "typed.wav";
  bool injected = false;
  std::string title;
  plat::SetTestTick([&] {
    if (injected) return;
    injected = true;
    title = gfx::ReadText(46, 3, 28, 0);
    for (char c : typed) plat::InjectKey(std::string(1, c));
    plat::InjectKey("\r");
  });
  g.UiLanguage = 2;
  const std::string chosen = FileDialog(AudioFileFilters(), 1, folder_.string() + "/");
  plat::SetTestTick(nullptr);
  EXPECT_EQ(chosen, p);
  EXPECT_EQ(title, " Entire folder (WAV or MP3):");
  EXPECT_EQ(g.Listening.FolderMode, 0);
  // Esc cancels; the normal title is back.
  injected = false;
  typed = "";
  plat::SetTestTick([&] {
    if (injected) return;
    injected = true;
    title = gfx::ReadText(46, 3, 25, 0);
    plat::InjectKey("\x1b");
  });
  EXPECT_EQ(FileDialog(AudioFileFilters(), 1, "/tmp/"), "");
  plat::SetTestTick(nullptr);
  EXPECT_EQ(title, " OPEN FILE (WAV and MP3):");
}

TEST_F(ViewTest, ZenityArgumentVector) {
  const std::vector<std::string> argv = plat::ZenityArguments(
      "Dateien öffnen (WAV und MP3)", AudioFileFilters(), 2, "/home/u/music/");
  const std::vector<std::string> expect = {
      "zenity", "--file-selection", "--title=Dateien öffnen (WAV und MP3)",
      "--filename=/home/u/music/", "--file-filter=Audio MP3 (*.MP3) | *.MP3 *.mp3",
      "--file-filter=Audio FLAC OGG OPUS AIFF CAF W64 WAV MP3 | *.WAV *.MP3 *.FLAC *.OGG *.OGA "
      "*.OPUS *.AIF *.AIFF *.AIFC *.CAF *.W64 *.RF64 *.BWF *.WAVE *.wav *.mp3 *.flac *.ogg *.oga "
      "*.opus *.aif *.aiff *.aifc *.caf *.w64 *.rf64 *.bwf *.wave",
      "--file-filter=Audio WAV (*.WAV) | *.WAV *.wav"};
  EXPECT_EQ(argv, expect);
}

}  // namespace
}  // namespace vol::test

namespace vol::test {
namespace {

class PlayerTest : public ViewTest {};

TEST_F(PlayerTest, RightArrowJumpsAndAnotherKeyEnds) {
  const std::string p = MakeSource("long.wav", 2, 44100, 16, 10.0);
  g.SourcePath = p;
  g.Format.Channels = 2;
  int ticks = 0;
  plat::SetTestTick([&] {
    ++ticks;
    if (ticks == 20) plat::InjectKey("\xff" "M");   // Right arrow
    if (ticks == 60) plat::InjectKey("\x1b");       // any other key ends playback
  });
  PlayerScreen(p);
  plat::SetTestTick(nullptr);
  EXPECT_GE(g.Listening.SeekPositionMs, 1000);
  EXPECT_LT(g.Listening.SeekPositionMs, 1000 + 1000);  // pos + 1000 shortly after the start
  EXPECT_EQ(MediaVerb("len", "Aubio1"), 0);              // released on the way out
  EXPECT_EQ(gfx::ReadText(23, 14, 5, 0), "PLAY ");
  EXPECT_EQ(gfx::Point(9, 459), 12);                      // red progress bar under the source
}

TEST_F(PlayerTest, ShortFileIsRefused) {
  const std::string p = MakeSource("short.wav", 1, 44100, 16, 0.4);
  g.UiLanguage = 2;
  std::string seen;
  plat::SetTestTick([&] {
    if (seen.empty() && g.MessageMode == 2) seen = g.HintLine1;
    if (g.MessageMode == 2) plat::InjectKey("x");
  });
  PlayerScreen(p);
  plat::SetTestTick(nullptr);
  EXPECT_EQ(seen, Fit(" Playing time can't be detected by windows-command. Probably not able to play.", 96));
  EXPECT_EQ(MediaVerb("len", "Aubio1"), 0);
}

}  // namespace
}  // namespace vol::test
