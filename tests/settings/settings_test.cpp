// The settings model: click operations with their limits, steps and snapping, the limiter
// interlock, the derived times, the displayed value texts and the knob positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace vol {
namespace {

// Button codes passed to the click functions. They are not exhaustive: one table row passes 3,
// named there as both buttons, and expects the input gain to stay at 4 dB with kAtLimit.
constexpr int kLeft = 1, kRight = 2;

// Decibels below full scale as an integer amplitude: -20 gives a tenth of kFullScale, rounded by
// nearbyint, which in the default rounding mode sends exact halves to the even neighbour. The
// threshold tests compare stored values with this result for exact equality, so the two
// computations must round alike.
int32_t AmplitudeOfDb(int db) {
  return static_cast<int32_t>(std::nearbyint(kFullScale * std::pow(10.0, db / 20.0)));
}
// Linear gain for a dB value: 20 gives 10, -6 gives about 0.501. The power is taken in double and
// narrowed to float only at the end; a later test compares a snapped InputGain with this result
// bit for bit, so the narrowing has to stay last.
float FactorOfDb(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// The start values (factory setup VOC_soft) as the panel holds them before its first draw.
ProcessingSettings VocSoft() {
  ProcessingSettings s;
  // 1.6 is about 4.08 dB, deliberately usable as an off-grid start: the first Draw snaps it to the
  // whole 4 dB that the tests read back.
  s.InputGain = 1.6f;
  s.LevelerMode = 0;
  s.HpfFrequency = 0;
  s.EqGain.fill(0.0f);
  // The three arrays are indexed by band in the order low, mid, high.
  const int thre[3] = {-10, -9, -14};
  const int att[3] = {6, 6, 3};
  const int rel[3] = {10, 10, 11};
  for (int b = 0; b < kBandCount; ++b) {
    s.Bands[b].Threshold = AmplitudeOfDb(thre[b]);
    s.Bands[b].Ratio = 2.5f;
    // Indexes count from 1, and the clicks stop at 1 and 16. The same index means a different time
    // in each band: attack index 6 shows 14 in the low band but 4.5 in the mid band.
    s.Bands[b].AttackIndex = att[b];
    s.Bands[b].ReleaseIndex = rel[b];
    s.Bands[b].OutputGain = 1.0f;
    s.Bands[b].GatePreset = 0;
  }
  s.LimiterThreshold = 29152;  // 29152.13523 to the nearest integer
  s.LimiterAttackIndex = 8;
  s.LimiterReleaseIndex = 5;
  s.LimiterOutput = 1.0f;
  s.Crossover = 0;
  s.Bypass = 0;
  // Has to come after the index assignments, because the attack and release times are worked out
  // from them. Low attack index 6, for example, becomes an AttackTime of 140.
  UpdateDerivedFields(s);
  return s;
}

// What the panel drawing does before it shows the values.
void Draw(ProcessingSettings& s) {
  // Snapping writes the grid value back into s, so drawing changes the settings and is not a pure
  // read. After it an InputGain of 1.6 has become the factor for 4 dB, and the next click starts
  // from there.
  NormaliseInputGain(s);
  NormaliseLimiterThreshold(s);
  // The loop variable must be a reference; with a copy the normalised threshold would be lost at
  // the end of each pass.
  for (BandSettings& b : s.Bands) NormaliseBandThreshold(b);
}

// Takes the settings by non-const reference because it draws first, so the text describes the
// snapped value and s may differ afterwards. For the input gain and limiter knobs the callers
// leave band at kLow as a filler.
std::string Shown(ProcessingSettings& s, KnobKind kind, Band band = kLow) {
  Draw(s);
  return ViewKnob(s, kind, band).text;
}

// Clicks n times and returns the result of the last click.
ClickResult Repeat(int n, const std::function<ClickOutcome()>& click) {
  // Results of the earlier clicks are dropped. With n of 0 nothing is clicked and kAtLimit comes
  // back.
  ClickResult r = ClickResult::kAtLimit;
  for (int i = 0; i < n; ++i) r = click().result;
  return r;
}

// ---- the click table --------------------------------------------------------------------

struct ClickCase {
  // Printed through SCOPED_TRACE when a check in the row fails, so it should identify the row by
  // itself.
  const char* name;
  // Runs after the first draw, so an off-grid value set here, such as 6.1 dB, reaches the click
  // unsnapped. An empty lambda keeps the drawn start values.
  std::function<void(ProcessingSettings&)> prepare;  // from the drawn start values
  std::function<ClickOutcome(ProcessingSettings&)> click;
  // Taken from the click before the settings are drawn again, so it reports what the click did and
  // not what the snapping did.
  ClickResult result;       // of the (last) click
  KnobKind knob;            // the knob read back after drawing
  // Picks the band for reading back only; the click lambda names its own band, and the two must
  // agree in the band rows. Limiter and input gain rows put kLow here.
  Band band;
  const char* shown;        // its value text
};

ClickOutcome InGain(ProcessingSettings& s, int button) { return ClickInputGain(s, button); }

// Each row starts from fresh drawn settings, so rows can be added or reordered freely. The row for
// factor 2 clicks nothing: it returns a default ClickOutcome, which must hold kAtLimit, and its
// "6" comes from the closing draw alone, since a factor of 2 is about 6.02 dB.
const ClickCase kClickCases[] = {
    // IN GAIN
    {"in gain 20 dB right stays", [](ProcessingSettings& s) { s.InputGain = FactorOfDb(20); },
     [](ProcessingSettings& s) { return InGain(s, kRight); }, ClickResult::kAtLimit,
     KnobKind::kInGain, kLow, "20"},
    {"in gain -6 dB left stays", [](ProcessingSettings& s) { s.InputGain = FactorOfDb(-6); },
     [](ProcessingSettings& s) { return InGain(s, kLeft); }, ClickResult::kAtLimit,
     KnobKind::kInGain, kLow, "-6"},
    {"in gain 4 dB right gives 5", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return InGain(s, kRight); }, ClickResult::kChanged,
     KnobKind::kInGain, kLow, "5"},
    {"in gain 4 dB left gives 3", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return InGain(s, kLeft); }, ClickResult::kChanged,
     KnobKind::kInGain, kLow, "3"},
    {"in gain -5 dB left gives -6", [](ProcessingSettings& s) { s.InputGain = FactorOfDb(-5); },
     [](ProcessingSettings& s) { return InGain(s, kLeft); }, ClickResult::kChanged,
     KnobKind::kInGain, kLow, "-6"},
    {"in gain 19 dB right gives 20", [](ProcessingSettings& s) { s.InputGain = FactorOfDb(19); },
     [](ProcessingSettings& s) { return InGain(s, kRight); }, ClickResult::kChanged,
     KnobKind::kInGain, kLow, "20"},
    {"in gain factor 2 shows 6 dB", [](ProcessingSettings& s) { s.InputGain = 2.0f; },
     [](ProcessingSettings&) { return ClickOutcome{}; }, ClickResult::kAtLimit,
     KnobKind::kInGain, kLow, "6"},
    {"in gain 6.1 dB right gives 7", [](ProcessingSettings& s) { s.InputGain = FactorOfDb(6.1); },
     [](ProcessingSettings& s) { return InGain(s, kRight); }, ClickResult::kChanged,
     KnobKind::kInGain, kLow, "7"},
    {"in gain both buttons do nothing", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return InGain(s, 3); }, ClickResult::kAtLimit,
     KnobKind::kInGain, kLow, "4"},
    // band THRE
    {"MID THRE -36 left stays", [](ProcessingSettings& s) { s.Bands[kMid].Threshold = AmplitudeOfDb(-36); },
     [](ProcessingSettings& s) { return ClickBandThreshold(s, kMid, kLeft); }, ClickResult::kAtLimit,
     KnobKind::kBandThreshold, kMid, "-36"},
    {"LOW THRE -36 left stays", [](ProcessingSettings& s) { s.Bands[kLow].Threshold = AmplitudeOfDb(-36); },
     [](ProcessingSettings& s) { return ClickBandThreshold(s, kLow, kLeft); }, ClickResult::kAtLimit,
     KnobKind::kBandThreshold, kLow, "-36"},
    {"HIGH THRE -1 right stays", [](ProcessingSettings& s) { s.Bands[kHigh].Threshold = AmplitudeOfDb(-1); },
     [](ProcessingSettings& s) { return ClickBandThreshold(s, kHigh, kRight); }, ClickResult::kAtLimit,
     KnobKind::kBandThreshold, kHigh, "-1"},
    {"HIGH THRE -2 right gives -1", [](ProcessingSettings& s) { s.Bands[kHigh].Threshold = AmplitudeOfDb(-2); },
     [](ProcessingSettings& s) { return ClickBandThreshold(s, kHigh, kRight); }, ClickResult::kChanged,
     KnobKind::kBandThreshold, kHigh, "-1"},
    {"LOW THRE -10 left gives -11", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandThreshold(s, kLow, kLeft); }, ClickResult::kChanged,
     KnobKind::kBandThreshold, kLow, "-11"},
    {"MID THRE -9 right gives -8", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandThreshold(s, kMid, kRight); }, ClickResult::kChanged,
     KnobKind::kBandThreshold, kMid, "-8"},
    // band RATIO
    {"RATIO 2.5 left gives 2.25", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandRatio(s, kMid, kLeft); }, ClickResult::kChanged,
     KnobKind::kBandRatio, kMid, "2.25"},
    {"RATIO 2.5 right gives 3", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandRatio(s, kMid, kRight); }, ClickResult::kChanged,
     KnobKind::kBandRatio, kMid, "3"},
    {"RATIO 6 right stays", [](ProcessingSettings& s) { s.Bands[kHigh].Ratio = 6.0f; },
     [](ProcessingSettings& s) { return ClickBandRatio(s, kHigh, kRight); }, ClickResult::kAtLimit,
     KnobKind::kBandRatio, kHigh, "6"},
    {"RATIO 1 left stays", [](ProcessingSettings& s) { s.Bands[kLow].Ratio = 1.0f; },
     [](ProcessingSettings& s) { return ClickBandRatio(s, kLow, kLeft); }, ClickResult::kAtLimit,
     KnobKind::kBandRatio, kLow, "1"},
    // band ATT., REL.
    {"ATT. 1 left stays", [](ProcessingSettings& s) { s.Bands[kHigh].AttackIndex = 1; UpdateDerivedFields(s); },
     [](ProcessingSettings& s) { return ClickBandAttack(s, kHigh, kLeft); }, ClickResult::kAtLimit,
     KnobKind::kBandAttack, kHigh, "0.2"},
    {"REL. 16 right stays", [](ProcessingSettings& s) { s.Bands[kLow].ReleaseIndex = 16; UpdateDerivedFields(s); },
     [](ProcessingSettings& s) { return ClickBandRelease(s, kLow, kRight); }, ClickResult::kAtLimit,
     KnobKind::kBandRelease, kLow, "15s"},
    {"LOW REL. 10 left shows 1.1s", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandRelease(s, kLow, kLeft); }, ClickResult::kChanged,
     KnobKind::kBandRelease, kLow, "1.1s"},
    {"LOW ATT. 6 right shows 20", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandAttack(s, kLow, kRight); }, ClickResult::kChanged,
     KnobKind::kBandAttack, kLow, "20"},
    // band OUT
    {"OUT 0 dB right gives +0.5", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandOutput(s, kMid, kRight); }, ClickResult::kChanged,
     KnobKind::kBandOutput, kMid, "0.5"},
    {"OUT 0 dB left gives -1", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandOutput(s, kMid, kLeft); }, ClickResult::kChanged,
     KnobKind::kBandOutput, kMid, "-1"},
    {"LOW OUT 0 dB left gives -1", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickBandOutput(s, kLow, kLeft); }, ClickResult::kChanged,
     KnobKind::kBandOutput, kLow, "-1"},
    {"OUT MUTE right gives -18", [](ProcessingSettings& s) { s.Bands[kHigh].OutputGain = 0.0f; },
     [](ProcessingSettings& s) { return ClickBandOutput(s, kHigh, kRight); }, ClickResult::kChanged,
     KnobKind::kBandOutput, kHigh, "-18"},
    {"OUT MUTE left stays", [](ProcessingSettings& s) { s.Bands[kHigh].OutputGain = 0.0f; },
     [](ProcessingSettings& s) { return ClickBandOutput(s, kHigh, kLeft); }, ClickResult::kAtLimit,
     KnobKind::kBandOutput, kHigh, "MUTE"},
    {"OUT -18 dB left gives MUTE",
     [](ProcessingSettings& s) { s.Bands[kMid].OutputGain = 0.0f; ClickBandOutput(s, kMid, kRight); },
     [](ProcessingSettings& s) { return ClickBandOutput(s, kMid, kLeft); }, ClickResult::kChanged,
     KnobKind::kBandOutput, kMid, "MUTE"},
    {"LOW OUT -18 dB left gives MUTE",
     [](ProcessingSettings& s) { s.Bands[kLow].OutputGain = 0.0f; ClickBandOutput(s, kLow, kRight); },
     [](ProcessingSettings& s) { return ClickBandOutput(s, kLow, kLeft); }, ClickResult::kChanged,
     KnobKind::kBandOutput, kLow, "MUTE"},
    {"OUT -17.5 dB after one right click from -18",
     [](ProcessingSettings& s) { s.Bands[kMid].OutputGain = 0.0f; ClickBandOutput(s, kMid, kRight); },
     [](ProcessingSettings& s) { return ClickBandOutput(s, kMid, kRight); }, ClickResult::kChanged,
     KnobKind::kBandOutput, kMid, "-17.5"},
    {"OUT top is +16",
     [](ProcessingSettings&) {},
     [](ProcessingSettings& s) {
       // From 0 dB the top is 32 half-dB steps away, so 40 clicks reach +16 with some to spare.
       for (int i = 0; i < 40; ++i) ClickBandOutput(s, kHigh, kRight);
       // This extra click supplies the result that the row checks, and it must meet the limit.
       return ClickBandOutput(s, kHigh, kRight);
     },
     ClickResult::kAtLimit, KnobKind::kBandOutput, kHigh, "16"},
    // LIMITER
    {"limiter THRE -1 right refused", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickLimiterThreshold(s, kRight); }, ClickResult::kRefused,
     KnobKind::kLimiterThreshold, kLow, "-1"},
    {"limiter OUT 0 right refused", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickLimiterOutput(s, kRight); }, ClickResult::kRefused,
     KnobKind::kLimiterOutput, kLow, "0"},
    {"limiter THRE -1 left gives -2", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickLimiterThreshold(s, kLeft); }, ClickResult::kChanged,
     KnobKind::kLimiterThreshold, kLow, "-2"},
    {"limiter THRE -2 right gives -1", [](ProcessingSettings& s) { ClickLimiterThreshold(s, kLeft); Draw(s); },
     [](ProcessingSettings& s) { return ClickLimiterThreshold(s, kRight); }, ClickResult::kChanged,
     KnobKind::kLimiterThreshold, kLow, "-1"},
    {"limiter THRE bottom is -15", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) {
       // From -1 dB the bottom is 14 steps away, and the other clicks press against the limit.
       // Drawing after each click snaps the threshold, as happens on the panel between two clicks.
       for (int i = 0; i < 20; ++i) { ClickLimiterThreshold(s, kLeft); Draw(s); }
       return ClickLimiterThreshold(s, kLeft);
     },
     ClickResult::kAtLimit, KnobKind::kLimiterThreshold, kLow, "-15"},
    {"limiter OUT 0 left gives -1", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickLimiterOutput(s, kLeft); }, ClickResult::kChanged,
     KnobKind::kLimiterOutput, kLow, "-1"},
    {"limiter OUT bottom is -6", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickOutcome{Repeat(20, [&] { return ClickLimiterOutput(s, kLeft); })}; },
     ClickResult::kChanged, KnobKind::kLimiterOutput, kLow, "-6"},
    {"limiter ATT. 8 right shows 13", [](ProcessingSettings&) {},
     [](ProcessingSettings& s) { return ClickLimiterAttack(s, kRight); }, ClickResult::kChanged,
     KnobKind::kLimiterAttack, kLow, "13"},
    {"limiter REL. 16 shows 7400",
     [](ProcessingSettings& s) { s.LimiterReleaseIndex = 15; UpdateDerivedFields(s); },
     [](ProcessingSettings& s) { return ClickLimiterRelease(s, kRight); }, ClickResult::kChanged,
     KnobKind::kLimiterRelease, kLow, "7400"},
    {"limiter REL. 16 right stays",
     [](ProcessingSettings& s) { s.LimiterReleaseIndex = 16; UpdateDerivedFields(s); },
     [](ProcessingSettings& s) { return ClickLimiterRelease(s, kRight); }, ClickResult::kAtLimit,
     KnobKind::kLimiterRelease, kLow, "7400"},
};

