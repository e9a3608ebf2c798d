// The user setups file: byte layout, round trips, out-of-range bytes, short and garbage
// files, the language and folder bytes, and that failed writes leave the file alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/unprivileged.h"
#include "settings/settings.h"
#include "setups/builtin.h"
#include "setups/user_setups.h"

namespace fs = std::filesystem;

namespace vol {
namespace {

using Bytes = std::vector<uint8_t>;

// A fresh folder per test.
class UserSetupFileTest : public ::testing::Test {
 protected:
  // The process id and the test name keep test processes that run at the same time apart, and the
  // removal clears what an earlier run with the same id left. The setups file itself is not
  // created, so a test starts with path_ missing until it saves or stores something.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("vol-setups-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / kUserSetupFile).string();
  }
  // Owner rights come back first because a test can take write permission from dir_ and end before
  // restoring it, and then its contents could not be deleted. The error_code overloads keep a
  // failed cleanup from throwing out of the fixture.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // A file that cannot be opened gives an empty vector, the same as a file of zero bytes, so tests
  // that must tell the two apart ask fs::exists as well.
  Bytes Load() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Replaces the whole content in place, past the code under test, so that a test can plant bytes
  // no save would produce.
  void Store(const Bytes& b) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  fs::path dir_;
  std::string path_;
};

// Each byte is widened before its shift: as a plain int, a top byte of 128 or more shifted by 24
// would not fit. The bytes F5 32 00 00 give 0x32F5 = 13045.
uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
// Comparing bit patterns checks the stored float exactly, with no tolerance; memcpy reads the bits
// without breaking the aliasing rules.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

ProcessingSettings Applied(int id) {
  ProcessingSettings s;
  ApplyBuiltinSetupValues(s, id);
  return s;
}

// 17 characters, so 82 blanks fill its 99-byte field. It starts and ends with a slash, which is
// why it reads back unchanged.
const std::string kFolder = "/home/user/music/";
// The header is the language byte, 99 folder bytes and 150 more bytes. Records of 120 bytes
// follow, so slot n starts at 250 + 120 * (n - 1): slot 2 at 370, slot 4 at 610, and slot 14 ends
// at 1930.
constexpr size_t kSlot1 = 250;   // 0-based first byte of slot 1

// The size is 250 header bytes plus one record of 120. The values changed before the save give the
// first and last equalizer bands, the crossover, the bypass and the MID gate recognisable bytes,
// so that a shifted offset shows up.
TEST_F(UserSetupFileTest, SlotOneIntoMissingFileIs370BytesLaidOut) {
  ProcessingSettings s = Applied(kVocHard);
  s.EqGain[0] = -4.5f;
  s.EqGain[11] = 9.0f;
  s.Crossover = 2;
  s.Bypass = 1;
  s.Bands[kMid].GatePreset = 5;
  ASSERT_EQ(SaveUserSetup(path_, 1, "Mein Setup", kFolder, s), UserSetupWrite::kWritten);
  Bytes b = Load();
  ASSERT_EQ(b.size(), 370u);
  EXPECT_EQ(b[0], 0);                                             // language never written
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 100), kFolder + std::string(99 - kFolder.size(), ' '));
  // These header bytes must be zero in a file that a save has just created; the message counts
  // bytes from 1.
  for (size_t i = 100; i < 250; ++i) ASSERT_EQ(b[i], 0) << "byte " << i + 1;

  const size_t r = kSlot1;
  EXPECT_EQ(std::string(b.begin() + r, b.begin() + r + 30), "Mein Setup" + std::string(20, ' '));
  EXPECT_EQ(b[r + 30], '3');
  EXPECT_EQ(Le32(b, r + 31), FloatBits(2.0f));
  EXPECT_EQ(b[r + 35], 1);                                        // FAST
  // Threshold and ratio alternate as 4-byte values per band (36/40, 44/48, 52/56), while the three
  // output gains lie together from 66 on. The limiter's fields fill 78 to 87, between those gains
  // and the gate bytes.
  const size_t thr[3] = {36, 44, 52}, ratio[3] = {40, 48, 56}, out[3] = {66, 70, 74};
  for (int band = 0; band < 3; ++band) {
    EXPECT_EQ(int32_t(Le32(b, r + thr[band])), s.Bands[band].Threshold);
    EXPECT_EQ(Le32(b, r + ratio[band]), FloatBits(4.0f));
    // Attack and release indices alternate by band: LOW at 60 and 61, MID at 62 and 63, HIGH at 64
    // and 65. The record holds these indices but not the times that belong to them.
    EXPECT_EQ(b[r + 60 + 2 * band], s.Bands[band].AttackIndex);
    EXPECT_EQ(b[r + 61 + 2 * band], s.Bands[band].ReleaseIndex);
    EXPECT_EQ(Le32(b, r + out[band]), FloatBits(s.Bands[band].OutputGain));
    EXPECT_EQ(b[r + 88 + band], s.Bands[band].GatePreset);
  }
  EXPECT_EQ(int32_t(Le32(b, r + 36)), 13045);   // -8 dBFS: 32767·10^(-8/20) = 13044.9
  // The loop above compares the file with the same settings it was saved from. These fixed numbers
  // also pin the values of the built-in setup, so a change in its table cannot pass unnoticed.
  EXPECT_EQ(b[r + 60], 3);
  EXPECT_EQ(b[r + 65], 6);
  EXPECT_EQ(Le32(b, r + 66), FloatBits(1.13f));
  EXPECT_EQ(int32_t(Le32(b, r + 78)), 29152);
  EXPECT_EQ(b[r + 82], 7);
  EXPECT_EQ(b[r + 83], 4);
  EXPECT_EQ(Le32(b, r + 84), FloatBits(1.0f));
  EXPECT_EQ(b[r + 89], 5);
  EXPECT_EQ(b[r + 91], 0);                                        // HPF off
  // An equalizer byte is 40 plus twice the gain in dB: -4.5 gives 40 - 9 = 31, and +9 gives 40 +
  // 18 = 58.
  EXPECT_EQ(b[r + 92], 31);                                       // -4.5 dB
  for (int k = 1; k < 11; ++k) EXPECT_EQ(b[r + 92 + k], 40);      // 0 dB
  EXPECT_EQ(b[r + 103], 58);                                      // +9 dB
  // Crossover and bypass are stored with 40 added: crossover 2 becomes 42 and bypass 1 becomes 41.
  // A saved value therefore differs from the zero found in older records.
  EXPECT_EQ(b[r + 104], 42);
  EXPECT_EQ(b[r + 105], 41);
  // Thirteen blanks and a closing byte 13 bring the record to its full 120 bytes; no setting is
  // stored in them.
  EXPECT_EQ(std::string(b.begin() + r + 106, b.begin() + r + 119), std::string(13, ' '));
  EXPECT_EQ(b[r + 119], 13);
}

