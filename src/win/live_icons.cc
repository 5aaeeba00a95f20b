#include "win/live_icons.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "win/notify_icon.h"

namespace live_icons {
namespace {

using Entry = std::pair<HWND, uint32_t>;

// Made on first use and never freed: a console control handler may run
// while the process's static objects are being destroyed.
std::mutex& Lock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::vector<Entry>& Icons() {
  static auto* icons = new std::vector<Entry>();
  return *icons;
}

}  // namespace

void Add(HWND window, uint32_t id) {
  std::lock_guard<std::mutex> guard(Lock());
  Icons().emplace_back(window, id);
}

bool Remove(HWND window, uint32_t id) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    auto& icons = Icons();
    auto found = std::find(icons.begin(), icons.end(), Entry(window, id));
    if (found == icons.end()) return true;
    icons.erase(found);
  }
  return notify_icon::Delete(window, id);
}

void RemoveAll() {
  std::lock_guard<std::mutex> guard(Lock());
  for (const Entry& icon : Icons()) notify_icon::Delete(icon.first, icon.second);
  Icons().clear();
}

}  // namespace live_icons
