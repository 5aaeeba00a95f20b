// platform::Tray on a Linux desktop: a StatusNotifierItem on a connection of
// the tray's own, registered with the panel's watcher.
//
// The tray keeps what its icon shows (picture, tooltip, title, standing
// menu) for every showing of the icon. Show (linux_tray_show.cc) makes a
// showing (see presence.h) from it; the methods in linux_tray.cc hand their
// changes to the current showing, if there is one.
#ifndef QUILLBOX_LINUX_LINUX_TRAY_H_
#define QUILLBOX_LINUX_LINUX_TRAY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "linux/last_click.h"
#include "linux/pixmap_cache.h"
#include "linux/presence.h"
#include "menu_model.h"
#include "platform.h"

namespace linux_tray {

// The errno of the last failure on this thread (platform::LastErrorCode).
extern thread_local unsigned long lastError;

class LinuxTray : public platform::Tray {
 public:
  LinuxTray(uint32_t id, const platform::TrayIdentity& identity,
            platform::EventSink sink);

  // Connects, exports the item with the current state and registers it.
  // The reason in *error, and `noHost` set, when no watcher runs.
  // Every wait on the bus ends by one deadline, so that a bus that takes
  // the connection and never answers ends `new` within seconds.
  bool Show(std::string* error, bool* noHost);

  bool AddIcon() override;
  bool RemoveIcon() override;
  bool SetIcon(const IconSource& source, std::string* error) override;
  bool RefreshIcon() override;
  bool SetToolTip(const std::string& text) override;
  void SetTitle(const std::string& text) override;
  void ListenForRightClicks(bool listening) override;
  bool SetVisible(bool visible) override;
  bool ShowBalloon(const std::string& title, const std::string& text,
                   uint32_t milliseconds) override;
  bool ShowNotification(const platform::Notification& notification,
                        std::string* pictureError) override;
  bool HideBalloon() override;
  bool ShowMenu(std::unique_ptr<platform::Menu> menu, const platform::MenuPlacement&,
                bool standing, platform::MenuDone done) override;
  void UpdateMenu(menu_model::Items items) override;
  void CloseMenu() override;
  bool OpensMenusNow() override;
  void ContextMenuHandled() override;
  bool GetBounds(platform::Bounds*) override;
  bool Anchor(int32_t width, int32_t height, platform::EventPoint* corner) override;
  void Stop() override;

 private:
  bool Notify(const platform::Notification& notification, int32_t milliseconds,
              std::string* pictureError);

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

  static std::string ItemId(uint32_t id, const platform::TrayIdentity& identity);

  const uint32_t id_;
  const std::string itemId_;
  const std::shared_ptr<LastClick> lastClick_;
  const platform::EventSink sink_;
  menu_model::Items standing_;
  SharedPixmaps pixmaps_;
  std::string toolTip_;
  std::string title_;
  bool titled_ = false;
  bool rightClicks_ = false;
  bool visible_ = true;
  std::unique_ptr<Presence> presence_;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_LINUX_TRAY_H_
