// platform::Tray on a Linux desktop: a StatusNotifierItem on a connection of
// the tray's own, registered with the panel's watcher.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "linux/bus_connection.h"
#include "linux/icon_pixmap.h"
#include "linux/status_item.h"
#include "linux/watcher.h"
#include "platform.h"

namespace {

thread_local unsigned long lastError = 0;

// What one showing of the icon needs: the connection, and the item and
// registration that live on it. Removing the icon ends all three.
struct Presence {
  std::unique_ptr<linux_tray::BusConnection> connection;
  std::unique_ptr<linux_tray::StatusItem> item;
  linux_tray::WatcherRegistration registration;

  ~Presence() {
    // The thread stops before the objects its handlers use go away.
    if (connection) connection->Close();
  }
};

class LinuxTray : public platform::Tray {
 public:
  LinuxTray(uint32_t id, platform::EventSink sink)
      : id_(id), sink_(std::move(sink)) {}

  // Connects, exports the item with the current state and registers it.
  // The reason in *error, and `noHost` set, when no watcher runs.
  bool Show(std::string* error, bool* noHost) {
    auto presence = std::make_unique<Presence>();
    presence->connection = linux_tray::BusConnection::Open(error);
    if (!presence->connection) {
      *noHost = true;
      return false;
    }
    sd_bus* bus = presence->connection->bus();
    // The name hosts conventionally see items by; the unique name would do
    // for xfce4-panel, but other hosts look for this form.
    std::string service = "org.kde.StatusNotifierItem-" +
                          std::to_string(getpid()) + "-" + std::to_string(id_);
    presence->item = std::make_unique<linux_tray::StatusItem>(
        "quillbox-" + std::to_string(getpid()) + "-" + std::to_string(id_), sink_);
    presence->item->SetPixmaps(pixmaps_);
    presence->item->SetToolTip(toolTip_);
    presence->item->SetActive(visible_);
    int r = presence->item->Export(bus);
    if (r >= 0) r = sd_bus_request_name(bus, service.c_str(), 0);
    // Another client may hold that name: a process with the same PID in
    // another PID namespace (a sandboxed application on the same bus), or
    // one that took it on purpose. The item then goes by its connection's
    // unique name, which xfce4-panel shows as well; a host that wants the
    // usual form may not, which is still better than no item at all.
    const char* unique = nullptr;
    if (r == -EEXIST && (r = sd_bus_get_unique_name(bus, &unique)) >= 0) service = unique;
    if (r < 0) {
      *error = "could not export the StatusNotifierItem on the session bus";
      lastError = -r;
      return false;
    }
    if (!presence->registration.Start(bus, service, error)) {
      *noHost = error->rfind("no tray host", 0) == 0;
      return false;
    }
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
    linux_tray::Pixmaps pixmaps;
    // A desktop of StatusNotifierItems has no light or dark taskbar to tell
    // apart, so a pair shows its light picture.
    if (!linux_tray::MakePixmaps(source.For(true), &pixmaps, error)) return false;
    pixmaps_ = pixmaps;
    Change([&](linux_tray::StatusItem* item) { item->SetPixmaps(std::move(pixmaps)); });
    return true;
  }

  bool RefreshIcon() override { return true; }

  bool SetToolTip(const std::string& text) override {
    toolTip_ = text;
    Change([&](linux_tray::StatusItem* item) { item->SetToolTip(text); });
    return true;
  }

  bool SetVisible(bool visible) override {
    visible_ = visible;
    Change([&](linux_tray::StatusItem* item) { item->SetActive(visible); });
    return true;
  }

  // Notifications go through org.freedesktop.Notifications, which is not
  // built yet: every request is refused as a shell without balloons would.
  bool ShowBalloon(const std::string&, const std::string&, uint32_t) override {
    return false;
  }
  bool ShowNotification(const platform::Notification&, std::string*) override {
    return false;
  }
  bool HideBalloon() override { return true; }

  // Menus go through com.canonical.dbusmenu, which is not built yet.
  bool ShowMenu(std::unique_ptr<platform::Menu>, const platform::MenuPlacement&,
                bool, platform::MenuDone) override {
    return false;
  }
  void UpdateMenu(menu_model::Items) override {}

  // The protocol never says where a host draws an item.
  bool GetBounds(platform::Bounds*) override { return false; }

  void Stop() override { presence_.reset(); }

 private:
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

  const uint32_t id_;
  const platform::EventSink sink_;
  linux_tray::Pixmaps pixmaps_;
  std::string toolTip_;
  bool visible_ = true;
  std::unique_ptr<Presence> presence_;
};

// A menu that keeps nothing, until menus are built on this desktop.
class NoMenu : public platform::Menu {
 public:
  void Append(const menu_model::Item&) override {}
};

}  // namespace

std::unique_ptr<platform::Tray> platform::StartTray(uint32_t id,
                                                    const TrayOptions& options,
                                                    EventSink sink,
                                                    StartError* error) {
  auto tray = std::make_unique<LinuxTray>(id, std::move(sink));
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
  return std::make_unique<NoMenu>();
}
