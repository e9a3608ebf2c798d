// Files dropped onto the window: collected from SDL's drop events, handed out per drop.
#include <SDL.h>

#include <deque>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace plat {

namespace {
std::vector<std::string> g_dropping;                 // the drop under way
std::deque<std::vector<std::string>> g_drops;        // complete drops, oldest first
}  // namespace

void detail::DropEvent(char* file, bool complete) {
  if (file) {
    g_dropping.emplace_back(file);
    SDL_free(file);
  }
  if (complete && !g_dropping.empty()) {
    g_drops.push_back(std::move(g_dropping));
    g_dropping.clear();
  }
}

std::vector<std::string> TakeDroppedFiles() {
  detail::PumpSdlEvents();
  // Several files of one drop come as one list. SDL queues a whole drop at once, so a
  // drop without its end event (older drivers) is complete when the queue is empty.
  if (g_drops.empty() && !g_dropping.empty()) {
    g_drops.push_back(std::move(g_dropping));
    g_dropping.clear();
  }
  if (g_drops.empty()) return {};
  std::vector<std::string> files = std::move(g_drops.front());
  g_drops.pop_front();
  return files;
}

void InjectDrop(const std::vector<std::string>& files) {
  g_drops.push_back(files);
}

}  // namespace plat
