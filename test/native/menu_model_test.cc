// The platform-free menu model: which trees an open menu can be updated to
// in place, which trees are refused for their ids or defaults, and which
// entries a menu draws once hidden ones are left out.
#include "menu_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using menu_model::Item;
using menu_model::Items;
using menu_model::Kind;

// Sets `exactId` from the id, so `Entry(0)` carries both an id of zero and a cleared flag.
// Separators and submenus are built that way, and their rows show that neither kind needs an id.
Item Entry(int32_t id, Kind kind = Kind::kNormal) {
  Item item;
  item.kind = kind;
  item.id = id;
  item.exactId = id != 0;
  return item;
}

// Works on its own copy and changes only the outer flag: a hidden submenu's children keep their
// own `visible`.
Item Hidden(Item item) {
  item.visible = false;
  return item;
}

Item Submenu(Items items) {
  Item item = Entry(0, Kind::kSubmenu);
  item.items = std::move(items);
  return item;
}

struct ShapeRow {
  // Becomes the test's name through the lambda at the end of the suite, so it must be unique there
  // and hold only letters, digits and underscores.
  const char* name;
  Items from;
  Items to;
  bool same;
};

class SameShape : public testing::TestWithParam<ShapeRow> {};

TEST_P(SameShape, ComparesCountKindsAndNestingOnly) {
  // The qualifier is needed: inside the test a bare `SameShape` names the fixture class, not the
  // function. The same goes for `Visible` and `CheckChoosable` below.
  EXPECT_EQ(menu_model::SameShape(GetParam().from, GetParam().to), GetParam().same);
}

// Fixes the kind to a checkbox, so that two of these can differ only in id, title and check.
Item Titled(int32_t id, const char* title, bool checked) {
  Item item = Entry(id, Kind::kCheckbox);
  item.title = title;
  item.checked = checked;
  return item;
}

// Visibility counts as shape too: hiding entry 2 on one side keeps count and kinds equal, yet the
// row expects false. Entries hidden on both sides match, even with different ids.
INSTANTIATE_TEST_SUITE_P(
    Rows, SameShape,
    testing::Values(
        ShapeRow{"titles_ids_and_checks_may_differ", {Titled(1, "a", false)}, {Titled(2, "b", true)}, true},
        ShapeRow{"one_more_entry", {Entry(1)}, {Entry(1), Entry(2)}, false},
        ShapeRow{"another_kind", {Entry(1)}, {Entry(1, Kind::kRadio)}, false},
        ShapeRow{"a_separator_for_an_entry", {Entry(1)}, {Entry(0, Kind::kSeparator)}, false},
        ShapeRow{"the_same_submenu", {Submenu({Entry(1)})}, {Submenu({Entry(5)})}, true},
        ShapeRow{"a_longer_submenu", {Submenu({Entry(1)})}, {Submenu({Entry(1), Entry(2)})}, false},
        ShapeRow{"deeper_nesting", {Submenu({Entry(1)})}, {Submenu({Submenu({Entry(1)})})}, false},
        ShapeRow{"both_empty", {}, {}, true},
        ShapeRow{"an_entry_hidden", {Entry(1), Entry(2)}, {Entry(1), Hidden(Entry(2))}, false},
        ShapeRow{"an_entry_hidden_in_a_submenu", {Submenu({Entry(1)})}, {Submenu({Hidden(Entry(1))})}, false},
        ShapeRow{"hidden_in_both", {Hidden(Entry(1))}, {Hidden(Entry(3))}, true}),
    [](const testing::TestParamInfo<ShapeRow>& info) { return info.param.name; });

// A tree in short: ids, "-" for a separator, a submenu's entries in
// parentheses.
std::string Describe(const Items& items) {
  // Ignores `visible`, so a hidden entry that `Visible` failed to drop would show up here as its
  // id. An empty submenu reads "()".
  std::string text;
  for (const Item& item : items) {
    // Every entry adds at least one character, so the text is empty only before the first one.
    if (!text.empty()) text += ' ';
    if (item.kind == Kind::kSeparator)
      text += '-';
    else if (item.kind == Kind::kSubmenu)
      text += '(' + Describe(item.items) + ')';
    else
      text += std::to_string(item.id);
  }
  return text;
}

Item Separator() { return Entry(0, Kind::kSeparator); }

struct VisibleRow {
  const char* name;
  Items items;
  std::string drawn;
};

class Visible : public testing::TestWithParam<VisibleRow> {};

TEST_P(Visible, LeavesOutHiddenEntriesAndTheSeparatorsTheyStrand) {
  EXPECT_EQ(Describe(menu_model::Visible(GetParam().items)), GetParam().drawn);
}

