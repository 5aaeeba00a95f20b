#include "linux/notifications.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "linux/x11_pointer.h"

namespace linux_tray {

namespace {

const char kName[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kBus[] = "org.freedesktop.DBus";
const char kBusPath[] = "/org/freedesktop/DBus";
// The daemons draw the default action as a button (xfce4-notifyd) or give
// it to a click on the body (dunst); a button needs a word on it.
const char kDefaultAction[] = "default";
const char kDefaultLabel[] = "Open";
// Urgency "normal": "critical" would keep the notification until the user
// closes it, which no balloon does.
const uint8_t kUrgencyNormal = 1;
// How long the end of a tray waits for the daemon's answer to its last
// request; the daemons seen answer within a few milliseconds.
const std::chrono::milliseconds kEndWait(250);

using Icon = platform::Notification::Icon;

const char* IconName(Icon icon) {
  switch (icon) {
    case Icon::kInfo:
      return "dialog-information";
    case Icon::kWarning:
      return "dialog-warning";
    case Icon::kError:
      return "dialog-error";
    case Icon::kNone:
    case Icon::kPicture:
      break;
  }
  return "";
}

// The daemons read the body as markup, while a balloon's text is plain:
// the three characters markup gives a meaning to are written as entities.
std::string PlainText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The largest of the picture's pixmaps, which the daemon scales to the size
// it draws at.
bool MakePicture(const platform::Notification& notification, Pixmap* out,
                 std::string* error) {
  const IconImage& image = notification.picture.For(true);
  Pixmaps pixmaps;
  if (!MakePixmaps(image, &pixmaps, error)) return false;
  // A file that is missing or not an icon gives the tray's icon a blank
  // picture, but a notification's picture is asked for on purpose.
  if (pixmaps.empty()) {
    *error = "notify's icon could not be loaded from \"" + image.path +
             "\": it is neither 'none', 'info', 'warning' nor 'error', "
             "nor an .ico or .png file that can be read";
    return false;
  }
  *out = std::move(pixmaps.back());
  return true;
}

// The image-data hint (iiibiiay): rows of RGBA bytes, where a pixmap has
// ARGB.
int AppendImage(sd_bus_message* m, const Pixmap& picture) {
  std::vector<uint8_t> rgba(picture.argb.size());
  for (size_t i = 0; i + 3 < picture.argb.size(); i += 4) {
    rgba[i] = picture.argb[i + 1];
    rgba[i + 1] = picture.argb[i + 2];
    rgba[i + 2] = picture.argb[i + 3];
    rgba[i + 3] = picture.argb[i];
  }
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "image-data");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(iiibiiay)");
  if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiibiiay");
  if (r >= 0)
    r = sd_bus_message_append(m, "iiibii", picture.width, picture.height,
                              picture.width * 4, 1, 8, 4);
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', rgba.data(), rgba.size());
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The answers that mean no daemon runs and the bus could not start one.
bool IsNoDaemon(const sd_bus_error* error) {
  return sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
         sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
         std::strncmp(error->name, "org.freedesktop.DBus.Error.Spawn.",
                      std::strlen("org.freedesktop.DBus.Error.Spawn.")) == 0;
}

}  // namespace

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

int Notifications::Show(const platform::Notification& notification,
                        int32_t milliseconds, std::string* pictureError) {
  // The picture is decoded before the lock, which the host's calls wait for.
  Pixmap picture;
  const bool hasPicture = notification.icon == Icon::kPicture;
  if (hasPicture && !MakePicture(notification, &picture, pictureError))
    return -EINVAL;
  int r;
  {
    auto lock = connection_->Lock();
    r = Send(notification, milliseconds, hasPicture ? &picture : nullptr);
  }
  connection_->Wake();
  return r;
}

int Notifications::Send(const platform::Notification& notification,
                        int32_t milliseconds, const Pixmap* picture) {
  if (daemon_ == Daemon::kAbsent && !activatable_) return -EHOSTUNREACH;
  sd_bus* bus = connection_->bus();
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus, &m, kName, kPath, kName, "Notify");
  if (r >= 0)
    r = sd_bus_message_append(m, "susss", "quillbox", id_,
                              IconName(notification.icon),
                              notification.title.c_str(),
                              PlainText(notification.text).c_str());
  if (r >= 0) r = sd_bus_message_append(m, "as", 2, kDefaultAction, kDefaultLabel);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "urgency", "y", kUrgencyNormal);
  if (r >= 0 && !notification.sound)
    r = sd_bus_message_append(m, "{sv}", "suppress-sound", "b", 1);
  if (r >= 0 && picture != nullptr) r = AppendImage(m, *picture);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_append(m, "i", milliseconds);
  // A slot of the bus's own: the answer comes to this object, which lives
  // until the connection has stopped dispatching.
  if (r >= 0) r = sd_bus_call_async(bus, nullptr, m, OnShown, this, 0);
  uint64_t cookie = 0;
  if (r >= 0) r = sd_bus_message_get_cookie(m, &cookie);
  sd_bus_message_unref(m);
  if (r < 0) return r;
  pending_ = cookie;
  pendingReplaces_ = id_;
  closeOnAnswer_ = false;
  return 0;
}

