// Popup menus: the one popup a process may have in flight, showing it on
// the tray's UI thread, and updating it there while it is open.
#ifndef QUILLBOX_WIN_POPUP_MENU_H_
#define QUILLBOX_WIN_POPUP_MENU_H_

#include <windows.h>

#include <atomic>
#include <memory>

#include "menu_model.h"
#include "platform.h"
#include "win/notify_icon.h"

// Posted to the tray's window (as WM_TRAYICON's lParam) once a popup has
// been handed over to its UI thread, once an update of the open menu has,
// and when the script closes the open menu.
constexpr WORD TRAY_SHOW_POPUP = WM_USER + 102;
constexpr WORD TRAY_UPDATE_POPUP = WM_USER + 103;
constexpr WORD TRAY_CLOSE_POPUP = WM_USER + 104;

// A tray's popup in flight: handed over on the JavaScript thread, shown,
// cancelled and finished on the UI thread; one closed by the script before
// that thread took it is finished on the JavaScript thread.
class PopupSlot {
 public:
  PopupSlot() = default;
  ~PopupSlot();
  PopupSlot(const PopupSlot&) = delete;
  PopupSlot& operator=(const PopupSlot&) = delete;

  // JavaScript thread. Takes the menu and posts it to the window's thread
  // to be shown, unless another popup is in flight in this process or the
  // post fails; false then, with the menu freed and `done` never called.
  bool HandOver(std::unique_ptr<platform::Menu> menu,
                const platform::MenuPlacement& placement, bool standing,
                platform::MenuDone done, HWND window);
  // UI thread: shows the menu handed over, if there is one, and finishes
  // it with its outcome. A tray whose loop is ending shows nothing more.
  // `id` is the icon's, which gets the focus back after a dismissal.
  void ShowPending(const notify_icon::Icon& owner, bool ending);
  // JavaScript thread: hands the entries over for the open menu; a later
  // update replaces one that has not been applied yet.
  void HandOverUpdate(menu_model::Items items, HWND window);
  // UI thread: applies the update handed over to the open menu, if the
  // open one is the standing menu and has the update's shape.
  void ApplyUpdate();
  // UI thread: finishes a popup handed over but never shown with -1.
  void CancelPending();
  // JavaScript thread: finishes a popup handed over but not shown yet with
  // 0, so that it never shows, and posts the close of an open one; with no
  // popup of this slot in flight it does nothing.
  void Close(HWND window);
  // UI thread: ends the open menu, which then returns 0 as a dismissed one
  // does; with no menu open nothing happens.
  void CloseOpen();
  // True while the UI thread is inside TrackPopupMenu.
  bool tracking() const { return inMenu.load(); }

 private:
  struct Request;
  void Finish(Request* request, int32_t outcome);

  std::atomic<Request*> pending{nullptr};
  std::atomic<menu_model::Items*> update{nullptr};
  std::atomic<bool> inMenu{false};
  // True from a hand-over until its popup has finished, so that a close
  // with nothing in flight asks nothing of the window.
  std::atomic<bool> inFlight{false};
  // UI thread only: the request being tracked.
  Request* open = nullptr;
};

#endif  // QUILLBOX_WIN_POPUP_MENU_H_