// A name fills 30 bytes: longer ones are cut, shorter ones padded with blanks. Empty and all-blank
// names both become Noname, but leading blanks before other text are kept.
TEST_F(UserSetupFileTest, NamesAreCutPaddedOrBecomeNoname) {
  struct Case { std::string typed, stored; };
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  const Case cases[] = {
      {thirty, thirty},
      {thirty + "XYZ", thirty},
      {"", "Noname" + std::string(24, ' ')},
      {std::string(30, ' '), "Noname" + std::string(24, ' ')},
      {"  x", "  x" + std::string(27, ' ')},
  };
  ProcessingSettings s = Applied(kVocSoft);
  for (const Case& c : cases) {
    ASSERT_EQ(SaveUserSetup(path_, 2, c.typed, kFolder, s), UserSetupWrite::kWritten);
    Bytes b = Load();
    // Slot 2 ends at 250 + 2 * 120 = 490 although slot 1 was never saved. Saving the slot again
    // with the next name must not make the file grow.
    ASSERT_EQ(b.size(), 490u);
    EXPECT_EQ(std::string(b.begin() + 370, b.begin() + 400), c.stored);
    ProcessingSettings t;
    // With the third argument true just the name is wanted. It comes back with its padding, so it
    // is compared with the full 30 characters.
    UserSetupRead read = ReadUserSetup(path_, 2, true, t);
    EXPECT_TRUE(read.slot_used);
    EXPECT_EQ(read.SlotName, c.stored);
  }
}

TEST_F(UserSetupFileTest, EverySettingSurvivesARoundTrip) {
  for (int id = 0; id < kBuiltinSetupCount; ++id) {
    SCOPED_TRACE(BuiltinSetupName(id));
    ProcessingSettings s = Applied(id);
    // Crossover and bypass are set from the id so that their values change from one setup to the
    // next, whatever the built-in setup holds.
    s.Crossover = static_cast<uint8_t>(id % 3);
    s.Bypass = static_cast<int16_t>(id % 2);
    // Slots are reused once the ids pass kUserSlotCount, so each setup is read back right after
    // its save, before a later one can overwrite it.
    int slot = 1 + id % kUserSlotCount;
    ASSERT_EQ(SaveUserSetup(path_, slot, BuiltinSetupName(id), kFolder, s),
              UserSetupWrite::kWritten);
    ProcessingSettings t;   // defaults, far from most setups
    UserSetupRead read = ReadUserSetup(path_, slot, false, t);
    ASSERT_TRUE(read.applied);
    EXPECT_EQ(read.fields_skipped, 0);
    EXPECT_EQ(read.LastFolder, kFolder);
    EXPECT_EQ(t.InputGain, s.InputGain);
    EXPECT_EQ(t.LevelerMode, s.LevelerMode);
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(t.Bands[b].Threshold, s.Bands[b].Threshold);
      EXPECT_EQ(t.Bands[b].Ratio, s.Bands[b].Ratio);
      EXPECT_EQ(t.Bands[b].AttackIndex, s.Bands[b].AttackIndex);
      EXPECT_EQ(t.Bands[b].ReleaseIndex, s.Bands[b].ReleaseIndex);
      // The times have no bytes of their own in the record. Equality here means that the read
      // worked them out again from the attack and release indices; a read that set the indices
      // alone would leave t with its old times.
      EXPECT_EQ(t.Bands[b].AttackTime, s.Bands[b].AttackTime);
      EXPECT_EQ(t.Bands[b].ReleaseTime, s.Bands[b].ReleaseTime);
      EXPECT_EQ(t.Bands[b].OutputGain, s.Bands[b].OutputGain);
      EXPECT_EQ(t.Bands[b].GatePreset, s.Bands[b].GatePreset);
    }
    EXPECT_EQ(t.LimiterThreshold, s.LimiterThreshold);
    EXPECT_EQ(t.LimiterAttackIndex, s.LimiterAttackIndex);
    EXPECT_EQ(t.LimiterReleaseIndex, s.LimiterReleaseIndex);
    EXPECT_EQ(t.LimiterAttackTime, s.LimiterAttackTime);
    EXPECT_EQ(t.LimiterReleaseTime, s.LimiterReleaseTime);
    EXPECT_EQ(t.LimiterOutput, s.LimiterOutput);
    EXPECT_EQ(t.HpfFrequency, s.HpfFrequency);
    EXPECT_EQ(t.EqGain, s.EqGain);
    EXPECT_EQ(t.Crossover, s.Crossover);
    EXPECT_EQ(t.Bypass, s.Bypass);
    // The leveler's times are not in the record either, which holds just the mode byte at offset
    // 35. They must be right again after the read, and the threshold checked below must be 13003
    // for each setup.
    EXPECT_EQ(t.LevelerAttack, s.LevelerAttack);
    EXPECT_EQ(t.LevelerRelease, s.LevelerRelease);
    EXPECT_EQ(t.LevelerThreshold, 13003);
  }
}

TEST_F(UserSetupFileTest, EveryEqualizerStepSurvivesARoundTrip) {
  ProcessingSettings s = Applied(kVocSoft);
  // Four passes of twelve bands cover all 37 half-dB steps: -18 to -7, -6 to 5, 6 to 17, and 18
  // upwards. The last pass would run to +14.5 dB, so the clamp below holds all its bands at +9.
  for (int step = -18; step <= 18; step += 12) {
    for (int k = 0; k < 12; ++k) s.EqGain[k] = 0.5f * float(step + k);
    for (float& g : s.EqGain) g = std::max(-9.0f, std::min(9.0f, g));
    ASSERT_EQ(SaveUserSetup(path_, 14, "eq", kFolder, s), UserSetupWrite::kWritten);
    ProcessingSettings t;
    ASSERT_TRUE(ReadUserSetup(path_, 14, false, t).applied);
    EXPECT_EQ(t.EqGain, s.EqGain);
  }
  // Slot 14 is the last one that can be saved: 250 + 14 * 120 = 1930.
  EXPECT_EQ(Load().size(), 1930u);
}

