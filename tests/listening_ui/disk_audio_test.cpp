// What a person hears: SDL's disk sound driver writes what would be played to a file, and
// the samples that the player, a seek in it, the zoom rehearsal and P during a run send
// to the device equal the file's samples at that position, converted to the device's
// rate and channels by SDL's own audio stream, within rounding. The listening screens run
// in real time here (the sound device does), with keys given by the test tick.
#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "app/state.h"
#include "audio/conversion.h"
#include "common/unprivileged.h"
#include "common/window_fixture.h"
#include "listening/listening.h"
#include "listening_ui/listening_fixture.h"
#include "listening/rehearsal_data.h"
#include "listening/wav_fixture.h"
#include "platform/platform.h"

namespace vol::test {
namespace {

constexpr int kDeviceRate = 48000;      // what the media layer asks the device for
constexpr int kChunkFrames = 4096;      // frames the media layer puts into a stream at once
constexpr float kRounding = 1e-6f;      // float arithmetic of the conversions
constexpr int kMatchFrames = 32;        // frames that identify a stretch of a file
const std::string kRight = "\xff" "M";  // the right arrow key

using Frames = std::vector<float>;      // float stereo, interleaved

// Noise that never repeats a stretch: every sample identifies its place in the file.
int32_t Noise(int64_t n, int c) {
  uint32_t x = static_cast<uint32_t>(n * 2 + c) * 2654435761u + 12345u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<int32_t>(x % 40001u) - 20000;
}

// The file's frames as float stereo at its own rate (mono on both channels).
Frames FileFrames(int channels, int64_t first, int64_t count) {
  Frames f;
  for (int64_t n = first; n < first + count; ++n)
    for (int c = 0; c < 2; ++c) f.push_back(Noise(n, channels == 2 ? c : 0) / 32768.0f);
  return f;
}

// What the device gets for the file played from `first`: SDL's audio stream from the
// file's rate to the device rate, fed in the media layer's chunks.
Frames Converted(const Frames& file, int rate) {
  SDL_AudioStream* s = SDL_NewAudioStream(AUDIO_F32SYS, 2, rate, AUDIO_F32SYS, 2, kDeviceRate);
  EXPECT_NE(s, nullptr);
  const size_t total = file.size() / 2;
  for (size_t at = 0; at < total; at += kChunkFrames) {
    const size_t n = std::min<size_t>(kChunkFrames, total - at);
    SDL_AudioStreamPut(s, file.data() + 2 * at, static_cast<int>(n * 2 * sizeof(float)));
  }
  SDL_AudioStreamFlush(s);
  Frames out(static_cast<size_t>(SDL_AudioStreamAvailable(s)) / sizeof(float));
  SDL_AudioStreamGet(s, out.data(), static_cast<int>(out.size() * sizeof(float)));
  SDL_FreeAudioStream(s);
  return out;
}

bool Same(const Frames& a, size_t ai, const Frames& b, size_t bi) {
  return std::fabs(a[2 * ai] - b[2 * bi]) <= kRounding &&
         std::fabs(a[2 * ai + 1] - b[2 * bi + 1]) <= kRounding;
}

// The first frame of `heard` from `from` on at which `expected` begins (its first
// kMatchFrames frames); -1 when it does not.
int64_t Find(const Frames& heard, size_t from, const Frames& expected) {
  const size_t n = heard.size() / 2, m = expected.size() / 2;
  for (size_t i = from; i + kMatchFrames <= n && m >= kMatchFrames; ++i) {
    size_t k = 0;
    while (k < kMatchFrames && Same(heard, i + k, expected, k)) ++k;
    if (k == kMatchFrames) return static_cast<int64_t>(i);
  }
  return -1;
}

// How many frames of `expected` follow in `heard` from frame `at`.
size_t Agreeing(const Frames& heard, size_t at, const Frames& expected) {
  size_t k = 0;
  while (at + k < heard.size() / 2 && k < expected.size() / 2 && Same(heard, at + k, expected, k)) ++k;
  return k;
}

class DiskAudio : public ListeningTest {
 protected:
  void SetUp() override {
    ListeningTest::SetUp();
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    heard_path_ = Path("heard.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heard_path_.c_str(), 1);
    plat::SetTestMode(false);   // the sound device plays in real time: so do the screens
  }
  void TearDown() override {
    plat::SetTestMode(true);
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    ListeningTest::TearDown();
  }

  std::string MakeSource(const std::string& name, int channels, int rate, double seconds,
                         bool extensible = false) {
    WavLayout s;
    s.channels = channels;
    s.rate = rate;
    if (extensible) {   // WAVE_FORMAT_EXTENSIBLE, PCM: as many editors write their files
      s.format_tag = 0xFFFE;
      s.fmt_length = 40;
      s.pcm_extension = true;
    }
    const std::string p = Path(name);
    WriteWav(p, s, static_cast<int64_t>(seconds * rate), Noise);
    return p;
  }

  // Closes the device (the driver closes its file) and reads what it was given.
  Frames Heard() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::ifstream in(heard_path_, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    Frames f(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(f.size() * sizeof(float)),
              reinterpret_cast<char*>(f.data()));
    return f;
  }

  std::string heard_path_;
};

struct PlayerCase {
  const char* name;
  int channels, rate;
  bool seek;   // the right arrow while it plays
};

void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.name; }

class PlayerHeard : public DiskAudio, public ::testing::WithParamInterface<PlayerCase> {};

TEST_P(PlayerHeard, TheDeviceGetsTheFileFromThePlayedPosition) {
  const PlayerCase& c = GetParam();
  constexpr double kSeconds = 3.0;
  const std::string path = MakeSource("song.wav", c.channels, c.rate, kSeconds);
  g.SourcePath = path;
  g.UiLanguage = 2;
  bool sent = false;
  double started = -1;
  plat::SetTestTick([&] {
    if (started < 0) started = plat::Timer();
    if (c.seek && !sent && plat::Timer() - started > 0.4) {
      plat::InjectKey(kRight);
      sent = true;
    }
  });
  PlayerScreen(path);
  plat::SetTestTick(nullptr);
  const Frames heard = Heard();
  const int64_t frames = static_cast<int64_t>(kSeconds * c.rate);

  // From the start of the file ...
  const Frames from_start = Converted(FileFrames(c.channels, 0, frames), c.rate);
  const int64_t begin = Find(heard, 0, from_start);
  ASSERT_GE(begin, 0) << "the start of the file was not played";
  const size_t first = Agreeing(heard, static_cast<size_t>(begin), from_start);
  if (!c.seek) {
    // ... to its end (the player closes within its last 10 ms).
    EXPECT_GE(first + kDeviceRate / 50, from_start.size() / 2);
    return;
  }
  ASSERT_TRUE(sent);
  // ... up to the jump, then from the jump's target on.
  const int64_t target = g.Listening.SeekPositionMs * static_cast<int64_t>(c.rate) / 1000;
  ASSERT_GT(target, 0);
  const Frames from_target = Converted(FileFrames(c.channels, target, frames - target), c.rate);
  const size_t jump = static_cast<size_t>(begin) + first;
  EXPECT_LT(first, from_start.size() / 2) << "no jump was heard";
  EXPECT_EQ(Find(heard, jump, from_target), static_cast<int64_t>(jump))
      << "after the jump the device did not get the file from " << g.Listening.SeekPositionMs << " ms";
  EXPECT_GE(Agreeing(heard, jump, from_target) + kDeviceRate / 50, from_target.size() / 2);
}

const PlayerCase kPlayerCases[] = {
    {"StereoAtTheDeviceRate", 2, 48000, false},
    {"MonoAt44100ConvertedAsSdlDoes", 1, 44100, false},
    {"SeekWithTheRightArrow", 2, 48000, true},
    {"SeekIn44100Stereo", 2, 44100, true},
};
INSTANTIATE_TEST_SUITE_P(Disk, PlayerHeard, ::testing::ValuesIn(kPlayerCases),
                         [](const ::testing::TestParamInfo<PlayerCase>& info) {
                           return std::string(info.param.name);
                         });

// The zoom rehearsal plays the stretch under the magnifier: its soft-edged 16-bit audio,
// which between the fades is the source itself; a WAVE_FORMAT_EXTENSIBLE source too.
class ZoomRehearsalHeard : public DiskAudio, public ::testing::WithParamInterface<bool> {};

TEST_P(ZoomRehearsalHeard, PlaysTheStretchUnderTheMagnifier) {
  constexpr int kRate = 48000, kChannels = 2, kCentre = 400;
  constexpr double kSeconds = 12.0;
  const std::string path = MakeSource("take.wav", kChannels, kRate, kSeconds, GetParam());
  const int64_t frames = static_cast<int64_t>(kSeconds * kRate);
  g.SourcePath = path;
  g.LoadedPath = path;
  g.Listening.Zoom.Centre = kCentre;
  ZoomRehearsal(path, 430);
  const Frames heard = Heard();

  const ZoomArea area = ComputeZoomArea(frames * kChannels * 2, kChannels, 2, kRate, kCentre);
  ASSERT_FALSE(area.too_short);
  const int64_t first = area.start / (kChannels * 2), count = area.length / (kChannels * 2);
  std::vector<uint8_t> raw;
  for (int64_t n = first; n < first + count; ++n)
    for (int c = 0; c < kChannels; ++c) AppendLe(raw, static_cast<uint32_t>(Noise(n, c)), 2);
  const std::vector<uint8_t> audio = RehearsalAudio(raw, kChannels, false);
  Frames rehearsal;
  for (size_t i = 0; i + 1 < audio.size(); i += 2)
    rehearsal.push_back(static_cast<int16_t>(audio[i] | audio[i + 1] << 8) / 32768.0f);

  const int64_t at = Find(heard, 0, rehearsal);
  ASSERT_GE(at, 0) << "the rehearsal was not played";
  EXPECT_GE(Agreeing(heard, static_cast<size_t>(at), rehearsal) + kDeviceRate / 50,
            rehearsal.size() / 2);
  // Between the fades the source itself.
  const Frames source_middle = FileFrames(kChannels, first + kFadeFrames, count - 2 * kFadeFrames);
  EXPECT_EQ(Agreeing(heard, static_cast<size_t>(at) + kFadeFrames, source_middle),
            source_middle.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Disk, ZoomRehearsalHeard, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Extensible" : "Plain");
                         });

// A FLAC source is rehearsed through its conversion: at 48 kHz and 16 bits the stretch is
// the source's own samples, as in a WAV.
TEST_F(DiskAudio, ZoomRehearsalOfAFlacPlaysItsStretch) {
  constexpr int kRate = 48000, kChannels = 2, kCentre = 300;
  constexpr int64_t kFramesLong = 12 * kRate;
  const std::string path = Path("take.flac");
  {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    std::vector<short> samples;
    for (int64_t n = 0; n < kFramesLong; ++n)
      for (int c = 0; c < kChannels; ++c) samples.push_back(static_cast<short>(Noise(n, c)));
    ASSERT_EQ(sf_writef_short(f, samples.data(), kFramesLong), kFramesLong);
    sf_close(f);
  }
  auto info = std::make_shared<const SourceInfo>(ProbeSource(path));
  ASSERT_TRUE(info->readable);
  g.Conversion = std::make_shared<const ConversionPlan>(PlanConversion(info));
  g.SourcePath = path;
  g.LoadedPath = path;
  g.Listening.Zoom.Centre = kCentre;
  ZoomRehearsal(path, 430);
  g.Conversion.reset();
  const Frames heard = Heard();

  const ZoomArea area = ComputeZoomArea(kFramesLong * kChannels * 2, kChannels, 2, kRate, kCentre);
  ASSERT_FALSE(area.too_short);
  const int64_t first = area.start / (kChannels * 2), count = area.length / (kChannels * 2);
  const Frames source_middle = FileFrames(kChannels, first + kFadeFrames, count - 2 * kFadeFrames);
  const int64_t at = Find(heard, 0, source_middle);
  ASSERT_GE(at, 0) << "the stretch was not played";
  EXPECT_EQ(Agreeing(heard, static_cast<size_t>(at), source_middle), source_middle.size() / 2);
}

// Reads a file's bytes.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The 16-bit mono samples of a WAV's data (the canonical 44-byte header) as float stereo.
Frames MonoFrames(const std::vector<uint8_t>& wav) {
  Frames f;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    const float v = static_cast<int16_t>(wav[i] | wav[i + 1] << 8) / 32768.0f;
    f.push_back(v);
    f.push_back(v);
  }
  return f;
}

// P during a run in the whole program (fake clock; the run is made to look long so that
// listening is offered): the device gets the rehearsal file from its start until the run
// closes it, and the rehearsal is the processed output at its place in the copy.
class RunListening : public uitest::WindowProgramTest {
 protected:
  void SetUp() override {
    uitest::WindowProgramTest::SetUp();
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    heard_path_ = Path("heard.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heard_path_.c_str(), 1);
  }
  void TearDown() override {
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    uitest::WindowProgramTest::TearDown();
  }
  std::string heard_path_;
};

TEST_F(RunListening, PDuringARunPlaysTheProcessedStretch) {
  constexpr int kRate = 48000;
  constexpr double kSeconds = 60.0;
  constexpr double kStretchTick = 0.4;     // fake seconds added per tick of the run
  constexpr double kListenSeconds = 1.5;   // real time the device gets to play
  WavLayout layout;
  layout.channels = 1;
  layout.rate = kRate;
  WriteWav(Path("long.wav"), layout, static_cast<int64_t>(kSeconds * kRate),
           [](int64_t n, int) { return Noise(n, 0) / 2; });
  bool p_sent = false;
  double playing_since = -1;
  std::vector<uint8_t> rehearsal;
  uitest::MessageLog messages;
  std::vector<Step> steps = OpenFile("long.wav");
  uitest::Append(steps, {
      PressStart(),
      WaitFor([&] {
        if (!p_sent) {
          plat::AdvanceFakeClock(kStretchTick);   // a slow run: listening is offered
          if (g.Run.ListenOffered) {
            plat::InjectKey("p");
            p_sent = true;
          }
          return false;
        }
        if (g.PlayerOpen == 0) return false;
        if (rehearsal.empty()) {
          rehearsal = Bytes(g.RehearsalPath);
          playing_since = SDL_GetTicks() / 1000.0;
        }
        if (SDL_GetTicks() / 1000.0 - playing_since < kListenSeconds) {
          SDL_Delay(20);   // real time for the device while the run waits
          return false;
        }
        return true;
      }),
      WaitFor([&] {
        messages.Poll();
        return !messages.entries.empty() && g.MessageMode == 0 && Exists(Path("long---copy.WAV"));
      }),
  });
  EXPECT_EQ(RunScript(steps), 0);
  ASSERT_TRUE(p_sent) << "listening was never offered";
  ASSERT_GT(rehearsal.size(), 44u + 2u * kRate) << "no rehearsal file was played";
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  const std::vector<uint8_t> raw = Bytes(heard_path_);
  Frames heard(raw.size() / sizeof(float));
  std::copy(raw.begin(), raw.begin() + static_cast<long>(heard.size() * sizeof(float)),
            reinterpret_cast<char*>(heard.data()));

  // Everything the device got: silence, the rehearsal from its start, silence.
  const Frames expected = MonoFrames(rehearsal);
  size_t first = 0;
  while (first < heard.size() / 2 && heard[2 * first] == 0.0f && heard[2 * first + 1] == 0.0f) ++first;
  ASSERT_LT(first, heard.size() / 2) << "nothing was played";
  const size_t head = Find(Frames(expected.begin(), expected.begin() + 2 * 2 * kMatchFrames), 0,
                           Frames(heard.begin() + 2 * first, heard.begin() + 2 * (first + kMatchFrames)));
  ASSERT_LT(head, static_cast<size_t>(kMatchFrames)) << "the device did not get the rehearsal's start";
  const size_t agreeing = Agreeing(heard, first, Frames(expected.begin() + 2 * head, expected.end()));
  EXPECT_GT(agreeing, static_cast<size_t>(kRate / 4)) << "less than a quarter second played as written";
  for (size_t i = first + agreeing; i < heard.size() / 2; ++i)
    ASSERT_TRUE(heard[2 * i] == 0.0f && heard[2 * i + 1] == 0.0f)
        << "after the rehearsal the device got other sound at frame " << i;

  // Between its fades the rehearsal is the copy at the place it was taken from.
  const Frames copy = MonoFrames(Bytes(Path("long---copy.WAV")));
  const size_t mid = expected.size() / 4;
  const Frames middle(expected.begin() + static_cast<long>(mid / 2 * 2),
                      expected.begin() + static_cast<long>(mid / 2 * 2 + 2 * 1000));
  EXPECT_GE(Find(copy, 0, middle), 0) << "the rehearsal is not a stretch of the result";
}

// A link planted at the rehearsal's name in TEMP (another user's, where the tests run as
// root; the link is never the program's either way): a rehearsal never writes through
// it. The stretch is played from a file of the program's own name, which goes afterwards;
// the file the link names and the link itself stay as they were.
void PlantLink(const std::string& target, const std::string& at) {
  std::filesystem::create_symlink(target, at);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(at.c_str(), testutil::kNobody, testutil::kNobody), 0);
  }
}

