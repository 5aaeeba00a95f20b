// Following the notification daemon for a tray's notifications: whether one
// runs or the bus can start one, which connection is the daemon's, and its
// signals about this tray's notification.
#include "linux/notifications.h"

#include <cstring>

namespace linux_tray {

Notifications::~Notifications() {
  sd_bus_slot_unref(signals_);
  sd_bus_slot_unref(owner_);
}

int Notifications::Start(uint64_t deadline) {
  sd_bus* bus = connection_->bus();
  // The matches go out before the questions, so that the bus, which handles
  // a connection's messages in turn, answers them with the matches in
  // place and no change of owner falls between.
  int r = sd_bus_add_match_async(bus, &owner_,
                                 "type='signal',sender='org.freedesktop.DBus',"
                                 "path='/org/freedesktop/DBus',"
                                 "interface='org.freedesktop.DBus',"
                                 "member='NameOwnerChanged',"
                                 "arg0='org.freedesktop.Notifications'",
                                 OnOwnerChanged, nullptr, this);
  if (r >= 0)
    r = sd_bus_add_match_async(bus, &signals_,
                               "type='signal',"
                               "sender='org.freedesktop.Notifications',"
                               "path='/org/freedesktop/Notifications',"
                               "interface='org.freedesktop.Notifications'",
                               OnSignal, nullptr, this);
  if (r < 0) return r;
  // The bus itself answers these at once. Waiting for them here, while the
  // tray starts, means that a script's first request on a desktop without
  // notifications is refused then and there, not ended a moment later.
  // A bus that does not answer leaves the daemon unknown, and requests are
  // sent and answered as they would be.
  AskBus(bus, deadline);
  return 0;
}

void Notifications::AskBus(sd_bus* bus, uint64_t deadline) {
  // The bus's answer to `method` about the daemon's name; null when it gives
  // none in time, with its error, if any, in *failure.
  auto ask = [bus, deadline](const char* method, bool named,
                             sd_bus_error* failure) -> sd_bus_message* {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, kBus, kBusPath, kBus, method);
    if (r >= 0 && named) r = sd_bus_message_append(call, "s", kName);
    if (r >= 0) r = CallBefore(bus, call, deadline, failure, &reply);
    sd_bus_message_unref(call);
    return r >= 0 ? reply : nullptr;
  };
  sd_bus_error failure = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = ask("GetNameOwner", true, &failure);
  const char* owner = nullptr;
  if (reply != nullptr && sd_bus_message_read(reply, "s", &owner) >= 0) {
    daemon_ = Daemon::kRunning;
    daemonName_ = owner;
  } else if (sd_bus_error_has_name(&failure, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
    daemon_ = Daemon::kAbsent;
  }
  sd_bus_error_free(&failure);
  sd_bus_message_unref(reply);
  reply = ask("ListActivatableNames", false, nullptr);
  if (reply != nullptr && sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
    bool found = false;
    const char* name = nullptr;
    while (sd_bus_message_read(reply, "s", &name) > 0)
      if (std::strcmp(name, kName) == 0) found = true;
    activatable_ = found;
  }
  sd_bus_message_unref(reply);
}

int Notifications::OnSignal(sd_bus_message* signal, void* userdata,
                            sd_bus_error*) {
  auto* self = static_cast<Notifications*>(userdata);
  const char* sender = sd_bus_message_get_sender(signal);
  if (self->daemonName_.empty() || sender == nullptr || self->daemonName_ != sender)
    return 0;
  uint32_t id = 0;
  platform::TrayEvent event;
  if (sd_bus_message_is_signal(signal, kName, "ActionInvoked")) {
    const char* key = nullptr;
    if (sd_bus_message_read(signal, "us", &id, &key) < 0 ||
        std::strcmp(key, kDefaultAction) != 0)
      return 0;
    event = platform::TrayEvent::kBalloonClick;
  } else if (sd_bus_message_is_signal(signal, kName, "NotificationClosed")) {
    uint32_t reason = 0;
    if (sd_bus_message_read(signal, "uu", &id, &reason) < 0) return 0;
    event = reason == 1 ? platform::TrayEvent::kBalloonTimeout
                        : platform::TrayEvent::kBalloonHide;
  } else {
    return 0;
  }
  // While a request is on its way, a signal about the number it replaces is
  // about the notification the tray has already counted as replaced.
  if (id == 0 || id != self->id_ || self->pending_ != 0) return 0;
  // A click ends the balloon, as on Windows; the close that daemons send
  // after it is not news.
  self->id_ = 0;
  self->Report(event);
  return 0;
}

int Notifications::OnOwnerChanged(sd_bus_message* signal, void* userdata,
                                  sd_bus_error*) {
  auto* self = static_cast<Notifications*>(userdata);
  // Only the bus itself tells of its names: the match's sender lets any
  // client's signal through, and unicast signals need no match at all.
  const char* sender = sd_bus_message_get_sender(signal);
  if (sender == nullptr || std::strcmp(sender, kBus) != 0) return 0;
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0 ||
      std::strcmp(name, kName) != 0)
    return 0;
  // A change the bus's answer at the start already took in (it was sent
  // before that answer but is handled after it) is not news.
  if (!self->daemonName_.empty() && self->daemonName_ != oldOwner) return 0;
  self->daemonName_ = newOwner;
  // Whether the bus can start a daemon stays as the bus said: one that was
  // started by hand and has gone is not one the bus knows how to start.
  self->daemon_ = newOwner[0] != '\0' ? Daemon::kRunning : Daemon::kAbsent;
  // A daemon that goes takes its notifications with it; a new one knows
  // nothing of the numbers the old one gave.
  if (oldOwner[0] != '\0' && self->id_ != 0 && self->pending_ == 0) {
    self->id_ = 0;
    self->Report(platform::TrayEvent::kBalloonHide);
  }
  return 0;
}

}  // namespace linux_tray
