// The values a drawn panel shows in its knob windows and switches, read back from the
// page, and the comparison with the values a setup must show.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/window_fixture.h"
#include "panel/draw.h"

namespace vol::uitest {

constexpr int kLevelerOffInk = 22, kLevelerOnInk = 18;   // "OFF " is drawn dimmed

// What the panel shows, bands in the order LOW, MID, HIGH. A nullptr field is not looked at.
struct PanelValues {
  const char* in_gain;
  const char* thre[kBandCount];
  const char* ratio[kBandCount];
  const char* att[kBandCount];
  const char* rel[kBandCount];
  const char* out[kBandCount];
  const char* lim_thre;
  const char* lim_att;
  const char* lim_rel;
  const char* lim_out;
  const char* leveler;   // "OFF", "FAST", "SLOW"
  const char* hpf;       // "100", "120", "150"; nullptr when off
  const char* gate[kBandCount];   // "Gate n" for presets above 0; nullptr when off
};

// A knob's value window: text row = knob row + 7, column = knob column + 1, colour 0.
inline std::string KnobValue(int knob_row, int knob_col) {
  return Shown(knob_row + 7, knob_col + 1, 4, 0);
}

// Compares every given field with the page; `where` names the case in failures.
inline void ExpectPanelShows(const PanelValues& v, const std::string& where) {
  auto check = [&](const char* expected, const std::string& shown, const char* what) {
    if (expected) {
      EXPECT_EQ(shown, expected) << where << ": " << what;
    }
  };
  static const char* const kBandName[kBandCount] = {"LOW", "MID", "HIGH"};
  check(v.in_gain, KnobValue(kInGainKnobRow, kInGainKnobCol), "IN GAIN");
  for (int b = 0; b < kBandCount; ++b) {
    const int row = kBandKnobRow[b];
    const std::string band = kBandName[b];
    check(v.thre[b], KnobValue(row, kThreKnobCol), (band + " THRE").c_str());
    check(v.ratio[b], KnobValue(row, kRatioKnobCol), (band + " RATIO").c_str());
    check(v.att[b], KnobValue(row, kAttKnobCol), (band + " ATT.").c_str());
    check(v.rel[b], KnobValue(row, kRelKnobCol), (band + " REL.").c_str());
    check(v.out[b], KnobValue(row, kOutKnobCol), (band + " OUT").c_str());
    check(v.gate[b], Shown(kGateRow[b], 50, 6, 0), (band + " gate").c_str());
  }
  check(v.lim_thre, KnobValue(kLimiterKnobRow, kLimThreKnobCol), "LIMITER THRE");
  check(v.lim_att, KnobValue(kLimiterKnobRow, kLimAttKnobCol), "LIMITER ATT.");
  check(v.lim_rel, KnobValue(kLimiterKnobRow, kLimRelKnobCol), "LIMITER REL.");
  check(v.lim_out, KnobValue(kLimiterKnobRow, kLimOutKnobCol), "LIMITER OUT");
  if (v.leveler) {
    const bool off = std::string(v.leveler) == "OFF";
    check(v.leveler, Shown(40, 4, 4, off ? kLevelerOffInk : kLevelerOnInk), "LEVELER");
  }
  check(v.hpf, Shown(24, 12, 3, 0), "HPF");
}

// The panel as start-up shows it (VOC_soft).
constexpr PanelValues kVocSoftShown = {
    "4", {"-10", "-9", "-14"}, {"2.5", "2.5", "2.5"}, {"14", "4.5", "0.5"},
    {"1.6s", "800", "380"}, {"0", "0", "0"}, "-1", "9", "130", "0", "OFF", nullptr,
    {nullptr, nullptr, nullptr}};

}  // namespace vol::uitest
