// The option table of the command line and the texts made from it.
#include "cli/options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "audio/mp3.h"
#include "audio/source_reader.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

using S = OptionScope;
using C = OptionCompletion;

// In characters, counted from the left edge. An option's text therefore wraps at 79 - 24 = 55
// characters.
constexpr size_t kHelpWidth = 79;
// The longest label here, "volumarizer --process [OPTIONS] FILE...", takes 41 characters with its
// two leading spaces and so still fits beside its text.
constexpr size_t kModeColumn = 44;     // the text beside a usage line
// The widest option labels, such as "--setup-file PATH", take 19 characters with the two leading
// spaces. A label of more than 23 would push its text to the next line.
constexpr size_t kOptionColumn = 24;   // the text beside an option
constexpr size_t kFormatColumn = 10;   // the text beside a format

// Both the parser and the help read this table, so a new row is accepted and described at once,
// though the caller of TakeOption still has to act on it. Rows print in table order within their
// scope. A null value means that the option takes none. A name may appear once in each scope, as
// --help and -- do, which is why lookups need the scope.
const std::vector<OptionEntry> kOptions = {
    // ---- modes: the first argument --------------------------------------------------
    {"--process", nullptr, S::kMode, "[OPTIONS] FILE...", false, C::kFile, nullptr,
     "process each FILE without the window, as START would",
     "jede Datei ohne Fenster bearbeiten, wie START es täte"},
    {"--generate-tests", nullptr, S::kMode, "[FOLDER]", false, C::kFolder, nullptr,
     "write the twenty sine test files without the dialogue (default FOLDER: the current "
     "folder)",
     "die zwanzig Sinus-Testdateien ohne Dialog schreiben (ohne FOLDER: in den aktuellen "
     "Ordner)"},
    {"--list-setups", nullptr, S::kMode, nullptr, false, C::kNone, nullptr,
     "print the names of the built-in setups, one a line",
     "die Namen der eingebauten Setups ausgeben, einen je Zeile"},
    {"--help", "-h", S::kMode, nullptr, false, C::kNone, nullptr,
     "this text (after --process: its options)",
     "dieser Text (nach --process: dessen Optionen)"},
    {"--version", "-V", S::kMode, nullptr, false, C::kNone, nullptr,
     "the version and the engine build",
     "die Version und der Engine-Build"},

    // ---- the window -----------------------------------------------------------------
    {"--scale", nullptr, S::kWindow, "N", false, C::kWords, "1 2 3 4",
     "the window's scale: every pixel of the 800 x 525 window shown N by N times (1 to 4); "
     "default: the largest factor that fits nine tenths of the screen",
     "Skalierung des Fensters: jedes Pixel des 800 x 525 großen Fensters N mal N groß (1 "
     "bis 4); ohne die Option: der größte Faktor, der in neun Zehntel des Bildschirms passt"},
    {"--", nullptr, S::kWindow, nullptr, false, C::kNone, nullptr,
     "ends the options: every later argument is a FILE",
     "beendet die Optionen: jedes spätere Argument ist eine Datei"},

    // ---- --process ------------------------------------------------------------------
    {"--setup", nullptr, S::kProcess, "NAME", false, C::kSetupName, nullptr,
     "apply the built-in setup of that name, as the SETUP box and the menus name it (case "
     "ignored; --list-setups prints them); default VOC_soft, the factory start setup",
     "das eingebaute Setup dieses Namens anwenden, wie es das SETUP-Feld und die Menüs "
     "nennen (Groß- und Kleinschreibung egal; --list-setups gibt sie aus); ohne die Option "
     "VOC_soft, das Start-Setup ab Werk"},
    {"--user-setup", nullptr, S::kProcess, "N", false, C::kWords,
     "1 2 3 4 5 6 7 8 9 10 11 12 13 14",
     "apply user setup slot N (1 to 14) of the user setups file instead",
     "stattdessen den Nutzer-Setup-Platz N (1 bis 14) der Setup-Datei anwenden"},
    {"--setup-file", nullptr, S::kProcess, "PATH", false, C::kFile, nullptr,
     "the user setups file to read; default VOLUMARIZER-SETUP-308 beside the program, or in "
     "~/.config/volumarizer/ when the program's folder is not writable",
     "die zu lesende Setup-Datei; ohne die Option VOLUMARIZER-SETUP-308 neben dem Programm "
     "oder in ~/.config/volumarizer/, wenn der Ordner des Programms nicht beschreibbar ist"},
    {"--output-format", nullptr, S::kProcess, "N", false, C::kWords, "1 2 3 4 5 6 7 8 9 wav",
     "the output-format field: 1 or wav = a copy in the source's format, 2 to 9 = MP3 at "
     "that field's bit rate for the source's channel count (see output formats); default 1",
     "das Feld für das Ausgabeformat: 1 oder wav = eine Kopie im Format der Quelle, 2 bis 9 "
     "= MP3 mit der Bitrate dieses Feldes für die Kanalzahl der Quelle (siehe "
     "Ausgabeformate); ohne die Option 1"},
    {"--output-dir", nullptr, S::kProcess, "DIR", false, C::kFolder, nullptr,
     "write the copies (and their working files) into DIR instead of beside each source, "
     "with their usual names; DIR is created when missing",
     "die Kopien (und ihre Arbeitsdateien) mit ihren üblichen Namen in DIR schreiben statt "
     "neben die Quelle; DIR wird angelegt, wenn es fehlt"},
    {"--lang", nullptr, S::kProcess, "de|en", false, C::kWords, "de en",
     "language of the messages; default from the locale (LC_ALL, LC_MESSAGES, LANG "
     "beginning with \"de\": German), else English",
     "Sprache der Meldungen; ohne die Option nach dem Locale (LC_ALL, LC_MESSAGES, LANG "
     "beginnend mit \"de\": Deutsch), sonst Englisch"},
    {"--quiet", nullptr, S::kProcess, nullptr, false, C::kNone, nullptr,
     "no progress display", "keine Fortschrittsanzeige"},
    {"--strip-metadata", nullptr, S::kProcess, nullptr, false, C::kNone, nullptr,
     "write the copy without the source's metadata (chunks, tags, pictures); default: the "
     "copy keeps them",
     "die Kopie ohne die Metadaten der Quelle schreiben (Chunks, Tags, Bilder); ohne die "
     "Option behält die Kopie sie"},
    {"--report", nullptr, S::kProcess, "json", true, C::kWords, "json text",
     "loudness of source and result (integrated LUFS, range LU, true peak dBTP, sample "
     "peak dBFS) under each result line; =json: one JSON object per line and file instead "
     "of the plain lines",
     "Lautheit von Quelle und Ergebnis (integriert LUFS, Bereich LU, True Peak dBTP, "
     "Sample-Peak dBFS) unter jeder Ergebniszeile; =json: stattdessen ein JSON-Objekt je "
     "Zeile und Datei"},
    {"--dry-run", nullptr, S::kProcess, nullptr, false, C::kNone, nullptr,
     "process and measure (the figures with --report), but write nothing beside the "
     "sources or in DIR (an MP3 source is decoded in the TEMP folder); each line names the "
     "copy that a run would write",
     "bearbeiten und messen (die Werte mit --report), aber nichts neben die Quellen oder in "
     "DIR schreiben (eine MP3-Quelle wird im TEMP-Ordner decodiert); jede Zeile nennt die "
     "Kopie, die ein Lauf schriebe"},
    {"--loudness", nullptr, S::kProcess, "LUFS", false, C::kNone, nullptr,
     "loudness target (-70 to 0): IN GAIN (-40 to +40 dB; the setup's limiter threshold "
     "stays) is searched, at most six passes, until the result lies within 0.1 LU of LUFS, "
     "under the true-peak ceiling; a target out of reach writes the nearest result with a "
     "warning (exit status 0)",
     "Lautheitsziel (-70 bis 0): IN GAIN (-40 bis +40 dB; die Limiter-Schwelle des Setups "
     "bleibt) wird gesucht, höchstens sechs Durchgänge, bis das Ergebnis höchstens 0,1 LU "
     "von LUFS abliegt, unter der True-Peak-Obergrenze; ein unerreichbares Ziel schreibt das "
     "nächste Ergebnis mit einer Warnung (Rückgabewert 0)"},
    {"--true-peak", nullptr, S::kProcess, "DBTP", false, C::kNone, nullptr,
     "true-peak ceiling (-30 to 0): a true-peak limiter after the chain, with or without "
     "--loudness; default: none, -1.0 with --loudness",
     "True-Peak-Obergrenze (-30 bis 0): ein True-Peak-Limiter nach der Kette, mit oder ohne "
     "--loudness; ohne die Option keiner, mit --loudness -1,0"},
    {"--album", nullptr, S::kProcess, nullptr, false, C::kNone, nullptr,
     "with --loudness: one IN GAIN for all FILEs, so that they meet the target as one "
     "programme; quieter tracks stay quieter, each keeps the ceiling",
     "mit --loudness: ein IN GAIN für alle Dateien, sodass sie das Ziel als ein Programm "
     "erreichen; leisere Titel bleiben leiser, jeder hält die Obergrenze"},
    {"--jobs", nullptr, S::kProcess, "N", false, C::kNone, nullptr,
     "process N files at once (1 to 64); the lines stay in argument order; default: as "
     "many as the usable processors serve, each run with its own helper threads",
     "N Dateien zugleich bearbeiten (1 bis 64); die Zeilen bleiben in der Reihenfolge der "
     "Argumente; ohne die Option: so viele, wie die nutzbaren Prozessoren samt den "
     "Hilfsthreads jedes Laufs tragen"},
    {"--help", "-h", S::kProcess, nullptr, false, C::kNone, nullptr,
     "these options", "diese Optionen"},
    {"--", nullptr, S::kProcess, nullptr, false, C::kNone, nullptr,
     "ends the options: every later argument is a FILE",
     "beendet die Optionen: jedes spätere Argument ist eine Datei"},
};

