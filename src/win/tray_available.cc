// Whether the shell has a notification area. Shell_NotifyIconW hands every
// request to the taskbar's window, Shell_TrayWnd, so that window has to be
// there and shown. Explorer draws the icons in a child window of its own,
// TrayNotifyWnd, which a policy can hide; other shells (Wine's among them)
// draw them on the taskbar itself and have no such child, which is no lack.
// Asked by window class, which sends the shell nothing and so never waits.
#include <windows.h>

#include <string>

#include "platform.h"

bool platform::TrayAvailable(std::string* reason) {
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (taskbar == nullptr) {
    *reason = "no Shell_TrayWnd: the shell's taskbar is not running";
    return false;
  }
  if (!IsWindowVisible(taskbar)) {
    *reason = "Shell_TrayWnd is not shown: the desktop has no taskbar to show icons in";
    return false;
  }
  HWND area = FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr);
  if (area != nullptr && !IsWindowVisible(area)) {
    *reason = "TrayNotifyWnd is not shown: the taskbar's notification area is hidden";
    return false;
  }
  return true;
}
