// The media commands on SDL's dummy sound output: lengths and positions in ms, verbs and
// their synonyms, seek, two aliases at once, unplayable files.
#include <SDL.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "listening/listening.h"
#include "listening_ui/listening_fixture.h"
#include "listening/wav_fixture.h"
#include "platform/media.h"

namespace vol::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPlayedMs = 400;          // how far a file plays before its position is read
constexpr int kPositionSlackMs = 250;   // device buffering and thread scheduling
constexpr auto kDeadline = std::chrono::seconds(20);   // for a machine under load

// The dummy output plays on its own thread, in real time: the tests wait for what it has
// done (a position reached, a file played to its end), polling until a generous deadline.
template <class Condition>
bool WaitUntil(Condition done) {
  const Clock::time_point end = Clock::now() + kDeadline;
  while (!done()) {
    if (Clock::now() > end) return done();
    SDL_Delay(2);
  }
  return true;
}

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

int32_t Sine(int64_t n, int rate, int bits) {
  const double full = bits == 24 ? 8388607.0 : 32767.0;
  return static_cast<int32_t>(0.5 * full * std::sin(2 * M_PI * 440.0 * n / rate));
}

class MediaTest : public ListeningTest {
 protected:
  std::string MakeWav(const std::string& name, int channels, int rate, int bits, double seconds) {
    WavLayout s;
    s.channels = channels;
    s.rate = rate;
    s.bits = bits;
    const std::string p = Path(name);
    WriteWav(p, s, static_cast<int64_t>(seconds * rate),
             [&](int64_t n, int) { return Sine(n, rate, bits); });
    return p;
  }
};