// Every value other than kGerman, 0 included, gives the English texts.
bool German(int language) { return language == kGerman; }

// ".wav, .mp3, .flac ..." of the accepted names.
std::string ExtensionList() {
  std::string list;
  // The first name gets only its point and each later one a comma before it: wav and mp3 become
  // ".wav, .mp3".
  for (const std::string& e : InputExtensions()) list += (list.empty() ? "." : ", .") + e;
  return list;
}

// Characters, not bytes, of a UTF-8 text.
size_t Width(const std::string& s) {
  size_t n = 0;
  // Skips the UTF-8 continuation bytes, whose top two bits are 10. The German "täte" has five
  // bytes but counts as 4, so columns with umlauts still line up.
  for (const unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// "--setup NAME", "--report[=json]", "--help, -h"
std::string OptionLabel(const OptionEntry& o) {
  std::string label = o.name;
  // The brackets tell the reader that an optional value must be joined with "=", which is the only
  // form TakeOption takes for it.
  if (o.value) label += o.value_optional ? std::string("[=") + o.value + "]" : std::string(" ") + o.value;
  if (o.short_name) label += std::string(", ") + o.short_name;
  return label;
}

// A label and its wrapped text in two columns.
void Row(std::string* out, const std::string& label, const std::string& text, size_t column) {
  std::string line = "  " + label;
  // The 1 keeps at least one space between label and text. A longer label gets a line of its own,
  // and the text starts below it at the same column. The test also keeps the subtraction in the
  // padding from going below zero, as both numbers are unsigned.
  if (Width(line) + 1 > column) {
    *out += line + "\n";
    line.clear();
  }
  // The size is in bytes and the gap in characters, so the gap is added to the size instead of
  // resizing to the column. "  --jobs N" has 10 characters and gets 14 spaces to reach column 24.
  line.resize(line.size() + (column - Width(line)), ' ');
  *out += line + WrapText(text, kHelpWidth - column, column) + "\n";
}

}  // namespace

// The table lives until the program ends, so callers may keep the reference and pointers to its
// rows.
const std::vector<OptionEntry>& CommandLineOptions() { return kOptions; }

// Compares the whole name, with case; abbreviations do not match. Answers null when the scope has
// no such option, and otherwise a pointer into the constant table.
const OptionEntry* FindOption(const std::string& name, OptionScope scope) {
  for (const OptionEntry& o : kOptions) {
    if (o.scope != scope) continue;
    // The short name is tested for null first, because a std::string must not be compared with a
    // null pointer.
    if (name == o.name || (o.short_name && name == o.short_name)) return &o;
  }
  return nullptr;
}

// A lone "-" is not an option, but "--" is. A negative number such as "-14" looks like one too, so
// a value that follows its option must be taken by TakeOption and not be put to this test.
bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Splits off a value joined with "=", looks the name up in the scope, then checks the value
// against the table row. An empty answer means success, anything else is the message for the user.
// *i must be a valid index. It moves only when the value is the next argument and then rests on
// that value, so the caller steps on by one in either case.
std::string TakeOption(const std::vector<std::string>& args, size_t* i, OptionScope scope,
                       TakenOption* taken) {
  const std::string& arg = args[*i];
  std::string name = arg;
  *taken = TakenOption{};
  const size_t equals = arg.find('=');
  // Only arguments with two dashes are split, at the first "=": "--setup-file=a=b" gives the value
  // "a=b". "-h=x" is looked up whole and ends as an unknown option.
  if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
    name = arg.substr(0, equals);
    taken->value = arg.substr(equals + 1);
    // Set even when nothing follows the "=", so "--setup=" passes with an empty value that the
    // caller has to judge, while "--quiet=" is refused below.
    taken->has_value = true;
  }
  const OptionEntry* entry = FindOption(name, scope);
  if (!entry) return "unknown option '" + name + "'";
  if (!entry->value && taken->has_value) return "option '" + name + "' takes no value";
  // An optional value is not looked for in the next argument: after "--report json" the word json
  // is left over as an argument of its own.
  if (entry->value && !entry->value_optional && !taken->has_value) {
    if (*i + 1 >= args.size()) return "option '" + name + "' needs an argument";
    // Taken whatever it looks like. That lets "--loudness -14" work, but it also means "--setup
    // --quiet" takes "--quiet" as the setup's name.
    taken->value = args[++*i];
    taken->has_value = true;
  }
  // Filled in only after all checks have passed, so the caller should look at the returned message
  // before using the entry.
  taken->entry = entry;
  return std::string();
}

