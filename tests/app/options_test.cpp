// The option table and the parsing and help made from it: every form an option takes, the
// table's own consistency, and the help in both languages within its width.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "settings/settings_text.h"

namespace vol {
namespace {

// One row is one call of TakeOption. With a null name only error is compared, so the value and
// next of a refused row are not looked at.
struct TakeCase {
  const char* label;
  std::vector<std::string> args;
  OptionScope scope;
  const char* name;      // the option taken; nullptr: refused
  const char* value;     // nullptr: none
  size_t next;           // where the parser goes on
  const char* error;     // the start of the refusal
};

class TakeOptionTest : public testing::TestWithParam<TakeCase> {};

// Parsing starts at index 0, so the option under test is the first argument of the row and the
// rest show what is consumed or left.
TEST_P(TakeOptionTest, TakesTheFormAsTheTableSays) {
  const TakeCase& c = GetParam();
  size_t i = 0;
  TakenOption taken;
  const std::string wrong = TakeOption(c.args, &i, c.scope, &taken);
  if (!c.name) {
    // rfind from position 0 matches only at the start, so a row may give just the beginning of the
    // message, as ScaleIsNoProcessOption does.
    EXPECT_EQ(wrong.rfind(c.error, 0), 0u) << wrong;
    return;
  }
  ASSERT_EQ(wrong, "");
  // This has to be an ASSERT: the next line reads through entry and would crash on null.
  ASSERT_NE(taken.entry, nullptr);
  EXPECT_STREQ(taken.entry->name, c.name);
  // has_value tells an empty value ("--output-dir=") from none at all ("--quiet"); the text alone
  // could not.
  EXPECT_EQ(taken.has_value, c.value != nullptr);
  if (c.value) {
    EXPECT_EQ(taken.value, c.value);
  }
  // TakeOption leaves i on the last argument it used and the caller steps on. "--setup VOC_hard"
  // ends with i = 1, so next is 2; "--setup=VOC_hard" ends with i = 0, so next is 1.
  EXPECT_EQ(i + 1, c.next);
}

// A required value may follow a blank even when it begins with a dash (-16), while an optional one
// counts only after "=": in "--report json" the word json stays for the next step. Only the first
// "=" splits, so "--setup-file=a=b" gives "a=b". Short forms yield the long name.
const TakeCase kTakeCases[] = {
    {"SpaceForm", {"--setup", "VOC_hard", "a.wav"}, OptionScope::kProcess, "--setup", "VOC_hard", 2, ""},
    {"EqualsForm", {"--setup=VOC_hard", "a.wav"}, OptionScope::kProcess, "--setup", "VOC_hard", 1, ""},
    {"EqualsInTheValue", {"--setup-file=a=b"}, OptionScope::kProcess, "--setup-file", "a=b", 1, ""},
    {"EmptyValue", {"--output-dir="}, OptionScope::kProcess, "--output-dir", "", 1, ""},
    {"NegativeValueAfterBlank", {"--loudness", "-16"}, OptionScope::kProcess, "--loudness", "-16", 2, ""},
    {"NegativeValueAfterEquals", {"--loudness=-16"}, OptionScope::kProcess, "--loudness", "-16", 1, ""},
    {"Flag", {"--quiet", "a.wav"}, OptionScope::kProcess, "--quiet", nullptr, 1, ""},
    {"OptionalValueAbsent", {"--report", "json"}, OptionScope::kProcess, "--report", nullptr, 1, ""},
    {"OptionalValueGiven", {"--report=json"}, OptionScope::kProcess, "--report", "json", 1, ""},
    {"ShortHelpOfProcess", {"-h"}, OptionScope::kProcess, "--help", nullptr, 1, ""},
    {"ShortVersion", {"-V"}, OptionScope::kMode, "--version", nullptr, 1, ""},
    {"WindowScale", {"--scale=2", "a.wav"}, OptionScope::kWindow, "--scale", "2", 1, ""},
    {"EndOfOptions", {"--", "-a.wav"}, OptionScope::kProcess, "--", nullptr, 1, ""},
    {"MissingValue", {"--jobs"}, OptionScope::kProcess, nullptr, nullptr, 0, "option '--jobs' needs an argument"},
    {"FlagWithValue", {"--dry-run=yes"}, OptionScope::kProcess, nullptr, nullptr, 0, "option '--dry-run' takes no value"},
    {"Unknown", {"--bogus=3"}, OptionScope::kProcess, nullptr, nullptr, 0, "unknown option '--bogus'"},
    {"UnknownShort", {"-v"}, OptionScope::kMode, nullptr, nullptr, 0, "unknown option '-v'"},
    {"VersionIsNoProcessOption", {"-V"}, OptionScope::kProcess, nullptr, nullptr, 0, "unknown option '-V'"},
    {"ScaleIsNoProcessOption", {"--scale", "2"}, OptionScope::kProcess, nullptr, nullptr, 0, "unknown option"},
};

// The labels become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, TakeOptionTest, testing::ValuesIn(kTakeCases),
                         [](const testing::TestParamInfo<TakeCase>& info) { return info.param.label; });

TEST(OptionTable, EveryEntryIsComplete) {
  // Keyed by scope and name together: the same name may stand in two scopes, but not twice in one.
  std::set<std::pair<int, std::string>> seen;
  for (const OptionEntry& o : CommandLineOptions()) {
    const std::string name = o.name;
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind("--", 0), 0u);
    EXPECT_TRUE(seen.insert({static_cast<int>(o.scope), name}).second) << "twice in one scope";
    EXPECT_NE(std::string(o.english), "");
    EXPECT_NE(std::string(o.german), "");
    EXPECT_NE(std::string(o.english), o.german);
    if (o.completion == OptionCompletion::kWords) {
      EXPECT_TRUE(o.words && *o.words);
    }
    // Without a value there is nothing to complete; entries of the kMode scope are exempt.
    if (o.scope != OptionScope::kMode && !o.value) {
      EXPECT_EQ(o.completion, OptionCompletion::kNone);
    }
    if (o.value_optional) {
      EXPECT_NE(o.value, nullptr);
    }
  }
  // The loop above sees only entries that exist, so a mode dropped from the table is noticed here.
  for (const char* mode : {"--process", "--generate-tests", "--list-setups", "--help", "--version"})
    EXPECT_NE(FindOption(mode, OptionScope::kMode), nullptr) << mode;
}

