#include "win/popup_menu.h"

#include <utility>

#include "win/display_scale.h"
#include "win/menu_builder.h"
#include "win/notify_icon.h"

namespace {

// One popup in flight per process: the menu being shown, or null. Menus of
// two trays would otherwise fight over the foreground and the pointer.
std::atomic<HMENU> popupInFlight{nullptr};

// Menus open towards the side the user's settings ask for: right-aligned
// to the point for right-to-left and some pen set-ups.
UINT TrackFlags() {
  const UINT align =
      GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  return TPM_RETURNCMD | TPM_RIGHTBUTTON | align;
}

bool PointFor(const platform::MenuPlacement& placement,
              const notify_icon::Icon& owner, POINT* point) {
  using At = platform::MenuPlacement::At;
  if (placement.at == At::kPoint) {
    *point = {placement.x, placement.y};
    return true;
  }
  RECT icon;
  if (placement.at == At::kIcon && notify_icon::GetRect(owner, &icon)) {
    *point = {icon.left, icon.top};
    return true;
  }
  return GetCursorPos(point) != 0;
}

}  // namespace

// The menu, its entries and where its outcome goes. Owned by the slot from
// the hand-over until Finish, which frees it.
struct PopupSlot::Request {
  MenuHandle menu;
  menu_model::Items items;
  platform::MenuPlacement placement;
  bool standing;
  platform::MenuDone done;
  // The size its pictures were drawn at, which updates draw theirs at.
  int pictureSize = 0;
};

PopupSlot::~PopupSlot() {
  CancelPending();
  delete update.exchange(nullptr);
}

bool PopupSlot::HandOver(std::unique_ptr<platform::Menu> menu,
                         const platform::MenuPlacement& placement,
                         bool standing, platform::MenuDone done, HWND window) {
  auto* built = static_cast<WinMenu*>(menu.get());
  if (window == nullptr) return false;
  MenuHandle handle = built->Build();
  HMENU idle = nullptr;
  // A menu that could not be made is freed here, with its handle.
  if (handle.get() == nullptr ||
      !popupInFlight.compare_exchange_strong(idle, handle.get(),
                                             std::memory_order_acq_rel))
    return false;
  auto* request = new Request{std::move(handle), built->TakeItems(), placement,
                              standing, std::move(done)};
  inFlight.store(true);
  pending.store(request, std::memory_order_release);
  if (PostMessageW(window, WM_TRAYICON, 0, TRAY_SHOW_POPUP)) return true;
  // Taken back unless the UI thread got to it first, in which case it is
  // that thread's to finish.
  Request* unsent = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (unsent == nullptr) return true;
  popupInFlight.store(nullptr, std::memory_order_release);
  inFlight.store(false);
  delete unsent;
  return false;
}

void PopupSlot::ShowPending(const notify_icon::Icon& owner, bool ending) {
  HWND window = owner.window;
  // Takes the request only if one was handed over; a stray message finds
  // nothing to show.
  Request* request = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (request == nullptr) return;
  int32_t outcome = -1;
  POINT point;
  if (!ending && PointFor(request->placement, owner, &point)) {
    // A menu whose window is not in the foreground does not close when the
    // user clicks elsewhere; the empty message afterwards makes the switch
    // of task that ends the menu properly, as the shell's own menus do.
    // The pictures are drawn for the DPI of the monitor the menu opens on.
    request->pictureSize = display_scale::SmallIconSizeAt(point);
    DrawPictures(&request->menu, request->items, request->pictureSize);
    SetForegroundWindow(window);
    open = request;
    inMenu.store(true);
    outcome = TrackPopupMenu(request->menu.get(), TrackFlags(), point.x,
                             point.y, 0, window, nullptr);
    inMenu.store(false);
    open = nullptr;
    PostMessageW(window, WM_NULL, 0, 0);
    // A dismissed menu leaves the keyboard where the user was before it:
    // on the icon.
    if (outcome == 0) notify_icon::SetFocus(owner);
  }
  Finish(request, outcome);
}

void PopupSlot::HandOverUpdate(menu_model::Items items, HWND window) {
  delete update.exchange(new menu_model::Items(std::move(items)),
                         std::memory_order_acq_rel);
  if (window != nullptr) PostMessageW(window, WM_TRAYICON, 0, TRAY_UPDATE_POPUP);
}

void PopupSlot::ApplyUpdate() {
  menu_model::Items* items = update.exchange(nullptr, std::memory_order_acq_rel);
  if (items == nullptr) return;
  // A menu of another shape would have to be rebuilt, which closes it; the
  // script's next opening shows the new shape instead.
  if (open != nullptr && open->standing &&
      menu_model::SameShape(open->items, *items)) {
    UpdateOpenMenu(&open->menu, *items, open->pictureSize);
    open->items = std::move(*items);
  }
  delete items;
}

void PopupSlot::CancelPending() {
  Request* request = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (request != nullptr) Finish(request, -1);
}

void PopupSlot::Close(HWND window) {
  // Taken back unless the UI thread got to it first; then it is open, or
  // about to be, and the posted close reaches it after its show, as
  // messages posted from one thread arrive in order.
  Request* unshown = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (unshown != nullptr) {
    Finish(unshown, 0);
    return;
  }
  if (window != nullptr && inFlight.load())
    PostMessageW(window, WM_TRAYICON, 0, TRAY_CLOSE_POPUP);
}

void PopupSlot::CloseOpen() {
  // TrackPopupMenu's own loop dispatches this window's messages, so this
  // runs inside it; EndMenu ends the menu of this thread only, never one of
  // another tray.
  if (inMenu.load()) EndMenu();
}

void PopupSlot::Finish(Request* request, int32_t outcome) {
  request->menu.Reset();
  // Cleared before the process's slot is, so that it can never clear the
  // mark of a next popup of this tray handed over once that slot is free.
  inFlight.store(false);
  popupInFlight.store(nullptr, std::memory_order_release);
  request->done(outcome);
  delete request;
}
