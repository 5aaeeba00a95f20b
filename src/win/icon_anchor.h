// Where a flyout of the icon goes, from what the shell says of the icon's
// rectangle, its monitor and the taskbar; the placement itself is
// flyout::Place.
#ifndef QUILLBOX_WIN_ICON_ANCHOR_H_
#define QUILLBOX_WIN_ICON_ANCHOR_H_

#include <windows.h>

#include <cstdint>

#include "win/notify_icon.h"

namespace icon_anchor {

// The top-left corner of a window of that size, in the pixels of the tray
// window's DPI; false when the shell cannot say where the icon is. Any
// thread.
bool Find(const notify_icon::Icon& icon, int32_t width, int32_t height,
          POINT* corner);

}  // namespace icon_anchor

#endif  // QUILLBOX_WIN_ICON_ANCHOR_H_
