// The size a notification-area icon is drawn at, which follows the DPI of
// the display its window is on.
#ifndef QUILLBOX_WIN_DISPLAY_SCALE_H_
#define QUILLBOX_WIN_DISPLAY_SCALE_H_

#include <windows.h>

namespace display_scale {

// Makes the windows this thread creates from now on aware of each
// monitor's DPI, so that they see the real DPI and hear WM_DPICHANGED
// instead of being scaled as bitmaps. Does nothing where Windows cannot.
void UsePerMonitorDpi();

// For as long as it lives, makes the calling thread see coordinates as
// `window` does: the shell and the monitor functions answer in the pixels of
// the calling thread's DPI awareness, and the script's thread need not share
// the tray window's. Does nothing where Windows cannot.
class WindowDpiScope {
 public:
  explicit WindowDpiScope(HWND window);
  ~WindowDpiScope();
  WindowDpiScope(const WindowDpiScope&) = delete;
  WindowDpiScope& operator=(const WindowDpiScope&) = delete;

 private:
  DPI_AWARENESS_CONTEXT previous = nullptr;
};

// SM_CXSMICON at the DPI of `window` (the system's DPI without a window).
int SmallIconSize(HWND window);
// SM_CXSMICON at the DPI of the monitor that holds `point`, the DPI a
// menu opened there is drawn at; the system's DPI where Windows cannot say.
int SmallIconSizeAt(POINT point);
// SM_CXICON at the DPI of `window`.
int LargeIconSize(HWND window);

}  // namespace display_scale

#endif  // QUILLBOX_WIN_DISPLAY_SCALE_H_
