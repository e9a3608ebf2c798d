// Hover hints: finds the panel element under a resting pointer and puts its two
// explaining lines, in the current language and with the current values, on the hint line.
#include "panel/hints.h"

#include <cmath>
#include <cstdio>

#include "app/messages.h"
#include "app/state.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Milliseconds that ShowHoverHint waits after it has drawn the hint of a gate switch; the other
// elements get no wait.
constexpr int kGateHintPauseMs = 80;
// ShownFileName shows a name of exactly 45 characters in full; shortening starts at 46.
constexpr size_t kLongestShownFileName = 45;
// Three dots plus 42 characters make 45 again, so a shortened name fills exactly the width of the
// longest full one. Change both constants together.
constexpr size_t kShownFileNameTail = 42;

// The text of the current language, code page 437.
std::string L(const char* german, const char* english) {
  return Lang(g.UiLanguage, german, english);
}

// Used as left padding, to start a text at a fixed column of the hint line.
std::string Blanks(size_t n) { return std::string(n, ' '); }

std::string Int(long long v) { return std::to_string(v); }

// A threshold hint's first line: the text, then the threshold in dBFS and in percent of full
// scale (an amplitude of 328 is 1 %).
std::string ThresholdLine(const char* german, const char* english, long long db,
                          int32_t amplitude) {
  // The added 0.1 lets values just below a whole percent count as that percent: 16384 / 328 =
  // 49.95 becomes 50.05 and shows 50, while 16000 / 328 = 48.78 still shows 48.
  const long long percent = static_cast<long long>(std::floor(amplitude / 328.0 + 0.1));
  return L(german, english) + Int(db) + " dBFS = " + Int(percent) + " %";
}

// ---- buttons and switches -----------------------------------------------------------

// The hints that change with the language alone: both lines in German and in English.
struct FixedHint {
  // The search key of FixedHintLines, which takes the first row that carries it.
  PanelElement element;
  // The four texts go line by line and, within a line, German before English. The table fills them
  // by position and all have the same type, so the compiler does not notice two swapped texts.
  const char* german1;
  const char* english1;
  const char* german2;
  const char* english2;
};
// The elements listed here have to match the group of cases in ComposeHoverHint that calls
// FixedHintLines. An element sent there without a row of its own gets no new text.
constexpr FixedHint kFixedHints[] = {
    {PanelElement::kExit,
     " KLICK= BEENDE VOLUMARIZER.", " CLICK= EXIT VOLUMARIZER.",
     "", ""},
    {PanelElement::kInfo,
     " KLICK= Mehrseitige Informationen.", " CLICK= Infopages.",
     "", ""},
    {PanelElement::kWebLink,
     " KLICK öffnet Internet-Browser.", " CLICK opens internet-browser.",
     "", ""},
    {PanelElement::kOpen,
     " Klick = öffne EINE Audio-Datei.  WAV oder MP3. (MP3, nur wenn LAME.EXE vorhanden.)",
     " Click = open ONE audio-file. WAV or MP3. (MP3, only if LAME.EXE available.)",
     " Ganzer Ordner: F11.     Stapel: drag-and-drop via Dateimanager. Siehe INFO.",
     " Entire folder: F11.       Batch: drag-and-drop via file manager. See INFO."},
    {PanelElement::kInGain,
     " KLICK= Drehe INPUT GAIN. Danach zum leveler (wenn AUTO an ist) und danach compressor.",
     " CLICK= Change INPUT GAIN. Result-Level meets leveler (if AUTO is on) and then compressor.",
     "        Bester Wert: Gain reduction sollte durchschnittlich nicht zu stark arbeiten.",
     "        Best value: Gain reduction should not work too much on average."},
    {PanelElement::kHpf,
     " KLICK= Schalte Hochpassfilter (Trittschall, Ploppen).    Reduziert Bass, schaltbare Frequenz. ",
     " CLICK= Switch highpass-filter (footfall, plopp).     Reduces Bass. Switchable frequency.",
     "        Beachte: Die Rechenzeit verlängert sich erheblich.         F2 zeigt Diagramm.",
     "        Time consumtion rises  when HPF is activated.            F2 shows diagram."},
    {PanelElement::kBypass,
     " KLICK= Schalte Multiband-Bereich BYPASS an/aus. OUT-Regler bleiben als Klangregler aktiv.",
     " CLICK= Toggle Multiband-Section BYPASS on/off. OUT-Knobs stay active for sound.",
     " Schaltzustand wird in Setups gespeichert, ab Version V49.  (Ratio 1:1 ist auch Bypass.)",
     " Will be stored in setups, version V49 and up.    (Ratio 1:1 is Bypass, too)"},
    {PanelElement::kFactorySetup,
     " KLICK= Hersteller-Setup anwenden.  Vorschlag: Anpassung dann nur noch mit IN GAIN.",
     " Click= Apply factory-setup. Proposal: adjust then only with IN GAIN.",
     "        Man kann dann aber auch alle andren Regler noch abstimmen.",
     "        Of course, you may adjust then all other values, too."},
};

