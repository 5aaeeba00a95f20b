#include "win/notify_icon.h"

#include <shellapi.h>

#include "text.h"

namespace notify_icon {
namespace {

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full 64-bit record");

NOTIFYICONDATAW Record(HWND window, uint32_t id, UINT flags) {
  NOTIFYICONDATAW data = {sizeof(data)};
  data.hWnd = window;
  data.uID = id;
  data.uFlags = flags;
  return data;
}

}  // namespace

bool Add(HWND window, uint32_t id, HICON picture, bool hidden) {
  // A shown icon is added as it always was, without a state.
  NOTIFYICONDATAW data =
      Record(window, id, NIF_MESSAGE | NIF_ICON | (hidden ? NIF_STATE : 0));
  data.uCallbackMessage = WM_TRAYICON;
  data.hIcon = picture;
  if (hidden) {
    data.dwState = NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
  }
  return Shell_NotifyIconW(NIM_ADD, &data) != 0;
}

bool SetHidden(HWND window, uint32_t id, bool hidden) {
  NOTIFYICONDATAW data = Record(window, id, NIF_STATE);
  data.dwState = hidden ? NIS_HIDDEN : 0;
  data.dwStateMask = NIS_HIDDEN;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool SetPicture(HWND window, uint32_t id, HICON picture) {
  NOTIFYICONDATAW data = Record(window, id, NIF_ICON);
  data.hIcon = picture;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool SetTip(HWND window, uint32_t id, const std::wstring& tip) {
  NOTIFYICONDATAW data = Record(window, id, NIF_TIP);
  CopyTruncated(tip, data.szTip);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool ShowBalloon(HWND window, uint32_t id, const std::wstring& title,
                 const std::wstring& text, UINT milliseconds) {
  NOTIFYICONDATAW data = Record(window, id, NIF_INFO);
  CopyTruncated(title, data.szInfoTitle);
  CopyTruncated(text, data.szInfo);
  data.uTimeout = milliseconds;
  data.dwInfoFlags = NIIF_INFO;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool Delete(HWND window, uint32_t id) {
  NOTIFYICONDATAW data = Record(window, id, 0);
  return Shell_NotifyIconW(NIM_DELETE, &data) != 0;
}

bool SetFocus(HWND window, uint32_t id) {
  NOTIFYICONDATAW data = Record(window, id, 0);
  return Shell_NotifyIconW(NIM_SETFOCUS, &data) != 0;
}

bool GetRect(HWND window, uint32_t id, RECT* rect) {
  NOTIFYICONIDENTIFIER icon = {sizeof(icon)};
  icon.hWnd = window;
  icon.uID = id;
  return SUCCEEDED(Shell_NotifyIconGetRect(&icon, rect));
}

HICON LoadPicture(const std::wstring& path) {
  return static_cast<HICON>(
      LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}

}  // namespace notify_icon
