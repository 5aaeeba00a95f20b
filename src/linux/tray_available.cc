// Whether a StatusNotifierItem would be shown: a watcher owns its name on
// the session bus and a host (a panel's tray) has registered with it. The
// watcher's word on that is not enough: kded5's watcher says a host is
// registered whether or not Plasma's shell runs. Hosts own a name of the
// form org.kde.StatusNotifierHost-<pid>-<n> (xfce4-panel, lxqt-panel,
// Plasma, waybar); xfce4-panel and GNOME's AppIndicator extension own none,
// and are the watcher and the host in one connection. Asked
// on a connection of its own, opened and closed here, so that the question
// never waits behind a tray's traffic.
#include <systemd/sd-bus.h>

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

const char kWatcherName[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";
// The whole question (connecting, both calls) waits no longer than this: a
// bus or watcher slower than that is as good as none for a script deciding
// whether to make a tray, and the script's thread is the one waiting.
const uint64_t kBudgetUs = 1000 * 1000;

uint64_t NowUs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

const char kHostPrefix[] = "org.kde.StatusNotifierHost-";
// The names of KDE's daemon, whose watcher answers for hosts it does not
// check.
const char* const kKdedNames[] = {"org.kde.kded5", "org.kde.kded6"};

// One call's answer: a boolean, read from the reply itself or, for a
// property, from the variant it comes in; or, for `names`, whether a name
// of the hosts' form is among the bus's names; or, for `text`, a string.
struct Answer {
  bool property = false;
  bool names = false;
  bool text = false;
  bool done = false;
  int value = 0;
  std::string string;
  std::string failure;
};

int ReadNames(sd_bus_message* reply, Answer* answer) {
  int r = sd_bus_message_enter_container(reply, 'a', "s");
  const char* name = nullptr;
  while (r >= 0 && (r = sd_bus_message_read(reply, "s", &name)) > 0)
    if (std::strncmp(name, kHostPrefix, sizeof(kHostPrefix) - 1) == 0) answer->value = 1;
  if (r >= 0) r = sd_bus_message_exit_container(reply);
  return r;
}

int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* answer = static_cast<Answer*>(userdata);
  answer->done = true;
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  if (error != nullptr) {
    answer->failure = std::string(error->name) +
                      (error->message ? std::string(": ") + error->message : "");
    return 0;
  }
  int r = 0;
  const char* text = nullptr;
  if (answer->names) {
    r = ReadNames(reply, answer);
  } else if (answer->text) {
    r = sd_bus_message_read(reply, "s", &text);
    if (r >= 0 && text != nullptr) answer->string = text;
  } else {
    if (answer->property) r = sd_bus_message_enter_container(reply, 'v', "b");
    if (r >= 0) r = sd_bus_message_read(reply, "b", &answer->value);
  }
  if (r < 0) answer->failure = std::string("a reply of the wrong type (") + std::strerror(-r) + ")";
  return 0;
}

// Sends the call and serves the connection until its answer comes or the
// deadline passes. sd-bus's own blocking calls wait without a bound while
// the connection is still being set up; this loop never does.
bool Ask(sd_bus* bus, uint64_t deadline, Answer* answer, const char* destination,
         const char* path, const char* interface, const char* member,
         const char* types, const char* a, const char* b) {
  sd_bus_slot* slot = nullptr;
  int r = b != nullptr   ? sd_bus_call_method_async(bus, &slot, destination, path, interface,
                                                     member, OnReply, answer, types, a, b)
          : a != nullptr ? sd_bus_call_method_async(bus, &slot, destination, path, interface,
                                                     member, OnReply, answer, types, a)
                         : sd_bus_call_method_async(bus, &slot, destination, path, interface,
                                                     member, OnReply, answer, nullptr);
  while (r >= 0 && !answer->done) {
    r = sd_bus_process(bus, nullptr);
    if (r != 0) continue;
    const uint64_t now = NowUs();
    if (now >= deadline) {
      r = -ETIMEDOUT;
      break;
    }
    r = sd_bus_wait(bus, deadline - now);
  }
  sd_bus_slot_unref(slot);
  if (r < 0) answer->failure = std::strerror(-r);
  return answer->failure.empty();
}

