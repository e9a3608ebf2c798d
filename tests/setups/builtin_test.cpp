// Built-in setups: every setup applied and read back field by field against tables kept
// here as text (the three tables in their original form, parsed), plus the vocal
// attributes and the name lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setups/builtin.h"

namespace vol {
namespace {

// Checks the built-in setups against expected values kept as text instead of code. ParseTable
// turns each table into a map from setup name to cells; the main test walks the general table,
// finds the same name in the other two and compares them with the record that
// ApplyBuiltinSetupValues fills. That record starts out with odd values, so that fields a setup
// leaves unset tend to show as mismatches. Later tests pin absolute times, the changes the vocal
// attributes make to a plain setup, and the lookup by name and id. The setup name joins the three
// tables, so its spelling must agree in them.
constexpr double kFactorTolerance = 1e-6;   // float factors against their decimal text

// General values: name | IN GAIN | LEVELER | HPF | LIMITER THRE constant (shown dB) |
// LIMITER ATT. | LIMITER REL. | LIMITER OUT.
const char* const kGeneral = R"(
| VOC_soft | 1.6 | OFF | off | 29152.13523 (-1) | 8 | 5 | 1 |
| VOC_hard | 2 | FAST | off | 29152.13523 (-1) | 7 | 4 | 1 |
| MUS_soft | 1.6 | SLOW | off | 28997.34513 (-1) | 8 | 3 | 1 |
| MUS_hard | 2 | FAST | off | 29178.09439 (-1) | 7 | 3 | 1 |
| Soprano_Soft | 2 | FAST | 150 | 29178.09439 (-1) | 9 | 6 | 1 |
| Soprano_Medium | 2 | FAST | 150 | 29178.09439 (-1) | 7 | 5 | 1 |
| Soprano_Hard | 2 | FAST | 150 | 29178.09439 (-1) | 7 | 5 | 1 |
| Alto_Soft | 2 | FAST | 120 | 29178.09439 (-1) | 9 | 6 | 1 |
| Alto_Medium | 2 | FAST | 120 | 29178.09439 (-1) | 8 | 5 | 1 |
| Alto_Hard | 2 | FAST | 120 | 29178.09439 (-1) | 6 | 5 | 1 |
| Bass_Soft | 2 | FAST | 100 | 29178.09439 (-1) | 10 | 7 | 1 |
| Bass_Medium | 2 | FAST | 100 | 29178.09439 (-1) | 8 | 6 | 1 |
| Bass_Hard | 2 | FAST | 100 | 29178.09439 (-1) | 7 | 5 | 1 |
| BassDrum: general | 2 | OFF | off | 26005.55556 (-2) | 7 | 11 | 1 |
| BassDrum: more drive | 2 | OFF | off | 26005.55556 (-2) | 7 | 11 | 1 |
| Snare: general | 2 | OFF | 100 | 29178.09439 (-1) | 7 | 5 | 1 |
| Snare: controlled | 2 | OFF | 100 | 16383.5 (-6) | 3 | 8 | 1.42 |
| Snare: popping | 2 | OFF | 100 | 20608.1761 (-4) | 3 | 8 | 1.26 |
| Toms: general | 2 | OFF | off | 26005.55556 (-2) | 7 | 11 | 1 |
| Overhead: general | 2 | FAST | 150 | 29178.09439 (-1) | 7 | 5 | 1 |
| E-Bass: general | 2 | OFF | off | 26005.55556 (-2) | 7 | 9 | 1 |
| Slap-Bass: general | 2 | OFF | off | 28997.34513 (-1) | 7 | 9 | 1 |
| Slap-Bass: dense | 2 | OFF | off | 20479.375 (-4) | 13 | 15 | 1 |
| E-Git: clean | 2 | FAST | 100 | 29178.09439 (-1) | 7 | 5 | 1 |
| E-Git: lead | 2 | FAST | 100 | 29178.09439 (-1) | 7 | 5 | 1 |
| A-Git: general | 2 | FAST | 100 | 29178.09439 (-1) | 7 | 5 | 1 |
| Strings: general | 2 | FAST | 100 | 29178.09439 (-1) | 7 | 5 | 1 |
)";

// Equalizer gains in dB, bands 1..12.
const char* const kEqualizer = R"(
| VOC_soft | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| VOC_hard | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| MUS_soft | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| MUS_hard | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| Soprano_Soft | 0 | 0 | 2 | 0 | 0 | -1 | -1 | 0 | 1 | 0 | 1 | 0 |
| Soprano_Medium | 0 | 0 | 2 | 0.5 | 0 | -1 | -1 | 0 | 1 | 0 | 1 | 0 |
| Soprano_Hard | 0 | 0 | 2 | 0.5 | 0 | -1 | -1 | 0 | 1 | 0 | 1 | 0 |
| Alto_Soft | 0 | 0 | 1 | 0 | 0 | 0 | 0 | 0 | 1 | 0 | 1 | 0 |
| Alto_Medium | 0 | 0 | 1 | 0 | 0 | 0 | 0 | 0 | 1 | 0 | 1 | 0 |
| Alto_Hard | 0 | 0 | 1 | 0 | 0 | 0 | 0 | 0 | 1 | 0 | 1 | 0 |
| Bass_Soft | 1 | 1 | -1 | -1 | 0 | 0 | 0 | 0 | 2 | 0 | 0 | 0 |
| Bass_Medium | 1 | 1 | -1 | -1 | 0 | 0 | 0 | 0 | 2 | 0 | 0 | 0 |
| Bass_Hard | 1 | 1 | -1 | -1 | 0 | 0 | 0 | 0 | 2 | 0 | 0 | 0 |
| BassDrum: general | 5 | -1 | -5 | -8 | -4 | 0 | 0 | 4 | 9 | 6 | 2 | -3 |
| BassDrum: more drive | 6 | 0 | -5 | -8 | -4 | 0 | 0 | 4 | 9 | 6 | 2 | -3 |
| Snare: general | 0 | 3 | 1 | -1 | -3 | 0 | 0 | 0 | 2 | 3 | 0 | -1 |
| Snare: controlled | 0 | 3 | 1 | -1 | -3 | 0 | 0 | 0 | 2 | 3 | 0 | -1 |
| Snare: popping | 0 | 3 | 1 | -1 | -3 | 0 | 0 | 0 | 2 | 3 | 0 | -1 |
| Toms: general | 0 | 0 | 0 | -2 | -3 | 0 | 0 | 3 | 5 | 2 | 1 | 0 |
| Overhead: general | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 1 | 2 | 1 | -1 |
| E-Bass: general | 0 | 1 | 2 | 1 | -1 | 1 | 3 | 0 | -2 | 0 | -2 | -6 |
| Slap-Bass: general | 0 | 1 | 3 | 1 | -1 | 0 | 3 | 1 | 3 | 1 | 0 | -6 |
| Slap-Bass: dense | 0 | 1 | 3 | 1 | -1 | 0 | 3 | 1 | 3 | 1 | 0 | -6 |
| E-Git: clean | 1 | 2 | 2 | 1 | 0 | -1 | -1 | 0 | -4 | -4 | -4 | -4 |
| E-Git: lead | 1 | 2 | 2 | 1 | 0 | -1 | -1 | 1 | -2 | -4 | -4 | -4 |
| A-Git: general | 0 | -2 | 1 | 1 | -2 | -1 | -1 | -3 | -3 | -2 | -2 | -3 |
| Strings: general | 1 | 1 | -1 | -1 | 0 | 0 | 0 | 0 | 2 | 0 | 0 | 0 |
)";

