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

// Calls the item's `click` with the item, when it has one; an exception it
// throws is the process's uncaught exception, as a callback's would be.
void RunClick(napi_env env, napi_value item);

#endif  // QUILLBOX_MENU_CHOICE_H_
