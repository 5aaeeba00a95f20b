// Showing and closing a tray's notification, and the daemon's answers to
// those requests.
#include "linux/notifications.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "linux/x11_pointer.h"

namespace linux_tray {

namespace {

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

}  // namespace linux_tray
