// The popup menus this process shows right now, read back in-process: a
// menu handle belongs to the process that made it, so another process
// cannot read its entries under Wine.
#ifndef QUILLBOX_SPY_OPEN_MENUS_H
#define QUILLBOX_SPY_OPEN_MENUS_H

#include <node_api.h>

// openMenus(): the visible menu windows of this process, the first opened
// first, each as { hwnd, hMenu, items }, where an item is { position, id,
// text, fType, fState, bitmap, items }: items is null for an entry without
// a submenu, and bitmap null for an entry without one (see Bitmap()).
napi_value OpenMenus(napi_env env, napi_callback_info info);

#endif
