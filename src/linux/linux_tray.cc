// platform::Tray on a Linux desktop: a StatusNotifierItem on a connection of
// the tray's own, registered with the panel's watcher.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "flyout_place.h"
#include "guid_text.h"
#include "linux/bus_connection.h"
#include "linux/dbus_menu.h"
#include "linux/icon_pixmap.h"
#include "linux/pixmap_cache.h"
#include "linux/notifications.h"
#include "linux/status_item.h"
#include "linux/watcher.h"
#include "linux/work_area.h"
#include "platform.h"

namespace {

thread_local unsigned long lastError = 0;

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

// What one showing of the icon needs: the connection, and the item, its
// menu, the registration and the notifications that live on it. Removing
// the icon ends them all.
struct Presence {
  std::unique_ptr<linux_tray::BusConnection> connection;
  std::unique_ptr<linux_tray::StatusItem> item;
  std::unique_ptr<linux_tray::DbusMenu> menu;
  linux_tray::WatcherRegistration registration;
  std::unique_ptr<linux_tray::Notifications> notifications;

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

// A menu being built: the entries, kept until ShowMenu hands them to the
// tray's dbusmenu object.
class LinuxMenu : public platform::Menu {
 public:
  void Append(const menu_model::Item& item) override { items_.push_back(item); }
  menu_model::Items Take() { return std::move(items_); }

 private:
  menu_model::Items items_;
};

// Where the icon was last clicked. Hosts never say where they draw an
// item, but on X every click reports the pointer's place on the screen,
// which is on the icon. Under Wayland no program learns where anything is
// on the screen (waybar's positions are inside its own icon), so nothing is
// noted there. Written on the tray's thread, read on the script's.
struct LastClick {
  std::mutex lock;
  bool known = false;
  platform::EventPoint point;
};

class LinuxTray : public platform::Tray {
 public:
  LinuxTray(uint32_t id, const platform::TrayIdentity& identity,
            platform::EventSink sink)
      : id_(id),
        itemId_(ItemId(id, identity)),
        lastClick_(std::make_shared<LastClick>()),
        sink_(Recording(std::move(sink), lastClick_)) {}

