// Registration of an item with the desktop's org.kde.StatusNotifierWatcher,
// the panel-side service that tells hosts which items exist.
//
// The watcher belongs to the panel: when the panel restarts, a new process
// owns the watcher's name and knows nothing of the items registered with
// the old one, so the registration follows the name's owner.
#ifndef QUILLBOX_LINUX_WATCHER_H_
#define QUILLBOX_LINUX_WATCHER_H_

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

namespace linux_tray {

class WatcherRegistration {
 public:
  WatcherRegistration() = default;
  ~WatcherRegistration();

  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

  // Registers `service` (a bus name whose kItemPath holds the item) and
  // keeps registering it with every new owner of the watcher's name. Waits
  // only for the bus to say whether a watcher runs, never for the watcher.
  // False with the reason in *error when none runs, which means no host will
  // ever show the item.
  // The bus's answer is waited for no later than `deadline`.
  bool Start(sd_bus* bus, std::string service, uint64_t deadline,
             std::string* error);

 private:
  static int OnOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*);
  static int OnRegistered(sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int OnShellOwner(sd_bus_message* reply, void* userdata, sd_bus_error*);
  // Sends the registration without waiting for the answer, after the bus
  // has said whether GNOME Shell owns the watcher; a negative errno when it
  // could not be queued.
  int Register();

  sd_bus* bus_ = nullptr;
  std::string service_;
  // The unique name of the watcher's owner, as the bus last told it.
  std::string watcherOwner_;
  sd_bus_slot* match_ = nullptr;
  sd_bus_slot* ask_ = nullptr;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_WATCHER_H_