// Bands LOW | MID | HIGH, each THRE dBFS / RATIO / ATT. / REL. / OUT factor / gate.
const char* const kBands = R"(
| VOC_soft | -10 / 2.5 / 6 / 10 / 1 / 0 | -9 / 2.5 / 6 / 10 / 1 / 0 | -14 / 2.5 / 3 / 11 / 1 / 0 |
| VOC_hard | -8 / 4 / 3 / 6 / 1.13 / 0 | -7 / 4 / 3 / 6 / 1 / 0 | -12 / 4 / 2 / 6 / 1 / 0 |
| MUS_soft | -13 / 2.25 / 12 / 15 / 1.1225 / 0 | -12 / 2.25 / 13 / 16 / 1 / 0 | -20 / 2.25 / 9 / 9 / 0.8912655971 / 0 |
| MUS_hard | -10 / 3.5 / 11 / 13 / 1.1225 / 0 | -9 / 3.5 / 11 / 13 / 1 / 0 | -14 / 3.5 / 8 / 8 / 1 / 0 |
| Soprano_Soft | -15 / 1.75 / 7 / 9 / 1 / 0 | -9 / 1.75 / 9 / 10 / 1 / 0 | -14 / 1.75 / 7 / 8 / 1 / 0 |
| Soprano_Medium | -15 / 2.25 / 5 / 7 / 1.13 / 0 | -9 / 2.25 / 7 / 8 / 1.13 / 0 | -14 / 2.25 / 5 / 6 / 1.13 / 0 |
| Soprano_Hard | -15 / 3 / 4 / 5 / 1.26 / 0 | -9 / 3 / 4 / 5 / 1.26 / 0 | -14 / 3 / 3 / 4 / 1.26 / 0 |
| Alto_Soft | -14 / 1.75 / 8 / 10 / 1 / 0 | -9 / 1.75 / 10 / 11 / 1 / 0 | -14 / 1.75 / 8 / 9 / 1 / 0 |
| Alto_Medium | -14 / 2.25 / 6 / 8 / 1 / 0 | -9 / 2.25 / 8 / 9 / 1 / 0 | -14 / 2.25 / 6 / 7 / 1 / 0 |
| Alto_Hard | -14 / 3 / 4 / 6 / 1 / 0 | -9 / 3 / 4 / 7 / 1 / 0 | -14 / 3 / 4 / 5 / 1 / 0 |
| Bass_Soft | -12 / 1.75 / 9 / 11 / 1 / 0 | -9 / 1.75 / 11 / 12 / 1 / 0 | -14 / 1.75 / 9 / 10 / 1.125 / 0 |
| Bass_Medium | -12 / 2.25 / 7 / 9 / 1 / 0 | -9 / 2.25 / 9 / 9 / 1 / 0 | -14 / 2.25 / 7 / 8 / 1.125 / 0 |
| Bass_Hard | -12 / 3 / 5 / 7 / 1 / 0 | -9 / 3 / 7 / 7 / 1 / 0 | -14 / 3 / 5 / 6 / 1.125 / 0 |
| BassDrum: general | -12 / 3 / 5 / 6 / 1.125 / 6 | -20 / 3 / 5 / 7 / 1 / 5 | -30 / 3 / 5 / 6 / 1 / 4 |
| BassDrum: more drive | -10 / 4 / 7 / 6 / 1.26 / 6 | -18 / 4 / 7 / 7 / 1 / 5 | -30 / 4 / 7 / 6 / 1.26 / 4 |
| Snare: general | -14 / 3 / 4 / 7 / 1.26 / 5 | -12 / 3 / 4 / 7 / 1 / 5 | -14 / 3 / 4 / 7 / 1.125 / 4 |
| Snare: controlled | -14 / 4 / 3 / 9 / 1.26 / 5 | -12 / 4 / 3 / 9 / 1 / 5 | -27 / 4 / 1 / 10 / 1.125 / 4 |
| Snare: popping | -20 / 3 / 9 / 7 / 1.26 / 5 | -18 / 3 / 9 / 7 / 1 / 5 | -26 / 3 / 9 / 7 / 1.125 / 4 |
| Toms: general | -12 / 2.5 / 6 / 7 / 1.26 / 6 | -20 / 2.5 / 6 / 8 / 1 / 6 | -30 / 2.5 / 6 / 7 / 1 / 4 |
| Overhead: general | -12 / 2.5 / 8 / 11 / 1 / 0 | -9 / 2.5 / 8 / 11 / 1 / 0 | -14 / 2.5 / 8 / 11 / 1 / 0 |
| E-Bass: general | -9 / 2 / 9 / 12 / 1 / 0 | -21 / 2 / 9 / 12 / 1 / 0 | -30 / 2 / 9 / 12 / 1 / 0 |
| Slap-Bass: general | -9 / 2.25 / 6 / 7 / 1.13 / 0 | -21 / 2.25 / 7 / 8 / 1 / 0 | -30 / 2.25 / 7 / 8 / 1 / 0 |
| Slap-Bass: dense | -9 / 2.25 / 6 / 7 / 1.13 / 0 | -21 / 2.25 / 7 / 8 / 1 / 0 | -30 / 2.25 / 7 / 8 / 1 / 0 |
| E-Git: clean | -12 / 2 / 5 / 7 / 1 / 0 | -9 / 2 / 7 / 7 / 1 / 0 | -14 / 2 / 5 / 6 / 1.125 / 4 |
| E-Git: lead | -12 / 3 / 6 / 8 / 1 / 0 | -9 / 3 / 7 / 8 / 1 / 0 | -14 / 3 / 6 / 7 / 1.125 / 4 |
| A-Git: general | -12 / 2 / 7 / 9 / 1 / 0 | -9 / 2 / 7 / 9 / 1 / 0 | -14 / 2 / 7 / 9 / 1.125 / 4 |
| Strings: general | -9 / 2 / 5 / 8 / 1 / 0 | -9 / 2 / 7 / 8 / 1 / 0 | -12 / 2 / 5 / 8 / 1.125 / 0 |
)";