// Looks the element up in kFixedHints and picks the language at the time of the call, so a
// language switch shows with the next hint. Without a matching row both strings keep what they
// held before.
void FixedHintLines(PanelElement element, std::string* l1, std::string* l2) {
  for (const FixedHint& h : kFixedHints) {
    if (h.element != element) continue;
    *l1 = L(h.german1, h.english1);
    *l2 = L(h.german2, h.english2);
    return;
  }
}

void XoHint(std::string* l1, std::string* l2) {
  static const char* const kNow[3] = {"250 Hz.", "450 Hz.", "690 Hz."};
  int xo = g.Settings.Crossover;
  // A setting outside 0..2 is shown as 250 Hz, which keeps the index inside kNow. Only the local
  // copy changes, not g.Settings.
  if (xo < 0 || xo > 2) xo = 0;
  *l1 = L(" KLICK= untere Trennfrequenz schalten:  250 Hz / 450 Hz / 690 Hz.  Ist jetzt ",
          " CLICK= Toggle lower crossover frequency:  250 Hz / 450 Hz / 690 Hz.  Now it's ") +
        kNow[xo];
  *l2 = L(" Diagramme ansehen: Maus auf Equalizer parken und F2 drücken ...",
          " Show diagrams: park mouse on equalizer and press F2 ...");
}

// Chooses between three situations: no file loaded, a file with a batch waiting, and a single
// file.
void StartHint(std::string* l1, std::string* l2) {
  // Without a loaded file there is nothing to start, so the hint tells how to open one and the
  // function ends before the texts about processing.
  if (g.LoadedPath.empty()) {
    *l1 = L(" Audio-Quelldatei öffnen: O-Taste oder OPEN-Button.  F11 lädt ganzen Ordner.",
            " Open source audio-file:  O-key  or OPEN-button.   F11 loads entire folder.");
    *l2 = L(" Liste öffnen:  mit drag-and-drop  via Dateimanager. Beachte INFO.",
            " Open a batch:  drag-and-drop via file manager. See INFO.");
    return;
  }
  // Only the first line depends on the batch, where it adds the F12 key. The warning about
  // overwriting the copy stands after the if/else and goes with both cases.
  if (g.Batch.BatchCount != 0)
    *l1 = L(" KLICK= Starte Bearbeitung nur diese Datei.                       F12: Starte Stapel.",
            " CLICK= start processor only this file.                        F12: start batch.");
  else
    *l1 = L(" KLICK= Starte Bearbeitung. Original -> Dynamik-Kompression -> Copy.",
            " CLICK= start processor. Original -> dynamic-compression -> Copy.");
  *l2 = L(" ACHTUNG: vorherige Copy wird überschrieben. Original-Datei bleibt unverändert.",
          " ATTENTION: latest copy  will be overwritten. Original file stays unchanged.");
}

void MoreVocalHint(std::string* l1, std::string* l2) {
  *l1 = Blanks(60) + L(" KLICK= Mehr VOKAL SETUPS", " Click= More VOCAL SETUPS.");
  *l2 = " ";
}

void MoreInstrumentHint(std::string* l1, std::string* l2) {
  *l1 = Blanks(60) + L(" KLICK= Mehr INSTRUMENT SETUPS", " Click= More INSTRUMENT SETUPS.");
  *l2 = " ";
}

// Written in the language that a click switches to.
void LanguageHint(std::string* l1, std::string* l2) {
  *l1 = Blanks(50) + L("CLICK= change language.", "KLICK= Sprache wechseln.");
  *l2 = "";
}

// ---- value-dependent hints ----------------------------------------------------------

