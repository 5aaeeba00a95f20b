// Showing a tray's icon: the connection of its own, the item and its menu
// exported with the tray's current state, the item's bus name and the
// registration with the panel's watcher.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "linux/linux_tray.h"
#include "linux/presence.h"

namespace linux_tray {

namespace {

// Asks the bus for `name`, never to be queued for it: 0 when the
// connection owns it, -EEXIST when another does, or the failure,
// -ETIMEDOUT for a bus that has not answered by `deadline`.
int RequestName(sd_bus* bus, const std::string& name, uint64_t deadline) {
  // DBUS_NAME_FLAG_DO_NOT_QUEUE, and the reply's "primary owner".
  const uint32_t kDoNotQueue = 4;
  const uint32_t kPrimaryOwner = 1;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "RequestName");
  if (r >= 0) r = sd_bus_message_append(call, "su", name.c_str(), kDoNotQueue);
  if (r >= 0) r = linux_tray::CallBefore(bus, call, deadline, nullptr, &reply);
  uint32_t answer = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "u", &answer);
  if (r >= 0 && answer != kPrimaryOwner) r = -EEXIST;
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return r < 0 ? r : 0;
}

}  // namespace

bool LinuxTray::Show(std::string* error, bool* noHost) {
  const uint64_t deadline = linux_tray::StartDeadline();
  auto presence = std::make_unique<Presence>();
  presence->connection = linux_tray::BusConnection::Open(deadline, error);
  if (!presence->connection) {
    *noHost = true;
    return false;
  }
  sd_bus* bus = presence->connection->bus();
  // The name hosts conventionally see items by; the unique name would do
  // for xfce4-panel, but other hosts look for this form.
  std::string service = "org.kde.StatusNotifierItem-" +
                        std::to_string(getpid()) + "-" + std::to_string(id_);
  presence->item = std::make_unique<linux_tray::StatusItem>(itemId_, sink_);
  presence->item->SetPixmaps(pixmaps_);
  presence->item->SetToolTip(toolTip_);
  if (titled_) presence->item->SetTitle(title_);
  presence->item->SetActive(visible_);
  presence->menu = std::make_unique<linux_tray::DbusMenu>(sink_);
  presence->menu->ServeOn(presence->connection.get());
  presence->menu->ListenForRightClicks(rightClicks_);
  presence->menu->SetStanding(standing_, linux_tray::MenuLayout(standing_));
  int r = presence->item->Export(bus);
  if (r >= 0) r = presence->menu->Export(bus);
  if (r >= 0) r = RequestName(bus, service, deadline);
  // Another client may hold that name: a process with the same PID in
  // another PID namespace (a sandboxed application on the same bus), or
  // one that took it on purpose. The item then goes by its connection's
  // unique name, which xfce4-panel shows as well; a host that wants the
  // usual form may not, which is still better than no item at all.
  const char* unique = nullptr;
  if (r == -EEXIST && (r = sd_bus_get_unique_name(bus, &unique)) >= 0) service = unique;
  if (r == -ETIMEDOUT) {
    *error = "the session bus did not answer the request for the item's name "
             "in time (Connection timed out)";
    *noHost = true;
    return false;
  }
  if (r < 0) {
    *error = "could not export the StatusNotifierItem on the session bus";
    lastError = -r;
    return false;
  }
  if (!presence->registration.Start(bus, service, deadline, error)) {
    *noHost = error->rfind("no tray host", 0) == 0 ||
              error->find("timed out") != std::string::npos;
    return false;
  }
  presence->notifications = std::make_unique<linux_tray::Notifications>(
      presence->connection.get(), sink_);
  r = presence->notifications->Start(deadline);
  if (r < 0) {
    *error = "could not watch the session bus for the notification daemon";
    lastError = -r;
    return false;
  }
  linux_tray::DbusMenu* menu = presence->menu.get();
  linux_tray::BusConnection* connection = presence->connection.get();
  menu->SetWake([connection] { connection->Wake(); });
  presence->connection->SetTimer([menu](uint64_t now) { return menu->Tick(now); });
  const platform::EventSink sink = sink_;
  presence->connection->Start([sink] { sink(platform::TrayEvent::kLost, {}); });
  presence_ = std::move(presence);
  return true;
}

}  // namespace linux_tray