void Notifications::Close() {
  {
    auto lock = connection_->Lock();
    if (pending_ != 0) closeOnAnswer_ = true;
    if (id_ != 0) CloseById(id_);
    // Its NotificationClosed is the answer to this call, not news.
    id_ = 0;
  }
  connection_->Wake();
}

void Notifications::End() {
  {
    auto lock = connection_->Lock();
    if (pending_ != 0) {
      closeOnAnswer_ = true;
      // The connection's thread still runs and handles the answer, which
      // closes the notification; a daemon that does not answer in time
      // leaves it to its own display time.
      connection_->Wake();
      answered_.wait_for(lock, kEndWait, [this] { return pending_ == 0; });
    }
  }
  Close();
}

void Notifications::CloseById(uint32_t id) {
  sd_bus_call_method_async(connection_->bus(), nullptr, kName, kPath, kName,
                           "CloseNotification", nullptr, nullptr, "u", id);
}

void Notifications::Report(platform::TrayEvent event) {
  // The daemon's signals carry no point; the pointer is where a click was.
  ReportAtPointer(connection_, sink_, event);
}

int Notifications::OnShown(sd_bus_message* reply, void* userdata,
                           sd_bus_error*) {
  auto* self = static_cast<Notifications*>(userdata);
  uint64_t cookie = 0;
  sd_bus_message_get_reply_cookie(reply, &cookie);
  const bool latest = cookie == self->pending_;
  if (latest) {
    self->pending_ = 0;
    self->answered_.notify_all();
  }
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  uint32_t id = 0;
  if (error == nullptr && sd_bus_message_read(reply, "u", &id) < 0) id = 0;
  if (error != nullptr && IsNoDaemon(error)) self->activatable_ = false;
  // The daemon that gave the number is the one whose signals tell of it,
  // also when the bus started it for this request or gave no owner before.
  const char* sender = sd_bus_message_get_sender(reply);
  if (error == nullptr && id != 0 && sender != nullptr && sender[0] == ':')
    self->daemonName_ = sender;
  if (!latest) {
    // A later request went out before this answer came. Its notification
    // takes this one's place unless the daemon gave both the same number.
    const bool kept = id == self->id_ ||
                      (self->pending_ != 0 && id == self->pendingReplaces_);
    if (id != 0 && !kept) self->CloseById(id);
    return 0;
  }
  self->id_ = id;
  if (self->closeOnAnswer_) {
    if (id != 0) self->CloseById(id);
    self->id_ = 0;
    return 0;
  }
  // A refusal that comes as an answer (the bus could not start a daemon,
  // or the daemon went away) ends the balloon the tray counted as taken.
  self->Report(id != 0 ? platform::TrayEvent::kBalloonShow
                       : platform::TrayEvent::kBalloonHide);
  return 0;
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