void LevelerHint(std::string* l1, std::string* l2) {
  // The cast forces a floating-point division; in integers the quotient would be 0 for a threshold
  // below full scale. The threshold has to be above 0, as the logarithm below has no finite value
  // for 0.
  const double ratio = g.Settings.LevelerThreshold / static_cast<double>(kFullScale);
  // Floor rounds towards the lower dB, and the added 0.05 keeps a value a hair under a whole dB
  // from dropping one further: half of full scale is -6.02 dB, becomes -5.97 and shows -6 instead
  // of -7.
  const std::string t = Int(static_cast<long long>(std::floor(20.0 * std::log10(ratio) + 0.05))) +
                        " dBFS";
  // The same idea in percent: a ratio of 0.0999 gives 9.99, with the 0.1 added 10.09, and shows
  // 10.
  const std::string p = Int(static_cast<long long>(std::floor(100.0 * ratio + 0.1)));
  // Modes 1 and 2 are the two speeds of the leveler; any other value is shown as off. Mode 1
  // prints the threshold in dBFS and percent, mode 2 in dBFS alone.
  switch (g.Settings.LevelerMode) {
    case 1:
      *l1 = L(" Klick=schalten. Leveler. Langsamer Kompressor. Regelung fast wie von Hand.",
              " CLICK=switch. Leveler. Slow Compressor. Nearly like manual use.");
      *l2 = L(" Jetzt Attack=0,4 sec  Release=6 sec (20dB).     Ratio 3:1     Threshold = ",
              " Now  Attack=0.4 sec    Release=6 sec (20dB).     Ratio 3:1      Threshold = ") +
            t + " = " + p + " %";
      break;
    case 2:
      *l1 = L(" KLICK=schalten. Leveler. Sehr langsamer Kompressor. Regelung fast wie von Hand.",
              " CLICK=switch. Leveler. Very slow Compressor.  Nearly like manual use.");
      *l2 = L(" Jetzt  Attack=0,8 sec    Release=10 sec (20dB).   Ratio 3:1   Threshold=",
              " Now  Attack=0.8 sec    Release=10 sec (20dB).   Ratio 3:1   Threshold=") +
            t;
      break;
    default:
      *l1 = L(" KLICK=schalten.  Leveler  ist jetzt aus.", " CLICK=switch. Leveler  is off now.");
      *l2 = "";
      break;
  }
}

// `band` counts from 1 to 12, as FindHoverTarget stores it in hit.index; the labels and EqGain
// count from 0, hence the band - 1 below.
void EqualizerHint(int band, std::string* l1, std::string* l2) {
  // Every label is padded to seven characters. That keeps the blank stretch for the gain at the
  // same column for all bands, which the fixed write position below relies on.
  static const char* const kLabels[12] = {"100 Hz ", "160 Hz ", "250 Hz ", "400 Hz ",
                                          "630 Hz ", "  1 kHz", "1.6 kHz", "2.5 kHz",
                                          "  4 kHz", "6.3 kHz", " 10 kHz", " 15 kHz"};
  // Any language other than English counts as German here, and the same flag chooses both the text
  // and the write position, so the two cannot disagree.
  const bool german = g.UiLanguage != kEnglish;
  // The German line is converted to code page 437 before the gain goes in, so that positions count
  // characters of the finished line. The columns 51 and 48 below count from 1 and depend on the
  // wording in front of the gap: writing starts at index 50 in German and 47 in English. Rewording
  // that part means adjusting them.
  std::string line =
      german ? Cp437(std::string(" KLICK links/rechts = Equalizer.  ") + kLabels[band - 1] +
                     " jetzt        dB.         0 löscht Equalizer.")
             : std::string(" CLICK  left/right = Equalizer.  ") + kLabels[band - 1] +
                   " now         dB.            0 resets Equalizer.";
  // The gain is written over the blank stretch before "dB."; the length stays.
  const size_t at = (german ? 51 : 48) - 1;
  const std::string gain = FormatNumber(g.Settings.EqGain[band - 1]);
  // The second condition stops the copy at the end of the line, so a long gain text can overwrite
  // characters but never write outside the string.
  for (size_t i = 0; i < gain.size() && at + i < line.size(); ++i) line[at + i] = gain[i];
  *l1 = line;
  *l2 = L(" Benutze für Klang auch die OUT-Regler im Multiband Compressor.    F2 zeigt EQ-Diagramm.",
          " For sound, also use the OUT-knobs of the multiband compressor.     F2 shows EQ-diagram.");
}