// Patches one byte of slot 1's record in a saved file and reads the slot back.
class RecordByteTest : public UserSetupFileTest {
 protected:
  // Saves one setup and reads it over a different one, so a caller can tell a value taken from the
  // file from one that was kept. The checks inside are EXPECT, not ASSERT, because a fatal
  // assertion needs a function that returns void.
  ProcessingSettings ReadWithByte(size_t offset, uint8_t value) {
    ProcessingSettings s = Applied(kBassDrumGeneral);   // gates 6 / 5 / 4
    s.Crossover = 1;
    s.Bypass = 1;
    EXPECT_EQ(SaveUserSetup(path_, 1, "x", kFolder, s), UserSetupWrite::kWritten);
    Bytes b = Load();
    b[kSlot1 + offset] = value;
    Store(b);
    ProcessingSettings t = Applied(kMusSoft);
    // Crossover is 1 in the file and 2 here, so an expected 0 can come neither from the saved
    // value nor from the old one. Bypass is 1 on both sides for the same reason.
    t.Crossover = 2;
    t.Bypass = 1;
    EXPECT_TRUE(ReadUserSetup(path_, 1, false, t).applied);
    return t;
  }
};

// A bad gate, crossover or bypass byte resets the setting to 0, unlike a bad number or equalizer
// byte, which leaves the old value in place.
TEST_F(RecordByteTest, GateCrossoverAndBypassBytesOutOfRange) {
  struct Case { size_t offset; uint8_t byte; int expected; };
  const Case gates[] = {{88, 0, 0}, {88, 6, 6}, {88, 9, 0}, {88, 255, 0},
                        {89, 3, 3}, {90, 200, 0}, {88, 7, 0}, {89, 8, 0}};
  for (const Case& c : gates) {
    // The gate bytes of LOW, MID and HIGH follow each other from 88, so the offset minus 88 is the
    // band's index.
    ProcessingSettings t = ReadWithByte(c.offset, c.byte);
    EXPECT_EQ(t.Bands[c.offset - 88].GatePreset, c.expected) << int(c.byte);
  }
  // The value is the byte minus 40 when that lies in 0 to 2. Byte 43 would give 3 and byte 39
  // would give -1, so both fall back to 0.
  const Case crossover[] = {{104, 40, 0}, {104, 41, 1}, {104, 42, 2}, {104, 43, 0},
                            {104, 0, 0}, {104, 39, 0}, {104, 255, 0}};
  for (const Case& c : crossover)
    EXPECT_EQ(ReadWithByte(c.offset, c.byte).Crossover, c.expected) << int(c.byte);
  // Byte 41 alone turns bypass on; 42 is not taken as a true value but as out of range.
  const Case bypass[] = {{105, 40, 0}, {105, 41, 1}, {105, 42, 0}, {105, 0, 0}, {105, 39, 0}};
  for (const Case& c : bypass)
    EXPECT_EQ(ReadWithByte(c.offset, c.byte).Bypass, c.expected) << int(c.byte);
}

TEST_F(RecordByteTest, OlderRecordWithZeroCrossoverAndBypass) {
  ProcessingSettings s = Applied(kVocSoft);
  s.Crossover = 2;
  s.Bypass = 1;
  ASSERT_EQ(SaveUserSetup(path_, 1, "old", kFolder, s), UserSetupWrite::kWritten);
  Bytes b = Load();
  b[kSlot1 + 104] = 0;
  b[kSlot1 + 105] = 0;
  Store(b);
  // The target starts with crossover 2 and bypass 1, so the zeros expected below must have been
  // set by the read and cannot be defaults left over.
  ProcessingSettings t = s;
  ASSERT_TRUE(ReadUserSetup(path_, 1, false, t).applied);
  EXPECT_EQ(t.Crossover, 0);
  EXPECT_EQ(t.Bypass, 0);
}

// The gain is (byte - 40) / 2 dB: 31 gives -4.5 and 22 gives -9. Byte 21 would mean -9.5 dB and
// 255 would mean 107.5 dB, both outside the range.
TEST_F(RecordByteTest, EqualizerByteGivesHalfDecibels) {
  EXPECT_EQ(ReadWithByte(92, 31).EqGain[0], -4.5f);
  EXPECT_EQ(ReadWithByte(97, 22).EqGain[5], -9.0f);
  EXPECT_EQ(ReadWithByte(103, 58).EqGain[11], 9.0f);
  // Bytes beyond -9..+9 dB cannot be used: the band keeps its value.
  EXPECT_EQ(ReadWithByte(92, 21).EqGain[0], Applied(kMusSoft).EqGain[0]);
  EXPECT_EQ(ReadWithByte(92, 255).EqGain[0], Applied(kMusSoft).EqGain[0]);
}

