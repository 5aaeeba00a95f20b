#include "menu_model.h"

#include <set>

namespace menu_model {

namespace {

bool Choosable(const Item& item) {
  return item.kind != Kind::kSeparator && item.kind != Kind::kSubmenu;
}

std::string PathOf(const std::string& parent, size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

std::string CheckLevel(const Items& items, const std::string& root,
                       std::set<int32_t>* seen) {
  bool hasDefault = false;
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    const std::string path = PathOf(root, index);
    if (item.isDefault) {
      if (hasDefault)
        return path + " is a second default item in its menu; a menu "
                      "shows one at most";
      hasDefault = true;
    }
    if (item.kind == Kind::kSubmenu) {
      const std::string problem = CheckLevel(item.items, path + ".items", seen);
      if (!problem.empty()) return problem;
      continue;
    }
    if (!Choosable(item)) continue;
    if (!item.exactId)
      return path + ".id must be a non-zero 32-bit integer, since 0 means "
                    "that the menu was dismissed";
    if (!seen->insert(item.id).second)
      return path + ".id " + std::to_string(item.id) +
             " is used by an earlier item; the ids of a menu must differ";
  }
  return std::string();
}

}  // namespace

bool SameShape(const Items& from, const Items& to) {
  if (from.size() != to.size()) return false;
  for (size_t index = 0; index < from.size(); ++index) {
    if (from[index].kind != to[index].kind ||
        from[index].visible != to[index].visible)
      return false;
    if (!SameShape(from[index].items, to[index].items)) return false;
  }
  return true;
}

Items Visible(const Items& items) {
  Items shown;
  bool lostOne = false;
  for (const Item& item : items) {
    if (!item.visible) {
      lostOne = true;
      continue;
    }
    shown.push_back(item);
    shown.back().items = Visible(item.items);
  }
  if (!lostOne) return shown;
  Items folded;
  for (Item& item : shown) {
    const bool separator = item.kind == Kind::kSeparator;
    if (separator &&
        (folded.empty() || folded.back().kind == Kind::kSeparator))
      continue;
    folded.push_back(std::move(item));
  }
  if (!folded.empty() && folded.back().kind == Kind::kSeparator)
    folded.pop_back();
  return folded;
}

bool AnyRich(const Items& items) {
  for (const Item& item : items)
    if (item.rich || AnyRich(item.items)) return true;
  return false;
}

std::string CheckChoosable(const Items& items, const std::string& root) {
  std::set<int32_t> seen;
  return CheckLevel(items, root, &seen);
}

}  // namespace menu_model