TEST(OptionTable, HelpNamesEveryOptionWithinItsWidthInBothLanguages) {
  for (const int language : {kGerman, kEnglish}) {
    for (const bool process_only : {false, true}) {
      const std::string help = UsageText(language, process_only);
      std::istringstream lines(help);
      std::string line;
      while (std::getline(lines, line)) {
        size_t characters = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so the
        // two bytes of "ü" count as one.
        for (const unsigned char c : line) characters += (c & 0xC0) != 0x80;
        EXPECT_LE(characters, 79u) << line;
      }
      for (const OptionEntry& o : CommandLineOptions()) {
        if (process_only && o.scope != OptionScope::kProcess) continue;
        // The name must follow two blanks or the program name; a mention after a single blank
        // within a sentence does not count.
        const bool found = help.find("  " + std::string(o.name)) != std::string::npos ||
                           help.find("volumarizer " + std::string(o.name)) != std::string::npos;
        EXPECT_TRUE(found) << o.name << (process_only ? " (--process --help)" : "");
      }
      if (process_only) {
        EXPECT_EQ(help.find("--generate-tests"), std::string::npos);
      }
      EXPECT_NE(help.find("320 kbit/s"), std::string::npos);
      EXPECT_NE(help.find(language == kGerman ? "Angenommene Dateien" : "accepted files"), std::string::npos);
    }
  }
}

// The width covers the words without the indent, which goes before every line but the first. "four
// five six" has 13 characters and fits in 14, though the line is 16 long with its indent; "nine
// ten eleven" would need 15, so eleven moves down.
TEST(OptionTable, WrapKeepsEveryWordWithinTheWidth) {
  const std::string text = "one two three four five six seven eight nine ten eleven twelve";
  const std::string wrapped = WrapText(text, 14, 3);
  EXPECT_EQ(wrapped, "one two three\n   four five six\n   seven eight\n   nine ten\n   eleven twelve");
  // A word longer than the width stays whole, with no line break before it.
  EXPECT_EQ(WrapText("unbreakable-word-longer-than-the-width", 5, 0), "unbreakable-word-longer-than-the-width");
}

}  // namespace
}  // namespace vol
