// The properties a dbusmenu host draws an entry by, made from one of the
// script's items: its label, state, shortcut, picture and kind, as
// com.canonical.dbusmenu names them. Free of any bus, as the layout is.
#ifndef QUILLBOX_LINUX_MENU_PROPERTIES_H_
#define QUILLBOX_LINUX_MENU_PROPERTIES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "accelerator_keys.h"
#include "menu_model.h"

namespace menu_layout {

// One property of a node, as its D-Bus variant: a string ('s'), an int32
// ('i'), a boolean ('b', in `number`), key combinations ('k', sent as aas,
// in `keys`) or bytes ('y', sent as ay, in `bytes`).
struct Property {
  std::string name;
  char type = 's';
  std::string text;
  int32_t number = 0;
  std::vector<KeyCombination> keys;
  std::vector<uint8_t> bytes;
};

bool operator==(const Property& a, const Property& b);
inline bool operator!=(const Property& a, const Property& b) { return !(a == b); }

// The words a title shows, as a dbusmenu label. Windows draws "&x" as x
// with an underline and "&&" as "&"; dbusmenu marks the underlined letter
// with "_" instead, and shows a literal "_" only when it is doubled.
std::string Label(const std::string& title);

// The PNG bytes a host draws an entry's picture from; none when the
// picture cannot be made. The layout is given one, so that it stays free of
// image code and its tests can give pictures of their own.
using IconBytes = std::function<std::vector<uint8_t>(const IconSource& icon)>;

// A property of each type, by its name and value.
Property Text(const char* name, std::string text);
Property Number(const char* name, char type, int32_t number);

// Every node of a kind carries the same names, each with its value even
// where it is the default, so that a change of one menu into another of the
// same tree is a change of values the host can be told of alone. The
// shortcut and the picture are the exceptions: hosts draw an empty one as
// room kept for nothing, so they are left out when there are none.
//
// `shown` is false for an entry its level does not draw: a hidden one, or a
// separator a hidden one left at an end or beside another. It stays in the
// tree with "visible" false, so that the node ids, which a host's clicks and
// the updates go by, are the same whatever is hidden.
std::vector<Property> PropertiesOf(const menu_model::Item& item, bool shown,
                                   const IconBytes& icon);

// The property of that name in `properties`, or null.
const Property* Named(const std::vector<Property>& properties, const std::string& name);

}  // namespace menu_layout

#endif  // QUILLBOX_LINUX_MENU_PROPERTIES_H_