// The order within a row matters: draw, prepare, click, check the result, then draw again and read
// the text. Drawing after prepare instead would snap away the off-grid values that some rows set
// up.
TEST(SettingsClicks, Table) {
  for (const ClickCase& c : kClickCases) {
    SCOPED_TRACE(c.name);
    ProcessingSettings s = VocSoft();
    Draw(s);
    c.prepare(s);
    ClickOutcome o = c.click(s);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(Shown(s, c.knob, c.band), c.shown);
  }
}

// Checks both effects of the normaliser: it returns whole decibels and stores the matching factor.
// A factor of 2 is about 6.02 dB, so it returns 6 and InputGain drops to about 1.995.
TEST(SettingsClicks, InGainFactorTwoBecomesSixDbWhenDrawn) {
  ProcessingSettings s = VocSoft();
  s.InputGain = 2.0f;
  EXPECT_DOUBLE_EQ(NormaliseInputGain(s), 6.0);
  EXPECT_EQ(s.InputGain, FactorOfDb(6));
  // A second call has to find the same 6 dB; otherwise the value would creep with every redraw.
  EXPECT_DOUBLE_EQ(NormaliseInputGain(s), 6.0);  // stable on the grid
}

// Walks the whole range without drawing in between, so each click by itself has to leave the exact
// grid amplitude. Comparing with a freshly computed amplitude at every step means rounding errors
// cannot build up unnoticed.
TEST(SettingsClicks, BandThresholdWalksOneDbPerClickInEveryBand) {
  for (Band band : {kLow, kMid, kHigh}) {
    SCOPED_TRACE(band);
    ProcessingSettings s = VocSoft();
    s.Bands[band].Threshold = AmplitudeOfDb(-36);
    // 35 right clicks lead from -36 to -1; the 36th, after the loop, must report the limit.
    for (int d = -35; d <= -1; ++d) {
      // ASSERT ends the test at the first click that does not move, which spares a failure message
      // for every remaining step.
      ASSERT_EQ(ClickBandThreshold(s, band, kRight).result, ClickResult::kChanged);
      EXPECT_EQ(s.Bands[band].Threshold, AmplitudeOfDb(d));
      // Also checks the way back: the rounded integer must convert to the same whole dB it was
      // made from.
      EXPECT_EQ(BandThresholdDb(s.Bands[band].Threshold), d);
    }
    EXPECT_EQ(ClickBandThreshold(s, band, kRight).result, ClickResult::kAtLimit);
    for (int d = -2; d >= -36; --d) {
      ASSERT_EQ(ClickBandThreshold(s, band, kLeft).result, ClickResult::kChanged);
      EXPECT_EQ(s.Bands[band].Threshold, AmplitudeOfDb(d));
    }
    EXPECT_EQ(ClickBandThreshold(s, band, kLeft).result, ClickResult::kAtLimit);
  }
}