// Numbers in a record beyond what the panel can set: the field keeps its value (and
// counts as skipped); a value the panel can reach is taken. Patched into slot 1 of a
// saved file; the slot is read over a setup that differs in every one of these fields.
TEST_F(RecordByteTest, NumbersOutsideThePanelRangesAreNotTaken) {
  // NaN compares false with every number, so a range check written as "below the minimum or above
  // the maximum" would let it through. The table holds it for a gain and for a ratio.
  const float kNan = std::nanf("");
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* field;
    size_t offset;
    bool is_float;
    double value;
    bool taken;
  };
  // The rows sit just inside and just outside each limit. The output gains have a gap in their
  // range: 0 is accepted as MUTE and 0.126 as a low gain, but 0.1 between them is not. LIMITER
  // THRE may exceed 32767, which no band threshold can.
  const Case table[] = {
      {"IN GAIN", 31, true, 3e38, false},        {"IN GAIN", 31, true, 1e5, false},
      {"IN GAIN", 31, true, 10.0, true},         {"IN GAIN", 31, true, 10.6, false},
      {"IN GAIN", 31, true, 0.50119, true},      {"IN GAIN", 31, true, 0.49, false},
      {"IN GAIN", 31, true, kNan, false},        {"IN GAIN", 31, true, -2.0, false},
      {"IN GAIN", 31, true, 0.0, false},
      {"LOW OUT", 66, true, 3e38, false},        {"LOW OUT", 66, true, 6.346, true},
      {"LOW OUT", 66, true, 6.5, false},         {"LOW OUT", 66, true, 0.0, true},
      {"LOW OUT", 66, true, 0.126, true},        {"LOW OUT", 66, true, 0.1, false},
      {"HIGH OUT", 74, true, -0.5, false},       {"HIGH OUT", 74, true, kInf, false},
      {"MID THRE", 44, false, 521, true},        {"MID THRE", 44, false, 500, false},
      {"MID THRE", 44, false, 29204, true},      {"MID THRE", 44, false, 32767, false},
      {"MID THRE", 44, false, 0, false},         {"MID THRE", 44, false, -5, false},
      {"LOW RATIO", 40, true, 1.0, true},        {"LOW RATIO", 40, true, 6.0, true},
      {"LOW RATIO", 40, true, 6.5, false},       {"LOW RATIO", 40, true, 0.5, false},
      {"LOW RATIO", 40, true, 1e30, false},      {"LOW RATIO", 40, true, kNan, false},
      {"LIMITER THRE", 78, false, 5827, true},   {"LIMITER THRE", 78, false, 5000, false},
      {"LIMITER THRE", 78, false, 58268, true},  {"LIMITER THRE", 78, false, 70000, false},
      {"LIMITER THRE", 78, false, -1, false},
      {"LIMITER OUT", 84, true, 0.5, true},      {"LIMITER OUT", 84, true, 0.45, false},
      {"LIMITER OUT", 84, true, 5.047, true},    {"LIMITER OUT", 84, true, 6.0, false},
      {"LIMITER OUT", 84, true, 3e38, false},
  };
  ProcessingSettings saved = Applied(kBassDrumGeneral);
  ASSERT_EQ(SaveUserSetup(path_, 1, "x", kFolder, saved), UserSetupWrite::kWritten);
  // Each case patches a fresh copy of this file, so one bad field cannot carry over into the next
  // case and the skip count stays at one or none.
  const Bytes file = Load();
  for (const Case& c : table) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
    Bytes b = file;
    // Integers pass through int32_t first, because converting a negative double straight to an
    // unsigned type is undefined. -5 becomes 0xFFFFFFFB, and the loop below writes it lowest byte
    // first.
    uint32_t word = c.is_float ? FloatBits(static_cast<float>(c.value))
                               : static_cast<uint32_t>(static_cast<int32_t>(c.value));
    for (int i = 0; i < 4; ++i) b[kSlot1 + c.offset + i] = static_cast<uint8_t>(word >> (8 * i));
    Store(b);
    // The values set here are within range and none of them occurs in the table, so a kept value
    // cannot be mistaken for a taken one.
    ProcessingSettings base = Applied(kMusSoft);
    base.InputGain = 1.3f;
    base.Bands[kLow].OutputGain = 0.9f;
    base.Bands[kHigh].OutputGain = 1.2f;
    base.Bands[kMid].Threshold = 12000;
    base.Bands[kLow].Ratio = 3.5f;
    base.LimiterThreshold = 20000;
    base.LimiterOutput = 1.1f;
    ProcessingSettings t = base;
    const UserSetupRead read = ReadUserSetup(path_, 1, false, t);
    ASSERT_TRUE(read.applied);
    EXPECT_EQ(read.fields_skipped, c.taken ? 0 : 1);
    // The setting stored at the case's byte offset.
    const auto field = [&c](const ProcessingSettings& x) -> double {
      return c.offset == 31   ? x.InputGain
             : c.offset == 66 ? x.Bands[kLow].OutputGain
             : c.offset == 74 ? x.Bands[kHigh].OutputGain
             : c.offset == 44 ? x.Bands[kMid].Threshold
             : c.offset == 40 ? x.Bands[kLow].Ratio
             : c.offset == 78 ? x.LimiterThreshold
                              : x.LimiterOutput;
    };
    const double got = field(t);
    const double before = field(base);
    // A taken float is compared after the same narrowing to float that the file gave it; 6.346,
    // for one, has no exact float form. NaN appears just in rows that are not taken, so plain
    // equality works.
    if (c.taken)
      EXPECT_EQ(got, c.is_float ? static_cast<double>(static_cast<float>(c.value)) : c.value);
    else
      EXPECT_EQ(got, before);
  }
}

// Whatever the panel can set comes back from a saved slot unchanged: every control
// clicked to both of its ends, the limiter's pair to both ends of its interlock.
TEST_F(UserSetupFileTest, PanelEndsSurviveARoundTrip) {
  auto clicks = [](ProcessingSettings& s, int n, auto click) {
    for (int i = 0; i < n; ++i) click(s);
  };
  // The ends are reached by clicking instead of being written as numbers, so the test follows the
  // panel's own limits when they change. kMany must stay above the number of steps of the longest
  // control.
  constexpr int kLeft = 1, kRight = 2, kMany = 80;
  for (int end : {kLeft, kRight}) {
    for (int limiter : {kLeft, kRight}) {
      SCOPED_TRACE(std::to_string(end) + "/" + std::to_string(limiter));
      ProcessingSettings s = Applied(kVocSoft);
      // The normalising step follows each click, not just the last one, so that the next click
      // starts from a normalised value.
      clicks(s, kMany, [&](ProcessingSettings& x) { ClickInputGain(x, end); NormaliseInputGain(x); });
      for (Band b : {kLow, kMid, kHigh}) {
        clicks(s, kMany, [&](ProcessingSettings& x) {
          ClickBandThreshold(x, b, end);
          NormaliseBandThreshold(x.Bands[b]);
        });
        clicks(s, kMany, [&](ProcessingSettings& x) { ClickBandRatio(x, b, end); });
        clicks(s, kMany, [&](ProcessingSettings& x) { ClickBandOutput(x, b, end); });
      }
      // one band back from MUTE to the lowest gain
      if (end == kLeft) ClickBandOutput(s, kMid, kRight);
      // LIMITER: OUT down and THRE up as far as the interlock lets it, or THRE down and
      // OUT up
      const int other = limiter == kLeft ? kRight : kLeft;
      // The order matters because OUT and THRE limit each other. This first run may stop early at
      // the interlock while the threshold still has its old value.
      clicks(s, kMany, [&](ProcessingSettings& x) { ClickLimiterOutput(x, limiter); });
      clicks(s, kMany, [&](ProcessingSettings& x) {
        ClickLimiterThreshold(x, other);
        NormaliseLimiterThreshold(x);
      });
      // With the threshold now at its far end, OUT may have room that the first run did not have;
      // these clicks take it to the real end.
      clicks(s, kMany, [&](ProcessingSettings& x) { ClickLimiterOutput(x, limiter); });
      ASSERT_EQ(SaveUserSetup(path_, 2, "ends", kFolder, s), UserSetupWrite::kWritten);
      ProcessingSettings t;
      const UserSetupRead read = ReadUserSetup(path_, 2, false, t);
      ASSERT_TRUE(read.applied);
      // A range check in the reader that is narrower than the panel's range would show here as a
      // skipped field.
      EXPECT_EQ(read.fields_skipped, 0);
      EXPECT_EQ(t.InputGain, s.InputGain);
      for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(t.Bands[b].Threshold, s.Bands[b].Threshold);
        EXPECT_EQ(t.Bands[b].Ratio, s.Bands[b].Ratio);
        EXPECT_EQ(t.Bands[b].OutputGain, s.Bands[b].OutputGain);
      }
      EXPECT_EQ(t.LimiterThreshold, s.LimiterThreshold);
      EXPECT_EQ(t.LimiterOutput, s.LimiterOutput);
    }
  }
}