TEST_F(DiskAudio, ZoomRehearsalNeverWritesThroughALinkAtItsName) {
  const std::string path = MakeSource("take.wav", 2, 48000, 12.0);
  const std::string victim = Path("victim.txt");
  std::ofstream(victim) << "victim bytes";
  const std::string fixed = g.RehearsalPath;
  PlantLink(victim, fixed);
  g.SourcePath = path;
  g.LoadedPath = path;
  g.Listening.Zoom.Centre = 400;
  std::string played;
  plat::SetTestTick([&] {
    if (played.empty() && g.RehearsalPath != fixed && std::filesystem::exists(g.RehearsalPath))
      played = g.RehearsalPath;
  });
  ZoomRehearsal(path, 430);
  plat::SetTestTick(nullptr);
  EXPECT_EQ(Bytes(victim), std::vector<uint8_t>({'v', 'i', 'c', 't', 'i', 'm', ' ', 'b', 'y', 't', 'e', 's'}));
  EXPECT_TRUE(std::filesystem::is_symlink(fixed));
  EXPECT_EQ(played, Path("000-VOLUMARIZER-Rehearsal-2.WAV"));
  EXPECT_FALSE(std::filesystem::exists(played)) << "the rehearsal file stayed";
  const Frames heard = Heard();
  EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](float v) { return v != 0.0f; }))
      << "nothing was played";
}