TEST(SettingsClicks, RatioLadderBothWays) {
  // Steps are 0.25 up to 2.5 and 0.5 above it. The starting ratio 1 is missing because only values
  // reached by a click are recorded.
  const std::vector<std::string> ladder = {"1.25", "1.5", "1.75", "2", "2.25", "2.5", "3",
                                           "3.5",  "4",   "4.5",  "5", "5.5",  "6"};
  ProcessingSettings s = VocSoft();
  s.Bands[kMid].Ratio = 1.0f;
  std::vector<std::string> up;
  // The limit result is what ends this loop, so a click that kept returning kChanged at the top
  // would hang the test.
  while (ClickBandRatio(s, kMid, kRight).result == ClickResult::kChanged)
    up.push_back(ViewKnob(s, KnobKind::kBandRatio, kMid).text);
  EXPECT_EQ(up, ladder);
  std::vector<std::string> down;
  while (ClickBandRatio(s, kMid, kLeft).result == ClickResult::kChanged)
    down.push_back(ViewKnob(s, KnobKind::kBandRatio, kMid).text);
  // Skipping one element from the back leaves out "6", where the downward walk starts. That gives
  // 5.5 down to 1.25, and the appended "1" completes the list.
  std::vector<std::string> expected_down(ladder.rbegin() + 1, ladder.rend());
  expected_down.push_back("1");
  EXPECT_EQ(down, expected_down);
}