// Strips blanks at both ends, but not tabs or other white space. For a cell made of blanks both
// searches give npos, and the empty string is returned before b enters the length calculation.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Splits "| a | b | c |" lines into cells; returns name -> cells after the name.
std::map<std::string, std::vector<std::string>> ParseTable(const char* text) {
  // The name is the key, so a repeated name would silently replace the earlier row and lower the
  // row count that the test compares with 27.
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The raw strings begin with a line break, so the first line read is empty and is dropped
    // here.
    if (line.size() < 2 || line[0] != '|') continue;
    std::vector<std::string> cells;
    // Position 1 is just past the opening bar. A cell is stored only once its closing bar is
    // found, so "| a | b |" gives two cells and no empty third one after the last bar.
    size_t pos = 1;
    while (true) {
      size_t next = line.find('|', pos);
      if (next == std::string::npos) break;
      cells.push_back(Trim(line.substr(pos, next - pos)));
      pos = next + 1;
    }
    // front() needs at least one cell, so a line that starts with a bar must contain a second bar.
    // With the name erased, cell 0 is the first value column: in the general table g[0] is IN GAIN
    // and g[6] is LIMITER OUT.
    std::string name = cells.front();
    cells.erase(cells.begin());
    rows[name] = cells;
  }
  return rows;
}