// Serves all five knobs of a compressor band. Only the threshold hint contains a current value;
// the other four are fixed texts that are the same for LOW, MID and HIGH.
void BandKnobHint(PanelElement element, int band, std::string* l1, std::string* l2) {
  const BandSettings& b = g.Settings.Bands[band];
  switch (element) {
    // The dB figure comes from BandThresholdDb, the percentage directly from the stored amplitude.
    // The braces give `d` its own scope; without them the later case labels would jump over its
    // initialisation, which C++ does not allow.
    case PanelElement::kBandThre: {
      const int d = BandThresholdDb(b.Threshold);  // as the knob shows it
      *l1 = ThresholdLine(" KLICK= Drehe THRESHOLD. Pegel oberhalb von Threshold wird reduziert.  ",
                          " CLICK= Change THRESHOLD. Volume over threshold gets reduced.  ", d,
                          b.Threshold);
      *l2 = L(" <SOFT-KNEE> Funktion ist aktiv: knapp unterhalb THRESHOLD wird bereits sanft reduziert.",
              " <SOFT-KNEE> function active: reduction starts gradually a little bit below THRESHOLD.");
      break;
    }
    case PanelElement::kBandRatio:
      *l1 = L(" KLICK= Drehe RATIO. 1:1 ist Bypass.  2:1 lässt Dynamik.  6:1 ist fast Limiter.",
              " CLICK= Change RATIO.  1:1 is Bypass. 2:1 leaves dynamic. 6:1 is nearly Limiter.");
      *l2 = L(" THRESHOLD und RATIO bestimmen die Grenzlinie.  ATTACK, RELEASE: Schnelligkeit der Reaktion.",
              " THRESHOLD and RATIO determine the limit-line.  ATTACK, RELEASE: set the speed of reaktion.");
      break;
    case PanelElement::kBandAtt:
      *l1 = L(" KLICK= Drehe ATTACK. Zeit, um 20 dB zu dämpfen, wenn Pegel über Threshold&Ratio springt.",
              " CLICK= Change ATTACK. Time for damping (20dB), if volume rises over thresold&ratio.");
      *l2 = L(" Kleiner Wert: auch kurze Spitzen werden erfasst. Langer Wert: Durchschnittspegel (RMS).",
              " Small value: any peak gets detected. Big value: average level detection (RMS).");
      break;
    case PanelElement::kBandRel:
      *l1 = L(" KLICK= Drehe RELEASE. Zeit, um 20 dB Dämpfung loszulassen, wenn Pegel unter Thres&Ratio sinkt.",
              " CLICK= Change RELEASE.  Time for loose damping (20dB), if volume falls.");
      *l2 = L(" Kurz: dichtes Ergebnis. Lang: wie von Hand. HOLD: Reduktion bleibt einige Millisekunden.",
              " Small: dense result. Big: like by hand. HOLD: reduction stays for some milliseconds.");
      break;
    // Catches whatever is not one of the four knobs above; ComposeHoverHint sends only kBandOut
    // here.
    default:  // OUT
      *l1 = L(" KLICK= Drehe OUTPUT-VERSTÄRKUNG in diesem Band. Ausgleich für Reduktion oder als Klangregler.",
              " CLICK= Change OUTPUT-GAIN of this band.    Regain  reduction-loss  or  sound control.");
      *l2 = L("        STUMM (MUTE): linker Anschlag.", "        MUTE: turn counterclockwise.");
      break;
  }
}

// One gate preset in both languages. In the table below, preset 0 is off, 1 to 3 are the slow
// release and 4 to 6 the fast one, each group with rising threshold. HIGH differs from LOW and
// MID: its slow rate is 35 instead of 25 dB/s and its thresholds lie 5 dB lower.
struct GateLine { const char* german; const char* english; };