TEST(SettingsClicks, BandOutputHalfDbGridInEveryBand) {
  for (Band band : {kLow, kMid, kHigh}) {
    SCOPED_TRACE(band);
    ProcessingSettings s = VocSoft();
    // A gain of exactly 0 stands for MUTE. It lies below the -18 dB end of the grid and has no
    // finite dB value.
    s.Bands[band].OutputGain = 0.0f;
    EXPECT_EQ(ViewKnob(s, KnobKind::kBandOutput, band).text, "MUTE");
    std::vector<double> up, ladder;
    // Multiples of one half are exact in binary, so repeated adding lands precisely on 16.0 and
    // the vectors can be compared with plain equality. The ladder holds 69 values.
    for (double d = -18.0; d <= 16.0; d += 0.5) ladder.push_back(d);
    // The first right click leaves MUTE and lands on -18, which is why the ladder begins there and
    // not at the mute position.
    while (ClickBandOutput(s, band, kRight).result == ClickResult::kChanged)
      up.push_back(BandOutputDb(s.Bands[band].OutputGain));
    EXPECT_EQ(up, ladder);  // MUTE, -18 .. +16 in half-dB steps
    // Going down, the cut to three decimals can leave a low value more than the grid's
    // 0.05 dB margin below its grid point; the next left click then moves a whole dB.
    double last = 16.0;
    // Left when the gain reaches 0. The ASSERT guards against an endless loop, because a click
    // that stopped short of MUTE would return something other than kChanged and end the test.
    for (;;) {
      ASSERT_EQ(ClickBandOutput(s, band, kLeft).result, ClickResult::kChanged);
      // Must be tested before the conversion to dB, since MUTE is not a step on the half-dB grid.
      if (s.Bands[band].OutputGain == 0.0f) break;
      double d = BandOutputDb(s.Bands[band].OutputGain);
      double step = last - d;
      // Half-dB steps pass everywhere, whole-dB steps only when they land below -5: from -10 to
      // -11 is accepted, from 10 to 9 is not. This holds the tolerance to the low values, where
      // three decimals are coarse in relation to the gain.
      EXPECT_TRUE(step == 0.5 || (step == 1.0 && d < -5.0)) << last << " -> " << d;
      last = d;
    }
    EXPECT_EQ(last, -18.0);  // MUTE follows -18 dB
    EXPECT_EQ(ClickBandOutput(s, band, kLeft).result, ClickResult::kAtLimit);
  }
}

