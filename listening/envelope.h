// The envelope group of the application state: the peak arrays of the loaded source and
// of the processed result, the zoom window, and the small state of the media layer and
// the file dialog. Plain data; the geometry constants are the one definition for every
// subsystem that draws into or maps positions onto the envelope strip.
#pragma once
#include <array>
#include <cstdint>

namespace vol {

constexpr int kEnvelopeColumns = 780;     // columns drawn, 1..780, at x = 9 + column
constexpr int kEnvelopePieces = 3900;     // fine peaks filled, 1..3900
constexpr int kColumnCells = 804;         // column peak cells 0..803
constexpr int kFineCells = 4004;          // fine peak cells 0..4003
constexpr int kPiecesPerColumn = 5;       // the zoom window magnifies five times

// Areas of the strip, window pixels.
constexpr int kSourceBaseline = 458;      // "Original" area: bars grow up from here
constexpr int kSourceTop = 399;           // top of the column erase line
constexpr int kSourceDots = 428;          // dotted middle line
constexpr int kResultBaseline = 522;      // processed area
constexpr int kResultTop = 463;
constexpr int kResultDots = 492;
constexpr int kBarFullScale = 59;         // pixels for a peak of 32767 (v * 59 / 32770)

// Palette indexes of the strip.
constexpr int kEnvAreaColour = 29;
constexpr int kEnvBarColour = 0;
constexpr int kEnvLeftExcessColour = 1;
constexpr int kEnvRightExcessColour = 5;
constexpr int kEnvDotColour = 8;
constexpr int kZoomDotColour = 25;
constexpr int kZoomBackColour = 28;
constexpr int kZoomBorderColour = 27;
constexpr int kStripColour = 210;         // the whole strip before an envelope is read

// SourceEnvelope and ResultEnvelope share this layout: per channel (0 left or mono,
// 1 right) column peaks and fine peaks, magnitudes 0..32767.
struct Envelope {
  std::array<std::array<int16_t, kColumnCells>, 2> Column{};
  std::array<std::array<int16_t, kFineCells>, 2> Fine{};
};

// The magnifier; on/off is g.EnvelopeZoom.
struct ZoomState {
  int16_t Centre = 10;   // Zc, a window x in 10..789
  int16_t First = 1;     // column range the next full-view redraw covers
  int16_t Last = kEnvelopeColumns;
};

struct ListeningState {
  Envelope SourceEnvelope;
  Envelope ResultEnvelope;
  ZoomState Zoom;
  int32_t SeekPositionMs = 0;   // target of the media verb "seek"
  int16_t FolderMode = 0;       // one-shot: next file dialog asks for a whole folder
  int16_t PlayerSearchMode = 0; // one-shot: next file dialog looks for the media player
};

}  // namespace vol