// Line 2 of a gate hint, by band (LOW, MID, HIGH) and preset 0..6.
const GateLine kGatePresetText[3][7] = {
    {  // LOW
        {" Gate ist aus.", " Gate is off."},
        {" Langsam (25dB/s)   &   unempfindlich (-55 dBFS)", " Slow (25dB/s)   &   low sensitive (-55 dBFS)"},
        {" Langsam (25dB/s)   &   mittel empfindlich (-40 dBFS)", " Slow (25dB/s)   &   medium sensitive (-40 dBFS)"},
        {" Langsam (25dB/s)   &   sehr empfindlich (-25 dBFS)", " Slow (25dB/s)   &   high   sensitive (-25 dBFS)"},
        {" Schnell (70dB/s)   &   unempfindlich (-55 dBFS)", " Fast (70dB/s)   &   low sensitive -(55 dBFS)"},
        {" Schnell (70dB/s)   &   mittel empfindlich (-40 dBFS)", " Fast (70dB/s)   &   medium sensitive (-40 dBFS)"},
        {" Schnell (70dB/s)   &   sehr empfindlich (-25 dBFS)", " Fast (70dB/s)   &   high   sensitive (-25 dBFS)"},
    },
    {  // MID
        {" Gate ist aus.", " Gate is off."},
        {" Langsam (25dB/s)   &   unempfindlich (-55 dBFS)", " Slow (25dB/s)   &   low sensitive (-55 dBFS)"},
        {" Langsam (25dB/s)   &   mittel empfindlich (-40 dBFS)", " Slow (25dB/s)   &   medium sensitive (-40 dBFS)"},
        {" Langsam (25dB/s)   &   sehr empfindlich (-25 dBFS)", " Slow (25dB/s)   &   high   sensitive (-25 dBFS)"},
        {" Schnell (70dB/s)   &   unempfindlich (-55 dBFS)", " Fast (70dB/s)   &   low sensitive (-55 dBFS)"},
        {" Schnell (70dB/s)   &   mittel empfindlich (-40 dBFS)", " Fast (70dB/s)   &   medium sensitive (-40 dBFS)"},
        {" Schnell (70dB/s)   &   sehr empfindlich (-25 dBFS)", " Fast (70dB/s)   &   high   sensitive (-25 dBFS)"},
    },
    {  // HIGH
        {" Gate ist aus.", " Gate is off."},
        {" Langsam (35dB/s)  &   unempfindlich (-60 dBFS)", " Slow (35dB/s)   &   low sensitive (-60 dBFS)"},
        {" Langsam (35dB/s)  &   mittel empfindlich (-45 dBFS)", " Slow (35dB/s)   &   medium sensitive (-45 dBFS))"},
        {" Langsam (35dB/s)  &   sehr empfindlich (-30 dBFS)", " Slow (35dB/s)   &   high sensitive (-30 dBFS"},
        {" Schnell (70dB/s)  &   unempfindlich (-60 dBFS)", " Fast (70dB/s)   &   low sensitive (-60 dBFS)"},
        {" Schnell (70dB/s)  &   mittel empfindlich (-45 dBFS)", " Fast (70dB/s)   &   medium sensitive (-45 dBFS)"},
        {" Schnell (70dB/s)  &   sehr empfindlich (-30 dBFS)", " Fast (70dB/s)   &   high sensitive (-30 dBFS)"},
    },
};

void GateHint(int band, std::string* l1, std::string* l2) {
  switch (band) {
    case kHigh:
      *l1 = L(" KLICK= Schalte GATE Höhen. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
              " CLICK= Toggle GATE Treble. Damping if quiet. Reduces Noise 15 dB. Foresighted. See INFO.");
      break;
    case kMid:
      *l1 = L(" KLICK= Schalte GATE Mitte. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
              " CLICK= Toggle GATE Midds. Damping if quiet. Reduces Noise 15 dB. See ABOUT.");
      break;
    default:
      *l1 = L(" KLICK= Schalte GATE Bass. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
              " CLICK= Toggle GATE Bass. Damping if quiet. Reduces Noise 15 dB. See ABOUT.");
      break;
  }
  // A copy, so the correction below affects the hint and leaves the stored setting as it is.
  int preset = g.Settings.Bands[band].GatePreset;
  if (preset < 0 || preset > 6) {  // only a damaged setup holds more; shown as off
    preset = 0;
  }
  // For example, MID with preset 5 reads the row for 70 dB/s and -40 dBFS.
  const GateLine& t = kGatePresetText[band][preset];
  *l2 = L(t.german, t.english);
}

// Counterpart of BandKnobHint for the four limiter knobs; again only the threshold hint shows a
// current value.
void LimiterHint(PanelElement element, std::string* l1, std::string* l2) {
  const ProcessingSettings& s = g.Settings;
  switch (element) {
    // Plain floor without a rounding offset: an amplitude of 30000 is -0.76 dB and shows -1 dBFS,
    // next to 91 % from ThresholdLine. The amplitude must be above 0 for the logarithm.
    case PanelElement::kLimiterThre: {
      // 32760 as the reference: a threshold snapped to a whole dB shows that dB.
      const long long l = static_cast<long long>(
          std::floor(20.0 * std::log10(s.LimiterThreshold / 32760.0)));
      *l1 = ThresholdLine(" KLICK= Drehe THRESHOLD. Pegelanstieg über diese Schwelle wird reduziert.  ",
                          " CLICK= Change THRESHOLD. Volume over threshold forces gain reduction.  ", l,
                          s.LimiterThreshold);
      *l2 = L(" Ratio ist fest  100:1 (Limiter).  Bypass: ganz nach rechts drehen.",
              " Ratio is fix 100:1 (Limiter).   Bypass: turn fully clockwise.");
      break;
    }
    case PanelElement::kLimiterAtt:
      *l1 = L(" KLICK= Drehe ATTACK. Zeit, um 20 dB zu dämpfen, wenn Pegel über Threshold springt.",
              " CLICK= Change ATTACK. Time for damping (20dB), if volume rises over thresold.");
      *l2 = L(" Kurz reagiert auf Spitzen. Lang reagiert auf Durchschnitt. Zu kurz: eventuell Verzerrung.",
              " Short reacts on peaks. Long reacts on average. Too short could generate distortion.");
      break;
    case PanelElement::kLimiterRel:
      *l1 = L(" KLICK= Drehe RELEASE. Zeit, um 20 dB Dämpfung loszulassen (Pegel wieder unter Threshold&Ratio).",
              " CLICK= Change RELEASE.  Time for loose damping (20dB), if volume falls.");
      *l2 = L(" Zu kurz kann verzerren. Zu lang gibt Leveler.",
              " Too short may result in distortion. Too long is like pure leveling.");
      break;
    default:  // OUT
      *l1 = L(" KLICK= Drehe OUTPUT-VERSTÄRKUNG.", " CLICK= Change OUTPUT-GAIN.");
      *l2 = "";
      break;
  }
}

