// The structure of a menu as the script described it, free of any desktop:
// what each entry is, how it shows, and what it holds. The reader fills it
// from the items; a platform draws it and updates an open menu from it.
#ifndef QUILLBOX_MENU_MODEL_H_
#define QUILLBOX_MENU_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "icon_source.h"

namespace menu_model {

enum class Kind { kNormal, kSeparator, kCheckbox, kRadio, kSubmenu };

struct Item {
  Kind kind = Kind::kNormal;
  int32_t id = 0;
  std::string title;
  bool checked = false;
  bool enabled = true;
  bool isDefault = false;
  // False when the item used none of the fields beyond id and title: it is
  // then drawn exactly as menus were before those fields existed.
  bool rich = false;
  // The id as given was a non-zero 32-bit integer, not a value that only
  // converts to one; only such ids can be told apart from "dismissed".
  bool exactId = false;
  // A hidden entry is left out of the menu drawn but keeps its place in
  // the tree, which ids, choices and updates go by.
  bool visible = true;
  // The entry's picture, as the script gave it (a path or the original
  // bytes), so that each desktop makes what it draws from the source: a
  // bitmap at the menu's size on Windows, PNG bytes for a dbusmenu.
  bool hasIcon = false;
  IconSource icon;
  // The keys shown beside the title, such as "Ctrl+Q"; empty for none. The
  // menu only shows them; it does not bind them.
  std::string accelerator;
  std::vector<Item> items;
};

using Items = std::vector<Item>;

// The most levels a menu may have, its top level included. A dbusmenu's
// layout nests three D-Bus containers a level (a struct in a variant in an
// array), and a message may nest 64 at most, the reply's own struct and an
// entry's properties included: dbus-daemon carries a layout of 20 levels
// of entries with pictures and drops the connection of one that sends 21.
// 16 levels leave room for a host that counts a little differently, and
// Windows takes the same limit so that a script behaves alike.
constexpr int kMaxDepth = 16;

// True when the entries could be drawn from `to` in place of `from` without
// adding, removing or moving any: the same count, kinds, visibility and
// nesting.
bool SameShape(const Items& from, const Items& to);

// The entries as a menu draws them: hidden ones left out at every depth
// and, in a level that lost one, the separators that would then stand at
// its start or end or right after another separator. A level with nothing
// hidden is drawn as it was given, as menus always were.
Items Visible(const Items& items);

// Which entries of one level (not of its submenus) Visible keeps.
std::vector<bool> ShownAt(const Items& level);

// True when any entry, at any depth, used a field beyond id and title.
bool AnyRich(const Items& items);

// Checks the ids of the entries that can be chosen (neither separators nor
// submenus): each must be an exact non-zero 32-bit integer, used once in
// the whole tree; each level may have one default entry at most. Returns
// an empty string, or why the tree was refused, naming the entry's path
// from `root` (as in "items[2].items[0]").
std::string CheckChoosable(const Items& items, const std::string& root);

}  // namespace menu_model

#endif  // QUILLBOX_MENU_MODEL_H_
