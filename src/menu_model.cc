/*
 * Checks, compares and filters menu trees by plain recursion over Items, without changing the tree
 * passed in. CheckChoosable runs CheckLevel over the whole tree with one shared set of ids, and
 * the first problem found ends the walk. Visible builds a reduced copy level by level, with
 * ShownAt deciding which entries of each level stay.
 */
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
  // Starts afresh for each level, whereas `seen` spans the tree: a submenu may have its own
  // default but may not reuse an id from elsewhere.
  bool hasDefault = false;
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    const std::string path = PathOf(root, index);
    // Tested before the kind, so a default submenu or separator counts too, and so does a hidden
    // entry.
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
    // showPopup's callback hears -1 for a menu that could not be shown, so
    // an item of that id could never be told from it.
    if (item.id == -1)
      return path + ".id must not be -1, which stands for a menu that could "
                    "not be shown";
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
    // Titles, checks and ids may differ; only what would move or regroup entries matters.
    if (!SameShape(from[index].items, to[index].items)) return false;
  }
  return true;
}

std::vector<bool> ShownAt(const Items& level) {
  std::vector<bool> shown(level.size(), true);
  bool lostOne = false;
  for (size_t index = 0; index < level.size(); ++index) {
    if (!level[index].visible) {
      shown[index] = false;
      lostOne = true;
    }
  }
  if (!lostOne) return shown;
  // Separators are folded among the entries still shown: one that would
  // open the level or follow another goes, and so does one left at its end.
  size_t last = level.size();
  // False until an entry is shown, so a leading separator is dropped. For hidden A, separator, B,
  // separator, hidden C, index 1 goes here, `last` ends at 3 and that trailing separator goes
  // below, leaving only B.
  bool afterEntry = false;
  for (size_t index = 0; index < level.size(); ++index) {
    if (!shown[index]) continue;
    if (level[index].kind == Kind::kSeparator) {
      if (!afterEntry) {
        shown[index] = false;
        continue;
      }
      afterEntry = false;
    } else {
      afterEntry = true;
    }
    last = index;
  }
  // `last` still equals the size when nothing is left shown. One check is enough, since adjacent
  // separators are already folded.
  if (last < level.size() && level[last].kind == Kind::kSeparator)
    shown[last] = false;
  return shown;
}

Items Visible(const Items& items) {
  const std::vector<bool> shown = ShownAt(items);
  Items kept;
  for (size_t index = 0; index < items.size(); ++index) {
    if (!shown[index]) continue;
    kept.push_back(items[index]);
    // The copy brought the unfiltered children along, so they are replaced. A submenu whose
    // children are all hidden stays, with no items.
    kept.back().items = Visible(items[index].items);
  }
  return kept;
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