// A slot that cannot be applied must leave the settings alone, and reading a missing file must not
// create it.
TEST_F(UserSetupFileTest, EmptySlotAndMissingFileApplyNothing) {
  ProcessingSettings s = Applied(kSnarePopping), t = s;
  UserSetupRead read = ReadUserSetup(path_, 1, false, t);
  EXPECT_FALSE(read.has_data);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(t.LimiterOutput, s.LimiterOutput);

  ASSERT_EQ(SaveUserSetup(path_, 3, "three", kFolder, Applied(kVocHard)), UserSetupWrite::kWritten);
  // The file ends at byte 610 after slot 3. Slots 1 and 2 lie inside it without the used mark and
  // the others lie past its end; both kinds read as unused, while has_data still tells that the
  // file has content.
  for (int slot : {1, 2, 4, 14, 15, 20}) {
    read = ReadUserSetup(path_, slot, false, t);
    EXPECT_TRUE(read.has_data);
    EXPECT_FALSE(read.slot_used) << slot;
    EXPECT_FALSE(read.applied);
    EXPECT_EQ(t.InputGain, s.InputGain);
  }
  // Slots 1 to 20 can be read but just 1 to 14 saved, so 15 is a valid number above and a failed
  // save below. A number outside the reading range reports no data even though the file exists.
  for (int slot : {0, 21, -1}) EXPECT_FALSE(ReadUserSetup(path_, slot, false, t).has_data);
  EXPECT_EQ(SaveUserSetup(path_, 15, "no", kFolder, s), UserSetupWrite::kFailed);
  EXPECT_EQ(SaveUserSetup(path_, 0, "no", kFolder, s), UserSetupWrite::kFailed);

  // Names-only reads the name and leaves the settings alone.
  read = ReadUserSetup(path_, 3, true, t);
  EXPECT_TRUE(read.slot_used);
  EXPECT_FALSE(read.applied);
  EXPECT_EQ(read.SlotName, "three" + std::string(25, ' '));
  EXPECT_EQ(t.InputGain, s.InputGain);
}

TEST_F(UserSetupFileTest, LanguageByteIsLimitedAndStoredOnlyIntoAFileWithData) {
  // The language is limited to 1 or 2: 0 is raised to 1 and anything above 2 is lowered to 2. One
  // byte is enough for the file to count as having data.
  const std::pair<uint8_t, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 2}, {255, 2}};
  for (auto [byte, language] : cases) {
    Store(Bytes{byte});
    ProcessingSettings s;
    UserSetupRead read = ReadUserSetup(path_, 1, true, s);
    EXPECT_TRUE(read.has_data);
    EXPECT_EQ(read.UiLanguage, language) << int(byte);
    EXPECT_EQ(read.LastFolder, "");   // too short: the caller's default
  }
  // Storing a language neither creates a file nor fills an empty one. The result is kNotWritten
  // and not kFailed, because nothing went wrong.
  fs::remove(path_);
  EXPECT_EQ(StoreLanguage(path_, 2), UserSetupWrite::kNotWritten);
  EXPECT_FALSE(fs::exists(path_));
  Store(Bytes{});
  EXPECT_EQ(StoreLanguage(path_, 2), UserSetupWrite::kNotWritten);
  EXPECT_EQ(Load().size(), 0u);

  ASSERT_EQ(SaveUserSetup(path_, 1, "x", kFolder, Applied(kVocSoft)), UserSetupWrite::kWritten);
  Bytes before = Load();
  EXPECT_EQ(StoreLanguage(path_, 2), UserSetupWrite::kWritten);
  Bytes after = Load();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0], 2);
  // Only the first byte may differ, so the folder and the saved slots must survive a language
  // switch.
  EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), before.begin() + 1));
  ProcessingSettings s;
  EXPECT_EQ(ReadUserSetup(path_, 1, true, s).UiLanguage, 2);
}

