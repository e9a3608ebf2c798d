// Pointer interaction on the control panel: the hit rectangle of every element, the order
// in which clicks are tested, and the click handler that the idle loop calls while a mouse
// button is held.
#pragma once
#include <string>

namespace vol {

// An inclusive pixel rectangle, x range first.
struct HitRect {
  int x1, x2, y1, y2;
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Every element of the panel that reacts to a click or shows a hover hint.
enum class PanelElement {
  kNone,
  kStart, kExit, kInfo, kOpen, kBypass, kXo, kWebLink, kEqualizer,
  kSourceEnvelope, kResultEnvelope,
  kHpf, kLeveler, kInGain,
  kBandThre, kBandRatio, kBandAtt, kBandRel, kBandOut, kGate,
  kLimiterThre, kLimiterAtt, kLimiterRel, kLimiterOut,
  kFactorySetup, kMoreVocal, kMoreInstrument, kUserSlot, kOutputFormat, kLanguage,
};

// What lies under the pointer. `band` is a `Band` (kLow, kMid, kHigh) for the band
// knobs and gates; `index` is the equalizer band 1..12, the factory setup 1..4 (0 when
// the pointer is in the factory column but on no setup) or the user slot 1..14.
struct PanelHit {
  PanelElement element = PanelElement::kNone;
  int band = 0;
  int index = 0;
};

// ---- hit rectangles -----------------------------------------------------------------
constexpr HitRect kStartRect{734, 792, 74, 95};
constexpr HitRect kExitRect{734, 792, 4, 20};
constexpr HitRect kInfoRect{734, 792, 28, 44};
constexpr HitRect kOpenRect{734, 792, 52, 68};
constexpr HitRect kBypassRect{148, 170, 321, 343};
constexpr HitRect kXoRect{453, 475, 262, 282};
constexpr HitRect kEqualizerRect{9, 128, 220, 260};
constexpr HitRect kSourceEnvelopeClickRect{9, 792, 400, 456};
constexpr HitRect kResultEnvelopeClickRect{9, 792, 461, 521};
constexpr HitRect kHpfRect{82, 118, 175, 202};
constexpr HitRect kLevelerRect{17, 60, 294, 331};
constexpr HitRect kInGainRect{26, 69, 152, 208};
// Compressor knob rows, indexed by Band (LOW, MID, HIGH), and the five knob columns.
constexpr int kBandRowY1[3] = {280, 217, 152};
constexpr int kBandRowY2[3] = {336, 272, 208};
constexpr int kThreColumn[2] = {179, 220};
constexpr int kRatioColumn[2] = {226, 269};
constexpr int kAttColumn[2] = {283, 325};
constexpr int kRelColumn[2] = {331, 372};
constexpr int kOutColumn[2] = {491, 533};
// Gate switches, indexed by Band.
constexpr HitRect kGateRect[3] = {{386, 445, 317, 331}, {386, 445, 254, 267},
                                  {386, 445, 190, 202}};
// Limiter knobs (row 152..208).
constexpr HitRect kLimiterThreRect{571, 612, 152, 208};
constexpr HitRect kLimiterAttRect{628, 669, 152, 208};
constexpr HitRect kLimiterRelRect{675, 716, 152, 208};
constexpr HitRect kLimiterOutRect{730, 772, 152, 208};
// Factory setup column: x range for clicks (every height) and the four setup rows.
constexpr int kFactoryColumnX1 = 564, kFactoryColumnX2 = 636;
constexpr int kFactoryRowY1[4] = {276, 292, 308, 324};
constexpr int kFactoryRowY2[4] = {290, 306, 322, 338};
constexpr HitRect kFactoryHoverRect{564, 636, 276, 340};
// Setup box.
constexpr HitRect kMoreVocalRect{634, 692, 252, 266};
constexpr HitRect kMoreInstrumentRect{706, 764, 252, 266};
constexpr int kSlotColumnX1[4] = {651, 683, 715, 747};
constexpr int kSlotRowY1[4] = {277, 293, 309, 325};
constexpr int kSlotWidth = 30, kSlotHeight = 14;
constexpr HitRect kOutputFormatRect{747, 777, 309, 323};
constexpr HitRect kLanguageRect{747, 777, 325, 339};
// Hover areas of the envelopes (no x test).
constexpr int kSourceEnvelopeHoverY1 = 400, kSourceEnvelopeHoverY2 = 458;
constexpr int kResultEnvelopeHoverY1 = 459, kResultEnvelopeHoverY2 = 525;

// Rectangle of user slot n (1..14).
HitRect UserSlotRect(int slot);
// The web link in the header: 480 < x < 480 + 8·length, 48 < y < 67.
bool InWebLink(int x, int y);
// Equalizer band under a pointer at x: nearest((x - 11) / 9), limited to 1..12.
int EqualizerBandAt(int x);
// The compressor knob under the pointer (kNone when the pointer is between knobs).
PanelHit FindBandKnob(int x, int y);

// The address that the web link opens, and the link text that the header shows at
// pixel (480, 55): "Infos: " followed by the host of the address; it ends before x 724.
extern const char* const kMakerWebAddress;
std::string WebLinkText();

// ---- the click handler --------------------------------------------------------------
// Called by the idle loop in every turn in which a mouse button is held: buttons 1 left,
// 2 right, 3 both (ignored). Acts on the first element under the pointer (the control area
// tests all run in turn), then waits 50 ms. EXIT does not return (Shutdown).
void HandlePanelClick(int x, int y, int buttons);

// The 0 key over the EQ: the 12 band gains to 0 dB and the EQ drawn again (the kernel's
// weights follow from the gains when it is next designed).
void EqualizerToZero();

// True when the external MP3 encoder can be run: `EncoderPath` names it, or the program
// folder holds "lame", or "lame" is found on PATH (then `EncoderPath` becomes that path).
bool EncoderPresent();

}  // namespace vol
