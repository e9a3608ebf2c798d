// A source that holds less audio than its header claims, in the running program: the
// load check tells so with a warning and the envelope and the run take what is there;
// a file that became shorter between loading and START is told at START. The copy holds
// the audio that is there, never silence in place of what is missing.
#include <string>
#include <vector>

#include "common/window_fixture.h"
#include "run/run_fixture.h"

namespace vol::uitest {
namespace {

constexpr const char* kSource = "take.wav";
constexpr const char* kCopy = "take---copy.WAV";
constexpr const char* kBuffer = "take---copy.WAV.buf";
constexpr uint32_t kMonoBytesPerSecond = 2 * 44100;

// Mono, 16 bit, 44.1 kHz, 3 s.
std::vector<uint8_t> Source() {
  test::SourceTone layout;
  layout.frames = 44100 * 3;
  layout.amplitude = 8000;
  return test::MakeWav(layout);
}

void Put32(std::vector<uint8_t>& w, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) w[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

class CutSource : public WindowProgramTest {
 protected:
  // Opens the source through the O key, answering the load's messages; then `before_start`
  // changes the file, START runs it, and every message is answered until the copy stands.
  MessageLog Drive(std::function<void(const std::string&)> before_start) {
    MessageLog log;
    const std::string source = Path(kSource);
    std::vector<Step> steps = {
        Do([this] {
          g.UiLanguage = kEnglish;
          g.LastFolder = folder_ + "/";
          plat::InjectKey("o");
        }),
        WaitFor([] {
          if (gfx::ReadText(48, 3, 2, 0) != " /") return false;
          for (char c : std::string(kSource) + "\r") plat::InjectKey(std::string(1, c));
          return true;
        }),
        WaitFor([&log, source] {
          log.Poll();
          return g.LoadedPath == source && g.MessageMode == 0;
        }),
        Wait(4.0),
        Do([&] { before_start(source); }),
        PressStart(),
        WaitFor([&] {
          log.Poll();
          return !log.entries.empty() && g.MessageMode == 0 && Exists(Path(kCopy)) &&
                 !Exists(Path(kBuffer)) && g.ResultShown != 0;
        }),
    };
    EXPECT_EQ(RunScript(steps), 0);
    return log;
  }
};

std::vector<std::string> IncompleteNotices(const MessageLog& log) {
  std::vector<std::string> lines;
  for (const auto& e : log.entries) {
    if (e.line1.find("incomplete") == std::string::npos) continue;
    EXPECT_EQ(e.mode, 2) << "a warning";
    EXPECT_EQ(e.line2, Fit(" Only the audio that is there is used. Please check the source file.", kHintWidth));
    lines.push_back(e.line1);
  }
  return lines;
}

TEST_F(CutSource, WarnedAtLoadingAndTheCopyHoldsWhatIsThere) {
  std::vector<uint8_t> w = Source();
  Put32(w, 40, 10 * kMonoBytesPerSecond);   // the header claims 10 s
  WriteBytes(Path(kSource), w);
  const MessageLog log = Drive([](const std::string&) {});
  const std::vector<std::string> notices = IncompleteNotices(log);
  ASSERT_EQ(notices.size(), 1u) << "once, when the file was taken in";
  EXPECT_EQ(notices[0], Fit(" File incomplete: its header says 10.0 s of audio, only 3.0 s are there.", kHintWidth));
  const std::vector<uint8_t> copy = ReadBytes(Path(kCopy));
  ASSERT_GE(copy.size(), 44u);
  EXPECT_EQ(test::U32(copy, 40), 3 * kMonoBytesPerSecond);
  EXPECT_EQ(copy.size(), 44 + 3 * kMonoBytesPerSecond);
  EXPECT_EQ(ReadBytes(Path(kSource)), w);
}

TEST_F(CutSource, ShorterSinceLoadingIsWarnedAtStart) {
  WriteBytes(Path(kSource), Source());
  constexpr uint32_t kKept = 230000;   // 2.6 s, still more than the 2.5 s a run needs
  const MessageLog log = Drive([](const std::string& path) {
    std::vector<uint8_t> w = Source();
    w.resize(44 + kKept);
    WriteBytes(path, w);
  });
  const std::vector<std::string> notices = IncompleteNotices(log);
  ASSERT_EQ(notices.size(), 1u) << "at START only";
  EXPECT_EQ(notices[0], Fit(" File incomplete: its header says 3.0 s of audio, only 2.6 s are there.", kHintWidth));
  const std::vector<uint8_t> copy = ReadBytes(Path(kCopy));
  ASSERT_GE(copy.size(), 44u);
  EXPECT_EQ(test::U32(copy, 40), kKept);
}

}  // namespace
}  // namespace vol::uitest
