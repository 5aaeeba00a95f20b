// Menu handles drawn from the platform-free menu model: building a popup
// entry by entry, and changing an open one in place.
#ifndef QUILLBOX_WIN_MENU_BUILDER_H_
#define QUILLBOX_WIN_MENU_BUILDER_H_

#include <windows.h>

#include "menu_model.h"
#include "platform.h"

class WinMenu : public platform::Menu {
 public:
  WinMenu();
  ~WinMenu() override;
  void Append(const menu_model::Item& item) override;
  // Gives up ownership of the menu handle.
  HMENU Release();
  // The entries appended so far, which the open menu's updates are
  // compared with.
  menu_model::Items TakeItems();

 private:
  HMENU menu;
  menu_model::Items items;
};

// Gives the entries of `menu` the titles, ids, checks and enabled states of
// `items`, which must have the shape the menu was built with, and redraws
// this thread's open menus. The highlighted entry stays highlighted.
void UpdateOpenMenu(HMENU menu, const menu_model::Items& items);

#endif  // QUILLBOX_WIN_MENU_BUILDER_H_
