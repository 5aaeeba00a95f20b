// The screen and the part of it that panels leave to windows, on X11.
#ifndef QUILLBOX_LINUX_WORK_AREA_H_
#define QUILLBOX_LINUX_WORK_AREA_H_

#include "flyout_place.h"

namespace linux_tray {

// The screen of $DISPLAY and its work area: the window manager's
// _NET_WORKAREA for the current desktop where one publishes it, otherwise
// the screen less the struts panels reserve (_NET_WM_STRUT_PARTIAL or
// _NET_WM_STRUT), which panels set without a window manager too. False
// without an X display.
bool ScreenAndWorkArea(flyout::Rect* screen, flyout::Rect* workArea);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_WORK_AREA_H_
