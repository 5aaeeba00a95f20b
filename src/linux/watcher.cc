#include "linux/watcher.h"

#include <cstring>

namespace linux_tray {

namespace {

const char kWatcherName[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";
// A watcher that does not answer within this time is as good as none.
const uint64_t kCallTimeoutUs = 5 * 1000 * 1000;

std::string Describe(const sd_bus_error& error, int r) {
  if (sd_bus_error_is_set(&error))
    return std::string(error.name) + (error.message ? std::string(": ") + error.message : "");
  return std::strerror(-r);
}

}  // namespace

WatcherRegistration::~WatcherRegistration() { sd_bus_slot_unref(match_); }

bool WatcherRegistration::Start(sd_bus* bus, std::string service,
                                std::string* error) {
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
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error failure = SD_BUS_ERROR_NULL;
  r = sd_bus_message_new_method_call(bus, &call, kWatcherName, kWatcherPath,
                                     kWatcherName, "RegisterStatusNotifierItem");
  if (r >= 0) r = sd_bus_message_append(call, "s", service_.c_str());
  if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUs, &failure, &reply);
  if (r < 0) {
    if (sd_bus_error_has_name(&failure, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd_bus_error_has_name(&failure, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
      *error = "no tray host: nothing owns org.kde.StatusNotifierWatcher on the "
               "session bus (the desktop's panel has no StatusNotifierItem "
               "tray, e.g. GNOME without the AppIndicator extension)";
    else
      *error = "the StatusNotifierWatcher refused the item (" +
               Describe(failure, r) + ")";
  }
  sd_bus_error_free(&failure);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return r >= 0;
}

void WatcherRegistration::RegisterLater() {
  // The answer is of no use: a new watcher that refuses leaves nothing to do
  // but wait for the next one.
  sd_bus_call_method_async(bus_, nullptr, kWatcherName, kWatcherPath,
                           kWatcherName, "RegisterStatusNotifierItem", nullptr,
                           nullptr, "s", service_.c_str());
}

int WatcherRegistration::OnOwnerChanged(sd_bus_message* signal, void* userdata,
                                        sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0)
    return 0;
  if (std::strcmp(name, kWatcherName) == 0 && newOwner[0] != '\0')
    static_cast<WatcherRegistration*>(userdata)->RegisterLater();
  return 0;
}

}  // namespace linux_tray
