// The window helpers: other programs' top-level windows, found by their
// whole title (FindWindowW ignores case). They never touch a tray.
#include <windows.h>

#include "platform.h"
#include "win/wide.h"

namespace platform {
namespace {

HWND FindWindowByTitle(const std::string& title) {
  const std::wstring wide = Utf8ToWide(title);
  return FindWindowW(nullptr, wide.c_str());
}

}  // namespace

// True when the window was hidden before the call, or when there is no such
// window; the foreground may be refused to the shown window, which does not
// change the result.
bool ToggleWindow(const std::string& title) {
  HWND window = FindWindowByTitle(title);
  if (window == nullptr) return true;
  if (::IsWindowVisible(window)) return ShowWindow(window, SW_HIDE) == 0;
  const bool wasHidden = ShowWindow(window, SW_SHOWNORMAL) == 0;
  SetForegroundWindow(window);
  return wasHidden;
}

bool ShowWindowTitled(const std::string& title) {
  HWND window = FindWindowByTitle(title);
  if (window == nullptr || ::IsWindowVisible(window)) return window == nullptr;
  const bool wasHidden = ShowWindow(window, SW_SHOWNORMAL) == 0;
  SetForegroundWindow(window);
  return wasHidden;
}

bool HideWindowTitled(const std::string& title) {
  HWND window = FindWindowByTitle(title);
  if (window == nullptr || !::IsWindowVisible(window)) return true;
  return ShowWindow(window, SW_HIDE) == 0;
}

bool IsWindowVisible(const std::string& title) {
  HWND window = FindWindowByTitle(title);
  return window != nullptr && ::IsWindowVisible(window);
}

// A minimized window that is hidden keeps its minimized placement, but is
// not reported as minimized: nobody can see it in either state.
bool IsWindowMinimized(const std::string& title) {
  HWND window = FindWindowByTitle(title);
  if (window == nullptr) return false;
  WINDOWPLACEMENT placement = {sizeof(placement)};
  const bool placed = GetWindowPlacement(window, &placement) != 0;
  const bool visible = ::IsWindowVisible(window) != 0;
  return placed && visible && placement.showCmd == SW_SHOWMINIMIZED;
}

}  // namespace platform