// Separators fold only on a level where something is hidden. With nothing hidden, doubled and
// outer ones stay: "- 1 - - 2 -". Hiding 2 in "1 - 2 - 3" leaves "1 - 3", and at either end the
// stranded separator goes as well. A submenu whose entries are all hidden is still drawn.
INSTANTIATE_TEST_SUITE_P(
    Rows, Visible,
    testing::Values(
        VisibleRow{"nothing_hidden_is_drawn_as_given",
                   {Separator(), Entry(1), Separator(), Separator(), Entry(2), Separator()},
                   "- 1 - - 2 -"},
        VisibleRow{"a_hidden_entry", {Entry(1), Hidden(Entry(2)), Entry(3)}, "1 3"},
        VisibleRow{"hidden_between_separators",
                   {Entry(1), Separator(), Hidden(Entry(2)), Separator(), Entry(3)}, "1 - 3"},
        VisibleRow{"hidden_at_the_start", {Hidden(Entry(1)), Separator(), Entry(2)}, "2"},
        VisibleRow{"hidden_at_the_end", {Entry(1), Separator(), Hidden(Entry(2))}, "1"},
        VisibleRow{"everything_hidden_but_separators",
                   {Separator(), Hidden(Entry(1)), Separator(), Hidden(Entry(2)), Separator()}, ""},
        VisibleRow{"a_hidden_separator", {Entry(1), Hidden(Separator()), Entry(2)}, "1 2"},
        VisibleRow{"a_hidden_submenu", {Entry(1), Hidden(Submenu({Entry(2)})), Entry(3)}, "1 3"},
        VisibleRow{"inside_a_submenu_only_its_level_folds",
                   {Separator(), Submenu({Hidden(Entry(1)), Separator(), Entry(2)}), Separator()},
                   "- (2) -"},
        VisibleRow{"a_submenu_left_empty", {Entry(1), Submenu({Hidden(Entry(2))})}, "1 ()"},
        VisibleRow{"empty", {}, ""}),
    [](const testing::TestParamInfo<VisibleRow>& info) { return info.param.name; });

struct CheckRow {
  const char* name;
  Items items;
  // The start of the refusal, or empty for a tree that is taken.
  std::string refusal;
};

class CheckChoosable : public testing::TestWithParam<CheckRow> {};

TEST_P(CheckChoosable, NamesThePathOfTheFirstFault) {
  const std::string got = menu_model::CheckChoosable(GetParam().items, "items");
  // An empty refusal needs its own branch: as a prefix it would match any message, and a wrongly
  // refused tree would pass.
  if (GetParam().refusal.empty()) {
    EXPECT_EQ(got, "");
  } else {
    // Compares only the start, leaving the rest of the wording free; `substr` stops at the end of
    // a shorter message, which then simply differs.
    EXPECT_EQ(got.substr(0, GetParam().refusal.size()), GetParam().refusal) << got;
  }
}

Item Default(int32_t id) {
  Item item = Entry(id);
  item.isDefault = true;
  return item;
}

// Clears the flag after `Entry` has set it, so a nonzero id is refused for its inexactness alone.
Item Inexact(int32_t id) {
  Item item = Entry(id);
  item.exactId = false;
  return item;
}

// Ids must be unique across the whole tree, but defaults only within one level: 9 at the root and
// again two submenus down is refused at the later path, while a default inside a submenu may join
// one at the root. The space after an expected id keeps "id 1 " from matching 10.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckChoosable,
    testing::Values(
        CheckRow{"distinct_ids", {Entry(1), Entry(-2), Submenu({Entry(3)})}, ""},
        CheckRow{"separators_and_submenus_need_no_id",
                 {Entry(0, Kind::kSeparator), Submenu({Entry(1)}), Submenu({Entry(2)})}, ""},
        CheckRow{"a_repeat_at_one_level", {Entry(1), Entry(1)}, "items[1].id 1 "},
        CheckRow{"a_repeat_across_submenus", {Submenu({Entry(4)}), Submenu({Entry(4)})}, "items[1].items[0].id 4 "},
        CheckRow{"id_zero", {Entry(0)}, "items[0].id must"},
        CheckRow{"an_id_that_only_converts", {Inexact(7)}, "items[0].id must"},
        CheckRow{"a_deep_repeat", {Entry(9), Submenu({Submenu({Entry(9)})})}, "items[1].items[0].items[0].id 9 "},
        CheckRow{"two_defaults_at_one_level", {Default(1), Default(2)}, "items[1] is a second default"},
        CheckRow{"one_default_per_level", {Default(1), Submenu({Default(2)})}, ""}),
    [](const testing::TestParamInfo<CheckRow>& info) { return info.param.name; });

}  // namespace
