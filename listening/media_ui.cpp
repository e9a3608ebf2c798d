// The media commands: short verbs in German or English on four aliases, over the
// platform's WAV playback; and the external desktop media player.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/state.h"
#include "audio/source_reader.h"
#include "listening/listening.h"
#include "platform/media.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "platform/paths.h"

namespace vol {
namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = plat::LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A source the platform does not read itself, decoded through the source reader.
class SourceDecoder : public plat::MediaDecoder {
 public:
  SourceDecoder(const SourceInfo& info, std::unique_ptr<FrameReader> reader)
      : info_(info), reader_(std::move(reader)) {}
  int Channels() const override { return info_.channels; }
  int Rate() const override { return static_cast<int>(info_.sample_rate); }
  int64_t Frames() const override { return info_.frames; }
  int64_t Read(int64_t first, int64_t count, float* out) override {
    if (first != next_ && !reader_->Seek(first)) return 0;
    const int64_t n = reader_->ReadFloat(out, count);
    next_ = first + std::max<int64_t>(n, 0);
    return n;
  }

 private:
  SourceInfo info_;
  std::unique_ptr<FrameReader> reader_;
  int64_t next_ = 0;
};

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

}  // namespace

int MediaOpen(const std::string& file, const std::string& alias) {
  const std::string a = Upper(alias);
  MediaVerb("close", a);
  const int code = plat::MediaOpenFile(a, file);  // the time unit is always ms
  if (code == 0) return 0;
  // Every other readable source plays through the reader.
  const SourceInfo info = ProbeSource(file);
  std::unique_ptr<FrameReader> reader = info.readable ? OpenFrameReader(info) : nullptr;
  if (!reader) return code;
  return plat::MediaOpenDecoded(a, std::make_unique<SourceDecoder>(info, std::move(reader)));
}

int32_t MediaVerb(const std::string& verb, const std::string& alias) {
  const std::string v = Lower(Trim(verb));
  const std::string a = Upper(alias);
  if (v == "play" || v == "on" || v == "an") {
    plat::MediaPlayFrom(a, 0);
  } else if (v == "seek") {
    plat::MediaPlayFrom(a, g.Listening.SeekPositionMs);
  } else if (v == "close" || v == "off" || v == "aus") {
    plat::MediaCloseAlias(a);
  } else if (v == "stop") {
    plat::MediaStopAlias(a);
  } else if (v == "length" || v == "len") {
    return Clamp32(plat::MediaLengthMs(a));
  } else if (v == "position" || v == "pos") {
    return Clamp32(plat::MediaPositionMs(a));
  }
  return 0;
}

std::string FindExternalPlayer() {
  for (int i = 0; i < plat::kMediaPlayerCount; ++i) {
    const std::string path = plat::FindOnPath(plat::kMediaPlayers[i]);
    if (!path.empty()) return path;
  }
  return "";
}

// The argument vector for a player: a few known players get the options that keep their
// window open until the user closes it.
std::vector<std::string> ExternalPlayerArguments(const std::string& player,
                                                 const std::string& file) {
  std::vector<std::string> argv = {player};
  const std::string name = BaseName(player);
  if (name == "mpv") {
    argv.push_back("--force-window=yes");
    argv.push_back("--keep-open=yes");
  } else if (name == "ffplay") {
    argv.push_back("-hide_banner");
  }
  argv.push_back(file);
  return argv;
}

int RunExternalPlayer(const std::string& file) {
  if (g.ExternalPlayerPath.empty()) return -1;
  const int code = plat::RunProgram(ExternalPlayerArguments(g.ExternalPlayerPath, file));
  plat::TakeFocus();   // the player's window had the keyboard
  return code;
}

}  // namespace vol