// The presets run from 0 to 6 and form a ring: left from 0 gives 6, right from 6 gives 0. Unlike
// the knobs, the gate has no end position in either direction.
TEST(SettingsClicks, GatesWrap) {
  ProcessingSettings s = VocSoft();
  EXPECT_EQ(ClickBandGate(s, kMid, kLeft).result, ClickResult::kChanged);
  EXPECT_EQ(s.Bands[kMid].GatePreset, 6);
  EXPECT_EQ(ClickBandGate(s, kMid, kRight).result, ClickResult::kChanged);
  EXPECT_EQ(s.Bands[kMid].GatePreset, 0);
  s.Bands[kHigh].GatePreset = 6;
  ClickBandGate(s, kHigh, kRight);
  EXPECT_EQ(s.Bands[kHigh].GatePreset, 0);
  ClickBandGate(s, kHigh, kRight);
  EXPECT_EQ(GateText(s.Bands[kHigh].GatePreset), "Gate 1");
}

// Formats run from 1 to 9, not from 0, so right from 9 gives 1 and left from 1 gives 9. The click
// changes the caller's int16_t through the reference.
TEST(SettingsClicks, OutputFormatWrapsBothWays) {
  int16_t f = 9;
  ClickOutputFormat(f, kRight);
  EXPECT_EQ(f, 1);
  ClickOutputFormat(f, kLeft);
  EXPECT_EQ(f, 9);
  ClickOutputFormat(f, kLeft);
  EXPECT_EQ(f, 8);
  // The second argument selects mono (1) or stereo (2), so format 8 reads 56 or 112. Two-digit
  // rates carry a leading blank to keep the text three characters wide.
  EXPECT_EQ(OutputFormatText(f, 1), " 56");
  EXPECT_EQ(OutputFormatText(f, 2), "112");
  EXPECT_EQ(OutputFormatText(1, 2), "WAV");
  EXPECT_EQ(OutputFormatText(2, 2), "320");
}

TEST(SettingsClicks, SwitchesCycle) {
  ProcessingSettings s = VocSoft();
  std::vector<int> hpf;
  for (int i = 0; i < 4; ++i) {
    // The expression alternates between left and right button. Since the frequencies still advance
    // 100, 120, 150, 0, both buttons step the filter forward.
    ClickOutcome o = ClickHpf(s, i % 2 + 1);
    // Every change of the filter frequency must ask for a new equaliser kernel, including the step
    // back to 0.
    EXPECT_TRUE(o.redesign_eq_kernel);
    hpf.push_back(s.HpfFrequency);
  }
  EXPECT_EQ(hpf, (std::vector<int>{100, 120, 150, 0}));
  // Starting from mode 0, three left clicks run through 1 and 2 and return to 0.
  for (int expected : {1, 2, 0}) {
    ClickLeveler(s, kLeft);
    EXPECT_EQ(s.LevelerMode, expected);
  }
  ClickCrossover(s, kRight);
  EXPECT_EQ(CrossoverText(s.Crossover), "450 Hz / 5800 Hz");
  // One right click and two left clicks together bring the crossover back to 0.
  ClickCrossover(s, kLeft);
  ClickCrossover(s, kLeft);
  EXPECT_EQ(s.Crossover, 0);
  ClickBypass(s, kLeft);
  EXPECT_EQ(s.Bypass, 1);
  ClickBypass(s, kRight);
  EXPECT_EQ(s.Bypass, 0);
  // Languages are numbered 1 and 2. Left leads from 1 to 2 and right from 2 back to 1.
  int16_t lang = 1;
  ClickLanguage(lang, kLeft);
  EXPECT_EQ(lang, 2);
  EXPECT_EQ(LanguageCode(lang), "DEU");
  ClickLanguage(lang, kRight);
  EXPECT_EQ(LanguageCode(lang), "ENG");
}

// Here the left button raises the gain and the right button lowers it, the reverse of the knobs:
// at +9 dB left is at the limit and right gives 8.5, at -9 dB right is at the limit and left gives
// -8.5.
TEST(SettingsClicks, EqualizerLimits) {
  ProcessingSettings s = VocSoft();
  s.EqGain[11] = 9.0f;
  // Band numbers count from 1 while the array counts from 0, so band 12 is EqGain[11].
  EXPECT_EQ(ClickEqBand(s, 12, kLeft).result, ClickResult::kAtLimit);
  EXPECT_EQ(ClickEqBand(s, 12, kRight).result, ClickResult::kChanged);
  EXPECT_FLOAT_EQ(s.EqGain[11], 8.5f);
  s.EqGain[0] = -9.0f;
  EXPECT_EQ(ClickEqBand(s, 1, kRight).result, ClickResult::kAtLimit);
  EXPECT_EQ(ClickEqBand(s, 1, kLeft).result, ClickResult::kChanged);
  EXPECT_FLOAT_EQ(s.EqGain[0], -8.5f);
  // A band number past 12 is answered with kAtLimit.
  EXPECT_EQ(ClickEqBand(s, 13, kLeft).result, ClickResult::kAtLimit);
}

