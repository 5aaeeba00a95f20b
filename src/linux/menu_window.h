// Whether a menu is on the screen, from X11. A host that draws an item's
// menu itself (xfce4-panel) tells the item when the menu opens but not when
// it closes without a choice; its menu window going away is the only sign.
#ifndef QUILLBOX_LINUX_MENU_WINDOW_H_
#define QUILLBOX_LINUX_MENU_WINDOW_H_

#include <X11/Xlib.h>

namespace linux_tray {

class MenuWindows {
 public:
  MenuWindows() = default;
  ~MenuWindows();
  MenuWindows(const MenuWindows&) = delete;
  MenuWindows& operator=(const MenuWindows&) = delete;

  // True when a viewable top-level window typed as a popup or drop-down
  // menu (as toolkits type their menus for window managers) is on the
  // screen. Opens a display of its own on first use, so it belongs to the
  // thread that calls it; false without an X display.
  bool AnyShown();
  // True once AnyShown has reached an X display.
  bool available() const { return display_ != nullptr; }

 private:
  bool Connect();

  Display* display_ = nullptr;
  bool tried_ = false;
  Atom type_ = 0;
  Atom popup_ = 0;
  Atom dropdown_ = 0;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_MENU_WINDOW_H_
