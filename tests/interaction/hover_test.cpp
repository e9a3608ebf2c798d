// Hover hints over every panel element, in both languages: the two lines composed for the
// element, the same lines read back from the hint-line cells, and the hand-pointer request.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "interaction/interaction_fixture.h"
#include "panel/hints.h"
#include "platform/gfx.h"
#include "settings/settings_text.h"

namespace vol {
namespace {

// Cell positions of the two hint rows, given to gfx::ReadText after ShowHoverHint has drawn them.
// They are written out here as plain numbers, so if the hint lines move on the panel these three
// values have to move with them, or the read-back compares the wrong cells.
constexpr int kHintRow1 = 46, kHintRow2 = 48, kHintColumn = 3;
// Used both for reading the cells and for fitting the expected text, and the two must agree
// because whole strings are compared. The first line of LimiterRel_de fills the width exactly: it
// has 96 characters once its umlaut counts as a single character, so a longer hint would no longer
// fit in the row.
constexpr int kHintLineWidth = 96;
// Both hint rows are read back with the same colour argument, so they share one text colour as far
// as the test is concerned.
constexpr int kHintTextColour = 0;

// One hover situation: a pointer position, the panel state it meets, and what must come out. The
// expectations serve twice, first against the strings from ComposeHoverHint and then against the
// cells and cursor state left by ShowHoverHint.
struct HoverCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made only of letters, digits and underscores. The endings _de and _en keep the two languages
  // of one situation apart.
  const char* name;
  // Pointer position, passed unchanged to FindHoverTarget and to ShowHoverHint, so both paths have
  // to resolve the same point to the same element.
  int x, y;
  // Changes the global panel state before the hint is composed. An empty body means that the
  // expected text describes the state the fixture provides; for example, the threshold rows expect
  // -9 dBFS for the middle band and -14 dBFS for the high band without setting either.
  std::function<void()> setup;
  // Stored in g.UiLanguage and also given to Lang for the default texts. For the language switch
  // the hint is worded in the other language: with 1 it reads "change language", with 2 "Sprache
  // wechseln".
  int language;        // 1 German, 2 English
  // Converted with Cp437 before each comparison. An empty string here has a second meaning: it
  // marks the point as lying on no element and sends the test into the branch for the default
  // texts.
  const char* line1;   // UTF-8
  // Compared exactly as composed, so "" and " " are different expectations: the Exit rows want an
  // empty second line, the MoreVocal rows a single blank.
  const char* line2;
  // Whether the hand pointer is wanted. This is independent of whether there is a text: with
  // Bypass set, the ratio knob still explains itself but expects false, while the output knob and
  // the gate switch of the same band still expect true.
  bool hand;
};

// Rows come in pairs, the same point and setup once per language. Texts are matched character by
// character, including runs of blanks, so a wording change on the panel needs the same change
// here. Values in the text follow from the setup: EqGain[6] = -4.5f belongs to band 7, because the
// index starts at 0, and x = 74 falls on that band. A source of 205.7 seconds reads 0:03:25, and
// one of 3725.2 seconds reads 1:02:05. Percentages are the amplitude for the level: -9 dBFS is
// 10^(-9/20), about 0.355, shown as 35 %.
const HoverCase kHoverCases[] = {
    {"Exit_de", 760, 10, [] {  }, 1,
     " KLICK= BEENDE VOLUMARIZER.",
     "", true},
    {"Exit_en", 760, 10, [] {  }, 2,
     " CLICK= EXIT VOLUMARIZER.",
     "", true},
    {"Info_de", 760, 35, [] {  }, 1,
     " KLICK= Mehrseitige Informationen.",
     "", true},
    {"Info_en", 760, 35, [] {  }, 2,
     " CLICK= Infopages.",
     "", true},
    {"Xo_de", 460, 270, [] { g.Settings.Crossover = 1; }, 1,
     " KLICK= untere Trennfrequenz schalten:  250 Hz / 450 Hz / 690 Hz.  Ist jetzt 450 Hz.",
     " Diagramme ansehen: Maus auf Equalizer parken und F2 drücken ...", true},
    {"Xo_en", 460, 270, [] { g.Settings.Crossover = 1; }, 2,
     " CLICK= Toggle lower crossover frequency:  250 Hz / 450 Hz / 690 Hz.  Now it's 450 Hz.",
     " Show diagrams: park mouse on equalizer and press F2 ...", true},
    {"WebLink_de", 490, 60, [] {  }, 1,
     " KLICK öffnet Internet-Browser.",
     "", true},
    {"WebLink_en", 490, 60, [] {  }, 2,
     " CLICK opens internet-browser.",
     "", true},
    {"StartLoaded_de", 760, 85, [] { g.LoadedPath = "/tmp/a.wav"; }, 1,
     " KLICK= Starte Bearbeitung. Original -> Dynamik-Kompression -> Copy.",
     " ACHTUNG: vorherige Copy wird überschrieben. Original-Datei bleibt unverändert.", true},
    {"StartLoaded_en", 760, 85, [] { g.LoadedPath = "/tmp/a.wav"; }, 2,
     " CLICK= start processor. Original -> dynamic-compression -> Copy.",
     " ATTENTION: latest copy  will be overwritten. Original file stays unchanged.", true},
    {"StartBatch_de", 760, 85, [] { g.LoadedPath = "/tmp/a.wav"; g.Batch.BatchCount = 2; }, 1,
     " KLICK= Starte Bearbeitung nur diese Datei.                       F12: Starte Stapel.",
     " ACHTUNG: vorherige Copy wird überschrieben. Original-Datei bleibt unverändert.", true},
    {"StartBatch_en", 760, 85, [] { g.LoadedPath = "/tmp/a.wav"; g.Batch.BatchCount = 2; }, 2,
     " CLICK= start processor only this file.                        F12: start batch.",
     " ATTENTION: latest copy  will be overwritten. Original file stays unchanged.", true},
    {"StartEmpty_de", 760, 85, [] {  }, 1,
     " Audio-Quelldatei öffnen: O-Taste oder OPEN-Button.  F11 lädt ganzen Ordner.",
     " Liste öffnen:  mit drag-and-drop  via Dateimanager. Beachte INFO.", true},
    {"StartEmpty_en", 760, 85, [] {  }, 2,
     " Open source audio-file:  O-key  or OPEN-button.   F11 loads entire folder.",
     " Open a batch:  drag-and-drop via file manager. See INFO.", true},
    {"Open_de", 760, 60, [] {  }, 1,
     " Klick = öffne EINE Audio-Datei.  WAV oder MP3. (MP3, nur wenn LAME.EXE vorhanden.)",
     " Ganzer Ordner: F11.     Stapel: drag-and-drop via Dateimanager. Siehe INFO.", true},
    {"Open_en", 760, 60, [] {  }, 2,
     " Click = open ONE audio-file. WAV or MP3. (MP3, only if LAME.EXE available.)",
     " Entire folder: F11.       Batch: drag-and-drop via file manager. See INFO.", true},
    {"InGain_de", 40, 160, [] {  }, 1,
     " KLICK= Drehe INPUT GAIN. Danach zum leveler (wenn AUTO an ist) und danach compressor.",
     "        Bester Wert: Gain reduction sollte durchschnittlich nicht zu stark arbeiten.", true},
    {"InGain_en", 40, 160, [] {  }, 2,
     " CLICK= Change INPUT GAIN. Result-Level meets leveler (if AUTO is on) and then compressor.",
     "        Best value: Gain reduction should not work too much on average.", true},
    {"Hpf_de", 100, 190, [] {  }, 1,
     " KLICK= Schalte Hochpassfilter (Trittschall, Ploppen).    Reduziert Bass, schaltbare Frequenz. ",
     "        Beachte: Die Rechenzeit verlängert sich erheblich.         F2 zeigt Diagramm.", true},
    {"Hpf_en", 100, 190, [] {  }, 2,
     " CLICK= Switch highpass-filter (footfall, plopp).     Reduces Bass. Switchable frequency.",
     "        Time consumtion rises  when HPF is activated.            F2 shows diagram.", true},
    {"Bypass_de", 159, 332, [] {  }, 1,
     " KLICK= Schalte Multiband-Bereich BYPASS an/aus. OUT-Regler bleiben als Klangregler aktiv.",
     " Schaltzustand wird in Setups gespeichert, ab Version V49.  (Ratio 1:1 ist auch Bypass.)", true},
    {"Bypass_en", 159, 332, [] {  }, 2,
     " CLICK= Toggle Multiband-Section BYPASS on/off. OUT-Knobs stay active for sound.",
     " Will be stored in setups, version V49 and up.    (Ratio 1:1 is Bypass, too)", true},
    {"MoreVocal_de", 660, 259, [] {  }, 1,
     "                                                             KLICK= Mehr VOKAL SETUPS",
     " ", true},
    {"MoreVocal_en", 660, 259, [] {  }, 2,
     "                                                             Click= More VOCAL SETUPS.",
     " ", true},
    {"MoreInstrument_de", 730, 259, [] {  }, 1,
     "                                                             KLICK= Mehr INSTRUMENT SETUPS",
     " ", true},
    {"MoreInstrument_en", 730, 259, [] {  }, 2,
     "                                                             Click= More INSTRUMENT SETUPS.",
     " ", true},
    {"FactorySetup_de", 600, 300, [] {  }, 1,
     " KLICK= Hersteller-Setup anwenden.  Vorschlag: Anpassung dann nur noch mit IN GAIN.",
     "        Man kann dann aber auch alle andren Regler noch abstimmen.", true},
    {"FactorySetup_en", 600, 300, [] {  }, 2,
     " Click= Apply factory-setup. Proposal: adjust then only with IN GAIN.",
     "        Of course, you may adjust then all other values, too.", true},
    {"Language_de", 760, 330, [] {  }, 1,
     "                                                  CLICK= change language.",
     "", true},
    {"Language_en", 760, 330, [] {  }, 2,
     "                                                  KLICK= Sprache wechseln.",
     "", true},
    {"LevelerOff_de", 40, 310, [] { g.Settings.LevelerMode = 0; }, 1,
     " KLICK=schalten.  Leveler  ist jetzt aus.",
     "", true},
    {"LevelerOff_en", 40, 310, [] { g.Settings.LevelerMode = 0; }, 2,
     " CLICK=switch. Leveler  is off now.",
     "", true},
    {"LevelerFast_de", 40, 310, [] { g.Settings.LevelerMode = 1; }, 1,
     " Klick=schalten. Leveler. Langsamer Kompressor. Regelung fast wie von Hand.",
     " Jetzt Attack=0,4 sec  Release=6 sec (20dB).     Ratio 3:1     Threshold = -8 dBFS = 39 %", true},
    {"LevelerFast_en", 40, 310, [] { g.Settings.LevelerMode = 1; }, 2,
     " CLICK=switch. Leveler. Slow Compressor. Nearly like manual use.",
     " Now  Attack=0.4 sec    Release=6 sec (20dB).     Ratio 3:1      Threshold = -8 dBFS = 39 %", true},
    {"LevelerSlow_de", 40, 310, [] { g.Settings.LevelerMode = 2; }, 1,
     " KLICK=schalten. Leveler. Sehr langsamer Kompressor. Regelung fast wie von Hand.",
     " Jetzt  Attack=0,8 sec    Release=10 sec (20dB).   Ratio 3:1   Threshold=-8 dBFS", true},
    {"LevelerSlow_en", 40, 310, [] { g.Settings.LevelerMode = 2; }, 2,
     " CLICK=switch. Leveler. Very slow Compressor.  Nearly like manual use.",
     " Now  Attack=0.8 sec    Release=10 sec (20dB).   Ratio 3:1   Threshold=-8 dBFS", true},
    {"Equalizer7_de", 74, 240, [] { g.Settings.EqGain[6] = -4.5f; }, 1,
     " KLICK links/rechts = Equalizer.  1.6 kHz jetzt   -4.5 dB.         0 löscht Equalizer.",
     " Benutze für Klang auch die OUT-Regler im Multiband Compressor.    F2 zeigt EQ-Diagramm.", true},
    {"Equalizer7_en", 74, 240, [] { g.Settings.EqGain[6] = -4.5f; }, 2,
     " CLICK  left/right = Equalizer.  1.6 kHz now   -4.5  dB.            0 resets Equalizer.",
     " For sound, also use the OUT-knobs of the multiband compressor.     F2 shows EQ-diagram.", true},
    {"MidThre_de", 200, 245, [] {  }, 1,
     " KLICK= Drehe THRESHOLD. Pegel oberhalb von Threshold wird reduziert.  -9 dBFS = 35 %",
     " <SOFT-KNEE> Funktion ist aktiv: knapp unterhalb THRESHOLD wird bereits sanft reduziert.", true},
    {"MidThre_en", 200, 245, [] {  }, 2,
     " CLICK= Change THRESHOLD. Volume over threshold gets reduced.  -9 dBFS = 35 %",
     " <SOFT-KNEE> function active: reduction starts gradually a little bit below THRESHOLD.", true},
    {"HighThre_de", 200, 180, [] {  }, 1,
     " KLICK= Drehe THRESHOLD. Pegel oberhalb von Threshold wird reduziert.  -14 dBFS = 20 %",
     " <SOFT-KNEE> Funktion ist aktiv: knapp unterhalb THRESHOLD wird bereits sanft reduziert.", true},
    {"HighThre_en", 200, 180, [] {  }, 2,
     " CLICK= Change THRESHOLD. Volume over threshold gets reduced.  -14 dBFS = 20 %",
     " <SOFT-KNEE> function active: reduction starts gradually a little bit below THRESHOLD.", true},
    {"LowRatio_de", 247, 300, [] {  }, 1,
     " KLICK= Drehe RATIO. 1:1 ist Bypass.  2:1 lässt Dynamik.  6:1 ist fast Limiter.",
     " THRESHOLD und RATIO bestimmen die Grenzlinie.  ATTACK, RELEASE: Schnelligkeit der Reaktion.", true},
    {"LowRatio_en", 247, 300, [] {  }, 2,
     " CLICK= Change RATIO.  1:1 is Bypass. 2:1 leaves dynamic. 6:1 is nearly Limiter.",
     " THRESHOLD and RATIO determine the limit-line.  ATTACK, RELEASE: set the speed of reaktion.", true},
    {"MidAtt_de", 300, 245, [] {  }, 1,
     " KLICK= Drehe ATTACK. Zeit, um 20 dB zu dämpfen, wenn Pegel über Threshold&Ratio springt.",
     " Kleiner Wert: auch kurze Spitzen werden erfasst. Langer Wert: Durchschnittspegel (RMS).", true},
    {"MidAtt_en", 300, 245, [] {  }, 2,
     " CLICK= Change ATTACK. Time for damping (20dB), if volume rises over thresold&ratio.",
     " Small value: any peak gets detected. Big value: average level detection (RMS).", true},
    {"HighRel_de", 350, 180, [] {  }, 1,
     " KLICK= Drehe RELEASE. Zeit, um 20 dB Dämpfung loszulassen, wenn Pegel unter Thres&Ratio sinkt.",
     " Kurz: dichtes Ergebnis. Lang: wie von Hand. HOLD: Reduktion bleibt einige Millisekunden.", true},
    {"HighRel_en", 350, 180, [] {  }, 2,
     " CLICK= Change RELEASE.  Time for loose damping (20dB), if volume falls.",
     " Small: dense result. Big: like by hand. HOLD: reduction stays for some milliseconds.", true},
    {"LowOut_de", 510, 300, [] {  }, 1,
     " KLICK= Drehe OUTPUT-VERSTÄRKUNG in diesem Band. Ausgleich für Reduktion oder als Klangregler.",
     "        STUMM (MUTE): linker Anschlag.", true},
    {"LowOut_en", 510, 300, [] {  }, 2,
     " CLICK= Change OUTPUT-GAIN of this band.    Regain  reduction-loss  or  sound control.",
     "        MUTE: turn counterclockwise.", true},
    {"BypassedRatio_de", 247, 245, [] { g.Settings.Bypass = 1; }, 1,
     " KLICK= Drehe RATIO. 1:1 ist Bypass.  2:1 lässt Dynamik.  6:1 ist fast Limiter.",
     " THRESHOLD und RATIO bestimmen die Grenzlinie.  ATTACK, RELEASE: Schnelligkeit der Reaktion.", false},
    {"BypassedRatio_en", 247, 245, [] { g.Settings.Bypass = 1; }, 2,
     " CLICK= Change RATIO.  1:1 is Bypass. 2:1 leaves dynamic. 6:1 is nearly Limiter.",
     " THRESHOLD and RATIO determine the limit-line.  ATTACK, RELEASE: set the speed of reaktion.", false},
    {"BypassedOut_de", 510, 245, [] { g.Settings.Bypass = 1; }, 1,
     " KLICK= Drehe OUTPUT-VERSTÄRKUNG in diesem Band. Ausgleich für Reduktion oder als Klangregler.",
     "        STUMM (MUTE): linker Anschlag.", true},
    {"BypassedOut_en", 510, 245, [] { g.Settings.Bypass = 1; }, 2,
     " CLICK= Change OUTPUT-GAIN of this band.    Regain  reduction-loss  or  sound control.",
     "        MUTE: turn counterclockwise.", true},
    {"BypassedGate_de", 400, 260, [] { g.Settings.Bypass = 1; }, 1,
     " KLICK= Schalte GATE Mitte. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
     " Gate ist aus.", true},
    {"BypassedGate_en", 400, 260, [] { g.Settings.Bypass = 1; }, 2,
     " CLICK= Toggle GATE Midds. Damping if quiet. Reduces Noise 15 dB. See ABOUT.",
     " Gate is off.", true},
    {"HighGate2_de", 400, 195, [] { g.Settings.Bands[kHigh].GatePreset = 2; }, 1,
     " KLICK= Schalte GATE Höhen. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
     " Langsam (35dB/s)  &   mittel empfindlich (-45 dBFS)", true},
    {"HighGate2_en", 400, 195, [] { g.Settings.Bands[kHigh].GatePreset = 2; }, 2,
     " CLICK= Toggle GATE Treble. Damping if quiet. Reduces Noise 15 dB. Foresighted. See INFO.",
     " Slow (35dB/s)   &   medium sensitive (-45 dBFS))", true},
    {"HighGate3_de", 400, 195, [] { g.Settings.Bands[kHigh].GatePreset = 3; }, 1,
     " KLICK= Schalte GATE Höhen. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
     " Langsam (35dB/s)  &   sehr empfindlich (-30 dBFS)", true},
    {"HighGate3_en", 400, 195, [] { g.Settings.Bands[kHigh].GatePreset = 3; }, 2,
     " CLICK= Toggle GATE Treble. Damping if quiet. Reduces Noise 15 dB. Foresighted. See INFO.",
     " Slow (35dB/s)   &   high sensitive (-30 dBFS", true},
    {"MidGate6_de", 400, 260, [] { g.Settings.Bands[kMid].GatePreset = 6; }, 1,
     " KLICK= Schalte GATE Mitte. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
     " Schnell (70dB/s)   &   sehr empfindlich (-25 dBFS)", true},
    {"MidGate6_en", 400, 260, [] { g.Settings.Bands[kMid].GatePreset = 6; }, 2,
     " CLICK= Toggle GATE Midds. Damping if quiet. Reduces Noise 15 dB. See ABOUT.",
     " Fast (70dB/s)   &   high   sensitive (-25 dBFS)", true},
    {"LowGate4_de", 400, 320, [] { g.Settings.Bands[kLow].GatePreset = 4; }, 1,
     " KLICK= Schalte GATE Bass. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
     " Schnell (70dB/s)   &   unempfindlich (-55 dBFS)", true},
    {"LowGate4_en", 400, 320, [] { g.Settings.Bands[kLow].GatePreset = 4; }, 2,
     " CLICK= Toggle GATE Bass. Damping if quiet. Reduces Noise 15 dB. See ABOUT.",
     " Fast (70dB/s)   &   low sensitive -(55 dBFS)", true},
    {"LowGate0_de", 400, 320, [] {  }, 1,
     " KLICK= Schalte GATE Bass. Dämpfung, wenn leise. Vermindert Rauschen 15 dB. Siehe INFO.",
     " Gate ist aus.", true},
    {"LowGate0_en", 400, 320, [] {  }, 2,
     " CLICK= Toggle GATE Bass. Damping if quiet. Reduces Noise 15 dB. See ABOUT.",
     " Gate is off.", true},
    {"LimiterThre_de", 590, 180, [] {  }, 1,
     " KLICK= Drehe THRESHOLD. Pegelanstieg über diese Schwelle wird reduziert.  -1 dBFS = 89 %",
     " Ratio ist fest  100:1 (Limiter).  Bypass: ganz nach rechts drehen.", true},
    {"LimiterThre_en", 590, 180, [] {  }, 2,
     " CLICK= Change THRESHOLD. Volume over threshold forces gain reduction.  -1 dBFS = 89 %",
     " Ratio is fix 100:1 (Limiter).   Bypass: turn fully clockwise.", true},
    {"LimiterAtt_de", 650, 180, [] {  }, 1,
     " KLICK= Drehe ATTACK. Zeit, um 20 dB zu dämpfen, wenn Pegel über Threshold springt.",
     " Kurz reagiert auf Spitzen. Lang reagiert auf Durchschnitt. Zu kurz: eventuell Verzerrung.", true},
    {"LimiterAtt_en", 650, 180, [] {  }, 2,
     " CLICK= Change ATTACK. Time for damping (20dB), if volume rises over thresold.",
     " Short reacts on peaks. Long reacts on average. Too short could generate distortion.", true},
    {"LimiterRel_de", 700, 180, [] {  }, 1,
     " KLICK= Drehe RELEASE. Zeit, um 20 dB Dämpfung loszulassen (Pegel wieder unter Threshold&Ratio).",
     " Zu kurz kann verzerren. Zu lang gibt Leveler.", true},
    {"LimiterRel_en", 700, 180, [] {  }, 2,
     " CLICK= Change RELEASE.  Time for loose damping (20dB), if volume falls.",
     " Too short may result in distortion. Too long is like pure leveling.", true},
    {"LimiterOut_de", 750, 180, [] {  }, 1,
     " KLICK= Drehe OUTPUT-VERSTÄRKUNG.",
     "", true},
    {"LimiterOut_en", 750, 180, [] {  }, 2,
     " CLICK= Change OUTPUT-GAIN.",
     "", true},
    {"EmptySlot3_de", 660, 315, [] {  }, 1,
     " KLICK links=  Benutzer-Setup anwenden. 3        Name: ---",
     " KLICK rechts= Einstellungen speichern.", true},
    {"EmptySlot3_en", 660, 315, [] {  }, 2,
     " Click Left=  Apply User-Setup 3        Name: ---",
     " Click Right= Saves current settings", true},
    {"NamedSlot5_de", 690, 280, [] { SetSlotName(5, "Choir in the church           "); }, 1,
     " KLICK links=  Benutzer-Setup anwenden. 5        Name: Choir in the church           ",
     " KLICK rechts= Einstellungen speichern.", true},
    {"NamedSlot5_en", 690, 280, [] { SetSlotName(5, "Choir in the church           "); }, 2,
     " Click Left=  Apply User-Setup 5        Name: Choir in the church           ",
     " Click Right= Saves current settings", true},
    {"FormatWav_de", 760, 315, [] { g.OutputFormat = 1; }, 1,
     "                                   KLICK= Wechsle  WAV/MP3 Ausgabe-Modus für Zieldatei.",
     "                                             WAV (verlustfrei)", true},
    {"FormatWav_en", 760, 315, [] { g.OutputFormat = 1; }, 2,
     "                                   CLICK= Toggle  WAV/MP3 modus on target file.",
     "                                             WAV (loss-free)", true},
    {"Format5_de", 760, 315, [] { g.OutputFormat = 5; }, 1,
     "                                   KLICK= Wechsle  WAV/MP3 Ausgabe-Modus für Zieldatei.",
     "                                             MP3:  96 kBit/s (Mono) / 192 kBit/s (Stereo)", true},
    {"Format5_en", 760, 315, [] { g.OutputFormat = 5; }, 2,
     "                                   CLICK= Toggle  WAV/MP3 modus on target file.",
     "                                             MP3:  96 kBit/s (Mono) / 192 kBit/s (Stereo)", true},
    {"SourceArea_de", 400, 430, [] { LoadSource("/music/take1.wav", 2, 44100, 16, 205.7); }, 1,
     " Quelldatei.  Stereo 0:03:25 (44kHz 16bit) /music/take1.wav",
     " KLICK => Spiele Datei     LEERTASTE => Spiele Zoombereich.", true},
    {"SourceArea_en", 400, 430, [] { LoadSource("/music/take1.wav", 2, 44100, 16, 205.7); }, 2,
     " Source file. Stereo 0:03:25 (44kHz 16bit) /music/take1.wav",
     " KLICK => play file     SPACE-KEY => play zoom area.", true},
    {"ResultAreaMp3_de", 400, 490, [] { LoadSource("/music/x.wav", 1, 96000, 24, 3725.2); g.CopyPath = "/music/a-very-long-folder-name/and-a-long-song-title---copy.MP3"; g.ResultShown = 1; g.OutputFormat = 2; g.ExternalPlayerPath = "/usr/bin/mpv"; }, 1,
     "  Zieldatei.  Mono 1:02:05 (96kHz 24bit) ...lder-name/and-a-long-song-title---copy.MP3",
     " KLICK => Spiele Datei      W-TASTE => Spiele Datei mit WMP    LEERTASTE => - - -", true},
    {"ResultAreaMp3_en", 400, 490, [] { LoadSource("/music/x.wav", 1, 96000, 24, 3725.2); g.CopyPath = "/music/a-very-long-folder-name/and-a-long-song-title---copy.MP3"; g.ResultShown = 1; g.OutputFormat = 2; g.ExternalPlayerPath = "/usr/bin/mpv"; }, 2,
     "  Target file. Mono 1:02:05 (96kHz 24bit) ...lder-name/and-a-long-song-title---copy.MP3",
     " KLICK => play file      W-KEY => play file using WMP    SPACE-KEY => - - -", true},
    {"Background_de", 140, 200, [] {  }, 1,
     "",
     "", false},
    {"Background_en", 140, 200, [] {  }, 2,
     "",
     "", false},
};

// WithParamInterface adds only the parameter access. InteractionTest already brings the GoogleTest
// base class that TEST_F needs, so deriving from TestWithParam as well would bring that base in a
// second time.
class HoverHintTest : public InteractionTest,
                      public ::testing::WithParamInterface<HoverCase> {};

// Checks the hint in two stages, so a failure tells where to look. The first stage calls the
// composer directly and compares plain strings; the second goes through ShowHoverHint and looks at
// the cells and the cursor state. If only the second stage fails, the wording is right and the
// fault lies in drawing, fitting or the pointer request.
TEST_P(HoverHintTest, ComposesReadsBackAndAsksForTheHand) {
  const HoverCase& c = GetParam();
  // ComposeHoverHint gets no language argument, so the language has to be in the global state
  // before it is called.
  g.UiLanguage = static_cast<int16_t>(c.language);
  // Has to run before the first lookup, since the texts report current settings such as the
  // leveler mode, the gate preset or the loaded file. The same state then serves both stages, so
  // the drawn hint is expected to match the composed one.
  c.setup();
  // Only the first line decides this, because many real elements, such as Exit or Info, have an
  // empty second line. In the table just the two Background rows have an empty first line.
  const bool empty = std::string(c.line1).empty();

  std::string line1, line2;
  bool hand = false;
  // The lookup turns the point into an element, and the composer fills both lines and the hand
  // flag through the pointers. The result is checked before ShowHoverHint is involved.
  ComposeHoverHint(FindHoverTarget(c.x, c.y), &line1, &line2, &hand);
  // The composer delivers code page 437, the table holds UTF-8. An "ä" is two bytes in the table
  // but one byte in the composed line, so without the conversion each German line with an umlaut
  // would differ. No fitting is done at this stage, so trailing blanks count too, as in the first
  // line of Hpf_de.
  EXPECT_EQ(line1, Cp437(c.line1));
  EXPECT_EQ(line2, Cp437(c.line2));
  EXPECT_EQ(hand, c.hand);

  // Starts from a known state, so that a 1 afterwards can only come from the call below. It must
  // not start as installed, because a hover leaves that state alone and the check would then see
  // 2.
  g.CursorState = kHandOff;
  // Takes the bare coordinates again and does the whole way itself: finding the element, writing
  // the hint rows and asking for the hand.
  ShowHoverHint(c.x, c.y);
  // 1 means that the hand is requested but not yet installed, which is state 2. Where no hand is
  // wanted, the state has to remain at 0.
  EXPECT_EQ(g.CursorState, c.hand ? 1 : 0);
  // The cells hold what ShowHoverHint last wrote, so both reads must come after that call.
  const std::string shown1 = gfx::ReadText(kHintRow1, kHintColumn, kHintLineWidth, kHintTextColour);
  const std::string shown2 = gfx::ReadText(kHintRow2, kHintColumn, kHintLineWidth, kHintTextColour);
  // On the background the composed lines are empty, yet the second hint row is not blank: it
  // carries a general instruction in the current language. The expected text therefore comes from
  // Lang and not from the table row.
  if (empty) {
    // No element: the hint line shows its default texts.
    EXPECT_EQ(shown2, Fit(Lang(c.language,
        "   Potis und Schalter berühren für Info.       Potis drehen mit linker/rechter Maustaste.",
        "   Touch any knob or key  for info.    Turn potis with left/right mousekey."),
        kHintLineWidth));
  } else {
    // Unlike the composed strings above, what is read from the cells has a fixed width, so the
    // expected line is converted first and then fitted. In the other order, the two-byte umlauts
    // would count double against the 96 characters.
    EXPECT_EQ(shown1, Fit(Cp437(c.line1), kHintLineWidth));
    EXPECT_EQ(shown2, Fit(Cp437(c.line2), kHintLineWidth));
  }
}

// Makes a separate test of each table row, so one wrong text does not hide the others and a single
// element can be selected with a filter, for instance
// EveryElement/HoverHintTest.ComposesReadsBackAndAsksForTheHand/Exit_de.
INSTANTIATE_TEST_SUITE_P(EveryElement, HoverHintTest, ::testing::ValuesIn(kHoverCases),
                         [](const ::testing::TestParamInfo<HoverCase>& info) {
                           // Without this function GoogleTest would number the tests by position,
                           // and inserting a row would rename all tests after it.
                           return std::string(info.param.name);
                         });

// An installed hand pointer (CursorState 2) is left alone by a new hover.
TEST_F(InteractionTest, HoverKeepsAnInstalledHandPointer) {
  // The point used below is that of the Exit rows, where a hover starting from kHandOff asks for
  // the hand and sets 1. Starting from the installed state shows that the request does not step
  // back from 2 to 1, which would ask for a pointer that is already there.
  g.CursorState = kHandInstalled;
  ShowHoverHint(760, 10);
  EXPECT_EQ(g.CursorState, 2);
}

// Moving the pointer within one knob keeps the same element, so the hand stays wanted.
TEST_F(InteractionTest, MovingAlongOneAxisStaysOnTheElement) {
  // Both sweeps cover the threshold knob of the middle band and cross at (200, 245), the point of
  // the MidThre rows. This one runs through 42 columns, 179 to 220 with both ends included.
  for (int x = 179; x <= 220; ++x) {
    // Reset at each step, otherwise the 1 from the first position would stay and the remaining
    // positions would prove nothing.
    g.CursorState = kHandOff;
    ShowHoverHint(x, 245);
    EXPECT_EQ(g.CursorState, 1) << "x = " << x;
  }
  // The vertical sweep has 56 rows, 217 to 272 with both ends included, at a fixed x inside the
  // knob.
  for (int y = 217; y <= 272; ++y) {
    g.CursorState = kHandOff;
    ShowHoverHint(200, y);
    EXPECT_EQ(g.CursorState, 1) << "y = " << y;
  }
  // The last sweep step left the state at 1, so it has to be cleared before checking that no hand
  // is requested.
  g.CursorState = kHandOff;
  // One step beyond the last column of the sweep, which pins the right edge: 220 still belongs to
  // the knob, 221 does not. The ratio knob does not begin directly there, so the pointer is over
  // neither of them.
  ShowHoverHint(221, 245);  // between THRE and RATIO
  EXPECT_EQ(g.CursorState, 0);
}

// The text has a fixed length of seven characters, a single hour digit followed by minutes and
// seconds.
TEST(PlayingTimeText, DropsTheFirstCharacterOfHhMmSs) {
  // 205 seconds are 3 * 60 + 25, so the full form 00:03:25 loses its first zero.
  EXPECT_EQ(PlayingTimeText(205.0), "0:03:25");
  // Fractions are cut off, not rounded: 205.99 still shows second 25, where rounding would give
  // 26.
  EXPECT_EQ(PlayingTimeText(205.99), "0:03:25");
  EXPECT_EQ(PlayingTimeText(0.0), "0:00:00");
  // The dropped character is not always a zero. 36000 + 3540 + 59 = 39599 seconds are 10:59:59,
  // and without the first character this reads 0:59:59, so the tens of hours do not appear.
  EXPECT_EQ(PlayingTimeText(36000.0 + 59 * 60 + 59), "0:59:59");
}

// The equalizer band of a pointer: the nearer slider, 1..12 at the edges.
TEST(EqualizerBandAt, NearestSliderLimitedToTwelve) {
  // The values fit sliders nine units apart, with band 1 at 20, band 7 at 74 and band 12 at 119.
  // The midpoint between bands 1 and 2 is 24.5, hence 24 gives 1 and 25 gives 2. The outer points
  // test the limits: 9 would lie nearest to a band 0 and 128 on a band 13, and they are held at 1
  // and 12.
  const struct { int x, band; } kCases[] = {
      {9, 1}, {20, 1}, {24, 1}, {25, 2}, {29, 2}, {74, 7}, {119, 12}, {128, 12}};
  // EXPECT_EQ lets the loop go on after a mismatch, and the added x tells which position failed.
  for (const auto& c : kCases) EXPECT_EQ(EqualizerBandAt(c.x), c.band) << "x = " << c.x;
}

}  // namespace
}  // namespace vol