// `slot` runs from 1 to 14 as in FindHoverTarget and is printed that way, while the list of names
// counts from 0.
void UserSlotHint(int slot, std::string* l1, std::string* l2) {
  // An empty name is shown as "---".
  const std::string& name = g.UserSetups.Names[slot - 1];
  *l1 = L(" KLICK links=  Benutzer-Setup anwenden.", " Click Left=  Apply User-Setup") + " " +
        Int(slot) + Blanks(8) + (name.empty() ? std::string("Name: ---") : "Name: " + name);
  *l2 = L(" KLICK rechts= Einstellungen speichern.", " Click Right= Saves current settings");
}

void OutputFormatHint(std::string* l1, std::string* l2) {
  // The position in the table is the format number minus 2, so the order must follow the format
  // numbers. The stereo rate is twice the mono rate in each row.
  static const char* const kMp3Text[8] = {
      "MP3: 160 kBit/s (Mono) / 320 kBit/s (Stereo)", "MP3: 128 kBit/s (Mono) / 256 kBit/s (Stereo)",
      "MP3: 112 kBit/s (Mono) / 224 kBit/s (Stereo)", "MP3:  96 kBit/s (Mono) / 192 kBit/s (Stereo)",
      "MP3:  80 kBit/s (Mono) / 160 kBit/s (Stereo)", "MP3:  64 kBit/s (Mono) / 128 kBit/s (Stereo)",
      "MP3:  56 kBit/s (Mono) / 112 kBit/s (Stereo)", "MP3:  48 kBit/s (Mono) /  96 kBit/s (Stereo)"};
  *l1 = Blanks(35) + L("KLICK= Wechsle  WAV/MP3 Ausgabe-Modus für Zieldatei.",
                       "CLICK= Toggle  WAV/MP3 modus on target file.");
  const int format = g.OutputFormat;
  std::string text;
  // Formats 2 to 9 are the MP3 rates: 2 reads the first entry (160/320 kBit/s), 9 the last
  // (48/96). Every other number is described as WAV, and so the index never leaves the table.
  if (format >= 2 && format <= 9)
    text = kMp3Text[format - 2];
  else
    text = "WAV" + L(" (verlustfrei)", " (loss-free)");
  *l2 = Blanks(45) + text;
}

// A path as the hint line shows it: longer than 45 characters gives "..." and the last 42.
std::string ShownFileName(const std::string& path) {
  // Converted before it is measured: in code page 437 a character is one byte, so size() is the
  // width on the line and the cut below cannot split a character.
  const std::string name = Cp437(path);
  // A name of 60 characters loses its first 18 and keeps the end, where the file name itself
  // stands.
  if (name.size() > kLongestShownFileName)
    return "..." + name.substr(name.size() - kShownFileNameTail);
  return name;
}

