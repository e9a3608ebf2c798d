// The global application state and the constants and palette entries that start-up
// sets for the other subsystems.
#include "app/state.h"

#include <cmath>

#include "app/app.h"
#include "platform/platform.h"

namespace vol {

ApplicationState g;

namespace {

// Palette entries are stated as packed 6-bit components; every component is masked.
void SetPalette6(int index, int r, int gr, int b) {
  plat::SetPalette(index, r & 63, gr & 63, b & 63);
}

constexpr int kRedRampFirst = 140, kRedRampLast = 160;
constexpr double kRedRampStep = 2.51;
constexpr int kGreyFirst = 170, kGreyLast = 180;
constexpr int kBlueRampTop = 250, kBlueRampSteps = 60;

}  // namespace

// Entries 140..160 (red ramp), 170..180 (greys), 190..250 (the yellow-grey to blue
// ramp of the background) and 41, 43 (dark reds). All others keep the VGA defaults.
void SetStartupPalette() {
  for (int i = kRedRampFirst; i <= kRedRampLast; ++i) {
    SetPalette6(i, static_cast<int>(std::nearbyint((i - 135) * kRedRampStep)), 0, 0);
  }
  for (int i = kGreyFirst; i <= kGreyLast; ++i) SetPalette6(i, i + 5, i + 5, i + 5);
  for (int k = 0; k <= kBlueRampSteps; ++k) SetPalette6(kBlueRampTop - k, k, k, 4 * k);
  SetPalette6(41, 43, 0, 0);
  SetPalette6(43, 20, 0, 0);
}

// The meter thresholds: gain factors at -0.5, -1.5, -3.5, -5.5 ... -17.5 dB.
void SetMeterThresholds() {
  const double exponents[10] = {-0.025, -0.075, -0.175, -0.275, -0.375,
                                -0.475, -0.575, -0.675, -0.775, -0.875};
  for (int i = 0; i < 10; ++i) {
    g.MeterThresholds[i] = static_cast<float>(std::pow(10.0, exponents[i]));
  }
}

// The caption pulse colour and the diagram frequency grid.
void SetStartupConstants() {
  g.PulseColour = 195;
  g.PulseStep = 1;  // moving upwards
  const int grid[14] = {100, 160, 250, 400, 630, 1000, 1600,
                        2500, 4000, 6300, 10000, 16000, 25000, 40000};
  for (int i = 0; i < 14; ++i) g.DiagramGrid[i] = grid[i];
}

}  // namespace vol
