#include "linux/watcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linux/bus_connection.h"

namespace linux_tray {

namespace {

const char kWatcherName[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";
const char kBus[] = "org.freedesktop.DBus";
const char kShellName[] = "org.gnome.Shell";

std::string Describe(const sd_bus_error& error, int r) {
  if (sd_bus_error_is_set(&error))
    return std::string(error.name) + (error.message ? std::string(": ") + error.message : "");
  return std::strerror(-r);
}

}  // namespace

WatcherRegistration::~WatcherRegistration() {
  sd_bus_slot_unref(ask_);
  sd_bus_slot_unref(match_);
}

bool WatcherRegistration::Start(sd_bus* bus, std::string service,
                                uint64_t deadline, std::string* error) {
  bus_ = bus;
  service_ = std::move(service);
  // The match is in place before the first registration, so that a watcher
  // that starts in between is not missed.
  int r = sd_bus_add_match(bus, &match_,
                           "type='signal',sender='org.freedesktop.DBus',"
                           "path='/org/freedesktop/DBus',"
                           "interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',"
                           "arg0='org.kde.StatusNotifierWatcher'",
                           OnOwnerChanged, this);
  if (r < 0) {
    *error = std::string("could not watch the bus's names (") + std::strerror(-r) + ")";
    return false;
  }
  // Only the bus itself is waited for, to learn whether a watcher runs at
  // all: the bus answers at once, while a watcher is another program that
  // may be slow, stuck or hostile, and the JavaScript thread must not wait
  // on it. The registration itself is sent without waiting.
  sd_bus_error failure = SD_BUS_ERROR_NULL;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetNameOwner");
  if (r >= 0) r = sd_bus_message_append(call, "s", kWatcherName);
  if (r >= 0) r = CallBefore(bus, call, deadline, &failure, &reply);
  sd_bus_message_unref(call);
  if (r < 0) {
    if (sd_bus_error_has_name(&failure, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
      *error = "no tray host: nothing owns org.kde.StatusNotifierWatcher on the "
               "session bus (the desktop's panel has no StatusNotifierItem "
               "tray, e.g. GNOME without the AppIndicator extension)";
    else
      *error = "the session bus did not say whether a StatusNotifierWatcher runs (" +
               Describe(failure, r) + ")";
  }
  const char* owner = nullptr;
  if (r >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0 && owner != nullptr)
    watcherOwner_ = owner;
  sd_bus_error_free(&failure);
  sd_bus_message_unref(reply);
  if (r < 0) return false;
  r = Register();
  if (r < 0) {
    *error = std::string("could not send the registration to the StatusNotifierWatcher (") +
             std::strerror(-r) + ")";
    return false;
  }
  return true;
}

// GNOME's AppIndicator extension watches the name an item registers with
// when it is a well-known one, and that watch, reported after the
// extension's first read of the item, empties the properties it read; its
// read again then fails (its log: "Argument two may not be null"), and the
// icon goes again or stays without a menu. An item registered by its unique
// name, as libappindicator's items are by their path, gets no such watch.
// So the watcher's owner is first compared with GNOME Shell's, and GNOME's
// watcher gets the connection's unique name.
int WatcherRegistration::Register() {
  sd_bus_slot_unref(ask_);
  ask_ = nullptr;
  return sd_bus_call_method_async(bus_, &ask_, kBus, "/org/freedesktop/DBus", kBus,
                                  "GetNameOwner", OnShellOwner, this, "s", kShellName);
}

// No owner is an error reply: then no GNOME Shell runs. The call's slot is
// released with the next registration or the watcher, not here: sd-bus still
// holds it while the callback runs.
int WatcherRegistration::OnShellOwner(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  // A connection that is closing answers its pending calls itself, and has
  // nothing left to register.
  if (!sd_bus_is_open(sd_bus_message_get_bus(reply))) return 0;
  auto* self = static_cast<WatcherRegistration*>(userdata);
  const char* shell = nullptr;
  const char* unique = nullptr;
  std::string service = self->service_;
  if (!sd_bus_message_is_method_error(reply, nullptr) &&
      sd_bus_message_read(reply, "s", &shell) >= 0 && shell != nullptr &&
      self->watcherOwner_ == shell && sd_bus_get_unique_name(self->bus_, &unique) >= 0)
    service = unique;
  sd_bus_call_method_async(self->bus_, nullptr, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", OnRegistered, nullptr, "s",
                           service.c_str());
  return 0;
}

// A watcher that refuses or never answers leaves nothing to do but wait for
// the next owner of its name; the script hears of it on standard error, as
// it would of nothing else here, since it happens after `new` returned.
int WatcherRegistration::OnRegistered(sd_bus_message* reply, void*, sd_bus_error*) {
  // A connection that is closing answers its pending calls itself; that is
  // the connection's end, which is reported as such, not the watcher's doing.
  if (!sd_bus_is_open(sd_bus_message_get_bus(reply))) return 0;
  const sd_bus_error* failure = sd_bus_message_get_error(reply);
  if (failure != nullptr && !sd_bus_error_has_name(failure, SD_BUS_ERROR_NO_REPLY))
    std::fprintf(stderr, "quillbox: the StatusNotifierWatcher refused the item (%s)\n",
                 Describe(*failure, -EIO).c_str());
  else if (failure != nullptr)
    std::fprintf(stderr, "quillbox: the StatusNotifierWatcher did not answer the "
                         "item's registration; the item waits for the next watcher\n");
  return 0;
}

int WatcherRegistration::OnOwnerChanged(sd_bus_message* signal, void* userdata,
                                        sd_bus_error*) {
  // The match names the bus as the sender, but sd-bus lets a signal of any
  // client's through it, and the bus hands on unicast signals whatever the
  // matches say: only the bus itself tells of its names.
  const char* sender = sd_bus_message_get_sender(signal);
  if (sender == nullptr || std::strcmp(sender, kBus) != 0) return 0;
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0)
    return 0;
  if (std::strcmp(name, kWatcherName) == 0 && newOwner[0] != '\0') {
    auto* self = static_cast<WatcherRegistration*>(userdata);
    self->watcherOwner_ = newOwner;
    self->Register();
  }
  return 0;
}

}  // namespace linux_tray