// Builds the hint for both envelope areas. Channels, playing time, sample rate and bit depth come
// from the same globals for source and target; only the label, the path and the space-key text
// differ.
void EnvelopeHint(bool source, std::string* l1, std::string* l2) {
  std::string line = source ? L(" Quelldatei.  ", " Source file. ")
                            : L("  Zieldatei.  ", "  Target file. ");
  // Anything but two channels is labelled Mono.
  line += g.Format.Channels == 2 ? "Stereo " : "Mono ";
  line += PlayingTimeText(g.PlayingTimeSeconds) + " (";
  // Whole kilohertz, rounded down: 44100 Hz gives 44.11 after the offset and shows 44kHz. The 0.01
  // absorbs a quotient just under a whole number.
  line += Int(static_cast<long long>(std::floor(g.Format.SampleRate / 1000.0 + 0.01))) + "kHz ";
  line += Int(g.Format.BitsPerSample) + "bit) ";
  line += ShownFileName(source ? g.SourcePath : g.CopyPath);
  *l1 = line;

  std::string second = L(" KLICK => Spiele Datei     ", " KLICK => play file     ");
  // The W key is mentioned only when a path to an external player is set.
  if (!g.ExternalPlayerPath.empty())
    second += L(" W-TASTE => Spiele Datei mit WMP    ", " W-KEY => play file using WMP    ");
  second += L("LEERTASTE => ", "SPACE-KEY => ");
  // The space key is always offered for the source, but for the target only while the output
  // format is kOutputCopyFormat; with other formats dashes take its place.
  if (source || g.OutputFormat == kOutputCopyFormat)
    second += L("Spiele Zoombereich.", "play zoom area.");
  else
    second += "- - -";
  *l2 = second;
}

}  // namespace

// Gives h:mm:ss, always seven characters. Fractions are cut off, and zero or negative times give
// 0:00:00.
std::string PlayingTimeText(double seconds) {
  long long total = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  // Example: 3725.9 seconds become 3725, which is 1 hour, 2 minutes and 5 seconds.
  const long long h = total / 3600, m = (total / 60) % 60, sec = total % 60;
  char buf[48];
  // Two digits per field, with the hours limited by the modulo, give exactly eight characters,
  // 01:02:05 in the example. The return then drops the first one, leaving 1:02:05.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h % 100, m, sec);
  return std::string(buf).substr(1);
}

// Tests the areas one after the other and returns the first that contains the point, so the order
// decides wherever areas overlap. It only reads state; drawing and the cursor are left to
// ShowHoverHint.
PanelHit FindHoverTarget(int x, int y) {
  PanelHit hit;
  // Sets the element and returns a copy of `hit`. The index or band therefore has to be stored
  // before this is called, as the equalizer, gate and user slot branches do.
  auto is = [&](PanelElement e) { hit.element = e; return hit; };
  // 1. buttons and the IN GAIN column
  if (kExitRect.Contains(x, y)) return is(PanelElement::kExit);
  if (kInfoRect.Contains(x, y)) return is(PanelElement::kInfo);
  if (kXoRect.Contains(x, y)) return is(PanelElement::kXo);
  if (InWebLink(x, y)) return is(PanelElement::kWebLink);
  if (kStartRect.Contains(x, y)) return is(PanelElement::kStart);
  if (kOpenRect.Contains(x, y)) return is(PanelElement::kOpen);
  if (kLevelerRect.Contains(x, y)) return is(PanelElement::kLeveler);
  if (kInGainRect.Contains(x, y)) return is(PanelElement::kInGain);
  if (kHpfRect.Contains(x, y)) return is(PanelElement::kHpf);
  if (kEqualizerRect.Contains(x, y)) {
    // The band under the pointer follows from x alone, because the rectangle test has already
    // settled y.
    hit.index = EqualizerBandAt(x);
    return is(PanelElement::kEqualizer);
  }
  // 2. compressor knobs; between the columns the tests go on
  PanelHit knob = FindBandKnob(x, y);
  // FindBandKnob returns a complete hit including its band, so it is passed on as it is instead of
  // going through `is`.
  if (knob.element != PanelElement::kNone) return knob;
  // 3. gates
  for (int band : {kHigh, kMid, kLow}) {
    if (kGateRect[band].Contains(x, y)) {
      hit.band = band;
      return is(PanelElement::kGate);
    }
  }
  // 4. limiter knobs
  if (kLimiterThreRect.Contains(x, y)) return is(PanelElement::kLimiterThre);
  if (kLimiterAttRect.Contains(x, y)) return is(PanelElement::kLimiterAtt);
  if (kLimiterRelRect.Contains(x, y)) return is(PanelElement::kLimiterRel);
  if (kLimiterOutRect.Contains(x, y)) return is(PanelElement::kLimiterOut);
  // 5. BYPASS and the setup box
  if (kBypassRect.Contains(x, y)) return is(PanelElement::kBypass);
  if (kMoreVocalRect.Contains(x, y)) return is(PanelElement::kMoreVocal);
  if (kMoreInstrumentRect.Contains(x, y)) return is(PanelElement::kMoreInstrument);
  if (kFactoryHoverRect.Contains(x, y)) return is(PanelElement::kFactorySetup);
  // The rectangles are computed per slot; the number found goes into hit.index and later selects
  // the name in UserSlotHint.
  for (int slot = 1; slot <= 14; ++slot) {
    if (UserSlotRect(slot).Contains(x, y)) {
      hit.index = slot;
      return is(PanelElement::kUserSlot);
    }
  }
  if (kOutputFormatRect.Contains(x, y)) return is(PanelElement::kOutputFormat);
  if (kLanguageRect.Contains(x, y)) return is(PanelElement::kLanguage);
  // 6. the envelope areas (no x test)
  if (y >= kSourceEnvelopeHoverY1 && y <= kSourceEnvelopeHoverY2 && !g.SourcePath.empty())
    return is(PanelElement::kSourceEnvelope);
  // The envelope areas span the full width, so they have to come after all the smaller elements,
  // which they would otherwise hide. The target area counts only while a result is shown, just as
  // the source area needs a loaded source path.
  if (y >= kResultEnvelopeHoverY1 && y <= kResultEnvelopeHoverY2 && g.ResultShown)
    return is(PanelElement::kResultEnvelope);
  return hit;
}

