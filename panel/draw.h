// Drawing the control panel: the whole panel, one knob, one operation per control (the
// click handling calls these after a change), and the caption animation of the buttons.
// Everything draws into the page of the window in palette indexes; values come from
// g.Settings through the settings model.
#pragma once
#include <string>

#include "settings/settings.h"

namespace vol {

// ---- knob places (text cells) ---------------------------------------------------------
constexpr int kInGainKnobCol = 4, kInGainKnobRow = 18;
constexpr int kBandKnobRow[kBandCount] = {34, 26, 18};  // LOW, MID, HIGH
constexpr int kThreKnobCol = 23, kRatioKnobCol = 29, kAttKnobCol = 36, kRelKnobCol = 42,
              kOutKnobCol = 62;
constexpr int kLimiterKnobRow = 18;
constexpr int kLimThreKnobCol = 72, kLimAttKnobCol = 79, kLimRelKnobCol = 85,
              kLimOutKnobCol = 92;
constexpr int kGateTop[kBandCount] = {317, 253, 189};   // y0 of the gate switches
constexpr int kGateRow[kBandCount] = {41, 33, 25};

// ---- the whole panel ------------------------------------------------------------------
// Draws the whole ControlPanel (and, unless a batch runs, the envelope areas) into the
// locked page, shows it in one step and records g.LastPanelDraw. Snaps IN GAIN and the
// thresholds as their knobs are drawn.
void DrawPanel();

// One knob at text column `col`, row `row` with pointer position 0..100 and value text
// (before the window rules); the kind selects the face colour and the window rules.
// Locks the page itself unless it is already locked.
void DrawKnob(int col, int row, int position, const std::string& value_text, KnobKind kind);

// ---- one element each; every one locks the page unless it is already locked ------------
void DrawInGain();
void DrawBandThreshold(Band band);
void DrawBandRatio(Band band);
void DrawBandAttack(Band band);
void DrawBandRelease(Band band);
void DrawBandOutput(Band band);
void DrawGate(Band band);
void DrawLimiterThreshold();
void DrawLimiterAttack();
void DrawLimiterRelease();
void DrawLimiterOutput();
void DrawHpf();
void DrawLeveler();
void DrawEqualizer();
void DrawStartButton();
void DrawXo();
void DrawBypassButton();

// ---- animation ------------------------------------------------------------------------
// Once per idle-loop turn: pulses the OPEN caption (no source) or the START caption.
void PulseOpenStart();
// Once per block during a run: pulses the STOP caption on the START button.
void PulseStop();

// ---- limiter interlock ----------------------------------------------------------------
// A refused limiter step: its two lines on the hint line, then a pause of 550 ms.
void ShowInterlockRefusal(Interlock which);

}  // namespace vol