// Cuts a band cell at its slashes: "-10 / 2.5 / 6 / 10 / 1 / 0" becomes six trimmed parts. The
// test addresses them by position, so the order threshold, ratio, attack, release, output, gate
// must hold in the whole table.
std::vector<std::string> SplitSlash(const std::string& cell) {
  std::vector<std::string> parts;
  std::istringstream in(cell);
  std::string part;
  while (std::getline(in, part, '/')) parts.push_back(Trim(part));
  return parts;
}

// Converts dB relative to the full scale of 32767 into the whole number a setup stores: -10 dB
// gives 32767 · 0.31623 = 10361.8, hence 10362. nearbyint follows the current rounding mode, which
// is to nearest by default.
int32_t AmplitudeOfDb(int db) {
  return static_cast<int32_t>(std::nearbyint(32767.0 * std::pow(10.0, db / 20.0)));
}

// The pair of the leveler for a mode; OFF carries the FAST pair.
void ExpectLevelerPair(const ProcessingSettings& s, const std::string& mode) {
  // A text other than SLOW ends in the else branch. The test looks the mode up with modes.at()
  // before it calls this, so an unknown word throws there and is not taken for FAST.
  if (mode == "SLOW") {
    EXPECT_EQ(s.LevelerAttack, 8000);
    EXPECT_EQ(s.LevelerRelease, 100000);
  } else {
    EXPECT_EQ(s.LevelerAttack, 4000);
    EXPECT_EQ(s.LevelerRelease, 60000);
  }
}