// ---- the limiter interlock ---------------------------------------------------------------

TEST(LimiterInterlock, RefusesAtStartAndAllowsOutUpToTheThresholdDistance) {
  ProcessingSettings s = VocSoft();
  // Moves the limiter threshold from its off-grid start of 29152 onto -1 dB, so that the distances
  // below are whole decibels.
  Draw(s);
  // In the cases tried here, threshold plus OUT may reach -1 dB but not exceed it. At -1 and 0 dB
  // that bound is already met, so raising either one is refused.
  ClickOutcome thre = ClickLimiterThreshold(s, kRight);
  EXPECT_EQ(thre.result, ClickResult::kRefused);
  // Even a refused threshold click requests a rebuild of the limiter table, so callers must look
  // at this flag separately from the result.
  EXPECT_TRUE(thre.rebuild_limiter_table);
  EXPECT_EQ(ClickLimiterOutput(s, kRight).result, ClickResult::kRefused);
  // Two steps down take the threshold from -1 to -3 dB, which opens 2 dB of room for OUT.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ClickLimiterThreshold(s, kLeft).result, ClickResult::kChanged);
    Draw(s);
  }
  EXPECT_EQ(ViewKnob(s, KnobKind::kLimiterThreshold).text, "-3");
  std::vector<std::string> shown;
  ClickResult r;
  // The assignment inside the condition keeps the result that ended the loop, so the check below
  // can tell a refusal by the interlock from an ordinary limit. With the threshold at -3, OUT
  // climbs to 2 (sum -1), and 2.5 is refused.
  while ((r = ClickLimiterOutput(s, kRight).result) == ClickResult::kChanged)
    shown.push_back(ViewKnob(s, KnobKind::kLimiterOutput).text);
  EXPECT_EQ(r, ClickResult::kRefused);
  EXPECT_EQ(shown, (std::vector<std::string>{"0.5", "1", "1.5", "2"}));
  // with OUT at +2 dB the threshold may not rise either
  EXPECT_EQ(ClickLimiterThreshold(s, kRight).result, ClickResult::kRefused);
  // Read without drawing first, so it shows that the refused click itself left the stored
  // threshold alone.
  EXPECT_EQ(ViewKnob(s, KnobKind::kLimiterThreshold).text, "-3");
}

TEST(LimiterInterlock, HintTextsInBothLanguages) {
  // Both hint lines are expected to start with exactly 50 blanks; the case table holds only the
  // text after them.
  const std::string indent(50, ' ');
  struct Case { Interlock which; int lang; const char* l1; const char* l2; };
  const Case cases[] = {
      {Interlock::kLimiterThreshold, 1, "Sperre gegen Overload.", "Interaktiv mit OUT-Regler."},
      {Interlock::kLimiterThreshold, 2, "Blocked to prevent overload.", "Interacting with OUT-control."},
      {Interlock::kLimiterOutput, 1, "Sperre gegen Overload.", "Interaktiv mit Threshold-Regler."},
      {Interlock::kLimiterOutput, 2, "Action blocked to prevent overload.",
       "Interacting with threshold-value."},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that text from the previous case cannot satisfy a check if a
    // line is left unwritten.
    std::string l1, l2;
    InterlockHint(c.which, c.lang, &l1, &l2);
    EXPECT_EQ(l1, indent + c.l1);
    EXPECT_EQ(l2, indent + c.l2);
  }
}

TEST(EncoderMessage, LongPathKeepsItsEnd) {
  std::string l1, l2;
  EncoderMissingMessage(2, "/opt/lame", &l1, &l2);
  EXPECT_EQ(l1, " LAME.EXE not found.  Creating MP3 not possible.  WAV is OK.");
  // The dots are put in front of a short path too, so they do not by themselves show that
  // something was cut off.
  EXPECT_EQ(l2, "... /opt/lame");
  // This path has 86 characters: a slash, 80 letters and "/lame".
  std::string path = "/" + std::string(80, 'a') + "/lame";
  EncoderMissingMessage(1, path, &l1, &l2);
  // \x94 is the o-umlaut as a single byte in the DOS code pages 437 and 850. The escape ends
  // before the g only because g is no hex digit; a following a to f would be swallowed into it.
  EXPECT_EQ(l1, " LAME.EXE nicht gefunden.  MP3 erzeugen nicht m\x94glich. WAV ist OK.");
  // Four characters go to the dots and blank, which leaves the last 62 of the path. Cutting at the
  // front keeps the program name readable.
  EXPECT_EQ(l2.size(), 66u);
  EXPECT_EQ(l2.substr(0, 4), "... ");
  EXPECT_EQ(l2.substr(l2.size() - 5), "/lame");
}

// ---- derived fields and displayed values -------------------------------------------------

