// The shell's requests for one notification-area icon, named by its window
// and id; one function per Shell_NotifyIconW request. True when the shell
// took the request; GetLastError() tells why it did not.
#ifndef QUILLBOX_WIN_NOTIFY_ICON_H_
#define QUILLBOX_WIN_NOTIFY_ICON_H_

#include <windows.h>

#include <cstdint>
#include <string>

// The message the shell sends the window for the icon's mouse and balloon
// events; lParam carries the event.
constexpr UINT WM_TRAYICON = WM_USER + 100;

namespace notify_icon {

// Adds the icon, hidden when `hidden` says so.
bool Add(HWND window, uint32_t id, HICON picture, bool hidden);
bool SetHidden(HWND window, uint32_t id, bool hidden);
bool SetPicture(HWND window, uint32_t id, HICON picture);
bool SetTip(HWND window, uint32_t id, const std::wstring& tip);
bool ShowBalloon(HWND window, uint32_t id, const std::wstring& title,
                 const std::wstring& text, UINT milliseconds);
bool Delete(HWND window, uint32_t id);
// Gives the keyboard focus back to the icon, as the shell asks of a program
// whose menu for the icon closed without a choice.
bool SetFocus(HWND window, uint32_t id);
// Where the shell shows the icon, in screen coordinates; false when the
// shell cannot say.
bool GetRect(HWND window, uint32_t id, RECT* rect);

// Loads an .ico file at the size of its first image; null when it cannot be
// loaded.
HICON LoadPicture(const std::wstring& path);

}  // namespace notify_icon

#endif  // QUILLBOX_WIN_NOTIFY_ICON_H_