// A settings record with every field away from any setup's value.
ProcessingSettings Scrambled() {
  ProcessingSettings s;
  s.InputGain = 7.0f;
  s.LevelerMode = 2;
  // No band in the tables has amplitude 100, ratio 5.5, attack index 16, output 0 or gate preset
  // 3. If one of these is still there after applying a setup, the setup did not write that field.
  for (BandSettings& b : s.Bands) {
    b.Threshold = 100;
    b.Ratio = 5.5f;
    b.AttackIndex = 16;
    b.ReleaseIndex = 16;
    b.OutputGain = 0.0f;
    b.GatePreset = 3;
    // The indices and the times are separate fields. A setup that writes the index but does not
    // derive the matching time leaves -1 behind, which the time checks catch.
    b.AttackTime = b.ReleaseTime = -1;
  }
  s.LimiterThreshold = 6000;
  s.LimiterAttackIndex = s.LimiterReleaseIndex = 16;
  s.LimiterOutput = 0.5f;
  s.HpfFrequency = 120;
  s.EqGain.fill(-7.5f);
  // The tables do not list crossover and bypass, yet the test expects 0 for both after each setup.
  // Starting from 2 and 1 proves that they are really reset.
  s.Crossover = 2;
  s.Bypass = 1;
  s.LimiterAttackTime = s.LimiterReleaseTime = -1;
  s.LevelerAttack = s.LevelerRelease = -1;
  s.LevelerThreshold = 1;
  return s;
}