TEST_F(UserSetupFileTest, FolderIsStoredAndReadBack) {
  // Two characters are too short for a folder. The next text has 100, one more than its field of
  // 99 bytes, and is refused, not cut.
  EXPECT_EQ(StoreFolder(path_, "/a"), UserSetupWrite::kNotWritten);
  EXPECT_EQ(StoreFolder(path_, "/" + std::string(99, 'x')), UserSetupWrite::kNotWritten);
  EXPECT_FALSE(fs::exists(path_));
  ASSERT_EQ(StoreFolder(path_, "/tmp/"), UserSetupWrite::kWritten);
  Bytes b = Load();
  // A folder can create the file, unlike a language. The result is the language byte and the
  // folder field with no slots; the language byte stays 0 and is read as 1.
  ASSERT_EQ(b.size(), 100u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(std::string(b.begin() + 1, b.end()), "/tmp/" + std::string(94, ' '));
  ProcessingSettings s;
  UserSetupRead read = ReadUserSetup(path_, 1, true, s);
  EXPECT_EQ(read.LastFolder, "/tmp/");
  EXPECT_EQ(read.UiLanguage, 1);

  // A folder of 100 characters or more is not written by a save either.
  const std::string long_folder = "/" + std::string(120, 'y') + "/";
  // The save succeeds all the same, and the folder stored before stays in the file.
  ASSERT_EQ(SaveUserSetup(path_, 1, "x", long_folder, s), UserSetupWrite::kWritten);
  EXPECT_EQ(ReadUserSetup(path_, 1, true, s).LastFolder, "/tmp/");

  // Texts that are no usable folder give the caller's default.
  for (std::string stored : {std::string("ab"), std::string("music/"), std::string("/x\x01y/")}) {
    b = Load();
    std::string field = stored;
    field.resize(99, ' ');
    std::copy(field.begin(), field.end(), b.begin() + 1);
    Store(b);
    EXPECT_EQ(ReadUserSetup(path_, 1, true, s).LastFolder, "") << stored;
  }
  // A full path without the final separator gets one.
  b = Load();
  std::string field = "/srv/audio";
  field.resize(99, ' ');
  std::copy(field.begin(), field.end(), b.begin() + 1);
  Store(b);
  EXPECT_EQ(ReadUserSetup(path_, 1, true, s).LastFolder, "/srv/audio/");
}

TEST_F(UserSetupFileTest, SavingKeepsEveryOtherByte) {
  std::mt19937 random(7);
  // The fixed seed makes the bytes the same in each run. At 2500 bytes the file reaches past the
  // last slot that can be saved, so a save that cuts the tail would be noticed.
  Bytes garbage(2500);
  for (uint8_t& x : garbage) x = static_cast<uint8_t>(random());
  Store(garbage);
  ASSERT_EQ(SaveUserSetup(path_, 4, "four", kFolder, Applied(kAltoSoft)), UserSetupWrite::kWritten);
  Bytes b = Load();
  ASSERT_EQ(b.size(), garbage.size());
  for (size_t i = 0; i < b.size(); ++i) {
    // Slot 4 starts at 250 + 3 * 120 = 610 and takes 120 bytes. The language byte at 0 is not in
    // either range, so a save must keep even a garbage value there.
    bool written = (i >= 1 && i < 100) || (i >= 610 && i < 730);   // folder, slot 4
    if (!written) {
      ASSERT_EQ(b[i], garbage[i]) << "byte " << i + 1;
    }
  }
  ProcessingSettings s;
  EXPECT_TRUE(ReadUserSetup(path_, 4, false, s).applied);
  EXPECT_EQ(s.HpfFrequency, 120);
  EXPECT_FALSE(fs::exists(path_ + ".new"));
}

TEST_F(UserSetupFileTest, TruncatedFilesApplyOnlyWhatTheyHold) {
  ProcessingSettings saved = Applied(kSnareControlled);
  ASSERT_EQ(SaveUserSetup(path_, 1, "cut", kFolder, saved), UserSetupWrite::kWritten);
  const Bytes full = Load();
  const ProcessingSettings base = Applied(kVocSoft);
  // Every possible cut of the 370 bytes is tried, including the empty and the complete file.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    Store(Bytes(full.begin(), full.begin() + static_cast<long>(length)));
    ProcessingSettings s = base;
    UserSetupRead read = ReadUserSetup(path_, 1, false, s);
    EXPECT_EQ(read.has_data, length > 0);
    // The used mark is the byte at 250 + 30 = 280, so the file must hold 281 bytes before the slot
    // counts at all.
    EXPECT_EQ(read.slot_used, length >= 281);
    if (length < 281) {
      EXPECT_EQ(s.InputGain, base.InputGain);
      EXPECT_EQ(s.LimiterThreshold, base.LimiterThreshold);
      continue;
    }
    const size_t r = kSlot1;
    // A field counts as held when its last byte is in the file. IN GAIN needs 250 + 31 + 4 = 285
    // bytes; at 284, with three of its four bytes there, the old gain must stay.
    auto held = [&](size_t offset, size_t size) { return r + offset + size <= length; };
    EXPECT_EQ(s.InputGain, held(31, 4) ? saved.InputGain : base.InputGain);
    EXPECT_EQ(s.Bands[kHigh].Threshold,
              held(52, 4) ? saved.Bands[kHigh].Threshold : base.Bands[kHigh].Threshold);
    EXPECT_EQ(s.LimiterOutput, held(84, 4) ? saved.LimiterOutput : base.LimiterOutput);
    EXPECT_EQ(s.LimiterAttackTime, held(82, 1) ? saved.LimiterAttackTime : base.LimiterAttackTime);
    EXPECT_EQ(s.EqGain[11], held(103, 1) ? saved.EqGain[11] : base.EqGain[11]);
    EXPECT_EQ(s.HpfFrequency, held(91, 1) ? saved.HpfFrequency : base.HpfFrequency);
    // The last setting is the bypass byte at offset 105, so 250 + 106 = 356 bytes hold all of
    // them. The blanks and the closing byte after it do not count as fields.
    if (length >= 356) {
      EXPECT_EQ(read.fields_skipped, 0);
    } else {
      EXPECT_GT(read.fields_skipped, 0);
    }
  }
}

