// The icon's own messages from the shell made into the tray's events: the
// pointer's clicks and hover, the keyboard's select and context menu, and
// the balloon's. A left press may be held back for the double-click time,
// so that a double click can stand alone. UI thread only.
#ifndef QUILLBOX_WIN_ICON_EVENTS_H_
#define QUILLBOX_WIN_ICON_EVENTS_H_

#include <windows.h>

#include "platform.h"

// The timer that holds a left press back for the double-click time; the
// message window's own timer is 0.
constexpr UINT_PTR HELD_CLICK_TIMER = 1;

class IconEvents {
 public:
  // `sink` is the tray's, which outlives this.
  IconEvents(const platform::EventSink& sink, bool clickDelay)
      : sink(sink), clickDelay(clickDelay) {}
  IconEvents(const IconEvents&) = delete;
  IconEvents& operator=(const IconEvents&) = delete;

  // Reports the icon message `code` (WM_TRAYICON's lParam) that `window`
  // got. False when it is none of the icon's own, and nothing was reported.
  bool Report(HWND window, WORD code, WPARAM wParam);
  // Reports the press held back, if any, now: its wait is over, or another
  // button's event follows it, which must not overtake it.
  void ReleaseHeldClick(HWND window);

 private:
  void OnLeftPress(HWND window, platform::EventPoint point);

  const platform::EventSink& sink;
  const bool clickDelay;
  // The left press held back, and whether the last icon message was a
  // right button's release.
  bool holdingClick = false;
  platform::EventPoint heldClick;
  bool rightUpSeen = false;
};

#endif  // QUILLBOX_WIN_ICON_EVENTS_H_