// The row of names is built from ExtensionList and follows the accepted patterns by itself. The
// other rows are fixed text in two languages and have to be changed by hand when the readers
// change.
std::vector<FormatLine> InputFormats(int language) {
  const bool de = German(language);
  return {
      {"WAV", de ? "jedes gültige Layout (auch RF64/BW64, über 2 GB, hinter einem MUSIFILE-Kopf), "
                   "8 bis 32 Bit PCM, 32 und 64 Bit Float, mono oder Stereo, 8 bis 384 kHz"
                 : "every valid layout (RF64/BW64 too, over 2 GB, behind a MUSIFILE header), 8- "
                   "to 32-bit PCM, 32- and 64-bit float, mono or stereo, 8 to 384 kHz"},
      {"MP3", de ? "durch lame decodiert" : "decoded by lame"},
      {de ? "andere" : "others", de ? "FLAC, Ogg Vorbis, Opus, AIFF/AIFC, W64, CAF und was libsndfile sonst "
                         "liest; andere Abtastraten werden umgerechnet und die Kopie zurück"
                       : "FLAC, Ogg Vorbis, Opus, AIFF/AIFC, W64, CAF and the rest of what "
                         "libsndfile reads; other rates are converted, and the copy back"},
      {de ? "Namen" : "names", (de ? "mit der Endung " : "ending in ") + ExtensionList() +
                                   (de ? " (Groß- oder Kleinschreibung)" : " (either case)")},
  };
}

