// One tray's own connection to the user's session bus and the thread that
// serves it.
//
// Each tray has a connection of its own: the watcher forgets an item when
// the item's connection goes, so closing the connection is how an icon is
// removed, and a process that ends in any way (SIGKILL included) leaves no
// item behind. The thread answers the host's calls even while JavaScript is
// busy; the tray's state is shared with the JavaScript thread under Lock().
#ifndef QUILLBOX_LINUX_BUS_CONNECTION_H_
#define QUILLBOX_LINUX_BUS_CONNECTION_H_

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace linux_tray {

class BusConnection {
 public:
  // Opens the session bus; null with the reason in *error when there is
  // none (no DBUS_SESSION_BUS_ADDRESS, or nothing listening there).
  static std::unique_ptr<BusConnection> Open(std::string* error);
  ~BusConnection();

  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  sd_bus* bus() const { return bus_; }
  // Held by the thread while it dispatches, and by the JavaScript thread
  // while it changes what the handlers read or sends on the bus.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Called on the thread, under the lock, each time it wakes, with the
  // monotonic time in microseconds; gives the time it wants to be called
  // again at the latest (UINT64_MAX for none). Set before Start; changes
  // made under the lock that move the time earlier are followed by Wake().
  void SetTimer(std::function<uint64_t(uint64_t now)> timer) { timer_ = std::move(timer); }

  // Starts serving; `lost` is called on the thread, once, if the bus closes
  // the connection from its side.
  bool Start(std::function<void()> lost);
  // Tells the thread that something was queued to be sent.
  void Wake();
  // Ends the thread, sends what is queued and closes the connection, which
  // takes the connection's names and objects off the bus. Waits.
  void Close();

 private:
  BusConnection(sd_bus* bus, int wakeFd) : bus_(bus), wakeFd_(wakeFd) {}
  void Serve();

  sd_bus* bus_;
  int wakeFd_;
  std::mutex mutex_;
  std::thread thread_;
  bool stopping_ = false;
  std::function<void()> lost_;
  std::function<uint64_t(uint64_t)> timer_;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_BUS_CONNECTION_H_
