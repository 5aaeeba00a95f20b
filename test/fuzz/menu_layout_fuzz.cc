// Builds a menu from arbitrary bytes and asks of its dbusmenu layout what a
// host may ask, with ids, depths and property names taken from the bytes
// too, and checks what the menu object relies on: no request reads outside
// the tree, GetLayout gives each node at most once and never deeper than
// asked, the filter keeps only names asked for, and a menu compared with an
// edited copy of itself names changes only where the edit was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "linux/menu_layout.h"

namespace {

using menu_layout::Layout;
using menu_layout::LayoutEntry;
using menu_model::Item;
using menu_model::Items;
using menu_model::Kind;

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t Next() { return at < size ? data[at++] : 0; }
  int32_t Int() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Next();
    return static_cast<int32_t>(value);
  }
};

Items Read(Bytes* in, int depth) {
  Items items;
  const int count = in->Next() % 6;
  for (int i = 0; i < count && !in->empty(); ++i) {
    Item item;
    const uint8_t kind = in->Next();
    item.kind = static_cast<Kind>(kind % 5);
    item.checked = kind & 8;
    item.enabled = !(kind & 16);
    item.visible = !(kind & 32);
    if (kind & 64) item.accelerator = std::string("Ctrl+") + static_cast<char>(in->Next());
    item.hasIcon = kind & 128;
    item.id = in->Int();
    const size_t length = in->Next() % 8;
    for (size_t c = 0; c < length; ++c) item.title += static_cast<char>(in->Next());
    if (item.hasIcon) {
      item.icon.light.inMemory = true;
      item.icon.light.bytes.assign(item.title.begin(), item.title.end());
    }
    if (item.kind == Kind::kSubmenu && depth < 6) item.items = Read(in, depth + 1);
    items.push_back(std::move(item));
  }
  return items;
}

const char* const kNames[] = {"label", "enabled", "type", "toggle-type", "toggle-state",
                              "children-display", "visible", "shortcut"};

// Checks one GetLayout answer: each node once, within `depth`, with only the
// names asked for; gives how many nodes it held.
size_t Walk(const Layout& layout, const LayoutEntry& entry, int32_t depth,
            const std::vector<std::string>& names, std::set<int32_t>* seen) {
  const menu_layout::Node* node = layout.Find(entry.id);
  if (node == nullptr || !seen->insert(entry.id).second) std::abort();
  for (const menu_layout::Property& p : entry.properties) {
    bool asked = names.empty();
    for (const std::string& name : names) asked = asked || name == p.name;
    if (!asked) std::abort();
  }
  if (depth == 0 && !entry.children.empty()) std::abort();
  if (depth != 0 && entry.children.size() != node->children.size()) std::abort();
  size_t count = 1;
  for (const LayoutEntry& child : entry.children) {
    if (layout.Find(child.id)->parent != entry.id) std::abort();
    count += Walk(layout, child, depth < 0 ? -1 : depth - 1, names, seen);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  Items items = Read(&in, 0);
  // An entry's picture is its title's bytes as read, so that some give none
  // and the edit below leaves every picture as it was.
  const menu_layout::IconBytes icon = [](const IconSource& source) {
    return source.light.bytes;
  };
  const Layout layout(items, icon);
  for (int round = 0; round < 4 && !in.empty(); ++round) {
    const int32_t parent = in.Int() % static_cast<int32_t>(layout.size() + 2);
    const int32_t depth = static_cast<int8_t>(in.Next());
    std::vector<std::string> names;
    for (uint8_t mask = in.Next(), i = 0; i < 8; ++i)
      if (mask & (1u << i)) names.push_back(kNames[i]);
    LayoutEntry entry;
    const bool found = layout.Get(parent, depth, names, &entry);
    if (found != (layout.Find(parent) != nullptr)) std::abort();
    std::set<int32_t> seen;
    if (found) {
      const size_t count = Walk(layout, entry, depth, names, &seen);
      if (parent == 0 && depth < 0 && count != layout.size()) std::abort();
    }
    std::vector<int32_t> ids;
    for (int i = in.Next() % 4; i > 0; --i) ids.push_back(in.Int() % 12);
    for (const LayoutEntry& e : layout.GroupProperties(ids, names))
      if (layout.Find(e.id) == nullptr || !e.children.empty()) std::abort();
  }
  // An edit of one entry's title or check keeps the tree and changes at most
  // that entry's node.
  if (!items.empty()) {
    Items edited = items;
    const size_t which = in.Next() % edited.size();
    edited[which].title += "&x";
    edited[which].checked = !edited[which].checked;
    const Layout after(edited, icon);
    if (!after.SameTree(layout)) std::abort();
    int32_t node = 1;
    for (size_t i = 0; i < which; ++i) {
      // The nodes of the entries before it, with their submenus.
      std::vector<const Item*> stack = {&items[i]};
      while (!stack.empty()) {
        const Item* item = stack.back();
        stack.pop_back();
        ++node;
        for (const Item& child : item->items) stack.push_back(&child);
      }
    }
    for (const menu_layout::NodeChange& change : after.ChangesFrom(layout))
      if (change.id != node) std::abort();
  }
  return 0;
}
