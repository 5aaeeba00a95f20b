// The shell's requests for one notification-area icon, named by its window
// and id; one function per Shell_NotifyIconW request. True when the shell
// took the request; GetLastError() tells why it did not.
#ifndef QUILLBOX_WIN_NOTIFY_ICON_H_
#define QUILLBOX_WIN_NOTIFY_ICON_H_

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

// The message the shell sends the window for the icon's mouse and balloon
// events; lParam carries the event.
constexpr UINT WM_TRAYICON = WM_USER + 100;

namespace notify_icon {

// Which icon a request is for: the window and id the icon was added with,
// and its GUID when it has one, by which the shell then knows it.
struct Icon {
  HWND window = nullptr;
  uint32_t id = 0;
  bool hasGuid = false;
  GUID guid = {};
};

// A zeroed request for the icon, with `flags` and what names the icon set.
NOTIFYICONDATAW Record(const Icon& icon, UINT flags);

// Adds the icon, hidden when `hidden` says so, with the standard tooltip.
bool Add(const Icon& icon, HICON picture, bool hidden);
// Asks for the messages of NOTIFYICON_VERSION_4: the event in lParam's low
// word, the pointer's or the icon's position in wParam, hover and keyboard
// selection reported. A shell that refuses keeps the older messages, which
// the tray reads alike.
bool SetVersion(const Icon& icon);
bool SetHidden(const Icon& icon, bool hidden);
bool SetPicture(const Icon& icon, HICON picture);
bool SetTip(const Icon& icon, const std::wstring& tip);
bool ShowBalloon(const Icon& icon, const std::wstring& title,
                 const std::wstring& text, UINT milliseconds);
bool Delete(const Icon& icon);
// Gives the keyboard focus back to the icon, as the shell asks of a program
// whose menu for the icon closed without a choice.
bool SetFocus(const Icon& icon);
// Where the shell shows the icon, in screen coordinates; false when the
// shell cannot say.
bool GetRect(const Icon& icon, RECT* rect);

}  // namespace notify_icon

#endif  // QUILLBOX_WIN_NOTIFY_ICON_H_
