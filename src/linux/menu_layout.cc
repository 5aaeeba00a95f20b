/*
 * Flattens a menu into an array of nodes and answers queries about it by id. Slot 0 is the root,
 * whose id is 0; the other ids run consecutively from firstId_, so finding a node is arithmetic,
 * not a search. Add fills the array depth first, Get and GroupProperties copy parts of it out, and
 * the comparisons walk two layouts slot by slot.
 */
#include "linux/menu_layout.h"

#include <algorithm>
#include <climits>

namespace menu_layout {

namespace {

using menu_model::Item;
using menu_model::Kind;

}  // namespace

Layout::Layout() {
  Node root;
  root.properties.push_back(Text("children-display", "submenu"));
  nodes_.push_back(std::move(root));
}

Layout::Layout(const menu_model::Items& items, const IconBytes& icon) : Layout() {
  Add(items, 0, icon);
}

Layout Layout::Placeholder(bool shown) {
  Layout layout;
  // Set before IdAt is asked for the entry's id. The two forms get different ids, so SameTree
  // tells a shown placeholder from a hidden one.
  layout.firstId_ = shown ? INT32_MAX - 1 : INT32_MAX;
  Node node;
  node.parent = 0;
  node.properties.push_back(Text("label", ""));
  node.properties.push_back(Number("enabled", 'b', 0));
  node.properties.push_back(Number("visible", 'b', shown ? 1 : 0));
  layout.nodes_.push_back(std::move(node));
  layout.nodes_[0].children.push_back(layout.IdAt(1));
  return layout;
}

void Layout::Add(const menu_model::Items& items, int32_t parent, const IconBytes& icon) {
  const std::vector<bool> shown = menu_model::ShownAt(items);
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const int32_t id = IdAt(nodes_.size());
    Node node;
    node.parent = parent;
    node.choosable = item.kind != Kind::kSeparator && item.kind != Kind::kSubmenu;
    node.choice = node.choosable ? item.id : 0;
    node.properties = PropertiesOf(item, shown[i], icon);
    // The node goes in before its submenu is walked, so the recursion can find its parent. The
    // parent is looked up by index each time because push_back may move the array. For A, B
    // holding C, and D, the slots are 1, 2, 3 and 4, and the root's children are slots 1, 2 and 4.
    nodes_.push_back(std::move(node));
    nodes_[IndexOf(parent)].children.push_back(id);
    if (item.kind == Kind::kSubmenu) Add(item.items, id, icon);
  }
}

int64_t Layout::IndexOf(int32_t id) const {
  if (id == 0) return 0;
  // Widened to 64 bits so that an extreme id cannot overflow the subtraction. With firstId_ 10 and
  // three nodes, id 11 gives slot 2, while 12 gives 3 and is refused.
  const int64_t index = static_cast<int64_t>(id) - firstId_ + 1;
  if (index < 1 || index >= static_cast<int64_t>(nodes_.size())) return -1;
  return index;
}

const Node* Layout::Find(int32_t id) const {
  const int64_t index = IndexOf(id);
  return index < 0 ? nullptr : &nodes_[index];
}

void Layout::Renumber(int32_t first) {
  const int32_t before = firstId_;
  // Zero stays put because it names the root. Moving from 1 to 11 turns id 3 into 13; `first` must
  // be positive, with room above it for the remaining ids.
  auto moved = [&](int32_t id) { return id <= 0 ? id : id - before + first; };
  for (Node& node : nodes_) {
    node.parent = moved(node.parent);
    for (int32_t& child : node.children) child = moved(child);
  }
  firstId_ = first;
}

std::vector<Property> Layout::Filter(const Node& node, const NameSet& names) {
  if (names.empty()) return node.properties;
  std::vector<Property> kept;
  for (const Property& property : node.properties)
    if (names.count(property.name) != 0) kept.push_back(property);
  return kept;
}

void Layout::Fill(int32_t id, int32_t depth, const NameSet& names,
                  LayoutEntry* entry) const {
  // The id must exist, since a slot of -1 is not caught here; Get checks the starting one.
  const Node& node = nodes_[IndexOf(id)];
  entry->id = id;
  entry->properties = Filter(node, names);
  if (depth == 0) return;
  // Any negative depth asks for the whole tree, as -1 does.
  const int32_t below = depth < 0 ? -1 : depth - 1;
  // Sized once up front, so the pointers handed to the recursion stay valid.
  entry->children.resize(node.children.size());
  for (size_t i = 0; i < node.children.size(); ++i)
    Fill(node.children[i], below, names, &entry->children[i]);
}

bool Layout::Get(int32_t parent, int32_t depth,
                 const std::vector<std::string>& names, LayoutEntry* entry) const {
  if (Find(parent) == nullptr) return false;
  *entry = LayoutEntry();
  Fill(parent, depth, NameSet(names.begin(), names.end()), entry);
  return true;
}

std::vector<LayoutEntry> Layout::GroupProperties(
    const std::vector<int32_t>& ids, const std::vector<std::string>& asked) const {
  const NameSet names(asked.begin(), asked.end());
  std::vector<LayoutEntry> entries;
  auto add = [&](int32_t id) {
    const Node* node = Find(id);
    if (node == nullptr) return;
    LayoutEntry entry;
    entry.id = id;
    entry.properties = Filter(*node, names);
    entries.push_back(std::move(entry));
  };
  // No ids means every node, root included; unknown ids are skipped and repeated ones answered
  // again.
  if (ids.empty()) {
    for (size_t index = 0; index < nodes_.size(); ++index) add(IdAt(index));
  } else {
    for (int32_t id : ids) add(id);
  }
  return entries;
}

bool Layout::SameTree(const Layout& other) const {
  if (nodes_.size() != other.nodes_.size() || firstId_ != other.firstId_) return false;
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].parent != other.nodes_[i].parent ||
        nodes_[i].children != other.nodes_[i].children)
      return false;
  return true;
}

bool Layout::Same(const Layout& other) const {
  if (!SameTree(other)) return false;
  // Compares choices too, as two menus may look alike yet report different items.
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].properties != other.nodes_[i].properties ||
        nodes_[i].choosable != other.nodes_[i].choosable ||
        nodes_[i].choice != other.nodes_[i].choice)
      return false;
  return true;
}

std::vector<NodeChange> Layout::ChangesFrom(const Layout& before) const {
  std::vector<NodeChange> changes;
  // Nodes are paired by slot, so the result describes the whole change only when SameTree holds;
  // slots beyond the shorter layout are ignored.
  const size_t count = std::min(nodes_.size(), before.nodes_.size());
  for (size_t i = 0; i < count; ++i) {
    NodeChange change;
    change.id = IdAt(i);
    const auto& now = nodes_[i].properties;
    const auto& then = before.nodes_[i].properties;
    for (const Property& property : now) {
      const Property* old = Named(then, property.name);
      if (old == nullptr || *old != property) change.updated.push_back(property);
    }
    for (const Property& property : then)
      if (Named(now, property.name) == nullptr) change.removed.push_back(property.name);
    if (!change.updated.empty() || !change.removed.empty())
      changes.push_back(std::move(change));
  }
  return changes;
}

EventKind KindOfEvent(const std::string& name) {
  if (name == "clicked") return EventKind::kClicked;
  if (name == "opened") return EventKind::kOpened;
  if (name == "closed") return EventKind::kClosed;
  if (name == "hovered") return EventKind::kHovered;
  return EventKind::kOther;
}

}  // namespace menu_layout
