// platform::Tray on Windows: a message window and its UI thread, the
// notification icon it owns, and the popup slot its menus go through. What
// the icon's own messages (clicks, hover, balloons) report is IconEvents'.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <utility>

#include "platform.h"
#include "win/icon_anchor.h"
#include "win/icon_events.h"
#include "win/icon_guid.h"
#include "win/live_icons.h"
#include "win/message_window.h"
#include "win/notification.h"
#include "win/notify_icon.h"
#include "win/popup_menu.h"
#include "win/taskbar_theme.h"
#include "win/tray_picture.h"
#include "win/wide.h"

namespace {

const UINT taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

class WinTray : public platform::Tray, private MessageWindow::Client {
 public:
  WinTray(uint32_t id, platform::EventSink sink,
          const platform::TrayOptions& options)
      : id(id),
        sink(std::move(sink)),
        hasGuid(options.identity.hasGuid),
        guid(icon_guid::ToGuid(options.identity.guid)),
        events(this->sink, options.clickDelay),
        window(this) {}
  ~WinTray() override {
    window.Stop();
  }

  DWORD Start(const IconSource& first, const char** what,
              std::string* iconError) {
    const DWORD error = window.Start(what);
    if (error != 0) return error;
    // Bytes that are not an icon end the start before the shell hears of
    // the tray, so that a failed construction leaves nothing behind.
    if (!pictures.SetSource(first, window.window(), iconError)) {
      window.Stop();
      return ERROR_INVALID_DATA;
    }
    live_icons::Add(icon());
    AddIcon();
    return 0;
  }

  bool AddIcon() override {
    // The shell that came back may draw at another size or in another
    // theme than the one that went away.
    pictures.Rechoose(window.window());
    if (AddWithVersion()) return true;
    if (!hasGuid || guidRefused) return false;
    // The shell ties a GUID to the path of the program that first showed
    // it, and refuses it from any other; the icon then goes on under its
    // plain id (which the shell forgets between runs) for as long as the
    // tray lives.
    icon_guid::ReportRefused(guid, GetLastError());
    // An add is also refused while the shell still shows the icon under its
    // GUID (a "TaskbarCreated" that came without a restart); that one goes
    // first, so that the plain add cannot leave two icons behind.
    notify_icon::Delete(icon());
    guidRefused = true;
    // A process-ending path must ask for the icon as the shell now knows it.
    live_icons::Update(icon());
    return AddWithVersion();
  }

  bool RemoveIcon() override {
    const bool removed = live_icons::Remove(icon());
    // The shell has let go of the picture; a later setIcon loads a new one.
    pictures.Release();
    return removed;
  }

  bool SetIcon(const IconSource& next, std::string* error) override {
    if (!pictures.SetSource(next, window.window(), error)) return false;
    return notify_icon::SetPicture(icon(), pictures.icon());
  }

  bool RefreshIcon() override {
    if (!pictures.Rechoose(window.window())) return true;
    return notify_icon::SetPicture(icon(), pictures.icon());
  }

  bool SetToolTip(const std::string& text) override {
    return notify_icon::SetTip(icon(), Utf8ToWide(text));
  }

  // The notification area draws no text beside an icon, and the tooltip is
  // the script's own through setToolTip.
  void SetTitle(const std::string&) override {}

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

  bool ShowNotification(const platform::Notification& notification,
                        std::string* pictureError) override {
    if (window.window() == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    HICON own = nullptr;
    if (notification.icon == platform::Notification::Icon::kPicture) {
      own = pictures.MakeBalloon(notification, window.window(), pictureError);
      if (own == nullptr) return false;
    }
    if (!notify_icon::ShowNotification(icon(), notification, own)) {
      if (own != nullptr) DestroyIcon(own);
      return false;
    }
    pictures.KeepBalloon(own);
    return true;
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

  void CloseMenu() override { popup.Close(window.window()); }

  bool Focus() override {
    return window.window() != nullptr && notify_icon::SetFocus(icon());
  }

  bool GetBounds(platform::Bounds* bounds) override {
    RECT rect;
    if (window.window() == nullptr || !notify_icon::GetRect(icon(), &rect))
      return false;
    *bounds = {rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top};
    return true;
  }

  bool Anchor(int32_t width, int32_t height,
              platform::EventPoint* corner) override {
    POINT placed;
    if (window.window() == nullptr ||
        !icon_anchor::Find(icon(), width, height, &placed))
      return false;
    *corner = {placed.x, placed.y};
    return true;
  }

  void Stop() override { window.Stop(); }

 private:
  // Every add, the one after the shell restarted too, asks for version 4
  // again: the shell keeps an icon's version only as long as the icon. A
  // shell that refuses it sends the older messages, which are read alike,
  // so the add still counts.
  bool AddWithVersion() {
    if (!notify_icon::Add(icon(), pictures.icon(), hidden)) return false;
    const DWORD added = GetLastError();
    notify_icon::SetVersion(icon());
    SetLastError(added);
    return true;
  }

  notify_icon::Icon icon() const {
    notify_icon::Icon named;
    named.window = window.window();
    named.id = id;
    if (hasGuid && !guidRefused) {
      named.hasGuid = true;
      named.guid = guid;
    }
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
      OnIconMessage(LOWORD(lParam), wParam);
      *result = 1;
      return true;
    }
    if (message == WM_TIMER && wParam == HELD_CLICK_TIMER) {
      events.ReleaseHeldClick(window.window());
      *result = 0;
      return true;
    }
    if (message == taskbarCreatedMessage && message != 0) {
      sink(platform::TrayEvent::kShellRestarted, {});
      *result = 1;
      return true;
    }
    if (message == WM_DPICHANGED || message == WM_DISPLAYCHANGE ||
        (message == WM_SETTINGCHANGE &&
         (taskbar_theme::IsThemeChange(lParam) ||
          wParam == SPI_SETNONCLIENTMETRICS || wParam == SPI_SETICONMETRICS))) {
      // The picture belongs to the JavaScript thread, which makes it again
      // in turn with setIcon.
      sink(platform::TrayEvent::kLookChanged, {});
      *result = 0;
      return message == WM_DPICHANGED;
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

  void OnIconMessage(WORD code, WPARAM wParam) {
    if (events.Report(window.window(), code, wParam)) return;
    switch (code) {
      case TRAY_UPDATE_POPUP:
        popup.ApplyUpdate();
        break;
      case TRAY_CLOSE_POPUP:
        popup.CloseOpen();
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
  const bool hasGuid;
  const GUID guid;
  // UI thread only.
  IconEvents events;
  // Set on the JavaScript thread when the shell refuses the GUID; the UI
  // thread names the icon too (its focus request, its end).
  std::atomic<bool> guidRefused{false};
  // Owned here, as long as the shell may show them.
  TrayPicture pictures;
  // Set on the JavaScript thread only, as every request to the shell is.
  bool hidden = false;
  PopupSlot popup;
  MessageWindow window;
};

}  // namespace

std::unique_ptr<platform::Tray> platform::StartTray(uint32_t id,
                                                    const TrayOptions& options,
                                                    EventSink sink,
                                                    StartError* error) {
  auto tray = std::make_unique<WinTray>(id, std::move(sink), options);
  const DWORD code =
      tray->Start(options.icon, &error->what, &error->iconError);
  if (code == 0) return tray;
  error->code = code;
  return nullptr;
}

unsigned long platform::LastErrorCode() { return GetLastError(); }
