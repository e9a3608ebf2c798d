// The result and failure lines of the command line, as text and as JSON.
#include "cli/report.h"

#include <cmath>
#include <string>

#include "audio/loudness.h"
#include "cli/command_line.h"
#include "cli/report_names.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol::cli {

namespace {

// A JSON string with its quotes (valid UTF-8 whatever the text holds).
std::string JsonString(const std::string& s) { return JsonText(s); }

// A name as a JSON field, with its exact bytes beside it when it is not UTF-8.
std::string JsonName(const char* field, const std::string& name) {
  std::string j = "\"" + std::string(field) + "\": " + JsonText(name);
  if (!IsUtf8(name)) j += ", \"" + std::string(field) + "_hex\": \"" + HexBytes(name) + "\"";
  return j;
}

// Figures not marked valid become null, so source_loudness and result_loudness stand in each
// result line, and a reader must accept null in place of the object.
std::string JsonFigures(const LoudnessFigures& f) {
  if (!f.valid) return "null";
  return "{\"integrated_lufs\": " + JsonNumber(f.integrated_lufs) +
         ", \"range_lu\": " + JsonNumber(f.range_lu) +
         ", \"true_peak_dbtp\": " + JsonNumber(f.true_peak_dbtp) +
         ", \"sample_peak_dbfs\": " + JsonNumber(f.sample_peak_dbfs) + "}";
}

}  // namespace

// The source goes through JsonName as in JsonResultLine, so both kinds of line can be matched by
// the same field; "ok" tells them apart.
std::string JsonFailureLine(const std::string& file, const std::string& reason) {
  return "{" + JsonName("source", file) + ", \"ok\": false, \"error\": " + JsonString(reason) + "}\n";
}

std::string JsonResultLine(const ResultFacts& facts, const Shared& shared) {
  const ProcessOptions& o = *shared.options;
  const TargetAccount* target = facts.target;
  const double ceiling = o.ceiling_dbtp;
  // The same condition sets TruePeakCeiling in RunPass. Both must change together, or the report
  // would name a ceiling that the run did not apply.
  const bool ceiling_on = o.ceiling_given || o.target;
  // The dry_run field appears only when true; a reader takes its absence as a written copy.
  std::string j = "{" + JsonName("source", facts.source) + ", \"ok\": true, " + JsonName("copy", facts.copy) +
                  (o.dry_run ? ", \"dry_run\": true" : "") +
                  ", \"setup\": " + JsonString(shared.setup_name) + ", \"seconds\": " + Fixed(facts.seconds, 3) +
                  ", \"processing_seconds\": " + Fixed(facts.processing_seconds, 3) +
                  ", \"source_loudness\": " + JsonFigures(facts.source_figures) +
                  ", \"result_loudness\": " + JsonFigures(facts.result_figures);
  if (ceiling_on) j += ", \"true_peak_ceiling_dbtp\": " + JsonNumber(ceiling);
  if (target) {
    // The limiter threshold is a linear sample value, given here in dB relative to full scale:
    // half of kFullScale gives 20 * log10(0.5), about -6.02 dB, and kFullScale itself gives 0. The
    // cast keeps the division in floating point; a whole-number quotient would drop to 0 below
    // full scale.
    j += ", \"target\": {\"integrated_lufs\": " + JsonNumber(o.target_lufs) +
         ", \"true_peak_dbtp\": " + JsonNumber(ceiling) + ", \"passes\": " +
         std::to_string(target->passes) + ", \"in_gain_db\": " + JsonNumber(target->gain_db) +
         ", \"limiter_threshold_db\": " +
         JsonNumber(20.0 * std::log10(shared.limiter_threshold / static_cast<double>(kFullScale))) +
         ", \"target_reached\": " + (target->reached ? "true" : "false");
    // Without an album both fields are left out, so album_lufs never shows up as a meaningless 0.
    if (target->album) j += ", \"album\": true, \"album_lufs\": " + JsonNumber(target->album_lufs);
    j += "}";
  }
  return j + "}\n";
}

std::string TextResultLines(const ResultFacts& facts, const Shared& shared) {
  const ProcessOptions& o = *shared.options;
  const int language = shared.language;
  const TargetAccount* target = facts.target;
  const double ceiling = o.ceiling_dbtp;
  const bool ceiling_on = o.ceiling_given || o.target;
  // ShownName keeps a newline inside a name from splitting this line. Only the program's own words
  // pass through Plain; the names do not.
  std::string out =
      ShownName(facts.source) + " -> " + ShownName(facts.copy) +
      (o.dry_run ? " (" + Plain(Lang(language, "Probelauf, nicht geschrieben", "dry run, not written")) + ")"
                 : std::string()) +
      "\n";
  if (o.report == Report::kText) {
    // The spaces inside the source, result and target labels make them equally long within a
    // language, so the figures start in the same column.
    out += "  " + Plain(Lang(language, "Quelle:  ", "source: ")) + " " + LoudnessLine(facts.source_figures, language) + "\n";
    out += "  " + Plain(Lang(language, "Ergebnis:", "result: ")) + " " + LoudnessLine(facts.result_figures, language) + "\n";
    // The target line already names the ceiling, so the separate ceiling line is for runs without
    // a target. A target of -16 LUFS under -1 dBTP, met in 2 passes, ends as "-16.0 LUFS, -1.0
    // dBTP: 2 passes, IN GAIN 3.50 dB".
    if (target)
      out += "  " + Plain(Lang(language, "Ziel:    ", "target: ")) + " " + Fixed(o.target_lufs, 1) + " LUFS, " +
               Fixed(ceiling, 1) + " dBTP" + (target->album ? Plain(Lang(language, " (Album: ", " (album: ")) +
                                                                 Fixed(target->album_lufs, 1) + " LUFS)"
                                                           : std::string()) +
               ": " + std::to_string(target->passes) + " " +
               Plain(Lang(language, "Durchgänge, IN GAIN", "passes, IN GAIN")) + " " +
               Fixed(target->gain_db, 2) + " dB" +
               (target->reached ? std::string() : Plain(Lang(language, ", nicht erreicht", ", not reached"))) + "\n";
    else if (ceiling_on)
      out += "  " + Plain(Lang(language, "Grenze:", "ceiling:")) + " " + Fixed(ceiling, 1) + " dBTP\n";
  }
  return out;
}

}  // namespace vol::cli
