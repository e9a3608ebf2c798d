// Listening and envelope views: the media commands, the external media player, the file
// dialog, the envelope data from files, the envelope strip with its magnifier, the player
// screen and the zoom rehearsal. Window code; reads and writes vol::g.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace vol {

// ---- media commands -------------------------------------------------------------------
// The four aliases and their users.
constexpr const char* kAliasSourceLength = "Aubio2";  // envelope builder: playing time
constexpr const char* kAliasStartCheck = "OMusike";   // start check of a run
constexpr const char* kAliasRunListen = "Musike_P";   // listening during a run
constexpr const char* kAliasPlayer = "Aubio1";        // player screen and zoom rehearsal

// Closes the alias, opens the file under it (time in ms). Returns 0 on success; callers
// detect failure through a length of 0.
int MediaOpen(const std::string& file, const std::string& alias);
// Verbs, trimmed and in any case: "play"/"on"/"an" (from 0), "seek" (from
// g.Listening.SeekPositionMs), "close"/"off"/"aus", "stop" -> 0; "length"/"len" and
// "position"/"pos" -> ms; any other verb does nothing and gives 0.
int32_t MediaVerb(const std::string& verb, const std::string& alias);

// Start-up: the first desktop media player found on PATH (mpv, vlc, ...), or "".
// The caller stores it in g.ExternalPlayerPath.
std::string FindExternalPlayer();
// Starts g.ExternalPlayerPath with the file as its one argument and waits until the
// player has ended. Returns its exit code, -1 when it could not start.
int RunExternalPlayer(const std::string& file);
// The argument vector RunExternalPlayer uses: the player, the options some players need to
// stay open until closed, and the file as one argument.
std::vector<std::string> ExternalPlayerArguments(const std::string& player,
                                                 const std::string& file);

// ---- file dialog ----------------------------------------------------------------------
using plat::FileFilter;
// "Audio WAV (*.WAV)" / "*.WAV" and "Audio MP3 (*.MP3)" / "*.MP3": the open flow and F11.
std::vector<FileFilter> AudioFileFilters();
// The open dialog: discards waiting keys, titles itself after g.Listening.PlayerSearchMode
// or g.Listening.FolderMode (both cleared), starts in start_folder ("" = current folder).
// Returns the chosen full path without surrounding blanks, "" when cancelled. Without a
// desktop chooser it asks for the path on the hint line.
std::string FileDialog(const std::vector<FileFilter>& filters, int filter_index,
                       const std::string& start_folder);

// ---- envelope data --------------------------------------------------------------------
// The file name box: "Datei: " / "File: " and the path (shortened to 77 characters), with
// "  (Nr k/n)" in a batch of more than one file.
void DrawFileNameBox(const std::string& path);
// Load check and envelope of a newly taken source (also sets AudioFormat and
// PlayingTimeSeconds). Returns false when rejected: the reason was shown, g.SourcePath is
// empty and the zoom is off. Nothing happens for an empty path (returns false).
bool BuildSourceEnvelope(const std::string& path);
// Envelope of the result the run has just written, with the source's channels and
// sample width. The caller sets g.ResultShown on true. On false the source is unloaded.
bool BuildResultEnvelope(const std::string& path);

// ---- envelope view --------------------------------------------------------------------
// Draws both areas over the column range of the zoom state (the panel calls it).
void DrawEnvelopes();
// Draws the magnifier around the zoom centre.
void DrawZoom();
// Zoom off and column range 1..780; with redraw also DrawEnvelopes.
void EnvelopeZoomOff(bool redraw);
// Idle loop, pointer in the strip: zoom on, follow, off. Returns true when the zoom was
// switched off and the whole panel must be drawn again.
bool EnvelopePointer(int x, int y);
// Idle loop, Space typed with the pointer at y: rehearses the source (or the MP3 buffer)
// or the result, as the pointer's area says. Returns true when it acted.
bool EnvelopeSpaceKey(int y);
// Idle loop, W typed: the external player with the source or the result when the pointer
// is over its area and a player is known. Returns true when it acted.
bool EnvelopeWKey(int x, int y);
// Click handler: a click on the source or result area opens the player screen. Returns
// true when it acted (the caller draws the whole panel afterwards).
bool EnvelopeClick(int x, int y);
// The W-key flow: hint, zoom off, dim the panel, run the player, draw the panel.
void ExternalPlayerFromView(const std::string& file);

// ---- player and rehearsal -------------------------------------------------------------
// Modal player of a whole file (source or result); the caller draws the panel afterwards.
void PlayerScreen(const std::string& path);
// Cuts the zoomed stretch into the rehearsal file and plays it; pointer_y tells which
// area gets the progress bar. Draws the panel and the zoom window when done.
void ZoomRehearsal(const std::string& path, int pointer_y);

}  // namespace vol