// The same for the rehearsal of a run: a link that appears at the name while the run goes
// on (planted again whenever the name is free) is never followed.
TEST_F(RunListening, PDuringARunNeverWritesThroughALinkAtTheRehearsalName) {
  constexpr int kRate = 48000;
  WavLayout layout;
  layout.channels = 1;
  layout.rate = kRate;
  WriteWav(Path("long.wav"), layout, static_cast<int64_t>(60.0 * kRate),
           [](int64_t n, int) { return Noise(n, 0) / 2; });
  const std::string victim = Path("victim.txt");
  std::ofstream(victim) << "victim bytes";
  const std::string fixed = Path("000-VOLUMARIZER-Rehearsal.WAV");
  bool p_sent = false;
  std::string played;
  std::vector<Step> steps = OpenFile("long.wav");
  uitest::Append(steps, {
      PressStart(),
      WaitFor([&] {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(fixed, ec))) PlantLink(victim, fixed);
        if (!p_sent) {
          plat::AdvanceFakeClock(0.4);   // a slow run: listening is offered
          if (g.Run.ListenOffered) {
            plat::InjectKey("p");
            p_sent = true;
          }
          return false;
        }
        if (g.PlayerOpen == 0) return false;
        played = g.RehearsalPath;
        return true;
      }),
      WaitFor([&] { return g.MessageMode == 0 && Exists(Path("long---copy.WAV")); }),
  });
  RunScript(steps);
  ASSERT_TRUE(p_sent) << "listening was never offered";
  EXPECT_EQ(Bytes(victim), std::vector<uint8_t>({'v', 'i', 'c', 't', 'i', 'm', ' ', 'b', 'y', 't', 'e', 's'}));
  EXPECT_TRUE(std::filesystem::is_symlink(fixed));
  EXPECT_EQ(played, Path("000-VOLUMARIZER-Rehearsal-2.WAV"));
  EXPECT_FALSE(Exists(played)) << "the rehearsal file stayed after the program ended";
}

}  // namespace
}  // namespace vol::test