std::vector<std::string> InputExtensions() {
  std::vector<std::string> extensions;
  for (const std::string& pattern : AudioExtensionPatterns()) {   // "*.wav", "*.WAV", ...
    // Drops the "*." of the pattern, which must be at least two characters long, as substr throws
    // beyond the end.
    const std::string e = Lower(pattern.substr(2));
    // Patterns that differ only in case fall together here: "*.wav" and "*.WAV" leave one "wav",
    // at the place of the first.
    if (std::find(extensions.begin(), extensions.end(), e) == extensions.end()) extensions.push_back(e);
  }
  return extensions;
}

std::vector<FormatLine> OutputFormats(int language) {
  const bool de = German(language);
  std::vector<FormatLine> lines;
  lines.push_back({"1, wav", de ? "Kopie im Format der Quelle: NAME---copy.WAV für .wav, sonst "
                                  "NAME---copy mit der Endung der Quelle (NAME---copy.flac)"
                                : "a copy in the source's format: NAME---copy.WAV for .wav, else "
                                  "NAME---copy with the source's extension (NAME---copy.flac)"});
  // Starts at 2 because field 1 is the copy in the source's format. The range follows
  // kOutputFormatMax, but the --output-format row of the table spells out its numbers, so the two
  // must be changed together.
  for (int n = 2; n <= kOutputFormatMax; ++n) {
    // The rates come from Mp3BitRate, asked for two channels and then for one, so the help has no
    // figures of its own to keep up to date.
    lines.push_back({std::to_string(n), "MP3 NAME--3copy.MP3: " + std::to_string(Mp3BitRate(n, 2)) +
                                            " kbit/s " + (de ? "Stereo, " : "stereo, ") +
                                            std::to_string(Mp3BitRate(n, 1)) + " kbit/s mono"});
  }
  return lines;
}

