/*
 * Builds each shell request on the stack from an Icon and sends it at once, keeping no state
 * between calls. Add has to succeed before the other requests can find the icon, and SetVersion
 * comes after it because the shell keeps the version per icon. Later requests must carry the same
 * identity as Add did.
 */
#include "win/notify_icon.h"

#include <shellapi.h>

#include "text.h"

namespace notify_icon {

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full 64-bit record");

NOTIFYICONDATAW Record(const Icon& icon, UINT flags) {
  // Sets cbSize, the first member, and zeroes the rest, so text left unset is empty.
  NOTIFYICONDATAW data = {sizeof(data)};
  data.hWnd = icon.window;
  data.uID = icon.id;
  data.uFlags = flags;
  if (icon.hasGuid) {
    data.uFlags |= NIF_GUID;
    data.guidItem = icon.guid;
  }
  return data;
}

bool Add(const Icon& icon, HICON picture, bool hidden) {
  // A shown icon is added as it always was, without a state. Under
  // NOTIFYICON_VERSION_4 the shell would leave out its own tooltip, expecting
  // a popup of the program's, unless the icon asks for the standard one.
  NOTIFYICONDATAW data = Record(
      icon, NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP | (hidden ? NIF_STATE : 0));
  data.uCallbackMessage = WM_TRAYICON;
  data.hIcon = picture;
  if (hidden) {
    data.dwState = NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
  }
  return Shell_NotifyIconW(NIM_ADD, &data) != 0;
}

bool SetVersion(const Icon& icon) {
  NOTIFYICONDATAW data = Record(icon, 0);
  // Shares its storage with uTimeout; NIM_SETVERSION is what makes the shell read it as a version.
  data.uVersion = NOTIFYICON_VERSION_4;
  return Shell_NotifyIconW(NIM_SETVERSION, &data) != 0;
}

bool SetHidden(const Icon& icon, bool hidden) {
  NOTIFYICONDATAW data = Record(icon, NIF_STATE);
  data.dwState = hidden ? NIS_HIDDEN : 0;
  // The mask picks the bits to change, so a zero dwState clears NIS_HIDDEN and shows the icon.
  data.dwStateMask = NIS_HIDDEN;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool SetPicture(const Icon& icon, HICON picture) {
  NOTIFYICONDATAW data = Record(icon, NIF_ICON);
  data.hIcon = picture;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool SetTip(const Icon& icon, const std::wstring& tip) {
  // NIF_SHOWTIP is repeated here so that the standard tooltip stays in use under version 4.
  NOTIFYICONDATAW data = Record(icon, NIF_TIP | NIF_SHOWTIP);
  CopyTruncated(tip, data.szTip);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool ShowBalloon(const Icon& icon, const std::wstring& title,
                 const std::wstring& text, UINT milliseconds) {
  NOTIFYICONDATAW data = Record(icon, NIF_INFO);
  CopyTruncated(title, data.szInfoTitle);
  CopyTruncated(text, data.szInfo);
  data.uTimeout = milliseconds;
  data.dwInfoFlags = NIIF_INFO;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool Delete(const Icon& icon) {
  NOTIFYICONDATAW data = Record(icon, 0);
  return Shell_NotifyIconW(NIM_DELETE, &data) != 0;
}

bool SetFocus(const Icon& icon) {
  NOTIFYICONDATAW data = Record(icon, 0);
  return Shell_NotifyIconW(NIM_SETFOCUS, &data) != 0;
}

bool GetRect(const Icon& icon, RECT* rect) {
  NOTIFYICONIDENTIFIER identifier = {sizeof(identifier)};
  identifier.hWnd = icon.window;
  identifier.uID = icon.id;
  // Without a GUID the field stays zero, and the shell looks the icon up by window and id.
  if (icon.hasGuid) identifier.guidItem = icon.guid;
  return SUCCEEDED(Shell_NotifyIconGetRect(&identifier, rect));
}

}  // namespace notify_icon
