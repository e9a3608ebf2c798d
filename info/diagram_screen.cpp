// The filter response diagrams: page 1 the EQ/HPF filter, page 2 the three bands of the
// multiband split. Each page draws its frame, grows its curve point by point as the bursts
// are measured, and then shows the frequency under the pointer until a key or a button.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "engine/engine.h"
#include "engine/eq_measure.h"
#include "info/diagram.h"
#include "info/info.h"
#include "panel/draw.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"

namespace vol {

namespace {

// Palette indexes.
constexpr int kBlack = 0, kHeaderColour = 7, kGridColour = 8, kFineGridColour = 18;
constexpr int kWhite = 15, kEqCurve = 14;
constexpr int kBandColour[3] = {12, 11, 10};   // LOW, MID, HIGH

constexpr const char* kEscKey = "\x1b";
constexpr int32_t kKeySkipsAboveHz = 45;   // a key skips the page only above this
constexpr int kReadoutMs = 50;

// Plot frame (pixels).
constexpr int kHeaderBottom = 38;
constexpr int kGridLeft = 55, kGridRight = 790;
constexpr int kGridTop = 85, kAxisTop = 75, kPlotBottom = 507;
constexpr int kAxisRight = 795;
constexpr int kHatchTop = 87, kHatchBottom = 502, kHatchStep = 3, kHatchGap = 2;
constexpr double kMainLevels[] = {-10, 0, 10, 20, 30, 40, 50};
constexpr double kFineLevels[] = {-7.5, -5, -2.5, 2.5, 5, 7.5};

// Pointer read-out: the area it answers in, and its text cells.
constexpr int kPointerLeft = 50, kPointerRight = 795, kPointerTop = 69, kPointerBottom = 490;
constexpr int kReadoutRow = 50, kReadoutCol = 70;

// A number as the text output prints it: a blank in place of the plus sign.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return (value >= 0 ? " " : "") + std::string(text);
}

void Put(int row, int col, const std::string& utf8, int fg, int bg) {
  gfx::Print(row, col, Cp437(utf8), fg, bg);
}

void DrawHeader(int page, int32_t rate, int32_t d) {
  const int lang = g.UiLanguage;
  gfx::FillBox(0, 0, plat::kWidth - 1, kHeaderBottom, kHeaderColour);
  std::string line;
  if (page == kEqDiagram) {
    line = lang == kEnglish
               ? " EQUALIZER and HPF. Current filter depth:  +-" + Number(d) +
                     " samples  at samplerate " + Number(rate) + " Hz."
               : " EQUALIZER und HPF. Aktuelle Filtertiefe:  +-" + Number(d) +
                     " Samples  bei Samplerate " + Number(rate) + " Hz.";
  } else {
    // The rate in kHz, as the unit after it says.
    const std::string khz = Number(rate / 1000.0);
    line = lang == kEnglish
               ? " MULTIBAND COMPRESSOR. Filter depth:  +- " + Number(d) + " samples  (" + khz +
                     " kHz)."
               : " MULTIBAND COMPRESSOR. Feste Filtertiefe:  +- " + Number(d) + " samples  (" +
                     khz + " kHz).";
  }
  Put(2, 4, line, kBlack, kHeaderColour);
  Put(3, 4,
      lang == kEnglish ? " Diagram is calculated by short wav-pieces, which are sent through filter."
                       : " Diagramm wird mit kurzen Stücken Sinuswellen berechnet.",
      kBlack, kHeaderColour);
}

void DrawTitle(int page) {
  if (page == kEqDiagram) {
    Put(7, 5, "EQUALIZER  &  HPF", kEqCurve, kBlack);
  } else {
    Put(7, 5, "Multiband-Section:", kHeaderColour, kBlack);
    Put(7, 27, "LOW", kBandColour[kDiagramLow], kBlack);
    Put(7, 32, "MID", kBandColour[kDiagramMid], kBlack);
    Put(7, 37, "HIGH", kBandColour[kDiagramHigh], kBlack);
  }
}

void DrawLabels(int32_t rate) {
  const struct { int row; const char* text; } levels[] = {
      {12, "+10 dB"}, {20, "  0 dB"}, {28, "-10 dB"}, {36, "-20 dB"},
      {44, "-30 dB"}, {52, "-40 dB"}, {60, "-50 dB"}};
  for (const auto& l : levels) Put(l.row, 1, l.text, kWhite, kBlack);
  const struct { int row; const char* text; } percent[] = {{21, " 100 %"}, {37, " 10 %"}, {53, "  1 %"}};
  for (const auto& p : percent) Put(p.row, 1, p.text, kGridColour, kBlack);
  Put(65, 1,
      rate < kDiagramRateSplit
          ? "         100 250    630  1k0   1k6     2k5       4k0         6k3         10k0        16k0     25k0"
          : "        100 250   630  1k0  1k6    2k5      4k0       6k3       10k0       16k0     25k0    40k0",
      kWhite, kBlack);
}

void DrawGrid(int32_t rate) {
  for (double l : kMainLevels) gfx::Line(kGridLeft, DiagramY(l), kGridRight, DiagramY(l), kGridColour);
  for (double l : kFineLevels)
    gfx::Line(kGridLeft, DiagramY(l), kGridRight, DiagramY(l), kFineGridColour);
  for (int hz : g.DiagramGrid) {
    const int x = DiagramX(hz, rate);
    gfx::Line(x, kGridTop, x, kPlotBottom, kGridColour);
  }
  for (int x = 54; x <= 56; ++x) gfx::Line(x, kAxisTop, x, kPlotBottom, kWhite);
  for (int y = 505; y <= 507; ++y) gfx::Line(56, y, kAxisRight, y, kWhite);
  // Above the Nyquist frequency nothing can be measured: a dotted field.
  for (int x = DiagramX(rate / 2.0, rate) + kHatchGap; x <= kAxisRight; x += kHatchStep)
    for (int y = kHatchTop; y <= kHatchBottom; y += kHatchStep) gfx::Pset(x, y, kGridColour);
}

void DrawPoint(int32_t hz, double attenuation, int32_t rate, int colour) {
  if (!DiagramLevelShown(attenuation)) return;
  const int x = DiagramX(hz, rate), y = DiagramY(attenuation);
  gfx::FillBox(x - 1, y - 1, x + 1, y + 1, colour);
}

// A key from the buffer after the window's events were taken in (which also shows what
// was drawn); the close button ends the program.
std::string TakeKey() {
  plat::PumpEvents();
  std::string key = plat::TakeKey();
  if (key == kCloseKey) Shutdown();
  return key;
}

// The sweep of one page; false when a key ended it early. Keys are read once per step,
// before the burst: Esc ends the program, any other key ends the page once the sweep is
// past 45 Hz (below that it is dropped).
bool Sweep(DiagramSweep& s) {
  while (!s.Complete) {
    const std::string key = TakeKey();
    if (key == kEscKey) Shutdown();
    const DiagramStep step = MeasureDiagramStep(s, g.Engine);
    if (s.Complete) break;
    for (int b = 0; b < step.Bands; ++b)
      DrawPoint(step.Frequency, step.Attenuation[static_cast<size_t>(b)], s.SampleRate,
                s.Page == kEqDiagram ? kEqCurve : kBandColour[b]);
    if (!key.empty() && step.Frequency > kKeySkipsAboveHz) return false;
    NextDiagramStep(s, step.Frequency);
  }
  return true;
}

// After a complete sweep: the prompt, then the frequency under the pointer until a key or
// a mouse button.
void PointerReadout(int page, int32_t rate) {
  const bool english = g.UiLanguage == kEnglish;
  std::string prompt = english ? "Press any key ...  " : "Beliebige Taste ...  ";
  if (page == kEqDiagram) {
    prompt += english ? "to multiband-diagram" : "zum Multiband-Diagramm";
  } else {
    prompt += english ? "back to program." : "zurück zum Programm.";
  }
  Put(7, 55, prompt, kWhite, kBlack);
  Put(48, kReadoutCol, std::string(english ? "Mouse" : " Maus") + "position", kWhite, kBlack);
  Put(49, kReadoutCol, std::string(13, ' '), kWhite, kBlack);
  plat::Present();
  for (;;) {
    const std::string key = TakeKey();
    int x = 0, y = 0, buttons = 0;
    plat::ReadMouse(&x, &y, &buttons);
    if (x > kPointerLeft && x < kPointerRight && y > kPointerTop && y < kPointerBottom) {
      const int32_t hz = DiagramPointerFrequency(x, rate);
      if (hz > 0) Put(kReadoutRow, kReadoutCol, formatUsing("#######", hz) + " Hz", kWhite, kBlack);
    }
    if (!key.empty()) return;
    if (buttons != 0) {
      // The button that ended the page is not a click on the panel behind it.
      while (buttons != 0) {
        plat::Pause(kReadoutMs);
        TakeKey();
        plat::ReadMouse(&x, &y, &buttons);
      }
      return;
    }
    plat::Pause(kReadoutMs);
  }
}

void ShowPage(DiagramSweep& s, int page, int32_t rate) {
  const int32_t d = page == kEqDiagram ? g.Engine.Eq.N : g.Engine.Crossover.M;
  // 1. - 6. the frame, drawn in one step, after the keys typed before it are dropped
  while (!TakeKey().empty()) {
  }
  BeginDraw();
  gfx::Clear(kBlack);
  DrawHeader(page, rate, d);
  DrawTitle(page);
  DrawLabels(rate);
  DrawGrid(rate);
  EndDraw();
  // 7. - 8.
  BeginDiagramSweep(s, page, rate, d);
  if (Sweep(s)) PointerReadout(page, rate);
}

}  // namespace

void FilterDiagram() {
  designEqKernel(g.Engine.Eq, g.Settings, g.Format.SampleRate);
  if (g.Format.SampleRate <= 0) g.Format.SampleRate = kDiagramDefaultRate;
  const int32_t rate = g.Format.SampleRate;
  designCrossover(g.Engine.Crossover, rate, g.Settings.Crossover);
  DiagramSweep sweep;
  ShowPage(sweep, kEqDiagram, rate);
  ShowPage(sweep, kBandDiagram, rate);
  DrawPanel();
}

}  // namespace vol