// The row counts must equal the number of built-in names, so a setup added without its table rows
// fails before the loop starts. Inside the loop a failed ASSERT ends the whole test, because going
// on with a bad id or a short row would index out of range; a failed EXPECT lets the remaining
// fields and setups be checked.
TEST(BuiltinSetups, EverySetupMatchesItsTables) {
  auto general = ParseTable(kGeneral);
  auto eq = ParseTable(kEqualizer);
  auto bands = ParseTable(kBands);
  ASSERT_EQ(general.size(), 27u);
  ASSERT_EQ(eq.size(), 27u);
  ASSERT_EQ(bands.size(), 27u);
  ASSERT_EQ(BuiltinSetupNames().size(), 27u);

  for (const auto& [name, g] : general) {
    SCOPED_TRACE(name);
    int id = FindBuiltinSetup(name);
    // 0 is a valid id and -1 means not found, hence the check for at least 0.
    ASSERT_GE(id, 0);
    EXPECT_EQ(BuiltinSetupName(id), name);
    ProcessingSettings s = Scrambled();
    ASSERT_TRUE(ApplyBuiltinSetupValues(s, id));

    // 1.6 has no exact binary form; the nearest float is about 1.60000002. The stored float is
    // therefore compared with the decimal text under a tolerance instead of exactly.
    EXPECT_NEAR(s.InputGain, std::stod(g[0]), kFactorTolerance);
    const std::map<std::string, int> modes{{"OFF", 0}, {"FAST", 1}, {"SLOW", 2}};
    EXPECT_EQ(s.LevelerMode, modes.at(g[1]));
    ExpectLevelerPair(s, g[1]);
    EXPECT_EQ(s.LevelerThreshold, 13003);
    EXPECT_EQ(s.HpfFrequency, g[2] == "off" ? 0 : std::stoi(g[2]));
    // stod stops at the blank, so "29152.13523 (-1)" yields 29152.13523 and the stored threshold
    // must be 29152. The constant 16383.5 lies halfway between two integers and goes to the even
    // one, 16384, in the default rounding mode.
    double constant = std::stod(g[3]);
    EXPECT_EQ(s.LimiterThreshold, static_cast<int32_t>(std::nearbyint(constant)));
    int shown_db = std::stoi(g[3].substr(g[3].find('(') + 1));
    // The figure in brackets is a floor taken after adding 0.2. Amplitude 29152 is about -1.015
    // dB, which a plain floor would turn into -2; with the offset it is -0.815 and gives the
    // listed -1.
    EXPECT_EQ(std::floor(0.2 + 20 * std::log10(s.LimiterThreshold / 32767.0)), shown_db);
    EXPECT_EQ(s.LimiterAttackIndex, std::stoi(g[4]));
    EXPECT_EQ(s.LimiterReleaseIndex, std::stoi(g[5]));
    EXPECT_EQ(s.LimiterAttackTime, TableTime(LimiterAttackTable(), std::stoi(g[4])));
    EXPECT_EQ(s.LimiterReleaseTime, TableTime(LimiterReleaseTable(), std::stoi(g[5])));
    EXPECT_NEAR(s.LimiterOutput, std::stod(g[6]), kFactorTolerance);

    const auto& e = eq.at(name);
    ASSERT_EQ(e.size(), 12u);
    // Exact comparison works because the gains are multiples of 0.5, which a float holds exactly.
    // EqGain counts from 0, while the failure message counts bands from 1.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(s.EqGain[k], std::stof(e[k])) << "EQ band " << k + 1;

    const auto& b = bands.at(name);
    ASSERT_EQ(b.size(), 3u);
    for (int band = 0; band < 3; ++band) {
      SCOPED_TRACE(band);
      auto v = SplitSlash(b[band]);
      ASSERT_EQ(v.size(), 6u);
      const BandSettings& bs = s.Bands[band];
      EXPECT_EQ(bs.Threshold, AmplitudeOfDb(std::stoi(v[0])));
      EXPECT_EQ(bs.Ratio, std::stof(v[1]));
      EXPECT_EQ(bs.AttackIndex, std::stoi(v[2]));
      EXPECT_EQ(bs.ReleaseIndex, std::stoi(v[3]));
      // The duration depends on the band as well as on the index. Band(band) selects the table, so
      // the text columns LOW, MID, HIGH must stay in the order of the Bands array.
      EXPECT_EQ(bs.AttackTime, TableTime(AttackTable(Band(band)), std::stoi(v[2])));
      EXPECT_EQ(bs.ReleaseTime, TableTime(ReleaseTable(Band(band)), std::stoi(v[3])));
      EXPECT_NEAR(bs.OutputGain, std::stod(v[4]), kFactorTolerance);
      EXPECT_EQ(bs.GatePreset, std::stoi(v[5]));
    }
    EXPECT_EQ(s.Crossover, 0);
    EXPECT_EQ(s.Bypass, 0);
  }
}

