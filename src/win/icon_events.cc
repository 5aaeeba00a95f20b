#include "win/icon_events.h"

#include <shellapi.h>
#include <windowsx.h>

namespace {

// Where the pointer was when the shell reported the message being
// handled. A posted message carries the position of its posting; one the
// shell sent (Wine's taskbar sends them with SendNotifyMessage) carries
// none, and GetMessagePos would then tell of an older message, so the
// pointer's position now stands for it: this thread handles the icon's
// messages as they come, so that is where the pointer was.
platform::EventPoint PointerPosition() {
  if (InSendMessageEx(nullptr) == ISMEX_NOSEND) {
    const DWORD position = GetMessagePos();
    return {GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  }
  POINT cursor = {};
  if (!GetCursorPos(&cursor)) return {};
  return {cursor.x, cursor.y};
}

// The anchor point version 4 gives in wParam: where the pointer was for
// a pointer's message, where the icon is for the keyboard's.
platform::EventPoint AnchorPoint(WPARAM wParam) {
  return {GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
}

}  // namespace

// Holds a left press back for the double-click time (clickDelay), or
// reports it at once. A press while one is held is the first of a new
// pair: the shell reports a second press as a double click.
void IconEvents::OnLeftPress(HWND window, platform::EventPoint point) {
  if (!clickDelay) {
    sink(platform::TrayEvent::kClick, point);
    return;
  }
  ReleaseHeldClick(window);
  holdingClick = true;
  heldClick = point;
  SetTimer(window, HELD_CLICK_TIMER, GetDoubleClickTime(), nullptr);
}

void IconEvents::ReleaseHeldClick(HWND window) {
  if (!holdingClick) return;
  holdingClick = false;
  KillTimer(window, HELD_CLICK_TIMER);
  sink(platform::TrayEvent::kHeldClick, heldClick);
}

bool IconEvents::Report(HWND window, WORD code, WPARAM wParam) {
  const platform::EventPoint point = PointerPosition();
  // Version 4 follows a right button's release with WM_CONTEXTMENU, which
  // is the same click: only a WM_CONTEXTMENU on its own is the keyboard's.
  const bool afterRightUp = rightUpSeen;
  rightUpSeen = false;
  switch (code) {
    case WM_LBUTTONDOWN:
      OnLeftPress(window, point);
      break;
    case WM_LBUTTONDBLCLK:
      if (holdingClick) {
        // The press held back was the first of this double click, which
        // stands alone.
        holdingClick = false;
        KillTimer(window, HELD_CLICK_TIMER);
      }
      sink(platform::TrayEvent::kDoubleClick, point);
      break;
    case WM_MBUTTONUP:
      ReleaseHeldClick(window);
      sink(platform::TrayEvent::kMiddleClick, point);
      break;
    case WM_RBUTTONUP:
      rightUpSeen = true;
      ReleaseHeldClick(window);
      sink(platform::TrayEvent::kRightClick, point);
      break;
    case WM_MOUSEMOVE:
      sink(platform::TrayEvent::kMouseMove, point);
      break;
    case NIN_POPUPOPEN:
      sink(platform::TrayEvent::kMouseEnter, point);
      break;
    case NIN_POPUPCLOSE:
      sink(platform::TrayEvent::kMouseLeave, point);
      break;
    // Enter or Space on the focused icon. Its NIN_SELECT twin of a left
    // button's release is not handled: 'click' comes with the press.
    case NIN_KEYSELECT:
      ReleaseHeldClick(window);
      sink(platform::TrayEvent::kKeySelect, AnchorPoint(wParam));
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
      if (!afterRightUp) sink(platform::TrayEvent::kContextMenu, point);
      break;
    default:
      return false;
  }
  return true;
}
