// platform::Tray's methods on a Linux desktop, and the platform's entry
// points that make a tray and its menus.
#include "linux/linux_tray.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "guid_text.h"
#include "linux/dbus_menu.h"
#include "linux/icon_pixmap.h"
#include "platform.h"

namespace linux_tray {

thread_local unsigned long lastError = 0;

namespace {

// A menu being built: the entries, kept until ShowMenu hands them to the
// tray's dbusmenu object.
class LinuxMenu : public platform::Menu {
 public:
  void Append(const menu_model::Item& item) override { items_.push_back(item); }
  menu_model::Items Take() { return std::move(items_); }

 private:
  menu_model::Items items_;
};

}  // namespace

LinuxTray::LinuxTray(uint32_t id, const platform::TrayIdentity& identity,
                     platform::EventSink sink)
    : id_(id),
      itemId_(ItemId(id, identity)),
      lastClick_(std::make_shared<LastClick>()),
      sink_(Recording(std::move(sink), lastClick_)) {}

bool LinuxTray::AddIcon() {
  if (presence_) return true;
  std::string error;
  bool noHost = false;
  return Show(&error, &noHost);
}

bool LinuxTray::RemoveIcon() {
  presence_.reset();
  return true;
}

bool LinuxTray::SetIcon(const IconSource& source, std::string* error) {
  linux_tray::SharedPixmaps pixmaps;
  // A desktop of StatusNotifierItems has no light or dark taskbar to tell
  // apart, so a pair shows its light picture.
  if (!linux_tray::SharedPixmapsFor(source.For(true), &pixmaps, error)) return false;
  pixmaps_ = std::move(pixmaps);
  Change([&](linux_tray::StatusItem* item) { item->SetPixmaps(pixmaps_); });
  return true;
}

bool LinuxTray::RefreshIcon() { return true; }

bool LinuxTray::SetToolTip(const std::string& text) {
  toolTip_ = text;
  Change([&](linux_tray::StatusItem* item) { item->SetToolTip(text); });
  return true;
}

void LinuxTray::SetTitle(const std::string& text) {
  title_ = text;
  titled_ = true;
  Change([&](linux_tray::StatusItem* item) { item->SetTitle(text); });
}

void LinuxTray::ListenForRightClicks(bool listening) {
  rightClicks_ = listening;
  ChangeMenu([&](linux_tray::DbusMenu* menu) { menu->ListenForRightClicks(listening); });
}

bool LinuxTray::SetVisible(bool visible) {
  visible_ = visible;
  Change([&](linux_tray::StatusItem* item) { item->SetActive(visible); });
  return true;
}

// A balloon is a notification with the information picture and a
// display time of its own.
bool LinuxTray::ShowBalloon(const std::string& title, const std::string& text,
                            uint32_t milliseconds) {
  platform::Notification balloon;
  balloon.title = title;
  balloon.text = text;
  std::string ignored;
  return Notify(balloon,
                static_cast<int32_t>(std::min<uint32_t>(milliseconds, INT32_MAX)),
                &ignored);
}
bool LinuxTray::ShowNotification(const platform::Notification& notification,
                                 std::string* pictureError) {
  return Notify(notification, -1, pictureError);
}
bool LinuxTray::HideBalloon() {
  if (presence_) presence_->notifications->Close();
  return true;
}

// The host opens the exported menu on a right click, and nothing opens
// it on the script's behalf: a menu is shown only while the listeners of
// that click run (as the standing menu is, and a popup they ask for). At
// any other time it is refused as a menu that cannot be shown, rather
// than waiting for a right click that may never come. The placement is
// the host's to choose.
bool LinuxTray::ShowMenu(std::unique_ptr<platform::Menu> menu,
                         const platform::MenuPlacement&, bool standing,
                         platform::MenuDone done) {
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
void LinuxTray::UpdateMenu(menu_model::Items items) {
  standing_ = items;
  if (!presence_) return;
  menu_layout::Layout layout = linux_tray::MenuLayout(items);
  ChangeMenu([&](linux_tray::DbusMenu* menu) {
    menu->SetStanding(std::move(items), std::move(layout));
  });
}

void LinuxTray::CloseMenu() {
  ChangeMenu([](linux_tray::DbusMenu* menu) { menu->Close(); });
}

bool LinuxTray::OpensMenusNow() {
  if (!presence_) return false;
  auto lock = presence_->connection->Lock();
  return presence_->menu->Listening();
}

void LinuxTray::ContextMenuHandled() {
  ChangeMenu([](linux_tray::DbusMenu* menu) { menu->ListenerDone(); });
}

// The protocol never says where a host draws an item.
bool LinuxTray::GetBounds(platform::Bounds*) { return false; }

// Beside the point of the last click, on the side of the panel it was in.
bool LinuxTray::Anchor(int32_t width, int32_t height, platform::EventPoint* corner) {
  return AnchorAtLastClick(*lastClick_, width, height, corner);
}

void LinuxTray::Stop() { presence_.reset(); }

bool LinuxTray::Notify(const platform::Notification& notification,
                       int32_t milliseconds, std::string* pictureError) {
  const int r = presence_ ? presence_->notifications->Show(
                                notification, milliseconds, pictureError)
                          : -ENOTCONN;
  if (r < 0) lastError = -r;
  return r >= 0;
}

// Hosts that remember items from run to run (which to hide, where to
// place them) know them by their Id, so a tray given a GUID keeps one Id
// across runs; without one the Id is this run's own.
std::string LinuxTray::ItemId(uint32_t id, const platform::TrayIdentity& identity) {
  if (identity.hasGuid) return "quillbox-" + guid_text::Format(identity.guid);
  return "quillbox-" + std::to_string(getpid()) + "-" + std::to_string(id);
}

}  // namespace linux_tray

std::unique_ptr<platform::Tray> platform::StartTray(uint32_t id,
                                                    const TrayOptions& options,
                                                    EventSink sink,
                                                    StartError* error) {
  auto tray = std::make_unique<linux_tray::LinuxTray>(id, options.identity, std::move(sink));
  // The picture is made before the bus hears of the item, so that bytes
  // that are not an icon end the start with nothing shown.
  if (!tray->SetIcon(options.icon, &error->iconError)) return nullptr;
  static thread_local std::string reason;
  reason.clear();
  bool noHost = false;
  if (!tray->Show(&reason, &noHost)) {
    error->what = reason.c_str();
    error->code = linux_tray::lastError;
    if (noHost) error->name = "QUILLBOX_NO_TRAY_HOST";
    return nullptr;
  }
  return tray;
}

unsigned long platform::LastErrorCode() { return linux_tray::lastError; }

std::unique_ptr<platform::Menu> platform::NewMenu() {
  return std::make_unique<linux_tray::LinuxMenu>();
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