// The test above takes its expected times from the same time tables the program offers, so a
// changed table entry could slip through there. Here the durations are literal numbers in units of
// 0.1 ms: 140 is 14 ms and 16000 is 1.6 s.
TEST(BuiltinSetups, FactorySetupTimesAsShownOnThePanel) {
  ProcessingSettings s;
  ASSERT_TRUE(ApplyBuiltinSetupValues(s, kFactorySetup));
  EXPECT_EQ(s.Bands[kLow].AttackTime, 140);      // 14 ms
  EXPECT_EQ(s.Bands[kLow].ReleaseTime, 16000);   // 1.6 s
  EXPECT_EQ(s.Bands[kMid].AttackTime, 45);       // 4.5 ms
  EXPECT_EQ(s.Bands[kMid].ReleaseTime, 8000);    // 800 ms
  EXPECT_EQ(s.Bands[kHigh].AttackTime, 5);       // 0.5 ms
  EXPECT_EQ(s.Bands[kHigh].ReleaseTime, 3800);   // 380 ms
  EXPECT_EQ(s.LimiterAttackTime, 90);            // 9 ms
  EXPECT_EQ(s.LimiterReleaseTime, 1300);         // 130 ms
}

// The inverse of AmplitudeOfDb, rounded to whole dB: 13045 gives about -8.0 and so -8. The
// amplitude must be above 0, since the logarithm of 0 is minus infinity and has no int value.
int ThresholdDb(int32_t t) { return int(std::nearbyint(20 * std::log10(t / 32767.0))); }

