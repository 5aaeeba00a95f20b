// Whether a StatusNotifierItem would be shown: a watcher owns its name on
// the session bus and a host (a panel's tray) has registered with it. Asked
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

// One call's answer: a boolean, read from the reply itself or, for a
// property, from the variant it comes in.
struct Answer {
  bool property = false;
  bool done = false;
  int value = 0;
  std::string failure;
};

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
  if (answer->property) r = sd_bus_message_enter_container(reply, 'v', "b");
  if (r >= 0) r = sd_bus_message_read(reply, "b", &answer->value);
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
  int r = b != nullptr
              ? sd_bus_call_method_async(bus, &slot, destination, path, interface,
                                         member, OnReply, answer, types, a, b)
              : sd_bus_call_method_async(bus, &slot, destination, path, interface,
                                         member, OnReply, answer, types, a);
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
  return true;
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
