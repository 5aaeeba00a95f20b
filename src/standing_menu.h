// A tray's standing context menu: the items setMenu gave, opened on the
// tray's behalf, and the items its open menu shows, which a setMenu of the
// same shape replaces in place. JavaScript thread only.
#ifndef QUILLBOX_STANDING_MENU_H_
#define QUILLBOX_STANDING_MENU_H_

#include <cstdint>
#include <functional>

#include <napi.h>

#include "menu_model.h"
#include "platform.h"

class StandingMenu {
 public:
  // Takes `items` (or null, for none) after checking them as popup() does;
  // false with the TypeError pending when they are refused. A `tray` whose
  // standing menu is open is handed the entries to update it with.
  bool Set(const Napi::Value& items, platform::Tray* tray);
  // Makes the call that hears the outcome of the menu about to be shown
  // (see PopupCall), once the items have made a menu.
  using StartCall = std::function<platform::MenuDone()>;
  // Shows the menu, read anew from its items, if there is one; its outcome
  // goes to the call `startCall` makes, which hears -1 when the menu could
  // not be shown. True when the menu was handed to the desktop to show.
  bool Open(Napi::Env env, platform::Tray* tray,
            platform::MenuPlacement::At at, const StartCall& startCall);
  // The items the open menu showed last, once it has closed; undefined when
  // it showed none.
  Napi::Value TakeShown(Napi::Env env);

 private:
  Napi::ObjectReference items;
  Napi::ObjectReference shown;
  menu_model::Items shownEntries;
};

#endif  // QUILLBOX_STANDING_MENU_H_
