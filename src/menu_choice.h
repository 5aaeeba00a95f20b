// What a choice in a menu with newer fields does to the script's items: the
// chosen item is found by its id (such menus have distinct ids), a checkbox
// toggles its own check and a radio item becomes the checked one of its
// group, so that the next opening shows the choice without the script
// rebuilding the menu.
#ifndef QUILLBOX_MENU_CHOICE_H_
#define QUILLBOX_MENU_CHOICE_H_

#include <cstdint>

#include <napi.h>

// The item object chosen, with its check updated, or null when no item has
// that id any more (the script changed the items while the menu was open).
// Null with the exception pending when reading or writing the items threw.
napi_value ApplyChoice(napi_env env, napi_value items, int32_t id);

// The item a listener of "menu-item" hears of: the script's own item when
// `item` stands in for one (the package converts menus written for other
// libraries into stand-ins that keep their item under the registered
// symbol "quillbox.scriptItem"), otherwise `item` itself.
napi_value ScriptItem(napi_env env, napi_value item);

// Calls the item's `click` with the item, when it has one; an exception it
// throws is the process's uncaught exception, as a callback's would be.
void RunClick(napi_env env, napi_value item);

#endif  // QUILLBOX_MENU_CHOICE_H_
