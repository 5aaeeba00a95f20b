#include "open_menus.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define MAX_MENUS 16

/* Asked of a menu window, it answers with the menu it shows. */
#ifndef MN_GETHMENU
#define MN_GETHMENU 0x01E1
#endif

struct found_menus {
  HWND windows[MAX_MENUS];
  int count;
};

static BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
  struct found_menus* found = (struct found_menus*)param;
  wchar_t cls[16];
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) &&
      GetClassNameW(hwnd, cls, 16) && wcscmp(cls, L"#32768") == 0 &&
      found->count < MAX_MENUS)
    found->windows[found->count++] = hwnd;
  return TRUE;
}

static napi_value Handle(napi_env env, const void* handle) {
  char text[32];
  napi_value value;
  snprintf(text, sizeof text, "0x%llx", (unsigned long long)(UINT_PTR)handle);
  if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &value) != napi_ok) return NULL;
  return value;
}

static int Set(napi_env env, napi_value object, const char* name, napi_value value) {
  return value != NULL && napi_set_named_property(env, object, name, value) == napi_ok;
}

static napi_value Number(napi_env env, double number) {
  napi_value value;
  return napi_create_double(env, number, &value) == napi_ok ? value : NULL;
}

static napi_value Items(napi_env env, HMENU menu, int depth);

static napi_value Text(napi_env env, const char* text) {
  napi_value value;
  return napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &value) == napi_ok ? value : NULL;
}

/* A pixel of a 32-bit DIB section as "rrggbbaa", as its bytes hold it, at
 * row `y` of its memory. GetObjectW reports a DIB section's height positive
 * however it was made, so which way up the rows are is for the spy's log of
 * CreateDIBSection to say. */
static napi_value Pixel(napi_env env, const DIBSECTION* dib, int x, int y) {
  const BYTE* row;
  char text[16];
  row = (const BYTE*)dib->dsBm.bmBits + (size_t)y * dib->dsBm.bmWidthBytes + (size_t)x * 4;
  snprintf(text, sizeof text, "%02x%02x%02x%02x", row[2], row[1], row[0], row[3]);
  return Text(env, text);
}

/* An entry's bitmap: null for none, the system's own pictures by number,
 * and a bitmap as { handle, width, height, bitsPixel, dib, centre, corner },
 * its pixels read only from a 32-bit DIB section. */
static napi_value Bitmap(napi_env env, HBITMAP bitmap) {
  DIBSECTION dib;
  napi_value value;
  int size;
  if (bitmap == NULL) return napi_get_null(env, &value) == napi_ok ? value : NULL;
  if ((UINT_PTR)bitmap <= 11 || bitmap == HBMMENU_CALLBACK)
    return Number(env, (double)(INT_PTR)bitmap);
  if (napi_create_object(env, &value) != napi_ok) return NULL;
  if (!Set(env, value, "handle", Handle(env, bitmap))) return NULL;
  memset(&dib, 0, sizeof dib);
  size = GetObjectW(bitmap, sizeof dib, &dib);
  if (size == 0) return Set(env, value, "invalid", Number(env, 1)) ? value : NULL;
  if (!Set(env, value, "width", Number(env, dib.dsBm.bmWidth)) ||
      !Set(env, value, "height", Number(env, dib.dsBm.bmHeight)) ||
      !Set(env, value, "bitsPixel", Number(env, dib.dsBm.bmBitsPixel)) ||
      !Set(env, value, "dib", Number(env, size == (int)sizeof dib)))
    return NULL;
  if (size != (int)sizeof dib || dib.dsBm.bmBits == NULL || dib.dsBm.bmBitsPixel != 32) return value;
  if (!Set(env, value, "centre", Pixel(env, &dib, dib.dsBm.bmWidth / 2, dib.dsBm.bmHeight / 2)) ||
      !Set(env, value, "corner", Pixel(env, &dib, 0, 0)))
    return NULL;
  return value;
}

static napi_value Item(napi_env env, HMENU menu, int position, int depth) {
  wchar_t text[512] = {0};
  MENUITEMINFOW info = {sizeof(info)};
  napi_value item, value;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
  info.dwTypeData = text;
  info.cch = 511;
  if (!GetMenuItemInfoW(menu, (UINT)position, TRUE, &info)) return NULL;
  if (napi_create_object(env, &item) != napi_ok) return NULL;
  if (napi_create_string_utf16(env, (const char16_t*)text, NAPI_AUTO_LENGTH, &value) != napi_ok)
    return NULL;
  if (!Set(env, item, "position", Number(env, position)) ||
      !Set(env, item, "id", Number(env, (double)(INT32)info.wID)) ||
      !Set(env, item, "text", value) ||
      !Set(env, item, "fType", Number(env, info.fType)) ||
      !Set(env, item, "fState", Number(env, info.fState)) ||
      !Set(env, item, "bitmap", Bitmap(env, info.hbmpItem)))
    return NULL;
  if (info.hSubMenu != NULL && depth < 16) {
    value = Items(env, info.hSubMenu, depth + 1);
  } else if (napi_get_null(env, &value) != napi_ok) {
    return NULL;
  }
  return Set(env, item, "items", value) ? item : NULL;
}

static napi_value Items(napi_env env, HMENU menu, int depth) {
  napi_value items;
  int count = GetMenuItemCount(menu);
  if (napi_create_array(env, &items) != napi_ok) return NULL;
  for (int i = 0; i < count; ++i) {
    napi_value item = Item(env, menu, i, depth);
    if (item == NULL || napi_set_element(env, items, (uint32_t)i, item) != napi_ok) return NULL;
  }
  return items;
}

napi_value OpenMenus(napi_env env, napi_callback_info info) {
  struct found_menus found = {{0}, 0};
  napi_value menus;
  (void)info;
  EnumWindows(collect, (LPARAM)&found);
  if (napi_create_array(env, &menus) != napi_ok) return NULL;
  /* EnumWindows goes from the top of the z-order down, where the submenu
   * last opened lies; the menu opened first comes first here. */
  for (int i = found.count - 1, n = 0; i >= 0; --i) {
    DWORD_PTR answer = 0;
    napi_value menu;
    HMENU handle;
    if (!SendMessageTimeoutW(found.windows[i], MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer))
      continue;
    handle = (HMENU)answer;
    if (handle == NULL || napi_create_object(env, &menu) != napi_ok) continue;
    if (!Set(env, menu, "hwnd", Handle(env, found.windows[i])) ||
        !Set(env, menu, "hMenu", Handle(env, handle)) ||
        !Set(env, menu, "items", Items(env, handle, 0)) ||
        napi_set_element(env, menus, (uint32_t)n++, menu) != napi_ok)
      return NULL;
  }
  return menus;
}
