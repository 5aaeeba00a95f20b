// Reading a menu from the script's items, with the checks that keep a
// menu's outcome unambiguous. Platform-free: the entries go to a
// platform::Menu as they are read.
#ifndef QUILLBOX_MENU_READER_H_
#define QUILLBOX_MENU_READER_H_

#include <memory>

#include <napi.h>

#include "menu_model.h"
#include "platform.h"

// How strictly a menu's ids are checked. Menus of the older form (only id
// and title) take any id, repeated or missing; a menu with any newer field,
// or one the caller wants checked, must have distinct non-zero ids.
enum class IdCheck { kWhenRich, kAlways };

struct ReadResult {
  std::unique_ptr<platform::Menu> menu;
  // True when the menu used any field beyond id and title.
  bool rich = false;
  // The entries read, which later updates of the open menu are compared
  // with.
  menu_model::Items tree;
};

// Builds the menu from the items, each entry appended as soon as it has
// been read, so that what a getter sees is the order of earlier releases.
// The menu is null, with the exception pending, when an item cannot be
// read or the tree is refused; an items value that is not an array gives
// an empty menu and a pending exception, as it always has.
ReadResult ReadMenu(const Napi::Value& items, IdCheck check);

// Reads and checks the items as ReadMenu(kAlways) does, into a model
// alone. False with the exception pending when they are refused.
bool ReadMenuModel(const Napi::Value& items, menu_model::Items* out);

#endif  // QUILLBOX_MENU_READER_H_
