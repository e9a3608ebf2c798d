// The options of the command line in one table. The parsers take their names and value
// forms from it; --help (German and English), the manual page (doc/docgen.cpp) and the
// bash completion are made from it, so that an option added here appears everywhere.
#pragma once
#include <string>
#include <vector>

namespace vol {

// Where an option is given: as the first argument (a mode of the program), before the
// files of the window, or among the options of --process.
enum class OptionScope { kMode, kWindow, kProcess };
// What a shell completes after an option that takes a value.
enum class OptionCompletion { kNone, kFile, kFolder, kSetupName, kWords };

struct OptionEntry {
  const char* name;            // "--setup"
  const char* short_name;      // "-h", or nullptr
  OptionScope scope;
  const char* value;           // "NAME"; nullptr: no value. For a mode: its arguments
  bool value_optional;         // only as --option=value (--report[=json])
  OptionCompletion completion;
  const char* words;           // kWords: the values, blank-separated
  const char* english;         // one paragraph each; wrapped where they are shown
  const char* german;
};

const std::vector<OptionEntry>& CommandLineOptions();
// The entry of an option by its long or short name in a scope; nullptr when unknown.
const OptionEntry* FindOption(const std::string& name, OptionScope scope);

// One option of an argument list as the parsers take it: "--name value", "--name=value"
// or a flag. `i` points at the option and is moved past its value.
struct TakenOption {
  const OptionEntry* entry = nullptr;
  std::string value;
  bool has_value = false;
};
// "" when args[*i] is an option of `scope` used correctly, else what is wrong.
std::string TakeOption(const std::vector<std::string>& args, size_t* i, OptionScope scope,
                       TakenOption* taken);
// An argument that is an option (or a mistyped one) rather than a file: "--..." and "-x".
// "-" alone is a file name.
bool LooksLikeOption(const std::string& arg);

// The accepted source files and the output formats, one entry each, for --help and the
// manual page.
struct FormatLine {
  std::string label;
  std::string text;
};
std::vector<FormatLine> InputFormats(int language);
// The name endings of accepted sources, lower case without the dot ("wav", "mp3", "flac"),
// as the readers take them (audio/source_reader.h).
std::vector<std::string> InputExtensions();
std::vector<FormatLine> OutputFormats(int language);

// The usage text of --help in a language (kGerman, kEnglish); `process_only`: the options
// of --process alone (`volumarizer --process --help`).
std::string UsageText(int language, bool process_only);
// `text` broken between words into lines of at most `width` characters (UTF-8 counted by
// characters; a longer word stands alone), every line after the first indented by
// `indent` further blanks.
std::string WrapText(const std::string& text, size_t width, size_t indent);

}  // namespace vol