// Fills each line with as many words as fit and breaks only at spaces. The first line gets no
// indent, since the caller has already put the label there, and the indent does not count towards
// the width. At width 10, "one two three four" becomes "one two" and "three four". An empty text
// gives an empty string.
std::string WrapText(const std::string& text, size_t width, size_t indent) {
  std::string out, line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    // After the last word this lands beyond the end of the text, which ends the loop.
    from = to + 1;
    // The 1 is the space before the word; a line of exactly the width still fits. With an empty
    // line the word is taken at any length, so an overlong word stands alone and sticks out
    // instead of being cut.
    if (!line.empty() && Width(line) + 1 + Width(word) > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line carries no newline; Row adds it.
  return out + line;
}

// Both forms end with the same file formats and exit codes. They differ in the middle:
// process_only lists just the --process options, while the full text also has the usage lines and
// the window's options.
std::string UsageText(int language, bool process_only) {
  const bool de = German(language);
  const auto text = [de](const OptionEntry& o) { return std::string(de ? o.german : o.english); };
  std::string out;
  // Goes through the whole table for each scope, so the rows of one scope need not stand together.
  const auto options = [&](OptionScope scope) {
    for (const OptionEntry& o : kOptions)
      if (o.scope == scope) Row(&out, OptionLabel(o), text(o), kOptionColumn);
  };
  if (process_only) {
    out += de ? "Aufruf: volumarizer --process [OPTIONS] FILE...\n\nOptionen von --process:\n"
              : "usage: volumarizer --process [OPTIONS] FILE...\n\noptions of --process:\n";
    options(OptionScope::kProcess);
  } else {
    out += de ? "Aufruf:\n" : "usage:\n";
    Row(&out, "volumarizer [--scale N] [FILE...]",
        de ? "das Fenster öffnen, die Dateien als Stapelliste (eine einzelne geladen)"
           : "open the window with the FILEs as the batch list (one is simply loaded)",
        kModeColumn);
    for (const OptionEntry& o : kOptions) {
      if (o.scope != OptionScope::kMode) continue;
      // Modes get their own label instead of OptionLabel's: a full usage line with the program's
      // name, where " | " sets the short form apart as an alternative.
      std::string label = std::string("volumarizer ") + o.name;
      if (o.value) label += std::string(" ") + o.value;
      if (o.short_name) label += std::string(" | ") + o.short_name;
      Row(&out, label, text(o), kModeColumn);
    }
    out += de ? "\nOptionen des Fensters:\n" : "\noptions of the window:\n";
    options(OptionScope::kWindow);
    out += de ? "\nOptionen von --process:\n" : "\noptions of --process:\n";
    options(OptionScope::kProcess);
    out += de ? "\nJede Option mit Wert nimmt auch die Form --option=Wert.\n"
              : "\nEvery option with a value also takes the form --option=value.\n";
  }
  out += de ? "\nAngenommene Dateien:\n" : "\naccepted files:\n";
  for (const FormatLine& f : InputFormats(language)) Row(&out, f.label, f.text, kFormatColumn);
  out += de ? "\nAusgabeformate (--output-format N):\n" : "\noutput formats (--output-format N):\n";
  for (const FormatLine& f : OutputFormats(language)) Row(&out, f.label, f.text, kFormatColumn);
  // These numbers are plain text. They have to agree with kExitFailed and kExitUsage, which the
  // headers define.
  out += de ? "\nRückgabewert: 0 jede Datei bearbeitet, 1 eine Datei scheiterte, 2 Aufruffehler\n"
            : "\nexit status: 0 every file processed, 1 a file failed, 2 usage error\n";
  if (!process_only)
    out += de ? "Mehr in der Handbuchseite: man volumarizer\n"
              : "More in the manual page: man volumarizer\n";
  return out;
}

}  // namespace vol
