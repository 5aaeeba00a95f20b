/*
 * Keeps one mutex-guarded list of icons, matched by window and id alone, so that Update can
 * replace the rest of an entry. Remove lets go of the lock before it asks the shell, while
 * RemoveAll holds it through its requests, so calls from other threads wait until the list is
 * empty.
 */
#include "win/live_icons.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "win/notify_icon.h"

namespace live_icons {
namespace {

using Entry = notify_icon::Icon;

bool SameIcon(const Entry& a, const Entry& b) {
  return a.window == b.window && a.id == b.id;
}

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

void Add(const Entry& icon) {
  std::lock_guard<std::mutex> guard(Lock());
  Icons().push_back(icon);
}

void Update(const Entry& icon) {
  std::lock_guard<std::mutex> guard(Lock());
  for (Entry& listed : Icons())
    if (SameIcon(listed, icon)) listed = icon;
}

bool Remove(const Entry& icon) {
  Entry listed;
  {
    std::lock_guard<std::mutex> guard(Lock());
    auto& icons = Icons();
    auto found = std::find_if(icons.begin(), icons.end(), [&](const Entry& e) {
      return SameIcon(e, icon);
    });
    if (found == icons.end()) return true;
    // The listed copy goes to the shell, not the caller's, which may predate an Update.
    listed = *found;
    icons.erase(found);
  }
  return notify_icon::Delete(listed);
}

void RemoveAll() {
  std::lock_guard<std::mutex> guard(Lock());
  for (const Entry& icon : Icons()) notify_icon::Delete(icon);
  Icons().clear();
}

}  // namespace live_icons