TEST_F(UserSetupFileTest, GarbageFilesLoadIntoUsableSettings) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 200; ++trial) {
    size_t length = random() % 2200;
    Bytes b(length);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    // Every other trial marks all slots as used so that records are applied.
    if (trial % 2)
      for (int slot = 1; slot <= 20; ++slot)
        if (SlotPosition(slot) + 29 < long(length)) b[SlotPosition(slot) + 29] = '3';
    Store(b);
    for (int slot = 1; slot <= kUserSlotReadCount; ++slot) {
      // Each slot is read over a fresh valid setup, so a value outside its range must have come
      // from that slot's bytes.
      ProcessingSettings s = Applied(kVocSoft);
      UserSetupRead read = ReadUserSetup(path_, slot, false, s);
      EXPECT_GE(read.UiLanguage, 1);
      EXPECT_LE(read.UiLanguage, 2);
      EXPECT_TRUE(read.LastFolder.empty() || read.LastFolder[0] == '/');
      // within what the panel can set (a little rounding allowed)
      ASSERT_TRUE(s.InputGain >= 0.5f && s.InputGain <= 10.06f);
      ASSERT_TRUE(s.LevelerMode >= 0 && s.LevelerMode <= 2);
      // The checks are written as "at least and at most", so a NaN fails them too. The limits are
      // slightly wider than the panel's to leave room for rounding.
      for (const BandSettings& band : s.Bands) {
        ASSERT_TRUE(band.Threshold >= 518 && band.Threshold <= 29222);
        ASSERT_TRUE(band.Ratio >= 1 && band.Ratio <= 6);
        ASSERT_TRUE(band.AttackIndex >= 1 && band.AttackIndex <= 16);
        ASSERT_TRUE(band.ReleaseIndex >= 1 && band.ReleaseIndex <= 16);
        ASSERT_TRUE(band.OutputGain == 0 || (band.OutputGain >= 0.125f && band.OutputGain <= 6.39f));
        ASSERT_TRUE(band.GatePreset >= 0 && band.GatePreset <= 6);
        // The time comes from the index. It must not be 0, because the coefficient rules divide by
        // the number of samples in it.
        ASSERT_GT(band.AttackTime, 0);
      }
      ASSERT_TRUE(s.LimiterThreshold >= 5793 && s.LimiterThreshold <= 58600);
      ASSERT_TRUE(s.LimiterOutput >= 0.497f && s.LimiterOutput <= 5.1f);
      ASSERT_TRUE(s.HpfFrequency == 0 || s.HpfFrequency == 100 || s.HpfFrequency == 120 ||
                  s.HpfFrequency == 150);
      for (float g : s.EqGain) ASSERT_TRUE(g >= -9 && g <= 9);
      ASSERT_LE(s.Crossover, 2);
      ASSERT_TRUE(s.Bypass == 0 || s.Bypass == 1);
    }
  }
}