TEST(DerivedFields, TimesAndLevelerPair) {
  ProcessingSettings s = VocSoft();
  // Times are stored in tenths of a millisecond: 140 is shown as 14, and a ReleaseTime of 16000 as
  // 1.6s.
  EXPECT_EQ(s.Bands[kLow].AttackTime, 140);
  EXPECT_EQ(s.Bands[kLow].ReleaseTime, 16000);
  EXPECT_EQ(s.Bands[kMid].AttackTime, 45);
  EXPECT_EQ(s.Bands[kHigh].ReleaseTime, 3800);
  EXPECT_EQ(s.LimiterAttackTime, 90);
  EXPECT_EQ(s.LimiterReleaseTime, 1300);
  // Filled in although the leveler mode is 0 here, so this field does not wait for the leveler to
  // be switched on.
  EXPECT_EQ(s.LevelerThreshold, 13003);
  s.LevelerMode = 2;
  UpdateDerivedFields(s);
  EXPECT_EQ(s.LevelerAttack, 8000);
  EXPECT_EQ(s.LevelerRelease, 100000);
  s.LevelerMode = 0;  // OFF keeps the previous pair
  UpdateDerivedFields(s);
  EXPECT_EQ(s.LevelerAttack, 8000);
  // No call to UpdateDerivedFields follows, so the click itself has to refresh the pair. Going
  // from mode 0 to 1 must replace the values kept from mode 2.
  ClickLeveler(s, kLeft);
  EXPECT_EQ(s.LevelerAttack, 4000);
  EXPECT_EQ(s.LevelerRelease, 60000);
  // The limiter indexes use the mid band's tables, so a change to those tables alters the limiter
  // times as well.
  EXPECT_EQ(LimiterReleaseTable(), ReleaseTable(kMid));
  EXPECT_EQ(LimiterAttackTable(), AttackTable(kMid));
}

TEST(DisplayedValues, StartValuesAfterTheFirstDraw) {
  ProcessingSettings s = VocSoft();
  Draw(s);
  // Expected text and knob position are kept side by side because ViewKnob returns both from the
  // same setting.
  struct Case { KnobKind kind; Band band; const char* text; int position; };
  const Case cases[] = {
      {KnobKind::kInGain, kLow, "4", 36},
      {KnobKind::kBandThreshold, kLow, "-10", 72},
      {KnobKind::kBandThreshold, kMid, "-9", 74},
      {KnobKind::kBandThreshold, kHigh, "-14", 60},
      {KnobKind::kBandRatio, kMid, "2.5", 30},
      {KnobKind::kBandAttack, kLow, "14", 33},
      {KnobKind::kBandRelease, kLow, "1.6s", 60},
      {KnobKind::kBandAttack, kMid, "4.5", 33},
      {KnobKind::kBandRelease, kMid, "800", 60},
      {KnobKind::kBandAttack, kHigh, "0.5", 14},
      {KnobKind::kBandRelease, kHigh, "380", 66},
      {KnobKind::kBandOutput, kHigh, "0", 50},
      {KnobKind::kLimiterThreshold, kLow, "-1", 93},
      {KnobKind::kLimiterAttack, kLow, "9", 46},
      {KnobKind::kLimiterRelease, kLow, "130", 27},
      {KnobKind::kLimiterOutput, kLow, "0", 30},
  };
  for (const Case& c : cases) {
    KnobView v = ViewKnob(s, c.kind, c.band);
    EXPECT_EQ(v.text, c.text) << int(c.kind) << "/" << c.band;
    EXPECT_EQ(v.position, c.position) << int(c.kind) << "/" << c.band;
  }
  // The draw replaced the stored 29152 itself; the text "-1" alone would not prove that.
  EXPECT_EQ(s.LimiterThreshold, AmplitudeOfDb(-1));
}

TEST(DisplayedValues, KnobPositionsAtTheEnds) {
  ProcessingSettings s = VocSoft();
  // Positions are not confined to 0 to 100: a band threshold of -36 dB gives -1 and a limiter
  // threshold of -15 dB gives -5. Code that uses them must accept negative values.
  struct Case { std::function<void(ProcessingSettings&)> set; KnobKind kind; Band band; int position; };
  const Case cases[] = {
      {[](ProcessingSettings& s) { s.Bands[kMid].Threshold = AmplitudeOfDb(-36); }, KnobKind::kBandThreshold, kMid, -1},
      {[](ProcessingSettings& s) { s.Bands[kMid].Threshold = AmplitudeOfDb(-1); }, KnobKind::kBandThreshold, kMid, 97},
      {[](ProcessingSettings& s) { s.Bands[kMid].Ratio = 1.0f; }, KnobKind::kBandRatio, kMid, 2},
      {[](ProcessingSettings& s) { s.Bands[kMid].Ratio = 6.0f; }, KnobKind::kBandRatio, kMid, 98},
      {[](ProcessingSettings& s) { s.Bands[kMid].AttackIndex = 1; UpdateDerivedFields(s); }, KnobKind::kBandAttack, kMid, 1},
      {[](ProcessingSettings& s) { s.Bands[kMid].AttackIndex = 16; UpdateDerivedFields(s); }, KnobKind::kBandAttack, kMid, 99},
      {[](ProcessingSettings& s) { s.Bands[kMid].OutputGain = 0.0f; }, KnobKind::kBandOutput, kMid, 1},
      // an exact half goes to the even neighbour: 2.3·(-5) + 50 = 38.5 -> 38, 84.5 -> 84
      {[](ProcessingSettings& s) { s.Bands[kMid].OutputGain = FactorOfDb(-4.95); }, KnobKind::kBandOutput, kMid, 38},
      {[](ProcessingSettings& s) { s.Bands[kMid].OutputGain = FactorOfDb(15.05); }, KnobKind::kBandOutput, kMid, 84},
      {[](ProcessingSettings& s) { s.Bands[kMid].OutputGain = FactorOfDb(16.05); }, KnobKind::kBandOutput, kMid, 87},
      {[](ProcessingSettings& s) { s.LimiterThreshold = AmplitudeOfDb(-15); }, KnobKind::kLimiterThreshold, kLow, -5},
      {[](ProcessingSettings& s) { s.LimiterOutput = FactorOfDb(-5.95); }, KnobKind::kLimiterOutput, kLow, 6},
      {[](ProcessingSettings& s) { s.InputGain = FactorOfDb(20); }, KnobKind::kInGain, kLow, 96},
      {[](ProcessingSettings& s) { s.InputGain = FactorOfDb(-6); }, KnobKind::kInGain, kLow, -1},
  };
  for (const Case& c : cases) {
    // Every case changes its own copy, so a gain or index set by one cannot leak into the next.
    // Nothing is drawn here, so ViewKnob receives the gains just as set: -4.95 dB is still placed
    // as -5.
    ProcessingSettings t = s;
    c.set(t);
    EXPECT_EQ(ViewKnob(t, c.kind, c.band).position, c.position) << int(c.kind);
  }
}