  // Connects, exports the item with the current state and registers it.
  // The reason in *error, and `noHost` set, when no watcher runs.
  // Every wait on the bus ends by one deadline, so that a bus that takes
  // the connection and never answers ends `new` within seconds.
  bool Show(std::string* error, bool* noHost) {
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

  bool AddIcon() override {
    if (presence_) return true;
    std::string error;
    bool noHost = false;
    return Show(&error, &noHost);
  }

  bool RemoveIcon() override {
    presence_.reset();
    return true;
  }

  bool SetIcon(const IconSource& source, std::string* error) override {
    linux_tray::SharedPixmaps pixmaps;
    // A desktop of StatusNotifierItems has no light or dark taskbar to tell
    // apart, so a pair shows its light picture.
    if (!linux_tray::SharedPixmapsFor(source.For(true), &pixmaps, error)) return false;
    pixmaps_ = std::move(pixmaps);
    Change([&](linux_tray::StatusItem* item) { item->SetPixmaps(pixmaps_); });
    return true;
  }

  bool RefreshIcon() override { return true; }

  bool SetToolTip(const std::string& text) override {
    toolTip_ = text;
    Change([&](linux_tray::StatusItem* item) { item->SetToolTip(text); });
    return true;
  }

  void SetTitle(const std::string& text) override {
    title_ = text;
    titled_ = true;
    Change([&](linux_tray::StatusItem* item) { item->SetTitle(text); });
  }

  void ListenForRightClicks(bool listening) override {
    rightClicks_ = listening;
    ChangeMenu([&](linux_tray::DbusMenu* menu) { menu->ListenForRightClicks(listening); });
  }

  bool SetVisible(bool visible) override {
    visible_ = visible;
    Change([&](linux_tray::StatusItem* item) { item->SetActive(visible); });
    return true;
  }

  // A balloon is a notification with the information picture and a
  // display time of its own.
  bool ShowBalloon(const std::string& title, const std::string& text,
                   uint32_t milliseconds) override {
    platform::Notification balloon;
    balloon.title = title;
    balloon.text = text;
    std::string ignored;
    return Notify(balloon,
                  static_cast<int32_t>(std::min<uint32_t>(milliseconds, INT32_MAX)),
                  &ignored);
  }
  bool ShowNotification(const platform::Notification& notification,
                        std::string* pictureError) override {
    return Notify(notification, -1, pictureError);
  }
  bool HideBalloon() override {
    if (presence_) presence_->notifications->Close();
    return true;
  }

  // The host opens the exported menu on a right click, and nothing opens
  // it on the script's behalf: a menu is shown only while the listeners of
  // that click run (as the standing menu is, and a popup they ask for). At
  // any other time it is refused as a menu that cannot be shown, rather
  // than waiting for a right click that may never come. The placement is
  // the host's to choose.
  bool ShowMenu(std::unique_ptr<platform::Menu> menu, const platform::MenuPlacement&,
                bool standing, platform::MenuDone done) override {
    if (!presence_) return false;
    menu_model::Items items = static_cast<LinuxMenu*>(menu.get())->Take();
    // Made before the lock, which the host's calls wait for: it reads the
    // entries' picture files.
    menu_layout::Layout layout = linux_tray::MenuLayout(items);
    bool shown = false;
    {
      auto lock = presence_->connection->Lock();
      shown = presence_->menu->Open(std::move(items), std::move(layout), standing,
                                    std::move(done));
    }
    presence_->connection->Wake();
    return shown;
  }

  // The standing menu's items are kept for every later showing of the
  // icon: they are the menu a host finds at once when it opens the menu.
  void UpdateMenu(menu_model::Items items) override {
    standing_ = items;
    if (!presence_) return;
    menu_layout::Layout layout = linux_tray::MenuLayout(items);
    ChangeMenu([&](linux_tray::DbusMenu* menu) {
      menu->SetStanding(std::move(items), std::move(layout));
    });
  }

  void CloseMenu() override {
    ChangeMenu([](linux_tray::DbusMenu* menu) { menu->Close(); });
  }

  bool OpensMenusNow() override {
    if (!presence_) return false;
    auto lock = presence_->connection->Lock();
    return presence_->menu->Listening();
  }

  void ContextMenuHandled() override {
    ChangeMenu([](linux_tray::DbusMenu* menu) { menu->ListenerDone(); });
  }

  // The protocol never says where a host draws an item.
  bool GetBounds(platform::Bounds*) override { return false; }

  // Beside the point of the last click, on the side of the panel it was in.
  bool Anchor(int32_t width, int32_t height,
              platform::EventPoint* corner) override {
    flyout::Request request;
    {
      std::lock_guard<std::mutex> hold(lastClick_->lock);
      if (!lastClick_->known) return false;
      // An empty rectangle at the point: any bus client may call Activate,
      // with coordinates up to the ends of 32 bits.
      const platform::EventPoint& at = lastClick_->point;
      request.icon = {at.x, at.y, at.x, at.y};
    }
    if (!linux_tray::ScreenAndWorkArea(&request.monitor, &request.workArea))
      return false;
    request.width = width;
    request.height = height;
    const flyout::Point placed = flyout::Place(request);
    *corner = {placed.x, placed.y};
    return true;
  }

  void Stop() override { presence_.reset(); }

 private:
  bool Notify(const platform::Notification& notification, int32_t milliseconds,
              std::string* pictureError) {
    const int r = presence_ ? presence_->notifications->Show(
                                  notification, milliseconds, pictureError)
                            : -ENOTCONN;
    if (r < 0) lastError = -r;
    return r >= 0;
  }

  // Applies a change to the exported item under the connection's lock and
  // wakes the thread to send the signal it queued; without a presence the
  // change waits in the members for the next Show.
  template <typename F>
  void Change(F change) {
    if (!presence_) return;
    {
      auto lock = presence_->connection->Lock();
      change(presence_->item.get());
    }
    presence_->connection->Wake();
  }

  template <typename F>
  void ChangeMenu(F change) {
    if (!presence_) return;
    {
      auto lock = presence_->connection->Lock();
      change(presence_->menu.get());
    }
    presence_->connection->Wake();
  }

  // Hosts that remember items from run to run (which to hide, where to
  // place them) know them by their Id, so a tray given a GUID keeps one Id
  // across runs; without one the Id is this run's own.
  static std::string ItemId(uint32_t id, const platform::TrayIdentity& identity) {
    if (identity.hasGuid) return "quillbox-" + guid_text::Format(identity.guid);
    return "quillbox-" + std::to_string(getpid()) + "-" + std::to_string(id);
  }

  // Passes the events on, noting where each click on the icon was.
  static platform::EventSink Recording(platform::EventSink sink,
                                       std::shared_ptr<LastClick> last) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool placeable = wayland == nullptr || wayland[0] == '\0';
    return [sink = std::move(sink), last = std::move(last), placeable](
               platform::TrayEvent event, platform::EventPoint point) {
      switch (event) {
        case platform::TrayEvent::kClick:
        case platform::TrayEvent::kDoubleClick:
        case platform::TrayEvent::kMiddleClick:
        case platform::TrayEvent::kRightClick:
        case platform::TrayEvent::kContextMenu: {
          if (!placeable) break;
          std::lock_guard<std::mutex> hold(last->lock);
          last->known = true;
          last->point = point;
          break;
        }
        default:
          break;
      }
      sink(event, point);
    };
  }

  const uint32_t id_;
  const std::string itemId_;
  const std::shared_ptr<LastClick> lastClick_;
  const platform::EventSink sink_;
  menu_model::Items standing_;
  linux_tray::SharedPixmaps pixmaps_;
  std::string toolTip_;
  std::string title_;
  bool titled_ = false;
  bool rightClicks_ = false;
  bool visible_ = true;
  std::unique_ptr<Presence> presence_;
};

}  // namespace

std::unique_ptr<platform::Tray> platform::StartTray(uint32_t id,
                                                    const TrayOptions& options,
                                                    EventSink sink,
                                                    StartError* error) {
  auto tray = std::make_unique<LinuxTray>(id, options.identity, std::move(sink));
  // The picture is made before the bus hears of the item, so that bytes
  // that are not an icon end the start with nothing shown.
  if (!tray->SetIcon(options.icon, &error->iconError)) return nullptr;
  static thread_local std::string reason;
  reason.clear();
  bool noHost = false;
  if (!tray->Show(&reason, &noHost)) {
    error->what = reason.c_str();
    error->code = lastError;
    if (noHost) error->name = "QUILLBOX_NO_TRAY_HOST";
    return nullptr;
  }
  return tray;
}

unsigned long platform::LastErrorCode() { return lastError; }

std::unique_ptr<platform::Menu> platform::NewMenu() {
  return std::make_unique<LinuxMenu>();
}

// A dbusmenu carries an entry's picture as PNG bytes, made from the same
// pictures a tray's icon is; bytes are checked the way a tray's are.
bool platform::CheckMenuIcon(const IconSource& icon, std::string* error) {
  error->clear();
  for (const IconImage* image : {&icon.light, &icon.dark}) {
    if (!image->inMemory || (image == &icon.dark && !icon.paired)) continue;
    linux_tray::Pixmaps pixmaps;
    if (!linux_tray::MakePixmaps(*image, &pixmaps, error)) return false;
  }
  return true;
}