TEST(BuiltinSetups, VocalAttributesChangeTheVocalSetups) {
  // One setup with its chosen attributes and the expected outcome. The eq list names only the
  // bands that differ from the plain setup, counted from 1; thresholds are in dB and outputs are
  // factors.
  struct Case {
    int id;
    VocalAttributes a;
    std::vector<std::pair<int, float>> eq;   // band, expected dB
    int low_db, high_db;
    double low_out, high_out;
  };
  VocalAttributes muddy, hiss, nose, presence, all;
  muddy.LessMuddy = true;
  hiss.LessHissing = true;
  nose.LessNose = true;
  presence.MorePresence = true;
  all.LessMuddy = all.LessHissing = all.LessNose = all.MorePresence = true;
  // The cases also show how attributes combine. In the last one band 3 of Alto_Hard starts at 1
  // dB; LessMuddy and MorePresence take off 2 dB each, which leaves -3. The HIGH output is
  // multiplied by 1.123 for LessHissing and by 1.26 for MorePresence, and the HIGH threshold drops
  // by 5 dB from -14 to -19.
  const Case cases[] = {
      {kSopranoSoft, muddy, {{3, 0.0f}, {4, -1.0f}}, -17, -14, 1.123, 1.0},
      {kSopranoSoft, hiss, {{10, -2.5f}}, -15, -19, 1.0, 1.123},
      {kSopranoSoft, nose, {{5, -2.5f}, {6, -2.0f}}, -15, -14, 1.0, 1.0},
      {kBassSoft, presence, {{3, -3.0f}, {8, 1.0f}, {9, 4.5f}}, -12, -14, 1.0, 1.125 * 1.26},
      {kAltoHard, all, {{3, -3.0f}, {4, -1.0f}, {5, -2.5f}, {6, -1.0f}, {8, 1.0f}, {9, 3.5f},
                        {10, -2.5f}}, -16, -19, 1.123, 1.123 * 1.26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(BuiltinSetupName(c.id));
    ProcessingSettings plain, changed;
    ApplyBuiltinSetupValues(plain, c.id);
    ApplyBuiltinSetupValues(changed, c.id, c.a);
    for (int k = 1; k <= 12; ++k) {
      // A band that the case does not name must equal the plain setup, so an attribute that
      // touches a further band fails here.
      float expected = plain.EqGain[k - 1];
      for (auto [band, db] : c.eq)
        if (band == k) expected = db;
      EXPECT_EQ(changed.EqGain[k - 1], expected) << "EQ band " << k;
    }
    // The first comparison tolerates rounding to whole dB. The second demands the exact amplitude
    // belonging to that dB value, so a threshold scaled by a factor and left unrounded would pass
    // the first and could fail the second.
    EXPECT_EQ(ThresholdDb(changed.Bands[kLow].Threshold), c.low_db);
    EXPECT_EQ(changed.Bands[kLow].Threshold, AmplitudeOfDb(c.low_db));   // snapped
    EXPECT_EQ(ThresholdDb(changed.Bands[kHigh].Threshold), c.high_db);
    EXPECT_EQ(changed.Bands[kHigh].Threshold, AmplitudeOfDb(c.high_db));
    EXPECT_EQ(changed.Bands[kMid].Threshold, plain.Bands[kMid].Threshold);
    // The expected factors are products in double while the fields are float, hence a wider
    // tolerance than for the plain table values.
    EXPECT_NEAR(changed.Bands[kLow].OutputGain, c.low_out, 1e-5);
    EXPECT_NEAR(changed.Bands[kHigh].OutputGain, c.high_out, 1e-5);
  }
}

TEST(BuiltinSetups, AttributesLeaveOtherSetupsAlone) {
  VocalAttributes all;
  all.LessMuddy = all.LessHissing = all.LessNose = all.MorePresence = true;
  // kVocSoft stands among the setups the attributes must leave alone, although its name suggests a
  // voice.
  for (int id : {int(kVocSoft), int(kMusHard), int(kBassDrumGeneral), int(kStringsGeneral)}) {
    ProcessingSettings plain, with;
    ApplyBuiltinSetupValues(plain, id);
    ApplyBuiltinSetupValues(with, id, all);
    EXPECT_EQ(plain.EqGain, with.EqGain) << BuiltinSetupName(id);
    EXPECT_EQ(plain.Bands[kLow].Threshold, with.Bands[kLow].Threshold);
    EXPECT_EQ(plain.Bands[kHigh].OutputGain, with.Bands[kHigh].OutputGain);
  }
  int vocal = 0;
  // Adds up the true results as 1. The total of 9 matches the table rows for Soprano, Alto and
  // Bass with Soft, Medium and Hard.
  for (int id = 0; id < kBuiltinSetupCount; ++id) vocal += IsVocalSetup(id);
  EXPECT_EQ(vocal, 9);
}

TEST(BuiltinSetups, NamesAreFoundIgnoringCase) {
  EXPECT_EQ(FindBuiltinSetup("soprano_soft"), kSopranoSoft);
  EXPECT_EQ(FindBuiltinSetup("VOC_SOFT"), kVocSoft);
  EXPECT_EQ(FindBuiltinSetup("bassdrum: MORE DRIVE"), kBassDrumMoreDrive);
  EXPECT_EQ(FindBuiltinSetup("Strings: general"), kStringsGeneral);
  // Only case is ignored: a name cut short by one letter does not match as a prefix, and a
  // trailing blank is not trimmed away.
  EXPECT_EQ(FindBuiltinSetup("VOC_sof"), -1);
  EXPECT_EQ(FindBuiltinSetup("VOC_soft "), -1);
  EXPECT_EQ(FindBuiltinSetup(""), -1);
  auto names = BuiltinSetupNames();
  EXPECT_EQ(names.front(), "VOC_soft");
  // The list of names is in id order, so an id can index it directly.
  EXPECT_EQ(names[kMusHard], "MUS_hard");
  EXPECT_EQ(names.back(), "Strings: general");
  ProcessingSettings s = Scrambled(), before = s;
  // The count itself is the first id past the end. A refused id must return false and leave the
  // record as it was, which the input gain is used to check.
  EXPECT_FALSE(ApplyBuiltinSetupValues(s, kBuiltinSetupCount));
  EXPECT_FALSE(ApplyBuiltinSetupValues(s, -1));
  EXPECT_EQ(s.InputGain, before.InputGain);
  // An id out of range must still give a C string; a null pointer would fail this comparison.
  EXPECT_STREQ(BuiltinSetupName(99), "");
}

}  // namespace
}  // namespace vol
