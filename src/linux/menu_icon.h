// A menu entry's picture as com.canonical.dbusmenu carries it: the bytes of
// a PNG image in "icon-data", which the host draws beside the label at its
// own menu icon size.
#ifndef QUILLBOX_LINUX_MENU_ICON_H_
#define QUILLBOX_LINUX_MENU_ICON_H_

#include <cstdint>
#include <vector>

#include "icon_source.h"

namespace linux_tray {

// The PNG bytes of the entry's picture (the light one of a pair: menus are
// drawn in the desktop's own colours, not the taskbar's). PNG bytes or a
// PNG file are passed on as they are; an ICO image is drawn at 16 pixels,
// the size menus show pictures at, and written as a PNG. Nothing when the
// file cannot be read or the bytes are no picture, so that the entry shows
// its label alone.
std::vector<uint8_t> MenuIconPng(const IconSource& icon);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_MENU_ICON_H_
