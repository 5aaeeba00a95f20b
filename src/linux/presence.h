// One showing of a tray's icon, as LinuxTray::Show makes it
// (linux_tray_show.cc).
#ifndef QUILLBOX_LINUX_PRESENCE_H_
#define QUILLBOX_LINUX_PRESENCE_H_

#include <memory>

#include "linux/bus_connection.h"
#include "linux/dbus_menu.h"
#include "linux/notifications.h"
#include "linux/status_item.h"
#include "linux/watcher.h"

namespace linux_tray {

// What one showing of the icon needs: the connection, and the item, its
// menu, the registration and the notifications that live on it. Removing
// the icon ends them all.
struct Presence {
  std::unique_ptr<BusConnection> connection;
  std::unique_ptr<StatusItem> item;
  std::unique_ptr<DbusMenu> menu;
  WatcherRegistration registration;
  std::unique_ptr<Notifications> notifications;

  ~Presence() {
    if (!connection) return;
    // A notification does not outlive its icon; the request to close it is
    // sent with the rest of the queue when the connection closes.
    if (notifications) notifications->End();
    // A host waiting for the menu's answer gets it before the connection
    // goes, and an open menu hears that it closed.
    if (menu) {
      auto lock = connection->Lock();
      menu->End();
    }
    // The thread stops before the objects its handlers use go away; closing
    // sends what End queued.
    connection->Close();
  }
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_PRESENCE_H_
