// Popup menus: a menu built from items, the one popup a process may have in
// flight, and showing it on the tray's UI thread.
#ifndef QUILLBOX_WIN_POPUP_MENU_H_
#define QUILLBOX_WIN_POPUP_MENU_H_

#include <windows.h>

#include <atomic>
#include <memory>

#include "platform.h"

// Posted to the tray's window (as WM_TRAYICON's lParam) once a popup has
// been handed over to its UI thread.
constexpr WORD TRAY_SHOW_POPUP = WM_USER + 102;

class WinMenu : public platform::Menu {
 public:
  WinMenu();
  ~WinMenu() override;
  void Append(int32_t id, const std::string& title, bool separator) override;
  // Gives up ownership of the menu handle.
  HMENU Release();

 private:
  HMENU menu;
};

// A tray's popup in flight: handed over on the JavaScript thread, shown,
// cancelled and finished on the UI thread.
class PopupSlot {
 public:
  PopupSlot() = default;
  ~PopupSlot();
  PopupSlot(const PopupSlot&) = delete;
  PopupSlot& operator=(const PopupSlot&) = delete;

  // JavaScript thread. Takes the menu and posts it to the window's thread
  // to be shown, unless another popup is in flight in this process or the
  // post fails; false then, with the menu freed and `done` never called.
  bool HandOver(std::unique_ptr<platform::Menu> menu, platform::MenuDone done,
                HWND window);
  // UI thread: shows the menu handed over, if there is one, and finishes
  // it with its outcome. A tray whose loop is ending shows nothing more.
  void ShowPending(HWND window, bool ending);
  // UI thread: finishes a popup handed over but never shown with -1.
  void CancelPending();
  // True while the UI thread is inside TrackPopupMenu.
  bool tracking() const { return inMenu.load(); }

 private:
  struct Request;
  static void Finish(Request* request, int32_t outcome);

  std::atomic<Request*> pending{nullptr};
  std::atomic<bool> inMenu{false};
};

#endif  // QUILLBOX_WIN_POPUP_MENU_H_
