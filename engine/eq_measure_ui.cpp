// The EQ measurement page.
#include "engine/eq_measure_ui.h"

#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "engine/engine.h"
#include "engine/eq_measure.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Draws a table with one row per EQ band and fills it while each band is measured. For every band
// the page boosts that band alone, designs a kernel from the settings and steps a sweep through
// it, writing edge cells as they are found and the derived columns at the end. The gains in the
// global settings serve as working storage, so the values held there before are lost.
constexpr int kInk = 15;
constexpr int kPaper = 0;
constexpr double kMarkPeriod = 0.6;   // seconds between "*" and "-"

// Text rows and columns of the page.
constexpr int kHeadRow = 6;
constexpr int kFirstBandRow = 8;      // band b at row 8 + 2 (b - 1)
constexpr int kRowStep = 2;
constexpr int kNumberCol = 2;
constexpr int kLowerCol = 11;
constexpr int kUpperCol = 25;
constexpr int kWidthCol = 39;
constexpr int kCentreCol = 47;
constexpr int kQCol = 55;
constexpr int kPeakCol = 62;
constexpr int kNoteRow = 33;
constexpr int kDoneRow = 35;

void Put(int row, int col, const std::string& text) { gfx::Print(row, col, text, kInk, kPaper); }

// Bands count from 1 here, so band 3 lands on row 8 + 2 * 2 = 12.
int BandRow(int band) { return kFirstBandRow + kRowStep * (band - 1); }

void DrawHeader() {
  gfx::Clear(kPaper);
  Put(1, 1, Cp437("   Warten ...  Filterwert Güte (Q) 12-Band-EQ wird ermittelt."));
  Put(2, 1, Cp437("           Dazu werden kurze Messsignale gefiltert."));
  // The text output prints a positive number with a leading blank.
  Put(4, 1, Cp437(" Grob ermittelte Werte für ") + " " + std::to_string(static_cast<int>(kEqMeasureGainDb)) +
                Cp437(" dB Anhebung (fo, fu = 3dB unter Spitze):"));
  Put(kHeadRow, 1, " Filternr ");
  Put(kHeadRow, kLowerCol, "   fu (dB)");
  Put(kHeadRow, kUpperCol, "   fo (dB)");
  Put(kHeadRow, kWidthCol, "Breite");
  // One column to the right so that the five letters end at column 52, under which the last digit
  // of a six-place number starting at 47 stands.
  Put(kHeadRow, kCentreCol + 1, "Mitte");
  Put(kHeadRow, kQCol + 2, "Q");
  Put(kHeadRow, kPeakCol - 1, "Spitze dB");
}

void DrawSummary(int row, const EqBandResult& r) {
  // Without both edges there is no width, centre or Q; the peak is held back too, while an edge
  // cell already drawn stays.
  if (!r.Complete) {
    for (int col : {kWidthCol, kCentreCol, kQCol, kPeakCol}) Put(row, col, " ...");
    return;
  }
  Put(row, kWidthCol, formatUsing("######", r.WidthHz));
  Put(row, kCentreCol, formatUsing("######", r.CentreHz));
  Put(row, kQCol, formatUsing("##.##", r.Q));
  Put(row, kPeakCol, formatUsing("###.##", r.PeakDb));
}

// Measures one band (already designed into k). False when a key ended it.
bool MeasureBand(int band, const EqKernel& k, int32_t rate, EqSweep& sweep) {
  const int row = BandRow(band);
  beginEqSweep(sweep, rate);
  bool star = true;
  // The mark falls on the leading blanks of the heading in row 1, so it covers no text.
  Put(1, 1, "*");
  plat::Present();
  double toggle = plat::Timer() + kMarkPeriod;
  while (!sweep.Done) {
    const EqSweepEvent event = stepEqSweep(sweep, k);
    bool changed = false;
    if (event == EqSweepEvent::LowerEdge) {
      Put(row, kLowerCol, eqEdgeText(sweep.LowerHz, sweep.LowerDb));
      changed = true;
    }
    if (event == EqSweepEvent::UpperEdge) {
      Put(row, kUpperCol, eqEdgeText(sweep.UpperHz, sweep.UpperDb));
      changed = true;
    }
    if (plat::Timer() >= toggle) {
      star = !star;
      Put(1, 1, star ? "*" : "-");
      toggle = plat::Timer() + kMarkPeriod;
      changed = true;
    }
    // Steps that altered nothing on the page skip the redraw.
    if (changed) plat::Present();
    plat::PumpEvents();
    const std::string key = plat::TakeKey();
    // Tested first because the general key test below matches the close key as well.
    if (key == kCloseKey) Shutdown();
    // Leaves before the summary, so the row keeps only the edges found so far.
    if (!key.empty()) return false;
  }
  DrawSummary(row, summariseEqSweep(sweep));
  plat::Present();
  return true;
}

}  // namespace

void measureEqFilters() {
  const int32_t rate = g.Format.SampleRate > 0 ? g.Format.SampleRate : kEqDefaultRate;
  DrawHeader();
  plat::Present();
  EqKernel kernel;
  EqSweep sweep;
  for (int band = 1; band <= kEqBands; ++band) {
    // Clears the previous band's boost; otherwise the boosts would add up from band to band. The
    // design reads the settings, so both gain lines must come before it.
    g.Settings.EqGain.fill(0.0f);
    g.Settings.EqGain[static_cast<size_t>(band - 1)] = static_cast<float>(kEqMeasureGainDb);
    designEqKernel(kernel, g.Settings, rate);
    Put(BandRow(band), kNumberCol, formatUsing("#####", band));
    MeasureBand(band, kernel, rate, sweep);
  }
  g.Settings.EqGain.fill(0.0f);
  Put(kNoteRow, 1, Cp437("Die Filternr 1 und 2 haben kleine Güte für kürzere Rechenzeiten."));
  Put(kDoneRow, 1, Cp437("Fertig ... beliebige Taste drücken."));
  plat::Present();
  WaitForKey();
  DrawPanel();
}

}  // namespace vol
