// A tray's notifications through the desktop's notification daemon
// (org.freedesktop.Notifications), on the tray's own connection.
//
// Nothing here waits for the daemon: a request is sent and its answer, like
// the daemon's signals, is handled on the connection's thread, where it
// becomes the tray's balloon events. The daemon numbers its notifications
// for every program on the bus alike, so only the number of this tray's
// latest notification counts; a signal about any other is someone else's.
//
// Whether a daemon runs is followed on the connection's thread, so that a
// request on a desktop without one is refused at once, as Windows refuses a
// balloon its shell cannot show.
//
// Start() is called before the connection's thread runs; Show() and Close()
// on the JavaScript thread take the connection's lock themselves and wake
// the thread to send what they queued.
//
// notifications.cc sends and closes the notifications and handles the
// answers; notification_daemon.cc follows the daemon and its signals.
#ifndef QUILLBOX_LINUX_NOTIFICATIONS_H_
#define QUILLBOX_LINUX_NOTIFICATIONS_H_

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdint>
#include <string>

#include "linux/bus_connection.h"
#include "linux/icon_pixmap.h"
#include "platform.h"

namespace linux_tray {

class Notifications {
 public:
  Notifications(BusConnection* connection, platform::EventSink sink)
      : connection_(connection), sink_(std::move(sink)) {}
  ~Notifications();

  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Watches the daemon's name and signals, and asks the bus who owns the
  // name and whether it can start a daemon for it, waiting for the bus no
  // later than `deadline` (see BusConnection::Deadline). A negative errno
  // on failure.
  int Start(uint64_t deadline);

  // Sends the notification in place of this tray's earlier one. A negative
  // errno when it cannot be sent (-EHOSTUNREACH: no daemon runs and the bus
  // cannot start one), or, with the reason in *pictureError, when its own
  // picture cannot be made. `milliseconds` is the display time; -1 leaves it
  // to the daemon.
  int Show(const platform::Notification& notification, int32_t milliseconds,
           std::string* pictureError);
  // Takes this tray's notification away, also one whose answer is still
  // on its way.
  void Close();
  // Takes it away for good, before the connection closes. The answer to a
  // request still on its way is waited for, a short while, as only its
  // number lets the notification be closed.
  void End();

 private:
  enum class Daemon { kUnknown, kRunning, kAbsent };

  static constexpr char kName[] = "org.freedesktop.Notifications";
  static constexpr char kPath[] = "/org/freedesktop/Notifications";
  static constexpr char kBus[] = "org.freedesktop.DBus";
  static constexpr char kBusPath[] = "/org/freedesktop/DBus";
  // The daemons draw the default action as a button (xfce4-notifyd) or give
  // it to a click on the body (dunst); a button needs a word on it.
  static constexpr char kDefaultAction[] = "default";
  static constexpr char kDefaultLabel[] = "Open";

  // Asks the bus who owns the daemon's name, and whether it can start one
  // for it; gives up on an answer at `deadline` (CLOCK_MONOTONIC, in
  // microseconds).
  void AskBus(sd_bus* bus, uint64_t deadline);
  static int OnShown(sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int OnSignal(sd_bus_message* signal, void* userdata, sd_bus_error*);
  static int OnOwnerChanged(sd_bus_message* signal, void* userdata,
                            sd_bus_error*);

  int Send(const platform::Notification& notification, int32_t milliseconds,
           const Pixmap* picture);
  void CloseById(uint32_t id);
  void Report(platform::TrayEvent event);

  BusConnection* const connection_;
  const platform::EventSink sink_;
  sd_bus_slot* signals_ = nullptr;
  sd_bus_slot* owner_ = nullptr;
  Daemon daemon_ = Daemon::kUnknown;
  // The unique name of the daemon's connection, empty while none is known:
  // the only sender whose ActionInvoked and NotificationClosed count. Any
  // client may send this connection a signal of those names, and sd-bus
  // lets a unique-name sender through a match on the well-known name.
  std::string daemonName_;
  // Until the bus says otherwise, a missing daemon may be one it starts on
  // the first request.
  bool activatable_ = true;
  // The daemon's number for this tray's notification on screen; 0 when none
  // is, or when the one shown last has ended.
  uint32_t id_ = 0;
  // The latest request whose answer has not come (its message's cookie, 0
  // for none), and the number that request asked to replace.
  uint64_t pending_ = 0;
  uint32_t pendingReplaces_ = 0;
  // Close() came while the latest request was on its way.
  bool closeOnAnswer_ = false;
  // Told when the latest request's answer has come.
  std::condition_variable answered_;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_NOTIFICATIONS_H_