TEST(DisplayedValues, ReleaseTexts) {
  ProcessingSettings s = VocSoft();
  struct Case { Band band; int index; const char* text; };
  // Band releases switch from milliseconds to seconds between 800 and 1.1s, as low band indexes 8
  // and 9 show.
  const Case cases[] = {{kLow, 16, "15s"}, {kLow, 9, "1.1s"}, {kLow, 1, "60"},
                        {kLow, 8, "800"},  {kLow, 11, "2.5s"}, {kHigh, 16, "2.5s"},
                        {kMid, 16, "7.4s"}};
  for (const Case& c : cases) {
    s.Bands[c.band].ReleaseIndex = c.index;
    // Setting the index alone is not enough; the stored time has to be derived again before the
    // text is read.
    UpdateDerivedFields(s);
    EXPECT_EQ(ViewKnob(s, KnobKind::kBandRelease, c.band).text, c.text);
  }
  s.LimiterReleaseIndex = 16;
  UpdateDerivedFields(s);
  // The limiter keeps milliseconds throughout: index 16 reads 7400 here but 7.4s in the mid band,
  // although both use the same release table.
  EXPECT_EQ(ViewKnob(s, KnobKind::kLimiterRelease).text, "7400");
}

TEST(DisplayedValues, NumberTextsAndValueWindow) {
  EXPECT_EQ(FormatNumber(4.0), "4");
  EXPECT_EQ(FormatNumber(-17.5), "-17.5");
  EXPECT_EQ(FormatNumber(0.8), "0.8");
  EXPECT_EQ(FormatNumber(61 / 10.0), "6.1");
  // Negative zero must lose its sign, or a knob at zero could read "-0".
  EXPECT_EQ(FormatNumber(-0.0), "0");
  EXPECT_EQ(FormatNumber(1.75), "1.75");
  // The window holds four characters. OUT and RATIO texts are left unpadded and cut at the right,
  // so "-17.5" becomes "-17."; the other kinds tried are right-aligned and keep their last four,
  // so "12345" becomes "2345". A decimal comma turns into a point, and a trailing ".0" is dropped,
  // as "12.0" shows.
  struct Case { const char* value; KnobKind kind; const char* window; };
  const Case cases[] = {
      {"-17.5", KnobKind::kBandOutput, "-17."},
      {"-17.5", KnobKind::kLimiterOutput, "-17."},
      {"0.5", KnobKind::kBandOutput, "0.5"},
      {"MUTE", KnobKind::kBandOutput, "MUTE"},
      {"2.25", KnobKind::kBandRatio, "2.25"},
      {"3", KnobKind::kBandRatio, "3"},
      {"-10", KnobKind::kBandThreshold, " -10"},
      {"4", KnobKind::kInGain, "   4"},
      {"12.0", KnobKind::kInGain, "  12"},
      {"1.6s", KnobKind::kBandRelease, "1.6s"},
      {"15s", KnobKind::kBandRelease, " 15s"},
      {"0.2", KnobKind::kBandAttack, " 0.2"},
      {"7400", KnobKind::kLimiterRelease, "7400"},
      {"1,5", KnobKind::kBandAttack, " 1.5"},
      {"12345", KnobKind::kLimiterRelease, "2345"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KnobWindowText(c.value, c.kind), c.window) << c.value;
}

TEST(DisplayedValues, RoundingHelpers) {
  // Exact halves go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4, and negative
  // values mirror this. The knob positions depend on it: 84.5 becomes 84.
  EXPECT_EQ(NearestEven(2.5), 2.0);
  EXPECT_EQ(NearestEven(3.5), 4.0);
  EXPECT_EQ(NearestEven(-2.5), -2.0);
  EXPECT_EQ(NearestEven(-3.5), -4.0);
  EXPECT_EQ(NearestEven(2.4999), 2.0);
  // Rounds towards minus infinity; a plain integer cast would give 0 here.
  EXPECT_EQ(Floor(-0.5), -1.0);
}

TEST(SwitchFaces, Texts) {
  // The trailing blank pads OFF to the four characters of FAST and SLOW.
  EXPECT_EQ(LevelerWord(0), "OFF ");
  EXPECT_EQ(LevelerWord(1), "FAST");
  EXPECT_EQ(LevelerWord(2), "SLOW");
  EXPECT_EQ(HpfText(0), "off");
  EXPECT_EQ(HpfText(120), "120");
  EXPECT_EQ(GateText(0), "Gate 0");
  EXPECT_EQ(CrossoverText(2), "690 Hz / 5800 Hz");
  const char* mono[] = {"WAV", "160", "128", "112", " 96", " 80", " 64", " 56", " 48"};
  const char* stereo[] = {"WAV", "320", "256", "224", "192", "160", "128", "112", " 96"};
  // Formats count from 1, hence the f - 1 below. A new format needs an entry in both arrays as
  // well as a higher bound here.
  for (int f = 1; f <= 9; ++f) {
    EXPECT_EQ(OutputFormatText(f, 1), mono[f - 1]);
    EXPECT_EQ(OutputFormatText(f, 2), stereo[f - 1]);
  }
}

}  // namespace
}  // namespace vol
