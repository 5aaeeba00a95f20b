// The menus that trays of this process have handed to their hosts and whose
// outcome is still to come.
//
// A desktop shows one menu at a time, and not every host says that a menu
// closed without a choice (xfce4-panel and waybar never do). A menu still
// waiting when any tray's menu opens, or when a popup is asked for, is gone
// from the screen, so it ends as a dismissal then. The waiting menus of every
// tray are kept here under a lock of their own, so that one tray's thread can
// end another tray's menu without taking that tray's connection lock.
#ifndef QUILLBOX_LINUX_MENU_FLIGHT_H_
#define QUILLBOX_LINUX_MENU_FLIGHT_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "platform.h"

namespace linux_tray {

class MenuFlight {
 public:
  // A menu whose outcome goes to `done`. `wake` is called, from whichever
  // thread ends the menu, when another tray's thread ended it: the owner then
  // looks at it again (see ended()).
  static std::shared_ptr<MenuFlight> Start(platform::MenuDone done, std::function<void()> wake);
  ~MenuFlight();

  MenuFlight(const MenuFlight&) = delete;
  MenuFlight& operator=(const MenuFlight&) = delete;

  // The one place where a menu's end is told: `done` hears `outcome` (the
  // chosen id, or 0), once. False when the menu had ended already.
  bool End(int32_t outcome);
  bool ended() const;

  // Ends every menu still waiting, in any tray, as a dismissal.
  static void EndAll();

 private:
  MenuFlight(platform::MenuDone done, std::function<void()> wake)
      : done_(std::move(done)), wake_(std::move(wake)) {}

  platform::MenuDone done_;
  std::function<void()> wake_;
  bool ended_ = false;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_MENU_FLIGHT_H_
