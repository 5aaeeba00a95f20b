#include "linux/menu_window.h"

#include <X11/Xatom.h>

#include "linux/x11_errors.h"

namespace linux_tray {

MenuWindows::~MenuWindows() {
  if (display_ != nullptr) CloseTrappedDisplay(display_);
}

bool MenuWindows::Connect() {
  if (tried_) return display_ != nullptr;
  tried_ = true;
  // A window may go between the listing of the screen's windows and the
  // questions about one of them; its errors are noted for this display and
  // the question fails, as for a window that is not a menu.
  display_ = OpenTrappedDisplay();
  if (display_ == nullptr) return false;
  type_ = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
  popup_ = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  dropdown_ = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False);
  return true;
}

bool MenuWindows::AnyShown() {
  if (!Connect()) return false;
  Window root = DefaultRootWindow(display_), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return false;
  bool shown = false;
  // The topmost windows come last, and an open menu is on top.
  for (unsigned int i = count; i-- > 0 && !shown;) {
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, children[i], type_, 0, 8, False, XA_ATOM,
                           &actual, &format, &items, &after, &data) != Success)
      continue;
    bool menu = false;
    if (actual == XA_ATOM && format == 32) {
      const Atom* types = reinterpret_cast<const Atom*>(data);
      for (unsigned long t = 0; t < items; ++t)
        menu = menu || types[t] == popup_ || types[t] == dropdown_;
    }
    if (data != nullptr) XFree(data);
    XWindowAttributes attributes;
    shown = menu && XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable;
  }
  if (children != nullptr) XFree(children);
  return shown;
}

}  // namespace linux_tray