TEST_F(UserSetupFileTest, FailedWriteLeavesTheFileAsItWas) {
  ASSERT_EQ(SaveUserSetup(path_, 1, "keep", kFolder, Applied(kVocSoft)), UserSetupWrite::kWritten);
  const Bytes before = Load();
  // A folder where the file should lie is a file: nothing can be written there.
  const std::string blocked = (dir_ / "plain" / kUserSetupFile).string();
  { std::ofstream(dir_ / "plain") << "x"; }
  EXPECT_EQ(SaveUserSetup(blocked, 1, "x", kFolder, Applied(kVocSoft)), UserSetupWrite::kFailed);
  // The setups file is a folder.
  const std::string folder_path = (dir_ / "folder").string();
  fs::create_directories(folder_path);
  EXPECT_EQ(SaveUserSetup(folder_path, 1, "x", kFolder, Applied(kVocSoft)), UserSetupWrite::kFailed);
  // A failed save must not remove or replace the folder that stands at its path.
  EXPECT_TRUE(fs::is_directory(folder_path));

  // Permissions bind only an unprivileged user: the rest runs as one, in a child process
  // (CI runs the tests as root). Each failed check ends the child with its own code.
  testutil::GiveToNobody(dir_);
  // Privileges are dropped in the child, so the parent keeps its own and can clean up. A gtest
  // failure recorded there would not reach the parent, which sees just the exit code. In the step
  // with the write-protected folder no working copy can be created beside the file, so that save
  // has to change the file itself.
  EXPECT_EXIT(
      {
        if (!testutil::DropPrivileges()) std::_Exit(10);
        fs::permissions(path_, fs::perms::owner_read);
        if (SaveUserSetup(path_, 1, "lost", kFolder, Applied(kVocHard)) != UserSetupWrite::kFailed)
          std::_Exit(11);
        if (StoreLanguage(path_, 2) != UserSetupWrite::kFailed) std::_Exit(12);
        if (Load() != before) std::_Exit(13);
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);

        // A folder that cannot be written but holds a writable file: updated in place.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        if (SaveUserSetup(path_, 2, "two", kFolder, Applied(kVocHard)) != UserSetupWrite::kWritten)
          std::_Exit(14);
        fs::permissions(dir_, fs::perms::owner_all);
        ProcessingSettings s;
        if (ReadUserSetup(path_, 2, true, s).SlotName != "two" + std::string(27, ' ')) std::_Exit(15);
        if (ReadUserSetup(path_, 1, true, s).SlotName != "keep" + std::string(26, ' '))
          std::_Exit(16);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Replacing the name given to the save would turn the link into a plain file and leave the real
// one without slot 2. Both are checked: the link is still a link, and the slot is read through the
// real path.
TEST_F(UserSetupFileTest, WritingThroughALinkKeepsTheLink) {
  ASSERT_EQ(SaveUserSetup(path_, 1, "real", kFolder, Applied(kVocSoft)), UserSetupWrite::kWritten);
  const fs::path link = dir_ / "link";
  fs::create_symlink(path_, link);
  ASSERT_EQ(SaveUserSetup(link.string(), 2, "via link", kFolder, Applied(kVocHard)),
            UserSetupWrite::kWritten);
  EXPECT_TRUE(fs::is_symlink(link));
  ProcessingSettings s;
  EXPECT_EQ(ReadUserSetup(path_, 2, true, s).SlotName, "via link" + std::string(22, ' '));
}

// Like Load, but for any path; it follows links and gives an empty string when the file cannot be
// opened.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A link planted at the working copy's name is never written through: the save takes a
// name of its own beside it, and the link (not the program's) stays as it was.
TEST_F(UserSetupFileTest, ALinkAtTheWorkingNameIsNeverWrittenThrough) {
  ASSERT_EQ(SaveUserSetup(path_, 1, "real", kFolder, Applied(kVocSoft)), UserSetupWrite::kWritten);
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "victim bytes";
  const fs::path planted = path_ + ".new";
  fs::create_symlink(victim, planted);
  // The save, the language and the folder are three ways of writing the file, so each is tried
  // with the link in place.
  EXPECT_EQ(SaveUserSetup(path_, 2, "two", kFolder, Applied(kVocHard)), UserSetupWrite::kWritten);
  EXPECT_EQ(StoreLanguage(path_, 2), UserSetupWrite::kWritten);
  EXPECT_EQ(StoreFolder(path_, "/srv/audio/"), UserSetupWrite::kWritten);
  EXPECT_EQ(Contents(victim), "victim bytes");
  EXPECT_TRUE(fs::is_symlink(planted));
  // Had a write renamed the planted link over the setups file, the file would now be a link
  // itself.
  EXPECT_FALSE(fs::is_symlink(path_));
  ProcessingSettings s;
  EXPECT_EQ(ReadUserSetup(path_, 2, true, s).SlotName, "two" + std::string(27, ' '));
  EXPECT_EQ(ReadUserSetup(path_, 1, true, s).SlotName, "real" + std::string(26, ' '));
  EXPECT_EQ(ReadUserSetup(path_, 1, true, s).UiLanguage, 2);
  // Nothing else is left beside it: the working copies went.
  int names = 0;
  for (const auto& e : fs::directory_iterator(dir_)) names += e.path() != victim;
  EXPECT_EQ(names, 2);   // the file and the planted link
}

// A setups file that is a link is followed only when nobody else could have planted it:
// the user's own link in a folder of the user's that nobody else may write, to a file of
// the user's (as dotfile managers keep setups). Any other link is not followed: the
// language switch writes nothing, and a save puts a file of its own in the link's place;
// the file the link names stays as it was. Links of another user are planted as root.
TEST_F(UserSetupFileTest, OnlyTheUsersOwnLinkInTheUsersOwnFolderIsFollowed) {
  // The folder permissions apply to the folder that holds the link, not to the one that holds its
  // target.
  struct Case {
    const char* name;
    fs::perms folder;
    bool link_of_another;
    bool target_of_another;
    bool followed;
  } table[] = {
      {"own link, own folder", fs::perms(0755), false, false, true},
      {"own link, a folder others may write", fs::perms(0777), false, false, false},
      {"own link, a folder its group may write", fs::perms(0775), false, false, false},
      {"another user's link, own folder", fs::perms(0755), true, false, false},
      {"another user's link, a folder others may write", fs::perms(0777), true, false, false},
      {"own link to another user's file", fs::perms(0755), false, true, false},
  };
  int n = 0;
  for (const Case& c : table) {
    // Giving a file to another user needs root, so without it these rows are reported as skipped
    // instead of failing.
    if ((c.link_of_another || c.target_of_another) && geteuid() != 0) {
      std::printf("skipped '%s': planting a link as another user needs root\n", c.name);
      continue;
    }
    const fs::path folder = dir_ / ("program" + std::to_string(++n));
    fs::create_directories(folder);
    const fs::path victim = dir_ / ("victim" + std::to_string(n));
    // The target is made by a normal save while it still belongs to the user running the test; its
    // owner is changed afterwards where the case asks for it.
    ASSERT_EQ(SaveUserSetup(victim.string(), 1, "victim", kFolder, Applied(kVocSoft)),
              UserSetupWrite::kWritten);
    const std::string before = Contents(victim);
    if (c.target_of_another) {
      ASSERT_EQ(chown(victim.c_str(), testutil::kNobody, testutil::kNobody), 0);
    }
    const fs::path link = folder / kUserSetupFile;
    fs::create_symlink(victim, link);
    if (c.link_of_another) {
      // lchown changes the link itself, where chown would follow it and change the target's owner.
      ASSERT_EQ(lchown(link.c_str(), testutil::kNobody, testutil::kNobody), 0);
    }
    // The permissions are set last and explicitly, so the umask in force when the folder was
    // created has no effect on them.
    fs::permissions(folder, c.folder);

    // The language has to come before the save. When a link is not followed, the save puts a plain
    // file in its place, and a language switch after that would find an ordinary file and write
    // it.
    const UserSetupWrite language = StoreLanguage(link.string(), 2);
    const UserSetupWrite saved = SaveUserSetup(link.string(), 2, "mine", kFolder, Applied(kVocHard));
    ProcessingSettings s;
    // The save succeeds in each case and its slot can be read under the link's name; the cases
    // differ in which file received it.
    EXPECT_EQ(saved, UserSetupWrite::kWritten) << c.name;
    EXPECT_EQ(ReadUserSetup(link.string(), 2, true, s).SlotName, "mine" + std::string(26, ' ')) << c.name;
    if (c.followed) {
      EXPECT_EQ(language, UserSetupWrite::kWritten) << c.name;
      EXPECT_TRUE(fs::is_symlink(link)) << c.name;
      EXPECT_EQ(ReadUserSetup(victim.string(), 1, true, s).UiLanguage, 2) << c.name;
    }
    if (!c.followed) {
      EXPECT_EQ(language, UserSetupWrite::kNotWritten) << c.name;
      EXPECT_FALSE(fs::is_symlink(link)) << c.name;
      EXPECT_EQ(Contents(victim), before) << c.name;
    }
  }
}

TEST_F(UserSetupFileTest, FileLocationFallsBackToTheConfigFolder) {
  const std::string program = (dir_ / "program").string();
  fs::create_directories(program);
  // The program folder is used when it can take the file, and a slash at its end is not doubled.
  // Finding that out must leave no working copy behind, which the next check confirms.
  EXPECT_EQ(ChooseUserSetupPath(program + "/", "/cfg", "/home/u/"),
            program + "/" + kUserSetupFile);
  EXPECT_FALSE(fs::exists(fs::path(program) / (std::string(kUserSetupFile) + ".new")));
  const std::string missing = (dir_ / "no-such-folder").string();
  EXPECT_EQ(ChooseUserSetupPath(missing, "/cfg", "/home/u/"),
            std::string("/cfg/volumarizer/") + kUserSetupFile);
  // Without a config folder the path is built from the home folder, here without a slash at its
  // end and below with one. A relative config folder is treated as if none were given.
  EXPECT_EQ(ChooseUserSetupPath(missing, "", "/home/u"),
            std::string("/home/u/.config/volumarizer/") + kUserSetupFile);
  EXPECT_EQ(ChooseUserSetupPath(missing, "relative/cfg", "/home/u/"),
            std::string("/home/u/.config/volumarizer/") + kUserSetupFile);

  // Saving into the fallback creates its folder.
  const std::string fallback = ChooseUserSetupPath(missing, (dir_ / "cfg").string(), "/");
  // Neither the config folder nor the one inside it exists yet, so the save has to create both
  // levels before it can write the 370 bytes.
  ASSERT_EQ(SaveUserSetup(fallback, 1, "x", kFolder, Applied(kVocSoft)), UserSetupWrite::kWritten);
  EXPECT_EQ(fs::file_size(fallback), 370u);
}

}  // namespace
}  // namespace vol
