// platform::Tray on Windows: a message window and its UI thread, the
// notification icon it owns, and the popup slot its menus go through.
#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <memory>
#include <utility>

#include "platform.h"
#include "win/live_icons.h"
#include "win/message_window.h"
#include "win/notification.h"
#include "win/notify_icon.h"
#include "win/popup_menu.h"
#include "win/wide.h"

namespace {

const UINT taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

class WinTray : public platform::Tray, private MessageWindow::Client {
 public:
  WinTray(uint32_t id, platform::EventSink sink)
      : id(id), sink(std::move(sink)), window(this) {}
  ~WinTray() override {
    window.Stop();
    if (picture != nullptr) DestroyIcon(picture);
  }

  DWORD Start(const std::wstring& iconPath, const char** what) {
    const DWORD error = window.Start(what);
    if (error != 0) return error;
    live_icons::Add(icon());
    picture = notify_icon::LoadPicture(iconPath);
    AddIcon();
    return 0;
  }

  bool AddIcon() override {
    return notify_icon::Add(icon(), picture, hidden);
  }

  bool RemoveIcon() override {
    const bool removed = live_icons::Remove(icon());
    // The shell has let go of the picture; a later setIcon loads a new one.
    if (picture != nullptr) {
      DestroyIcon(picture);
      picture = nullptr;
    }
    return removed;
  }

  bool SetIconFile(const std::string& path) override {
    const std::wstring wide = Utf8ToWide(path);
    if (picture != nullptr) {
      DestroyIcon(picture);
      picture = nullptr;
    }
    picture = notify_icon::LoadPicture(wide);
    return notify_icon::SetPicture(icon(), picture);
  }

  bool SetToolTip(const std::string& text) override {
    return notify_icon::SetTip(icon(), Utf8ToWide(text));
  }

  bool SetVisible(bool visible) override {
    hidden = !visible;
    return notify_icon::SetHidden(icon(), hidden);
  }

  bool ShowBalloon(const std::string& title, const std::string& text,
                   uint32_t milliseconds) override {
    if (window.window() == nullptr) return false;
    return notify_icon::ShowBalloon(icon(), Utf8ToWide(title),
                                    Utf8ToWide(text), milliseconds);
  }

  bool ShowNotification(const platform::Notification& notification) override {
    if (window.window() == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    return notify_icon::ShowNotification(icon(), notification, nullptr);
  }

  bool HideBalloon() override { return notify_icon::HideBalloon(icon()); }

  bool ShowMenu(std::unique_ptr<platform::Menu> menu,
                const platform::MenuPlacement& placement, bool standing,
                platform::MenuDone done) override {
    return popup.HandOver(std::move(menu), placement, standing,
                          std::move(done), window.window());
  }

  void UpdateMenu(menu_model::Items items) override {
    popup.HandOverUpdate(std::move(items), window.window());
  }

  void Stop() override { window.Stop(); }

 private:
  notify_icon::Icon icon() const {
    notify_icon::Icon named;
    named.window = window.window();
    named.id = id;
    return named;
  }

  void OnWindowCreated(HWND created) override {
    // An elevated process does not get the shell's broadcast from the
    // unelevated shell unless it lets that one message through; without it
    // the icon would be gone for good after the shell restarts.
    if (taskbarCreatedMessage != 0)
      ChangeWindowMessageFilterEx(created, taskbarCreatedMessage,
                                  MSGFLT_ALLOW, nullptr);
  }

  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT* result) override {
    if (message == WM_TRAYICON) {
      OnIconMessage(LOWORD(lParam));
      *result = 1;
      return true;
    }
    if (message == taskbarCreatedMessage && message != 0) {
      sink(platform::TrayEvent::kShellRestarted, {});
      *result = 1;
      return true;
    }
    if (message == WM_QUERYENDSESSION) {
      *result = TRUE;
      return true;
    }
    if (message == WM_ENDSESSION) {
      // The session ends once this returns, and the process with it, without
      // any of its clean-up.
      if (wParam) live_icons::RemoveAll();
      *result = 0;
      return true;
    }
    return false;
  }

  void OnIconMessage(WORD code) {
    // The pointer's position when the shell posted the message, not when it
    // was taken from the queue.
    const DWORD position = GetMessagePos();
    const platform::EventPoint point{GET_X_LPARAM(position),
                                     GET_Y_LPARAM(position)};
    switch (code) {
      case WM_LBUTTONDOWN:
        sink(platform::TrayEvent::kClick, point);
        break;
      case WM_RBUTTONUP:
        sink(platform::TrayEvent::kRightClick, point);
        break;
      case NIN_BALLOONUSERCLICK:
        sink(platform::TrayEvent::kBalloonClick, point);
        break;
      case NIN_BALLOONSHOW:
        sink(platform::TrayEvent::kBalloonShow, point);
        break;
      // Some versions of Windows send a timeout, not a hide, when the user
      // closes the balloon with its close button.
      case NIN_BALLOONHIDE:
        sink(platform::TrayEvent::kBalloonHide, point);
        break;
      case NIN_BALLOONTIMEOUT:
        sink(platform::TrayEvent::kBalloonTimeout, point);
        break;
      case WM_CONTEXTMENU:
        sink(platform::TrayEvent::kContextMenu, point);
        break;
      case TRAY_UPDATE_POPUP:
        popup.ApplyUpdate();
        break;
      case TRAY_SHOW_POPUP:
        popup.ShowPending(icon(), window.ending());
        // An end that came while the menu was open was put off until now.
        if (window.ending()) MessageWindow::Quit();
        break;
    }
  }

  bool OnLoopEnding() override {
    if (!popup.tracking()) return true;
    EndMenu();
    return false;
  }

  void OnLoopEnded(bool asked) override {
    // A popup handed over but never shown must still hear its outcome.
    popup.CancelPending();
    if (asked) return;
    live_icons::Remove(icon());
    sink(platform::TrayEvent::kLost, {});
  }

  const uint32_t id;
  const platform::EventSink sink;
  // Owned here; the shell only borrows it while the icon shows it.
  HICON picture = nullptr;
  // Set on the JavaScript thread only, as every request to the shell is.
  bool hidden = false;
  PopupSlot popup;
  MessageWindow window;
};

}  // namespace

std::unique_ptr<platform::Tray> platform::StartTray(uint32_t id,
                                                    const std::string& iconPath,
                                                    EventSink sink,
                                                    StartError* error) {
  auto tray = std::make_unique<WinTray>(id, std::move(sink));
  const DWORD code = tray->Start(Utf8ToWide(iconPath), &error->what);
  if (code == 0) return tray;
  error->code = code;
  return nullptr;
}

unsigned long platform::LastErrorCode() { return GetLastError(); }