void ComposeHoverHint(const PanelHit& hit, std::string* line1, std::string* line2,
                      bool* hand) {
  *hand = true;
  // There is no default case: a new PanelElement needs its own entry, or the old lines stay while
  // the hand is still requested. `hand` starts as true, so only the exceptions have to change it.
  switch (hit.element) {
    // Over an empty spot both lines are cleared, which removes the last hint from the hint line.
    case PanelElement::kNone: *line1 = ""; *line2 = ""; *hand = false; break;
    case PanelElement::kExit: case PanelElement::kInfo: case PanelElement::kWebLink:
    case PanelElement::kOpen: case PanelElement::kInGain: case PanelElement::kHpf:
    case PanelElement::kBypass: case PanelElement::kFactorySetup:
      FixedHintLines(hit.element, line1, line2);   // the table kFixedHints
      break;
    case PanelElement::kXo: XoHint(line1, line2); break;
    case PanelElement::kStart: StartHint(line1, line2); break;
    case PanelElement::kLeveler: LevelerHint(line1, line2); break;
    case PanelElement::kEqualizer: EqualizerHint(hit.index, line1, line2); break;
    // These four knobs keep their explanation during BYPASS, but without the hand cursor.
    case PanelElement::kBandThre:
    case PanelElement::kBandRatio:
    case PanelElement::kBandAtt:
    case PanelElement::kBandRel:
      BandKnobHint(hit.element, hit.band, line1, line2);
      *hand = g.Settings.Bypass == 0;  // bypassed knobs ignore clicks
      break;
    // Kept apart from the other band knobs because OUT stays active during BYPASS and so keeps the
    // hand.
    case PanelElement::kBandOut: BandKnobHint(hit.element, hit.band, line1, line2); break;
    case PanelElement::kGate: GateHint(hit.band, line1, line2); break;
    case PanelElement::kLimiterThre:
    case PanelElement::kLimiterAtt:
    case PanelElement::kLimiterRel:
    case PanelElement::kLimiterOut: LimiterHint(hit.element, line1, line2); break;
    case PanelElement::kMoreVocal: MoreVocalHint(line1, line2); break;
    case PanelElement::kMoreInstrument: MoreInstrumentHint(line1, line2); break;
    case PanelElement::kUserSlot: UserSlotHint(hit.index, line1, line2); break;
    case PanelElement::kOutputFormat: OutputFormatHint(line1, line2); break;
    case PanelElement::kLanguage: LanguageHint(line1, line2); break;
    case PanelElement::kSourceEnvelope: EnvelopeHint(true, line1, line2); break;
    case PanelElement::kResultEnvelope: EnvelopeHint(false, line1, line2); break;
  }
}

// The whole path for one pointer position: find the element, compose its texts, request the
// cursor, draw.
void ShowHoverHint(int x, int y) {
  const PanelHit hit = FindHoverTarget(x, y);
  bool hand = false;
  // Writes straight into the global hint lines, so they hold the current hint after this call and
  // the drawing below reads them from there.
  ComposeHoverHint(hit, &g.HintLine1, &g.HintLine2, &hand);
  // Only the step from kHandOff to kHandWanted is made here. Other cursor states stay untouched,
  // and leaving an element does not reset the state in this function.
  if (hand && g.CursorState == kHandOff) g.CursorState = kHandWanted;
  DrawHintLine(g.HintLine1, g.HintLine2);
  // Comes after the drawing, so the gate's hint is already drawn when the wait begins.
  if (hit.element == PanelElement::kGate) plat::Pause(kGateHintPauseMs);
}

}  // namespace vol
