// A menu of the script's items as com.canonical.dbusmenu numbers and
// describes it: a tree of nodes under the root node 0, each with the
// properties a host draws it by, and the answers to the host's requests
// about it. Free of any bus, so that it is tested and fuzzed natively.
//
// Nodes are numbered from a first id on, depth first in the order the
// entries were given, so two menus of the same shape built from the same
// first id have the same node ids and an open menu can be changed in place.
// Hosts keep what they know of a node by its id, so a menu of another shape
// is renumbered from ids its tray never used (see Renumber). The script's own
// ids are kept beside the node ids: they need not be unique outside checked
// menus, and separators and submenus have none that can be chosen.
#ifndef QUILLBOX_LINUX_MENU_LAYOUT_H_
#define QUILLBOX_LINUX_MENU_LAYOUT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "linux/menu_properties.h"
#include "menu_model.h"

namespace menu_layout {

struct Node {
  int32_t parent = -1;
  std::vector<int32_t> children;
  // Whether a "clicked" on this node is a choice, and the script's id it
  // then gives; separators, submenus and the root are never chosen.
  bool choosable = false;
  int32_t choice = 0;
  std::vector<Property> properties;
};

// A node as GetLayout returns it: its id, its properties and the nodes
// below it down to the depth asked for.
struct LayoutEntry {
  int32_t id = 0;
  std::vector<Property> properties;
  std::vector<LayoutEntry> children;
};

// What changed of one node between two menus of the same tree, as
// ItemsPropertiesUpdated carries it.
struct NodeChange {
  int32_t id = 0;
  std::vector<Property> updated;
  std::vector<std::string> removed;
};

// The property names a host's call asks for.
using NameSet = std::unordered_set<std::string>;

class Layout {
 public:
  // The empty menu: the root alone.
  Layout();
  // Entries with a picture carry "icon-data" only when `icon` is given and
  // makes bytes for them. The entries are numbered from 1.
  explicit Layout(const menu_model::Items& items, const IconBytes& icon = nullptr);

  // A menu with nothing to show that hosts still take for a menu: one
  // hidden entry that cannot be chosen. A host that finds an empty menu on
  // an item shows a menu of its own instead and never asks the item. With
  // `shown`, the entry is drawn, empty and disabled, for a host that opens
  // no menu without a visible entry (GNOME Shell). Each form has an id of
  // its own that no menu of entries takes before its ids start again, so
  // that a host never takes a real entry for one it has seen.
  static Layout Placeholder(bool shown = false);

  // The node of `id`, or null when the menu has none.
  const Node* Find(int32_t id) const;
  size_t size() const { return nodes_.size(); }
  // The ids of the entries run from first_id() to just before end_id(); the
  // root is always 0.
  int32_t first_id() const { return firstId_; }
  int64_t end_id() const { return int64_t{firstId_} + static_cast<int64_t>(nodes_.size()) - 1; }
  // Numbers the entries again from `first` on, keeping their order.
  void Renumber(int32_t first);

  // The node's properties that `names` asks for; all of them when `names`
  // is empty. Names the node does not have are left out. A set, so that a
  // call naming many properties costs a look-up per property a node has,
  // not a pass over every name asked.
  static std::vector<Property> Filter(const Node& node, const NameSet& names);

  // GetLayout: the node `parent` with `depth` levels below it (all of them
  // for a negative depth, none for 0). False when there is no such node.
  bool Get(int32_t parent, int32_t depth, const std::vector<std::string>& names,
           LayoutEntry* entry) const;
  // GetGroupProperties: the nodes of `ids` that exist, in the order asked,
  // or every node when `ids` is empty.
  std::vector<LayoutEntry> GroupProperties(
      const std::vector<int32_t>& ids, const std::vector<std::string>& names) const;

  // True when every node and property is the same in both.
  bool Same(const Layout& other) const;
  // True when the node ids and their nesting are the same in both, so the
  // host can be told of changed properties alone.
  bool SameTree(const Layout& other) const;
  // What differs in this menu from `before`, which must be of the same
  // tree; nodes without a change are left out.
  std::vector<NodeChange> ChangesFrom(const Layout& before) const;

 private:
  void Add(const menu_model::Items& items, int32_t parent, const IconBytes& icon);
  void Fill(int32_t id, int32_t depth, const NameSet& names,
            LayoutEntry* entry) const;

  int32_t IdAt(size_t index) const {
    return index == 0 ? 0 : static_cast<int32_t>(int64_t{firstId_} + static_cast<int64_t>(index) - 1);
  }
  // The index in nodes_ of `id`, or -1.
  int64_t IndexOf(int32_t id) const;

  // The root first, then the entries in the order of their ids; parents and
  // children are held as ids.
  std::vector<Node> nodes_;
  int32_t firstId_ = 1;
};

// What a host's event means for the menu, from its name.
enum class EventKind { kClicked, kOpened, kClosed, kHovered, kOther };
EventKind KindOfEvent(const std::string& name);

}  // namespace menu_layout

#endif  // QUILLBOX_LINUX_MENU_LAYOUT_H_
