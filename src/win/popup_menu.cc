#include "win/popup_menu.h"

#include <utility>

#include "win/notify_icon.h"
#include "win/wide.h"

namespace {

// One popup in flight per process: the menu being shown, or null. Menus of
// two trays would otherwise fight over the foreground and the pointer.
std::atomic<HMENU> popupInFlight{nullptr};

}  // namespace

WinMenu::WinMenu() : menu(CreatePopupMenu()) {}

WinMenu::~WinMenu() {
  if (menu != nullptr) DestroyMenu(menu);
}

void WinMenu::Append(int32_t id, const std::string& title, bool separator) {
  AppendMenuW(menu, separator ? MF_SEPARATOR : MF_STRING,
              static_cast<UINT_PTR>(static_cast<intptr_t>(id)),
              Utf8ToWide(title).c_str());
}

HMENU WinMenu::Release() {
  HMENU released = menu;
  menu = nullptr;
  return released;
}

// The menu and where its outcome goes. Owned by the slot from the hand-over
// until Finish, which frees it.
struct PopupSlot::Request {
  HMENU menu;
  platform::MenuDone done;
};

PopupSlot::~PopupSlot() { CancelPending(); }

bool PopupSlot::HandOver(std::unique_ptr<platform::Menu> menu,
                         platform::MenuDone done, HWND window) {
  auto* built = static_cast<WinMenu*>(menu.get());
  HMENU handle = built->Release();
  HMENU idle = nullptr;
  if (window == nullptr || handle == nullptr ||
      !popupInFlight.compare_exchange_strong(idle, handle,
                                             std::memory_order_acq_rel)) {
    if (handle != nullptr) DestroyMenu(handle);
    return false;
  }
  auto* request = new Request{handle, std::move(done)};
  pending.store(request, std::memory_order_release);
  if (PostMessageW(window, WM_TRAYICON, 0, TRAY_SHOW_POPUP)) return true;
  // Taken back unless the UI thread got to it first, in which case it is
  // that thread's to finish.
  Request* unsent = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (unsent == nullptr) return true;
  DestroyMenu(unsent->menu);
  popupInFlight.store(nullptr, std::memory_order_release);
  delete unsent;
  return false;
}

void PopupSlot::ShowPending(HWND window, bool ending) {
  // Takes the request only if one was handed over; a stray message finds
  // nothing to show.
  Request* request = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (request == nullptr) return;
  int32_t outcome = -1;
  POINT cursor;
  if (!ending && GetCursorPos(&cursor)) {
    // A menu whose window is not in the foreground does not close when the
    // user clicks elsewhere; the empty message afterwards makes the switch
    // of task that ends the menu properly, as the shell's own menus do.
    SetForegroundWindow(window);
    inMenu.store(true);
    outcome = TrackPopupMenu(request->menu, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                             cursor.x, cursor.y, 0, window, nullptr);
    inMenu.store(false);
    PostMessageW(window, WM_NULL, 0, 0);
  }
  Finish(request, outcome);
}

void PopupSlot::CancelPending() {
  Request* request = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (request != nullptr) Finish(request, -1);
}

void PopupSlot::Finish(Request* request, int32_t outcome) {
  DestroyMenu(request->menu);
  popupInFlight.store(nullptr, std::memory_order_release);
  request->done(outcome);
  delete request;
}

std::unique_ptr<platform::Menu> platform::NewMenu() {
  return std::make_unique<WinMenu>();
}
