// Whether the shell has a notification area: the taskbar's window and, on
// a shell that has one, the notification area's window inside it. Asked by
// window class, which needs no message to the shell and so never waits.
#include <windows.h>

#include <string>

#include "platform.h"

bool platform::TrayAvailable(std::string* reason) {
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (taskbar == nullptr) {
    *reason = "no Shell_TrayWnd: the shell's taskbar is not running";
    return false;
  }
  if (FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr) == nullptr) {
    *reason = "no TrayNotifyWnd: the taskbar has no notification area";
    return false;
  }
  return true;
}