TEST_F(MediaTest, LengthAndPositionOfBothSourceKinds) {
  struct Case {
    const char* name;
    int channels, rate, bits;
  };
  const Case cases[] = {{"16-bit stereo 44.1 kHz", 2, 44100, 16}, {"24-bit mono 96 kHz", 1, 96000, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = MakeWav("a b.wav", c.channels, c.rate, c.bits, 2.0);  // blank in the name
    EXPECT_EQ(MediaOpen(p, "aubio1"), 0);
    EXPECT_EQ(MediaVerb(" LEN ", "Aubio1"), 2000);
    EXPECT_EQ(MediaVerb("length", "AUBIO1"), 2000);
    EXPECT_EQ(MediaVerb("pos", "Aubio1"), 0);
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(MediaVerb("an", "Aubio1"), 0);
    ASSERT_TRUE(WaitUntil([] { return MediaVerb("pos", "Aubio1") >= kPlayedMs; }));
    const int32_t pos = MediaVerb("Position", "Aubio1");
    const int64_t elapsed_ms = MsSince(started);
    EXPECT_GT(pos, 0);
    // The position is the sound handed to the output: never ahead of the time it played.
    EXPECT_LT(pos, elapsed_ms + kPositionSlackMs);
    EXPECT_EQ(MediaVerb("aus", "Aubio1"), 0);
    EXPECT_EQ(MediaVerb("len", "Aubio1"), 0);  // closed
  }
}

// Containers the platform does not read itself play through the source reader: a FLAC
// and an AIFF have their length, play on and seek.
TEST_F(MediaTest, OtherContainersPlay) {
  for (int format : {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SF_FORMAT_AIFF | SF_FORMAT_PCM_16}) {
    SCOPED_TRACE(format);
    const std::string p = Path((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "x.flac" : "x.aiff");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    std::vector<float> samples(48000 * 2 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.01f);
    sf_writef_float(f, samples.data(), 48000 * 3);
    sf_close(f);
    EXPECT_EQ(MediaOpen(p, "Aubio1"), 0);
    EXPECT_EQ(MediaVerb("len", "Aubio1"), 3000);
    g.Listening.SeekPositionMs = 1000;
    MediaVerb("seek", "Aubio1");
    WaitUntil([] { return MediaVerb("pos", "Aubio1") > 1000; });
    EXPECT_GT(MediaVerb("pos", "Aubio1"), 1000);
    MediaVerb("close", "Aubio1");
  }
}

TEST_F(MediaTest, SeekPlaysFromThePositionAndStopHolds) {
  const std::string p = MakeWav("s.wav", 2, 48000, 16, 3.0);
  MediaOpen(p, "Aubio1");
  g.Listening.SeekPositionMs = 2000;
  MediaVerb("seek", "Aubio1");
  EXPECT_GE(MediaVerb("pos", "Aubio1"), 2000);
  WaitUntil([] { return MediaVerb("pos", "Aubio1") >= 2000 + kPlayedMs; });
  MediaVerb("stop", "Aubio1");
  const int32_t stopped = MediaVerb("pos", "Aubio1");
  EXPECT_GT(stopped, 2000);
  // The output goes on for another alias, started after the stop: once that one has
  // played 100 ms, the stopped one has been passed over by every turn of the output since.
  const std::string other = MakeWav("o.wav", 2, 48000, 16, 1.0);
  MediaOpen(other, "Aubio2");
  MediaVerb("play", "Aubio2");
  ASSERT_TRUE(WaitUntil([] { return MediaVerb("pos", "Aubio2") >= 100; }));
  EXPECT_EQ(MediaVerb("pos", "Aubio1"), stopped);
  MediaVerb("close", "Aubio2");
  // Playing to the end leaves the position at the length.
  g.Listening.SeekPositionMs = 2900;
  MediaVerb("seek", "Aubio1");
  ASSERT_TRUE(WaitUntil([] { return !plat::MediaIsPlaying("Aubio1"); }));
  EXPECT_EQ(MediaVerb("pos", "Aubio1"), 3000);
  MediaVerb("close", "Aubio1");
}

TEST_F(MediaTest, TwoAliasesPlayAtOnceAndReopenReleases) {
  const std::string a = MakeWav("a.wav", 2, 44100, 16, 2.0);
  const std::string b = MakeWav("b.wav", 1, 88200, 24, 1.5);
  MediaOpen(a, "Musike_P");
  MediaOpen(b, "Aubio1");
  MediaVerb("on", "Musike_P");
  MediaVerb("play", "Aubio1");
  WaitUntil([] { return MediaVerb("pos", "Musike_P") > 0 && MediaVerb("pos", "Aubio1") > 0; });
  EXPECT_GT(MediaVerb("pos", "Musike_P"), 0);
  EXPECT_GT(MediaVerb("pos", "Aubio1"), 0);
  // Opening another file under a playing alias releases the first one.
  MediaOpen(b, "MUSIKE_P");
  EXPECT_EQ(MediaVerb("len", "Musike_P"), 1500);
  EXPECT_EQ(MediaVerb("pos", "Musike_P"), 0);
  MediaVerb("off", "Musike_P");
  MediaVerb("aus", "Aubio1");
}

TEST_F(MediaTest, UnplayableFilesAndUnknownVerbs) {
  const std::string text = Path("text.wav");
  std::FILE* f = std::fopen(text.c_str(), "wb");
  std::fputs("not audio", f);
  std::fclose(f);
  EXPECT_NE(MediaOpen(text, "Aubio2"), 0);
  EXPECT_EQ(MediaVerb("len", "Aubio2"), 0);
  EXPECT_EQ(MediaVerb("pos", "Aubio2"), 0);
  EXPECT_NE(MediaOpen(Path("missing.wav"), "Aubio2"), 0);
  EXPECT_EQ(MediaVerb("len", "Aubio2"), 0);
  const std::string p = MakeWav("ok.wav", 1, 44100, 16, 1.0);
  MediaOpen(p, "Aubio2");
  EXPECT_EQ(MediaVerb("rewind", "Aubio2"), 0);
  EXPECT_EQ(MediaVerb("pos", "Aubio2"), 0);  // nothing was started
  EXPECT_EQ(MediaVerb("len", "Aubio2"), 1000);
  MediaVerb("aus", "Aubio2");
}

TEST_F(MediaTest, ExternalPlayerArguments) {
  EXPECT_EQ(ExternalPlayerArguments("/usr/bin/vlc", "/m/a b.wav"),
            (std::vector<std::string>{"/usr/bin/vlc", "/m/a b.wav"}));
  const std::vector<std::string> mpv = ExternalPlayerArguments("/usr/bin/mpv", "/m/x.wav");
  EXPECT_EQ(mpv.front(), "/usr/bin/mpv");
  EXPECT_EQ(mpv.back(), "/m/x.wav");
  // No player known: nothing is started.
  g.ExternalPlayerPath.clear();
  EXPECT_EQ(RunExternalPlayer("/m/x.wav"), -1);
  // A program that ends at once stands in for a player: the call waits for its end.
  g.ExternalPlayerPath = "/bin/true";
  EXPECT_EQ(RunExternalPlayer("/m/x.wav"), 0);
}

}  // namespace
}  // namespace vol::test
