// Menu handles drawn from the platform-free menu model: building a popup
// from its entries, giving them their pictures, and changing an open one in
// place.
#ifndef QUILLBOX_WIN_MENU_BUILDER_H_
#define QUILLBOX_WIN_MENU_BUILDER_H_

#include <windows.h>

#include <vector>

#include "menu_model.h"
#include "platform.h"

// A menu handle with the bitmaps its entries show. DestroyMenu frees the
// submenus but not an entry's bitmap, so this one owner frees both: the
// bitmaps live as long as the menu that shows them, or until its entries
// are given others.
class MenuHandle {
 public:
  MenuHandle() = default;
  explicit MenuHandle(HMENU menu) : menu(menu) {}
  ~MenuHandle() { Reset(); }
  MenuHandle(MenuHandle&& other) noexcept;
  MenuHandle& operator=(MenuHandle&& other) noexcept;
  MenuHandle(const MenuHandle&) = delete;
  MenuHandle& operator=(const MenuHandle&) = delete;

  HMENU get() const { return menu; }
  // Takes the bitmaps the entries show from now on, freeing those they
  // showed before.
  void ReplaceBitmaps(std::vector<HBITMAP> shown);
  bool hasBitmaps() const { return !bitmaps.empty(); }
  // Frees the menu and its bitmaps.
  void Reset();

 private:
  HMENU menu = nullptr;
  std::vector<HBITMAP> bitmaps;
};

// A popup being built: each entry is appended to the menu handle as soon
// as it has been read, on the JavaScript thread, as menus always were; a
// menu whose items are refused midway is destroyed there with what it holds.
class WinMenu : public platform::Menu {
 public:
  WinMenu();
  void Append(const menu_model::Item& item) override;
  // Gives up the menu, without the hidden entries and the separators they
  // strand, which only a level read whole can tell; their pictures are
  // drawn later, for the DPI of the place it opens at.
  MenuHandle Build();
  // The entries appended, which the open menu's updates are compared with.
  menu_model::Items TakeItems();

 private:
  MenuHandle handle;
  menu_model::Items items;
};

// Gives the entries of `menu` the pictures of `items` (the tree it was built
// from) at `size` x `size` pixels, in place of the ones they had.
void DrawPictures(MenuHandle* menu, const menu_model::Items& items, int size);

// Gives the entries of `menu` the titles, accelerators, ids, checks,
// enabled states and pictures of `items`, which must have the shape the
// menu was built with, and redraws this thread's open menus. The
// highlighted entry stays highlighted.
void UpdateOpenMenu(MenuHandle* menu, const menu_model::Items& items,
                    int pictureSize);

#endif  // QUILLBOX_WIN_MENU_BUILDER_H_