// The owner of a name on the bus; empty when it has none.
std::string OwnerOf(sd_bus* bus, uint64_t deadline, const char* name) {
  Answer owner;
  owner.text = true;
  Ask(bus, deadline, &owner, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "GetNameOwner", "s", name, nullptr);
  return owner.string;
}

// A watcher said a host has registered; true when one runs indeed: a host
// owns its name, or the watcher is one that lives in its host's connection
// (xfce4-panel's tray, GNOME's extension), which is any watcher but kded's.
bool HostRuns(sd_bus* bus, uint64_t deadline, std::string* reason) {
  Answer names;
  names.names = true;
  if (!Ask(bus, deadline, &names, "org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.DBus", "ListNames", nullptr, nullptr, nullptr)) {
    *reason = "no session bus: the bus did not list its names (" + names.failure + ")";
    return false;
  }
  if (names.value) return true;
  const std::string watcher = OwnerOf(bus, deadline, kWatcherName);
  for (const char* kded : kKdedNames) {
    if (watcher.empty() || watcher != OwnerOf(bus, deadline, kded)) continue;
    *reason = std::string("watcher without a host: ") + kded +
              " runs org.kde.StatusNotifierWatcher and says a host has registered, "
              "but no org.kde.StatusNotifierHost-* name is on the session bus "
              "(Plasma's shell is not running), so nothing would draw the icon";
    return false;
  }
  return true;
}

bool AskWatcher(sd_bus* bus, uint64_t deadline, std::string* reason) {
  // NameHasOwner, rather than a call on the watcher itself, so that asking
  // never makes the bus start a watcher that some package offers for
  // activation without a panel to host it.
  Answer owned;
  if (!Ask(bus, deadline, &owned, "org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.DBus", "NameHasOwner", "s", kWatcherName, nullptr)) {
    *reason = "no session bus: the bus did not answer (" + owned.failure + ")";
    return false;
  }
  if (!owned.value) {
    *reason = "no watcher: nothing owns org.kde.StatusNotifierWatcher on the "
              "session bus (the desktop's panel has no StatusNotifierItem tray)";
    return false;
  }
  Answer hosted;
  hosted.property = true;
  if (!Ask(bus, deadline, &hosted, kWatcherName, kWatcherPath,
           "org.freedesktop.DBus.Properties", "Get", "ss", kWatcherName,
           "IsStatusNotifierHostRegistered")) {
    *reason = "no watcher: org.kde.StatusNotifierWatcher did not answer (" +
              hosted.failure + ")";
    return false;
  }
  if (!hosted.value) {
    *reason = "watcher without a host: org.kde.StatusNotifierWatcher runs, but "
              "no StatusNotifierHost has registered with it, so nothing would "
              "draw the icon";
    return false;
  }
  return HostRuns(bus, deadline, reason);
}

}  // namespace

bool platform::TrayAvailable(std::string* reason) {
  const uint64_t deadline = NowUs() + kBudgetUs;
  sd_bus* bus = nullptr;
  // sd_bus_open_user would do, but its set-up can wait without a bound; a
  // connection started by hand is served by Ask's loop instead.
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string fallback;
  if (address == nullptr || address[0] == '\0') {
    // Where sd_bus_open_user looks when the variable is not set.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0')
      fallback = std::string("unix:path=") + runtime + "/bus";
    address = fallback.empty() ? nullptr : fallback.c_str();
  }
  if (r >= 0 && address == nullptr) {
    *reason = "no session bus: DBUS_SESSION_BUS_ADDRESS is not set";
    sd_bus_unref(bus);
    return false;
  }
  if (r >= 0) r = sd_bus_set_address(bus, address);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    *reason = std::string("no session bus: none could be reached at ") +
              (address ? address : "its address") + " (" + std::strerror(-r) + ")";
    sd_bus_unref(bus);
    return false;
  }
  const bool available = AskWatcher(bus, deadline, reason);
  // Closed without a flush: nothing is left to send that matters, and a
  // flush waits, without a bound, for a connection still being set up.
  sd_bus_close_unref(bus);
  return available;
}
