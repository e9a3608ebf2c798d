// Makes the manual page and the bash completion from their templates and the program's
// option table (cli/options.cpp), so that both list exactly the options the program takes.
//   volumarizer_docgen man TEMPLATE OUTPUT VERSION DATE
//   volumarizer_docgen completion TEMPLATE OUTPUT
// A template line that holds only @NAME@ is replaced by that part; @NAME@ inside a line
// by a piece of text.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "settings/settings_text.h"

namespace {

using vol::OptionCompletion;
using vol::OptionScope;
using vol::OptionEntry;

// ---- the manual page ------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped, no control word at a line's start.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // One pass over the characters, so the backslashes put in for escapes are not escaped again:
    // "--scale" becomes "\-\-scale".
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // roff takes a dot or an apostrophe at a line's start for a request, so the zero-width \& goes
  // before it and ".x" becomes "\&.x". The first character of the whole text alone is tested, so
  // the text should be a single line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Escapes s itself before the font codes go round it, so callers pass raw text; text already
// escaped would have its backslashes doubled up as \e.
std::string Bold(const std::string& s) { return "\\fB" + Roff(s) + "\\fR"; }

// A value's placeholder in italics, its brackets, bars and dots upright.
std::string Placeholder(const std::string& value) {
  std::string out, word;
  // Puts the word gathered so far into italics and starts a new one. An empty word adds nothing,
  // so neighbouring separators as in "..." leave no empty font changes behind.
  const auto flush = [&] {
    if (!word.empty()) out += "\\fI" + Roff(word) + "\\fR";
    word.clear();
  };
  for (const char c : value) {
    // Separators go out upright and unescaped, as none of them is a backslash or a hyphen:
    // "[FILE...]" becomes "[\fIFILE\fR...]".
    if (c == '[' || c == ']' || c == '.' || c == '|' || c == ' ') {
      flush();
      out += c;
    } else {
      word += c;
    }
  }
  // The last word has no separator after it to flush it.
  flush();
  return out;
}

std::string RoffLabel(const OptionEntry& o) {
  std::string label = Bold(o.name);
  // value and short_name may be null and are tested before a string is made of them. With the
  // value N and the short name -x, an optional value gives "--name[=N], -x" and a required one
  // "--name N, -x".
  if (o.value) {
    label += o.value_optional ? "[" + Bold("=") + Placeholder(o.value) + "]" : " " + Placeholder(o.value);
  }
  if (o.short_name) label += ", " + Bold(o.short_name);
  return label;
}

std::string RoffOptions(OptionScope scope) {
  std::string out;
  for (const OptionEntry& o : vol::CommandLineOptions()) {
    if (o.scope != scope) continue;
    // .TP takes the next line as the tag and what follows as the indented text, so the label has
    // to stay on one line of its own.
    out += ".TP\n" + RoffLabel(o) + "\n" + Roff(o.english) + "\n";
  }
  return out;
}

// A list without blank lines between its entries.
std::string RoffFormats(const std::vector<vol::FormatLine>& lines) {
  // .PD 0 removes the space between paragraphs, and the closing .PD without an argument restores
  // the default for the rest of the page.
  std::string out = ".PD 0\n";
  for (const vol::FormatLine& f : lines) out += ".TP 8\n" + Bold(f.label) + "\n" + Roff(f.text) + "\n";
  return out + ".PD\n";
}

std::string RoffSynopsis() {
  // The ordinary call is written out here; the loop then adds one line for each mode in the table,
  // with .br keeping each call on a line of its own.
  std::string out = ".B volumarizer\n[" + Bold("--scale") + " " + Placeholder("N") + "] [" +
                    Placeholder("FILE") + "...]\n";
  for (const OptionEntry& o : vol::CommandLineOptions()) {
    if (o.scope != OptionScope::kMode) continue;
    out += ".br\n.B volumarizer\n" + Bold(o.name);
    if (o.value) out += " " + Placeholder(o.value);
    if (o.short_name) out += " | " + Bold(o.short_name);
    out += "\n";
  }
  return out;
}

std::string RoffModes() {
  std::string out;
  for (const OptionEntry& o : vol::CommandLineOptions()) {
    if (o.scope != OptionScope::kMode) continue;
    // The same table entries as in the synopsis, now with their description, and the short name
    // after a comma instead of a bar.
    out += ".TP\n" + Bold(o.name);
    if (o.value) out += " " + Placeholder(o.value);
    if (o.short_name) out += ", " + Bold(o.short_name);
    out += "\n" + Roff(o.english) + "\n";
  }
  return out;
}

// ---- the completion -------------------------------------------------------------------

std::string Names(OptionScope scope) {
  std::string out;
  for (const OptionEntry& o : vol::CommandLineOptions()) {
    // "--" is left out of the names offered. The name is made a string first, since comparing the
    // bare pointers would not compare the text.
    if (o.scope != scope || std::string(o.name) == "--") continue;
    out += (out.empty() ? "" : " ") + std::string(o.name);
  }
  return out;
}

std::string PlainModes() {
  std::string out;
  for (const OptionEntry& o : vol::CommandLineOptions()) {
    // Modes that take a value are passed over. The rest are joined with " | ", the form bash uses
    // for alternatives in a case pattern, long and short names alike.
    if (o.scope != OptionScope::kMode || o.value) continue;
    out += (out.empty() ? "" : " | ") + std::string(o.name);
    if (o.short_name) out += " | " + std::string(o.short_name);
  }
  return out;
}

std::string Extensions() {
  std::string out;
  for (const std::string& e : vol::InputExtensions()) out += (out.empty() ? "" : "|") + e;
  return out;
}

// The arm of `case $prev` for an option's value.
std::string ValueCases() {
  std::string out;
  for (const OptionEntry& o : vol::CommandLineOptions()) {
    // Modes are skipped even when they take a value; options without a value need no arm.
    if (o.scope == OptionScope::kMode || !o.value) continue;
    std::string action;
    switch (o.completion) {
      case OptionCompletion::kNone: action = "return"; break;
      case OptionCompletion::kFile: action = "_filedir; return"; break;
      case OptionCompletion::kFolder: action = "_filedir -d; return"; break;
      case OptionCompletion::kSetupName: action = "_volumarizer_setups \"$1\"; return"; break;
      // The words land between double quotes in the generated script, so bash still expands a $ or
      // a backquote in them.
      case OptionCompletion::kWords:
        action = "COMPREPLY=($(compgen -W \"" + std::string(o.words) + "\" -- \"$cur\")); return";
        break;
    }
    // a value that only follows "=" is completed there alone
    if (o.value_optional) action = "if $split; then " + action + "; fi";
    out += "        " + std::string(o.name) + ")\n            " + action + "\n            ;;\n";
  }
  // Drops the newline after the last ";;", so the text brings no line break of its own where Fill
  // sets it inside a line.
  if (!out.empty()) out.pop_back();
  return out;
}

// ---- templates ------------------------------------------------------------------------

bool Fill(const std::string& in_path, const std::string& out_path,
          const std::map<std::string, std::string>& parts) {
  std::ifstream in(in_path);
  if (!in) {
    std::fprintf(stderr, "volumarizer_docgen: cannot read %s\n", in_path.c_str());
    return false;
  }
  // The result is gathered in memory, so the output file is not touched until the template has
  // been read.
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    for (const auto& [name, text] : parts) {
      const std::string key = "@" + name + "@";
      if (line == key) {
        // The part stands for the whole line. Its last newline goes, because one is written after
        // each line below, and the break keeps the remaining names from being looked for in it.
        line = text;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        break;
      }
      // The search goes on behind the inserted text, so a text that holds its own key cannot loop
      // for ever. Names later in the map's order are still replaced inside it.
      for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + text.size()))
        line.replace(at, key.size(), text);
    }
    out << line << "\n";
  }
  std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
  file << out.str();
  // Closing flushes the buffer, so the test below sees a failed write, such as on a full disk, as
  // well as a failed open.
  file.close();
  if (!file) {
    std::fprintf(stderr, "volumarizer_docgen: cannot write %s\n", out_path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "man") {
    // The Roff functions return text already escaped; VERSION is escaped here, and DATE goes in as
    // it was given.
    const std::map<std::string, std::string> parts = {
        {"VERSION", Roff(args[3])},
        {"DATE", args[4]},
        {"SYNOPSIS", RoffSynopsis()},
        {"MODES", RoffModes()},
        {"WINDOW_OPTIONS", RoffOptions(OptionScope::kWindow)},
        {"PROCESS_OPTIONS", RoffOptions(OptionScope::kProcess)},
        {"INPUT_FORMATS", RoffFormats(vol::InputFormats(vol::kEnglish))},
        {"OUTPUT_FORMATS", RoffFormats(vol::OutputFormats(vol::kEnglish))},
    };
    return Fill(args[1], args[2], parts) ? 0 : 1;
  }
  if (args.size() == 3 && args[0] == "completion") {
    // Some names are the same as for the manual page, but here they hold plain lists for bash,
    // without roff escapes.
    const std::map<std::string, std::string> parts = {
        {"VALUE_CASES", ValueCases()},
        {"MODES", Names(OptionScope::kMode)},
        {"WINDOW_OPTIONS", Names(OptionScope::kWindow)},
        {"PROCESS_OPTIONS", Names(OptionScope::kProcess)},
        {"PLAIN_MODES", PlainModes()},
        {"EXTENSIONS", Extensions()},
    };
    return Fill(args[1], args[2], parts) ? 0 : 1;
  }
  // Wrong arguments end with status 2, a file that cannot be read or written with 1, so a build
  // can tell them apart.
  std::fprintf(stderr,
               "usage: volumarizer_docgen man TEMPLATE OUTPUT VERSION DATE\n"
               "       volumarizer_docgen completion TEMPLATE OUTPUT\n");
  return 2;
}
