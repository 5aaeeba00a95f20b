// The Linux backend's dbusmenu layout: labels with access keys, the node
// numbering and properties hosts draw by, and the answers to GetLayout and
// GetGroupProperties, including the depths and ids a host may get wrong.
#include "linux/menu_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using menu_layout::Layout;
using menu_layout::LayoutEntry;
using menu_layout::Property;
using menu_model::Item;
using menu_model::Items;
using menu_model::Kind;

// An id of 0 stands for an entry without one, as separators and submenus are built here, and
// leaves exactId false.
Item Entry(int32_t id, const char* title, Kind kind = Kind::kNormal) {
  Item item;
  item.kind = kind;
  item.id = id;
  item.title = title;
  item.exactId = id != 0;
  item.rich = true;
  return item;
}

Item Submenu(const char* title, Items items) {
  Item item = Entry(0, title, Kind::kSubmenu);
  item.items = std::move(items);
  return item;
}

// Open, ---, [x] Mute, Size > (Small (o), Large ( )), Quit (disabled):
// nodes 1..7 depth first.
Items Sample() {
  // The change tests below address this list by position, while the layout numbers nodes depth
  // first: Quit is position 4 but node 7, because the submenu is node 4 and its entries are 5 and
  // 6. Adding or moving an entry here shifts the expected tables.
  Item mute = Entry(20, "&Mute", Kind::kCheckbox);
  mute.checked = true;
  Item small = Entry(31, "Small", Kind::kRadio);
  small.checked = true;
  Item quit = Entry(40, "Quit");
  quit.enabled = false;
  return {Entry(10, "&Open"), Entry(0, "", Kind::kSeparator), mute,
          Submenu("Si&ze", {small, Entry(32, "Large", Kind::kRadio)}), quit};
}

// The properties as "name=value" words, which read better in a failure.
std::string Words(const std::vector<Property>& properties) {
  std::string words;
  for (const Property& p : properties) {
    if (!words.empty()) words += ' ';
    words += p.name + '=';
    // The type letter says which member holds the value. Types without a branch of their own print
    // their number, so a true "enabled" reads as 1.
    if (p.type == 's') {
      words += p.text;
    } else if (p.type == 'k') {
      // Each combination's keys joined by '+', the combinations by ','.
      for (size_t c = 0; c < p.keys.size(); ++c) {
        if (c) words += ',';
        // One combination of "Control" and "q" prints as "Control+q".
        for (size_t k = 0; k < p.keys[c].size(); ++k) words += (k ? "+" : "") + p.keys[c][k];
      }
    } else if (p.type == 'y') {
      // Bytes are printed as characters, which is readable because the icon tests use plain text
      // for pictures.
      words += std::string(p.bytes.begin(), p.bytes.end());
    } else {
      words += std::to_string(p.number);
    }
  }
  return words;
}

// The tree as ids with their children in brackets, as "0[1 2[3]]".
std::string Shape(const LayoutEntry& entry) {
  std::string shape = std::to_string(entry.id);
  // A node whose children were cut off by the depth limit prints like a leaf, so the depth tests
  // can tell "0" from "0[1 2 3 4 7]".
  if (entry.children.empty()) return shape;
  shape += '[';
  for (size_t i = 0; i < entry.children.size(); ++i)
    shape += (i ? " " : "") + Shape(entry.children[i]);
  return shape + ']';
}

struct LabelRow {
  const char* name;
  const char* title;
  const char* label;
};

class LabelOf : public testing::TestWithParam<LabelRow> {};

TEST_P(LabelOf, TurnsAccessKeysIntoUnderscores) {
  EXPECT_EQ(menu_layout::Label(GetParam().title), GetParam().label);
}

// In "a&&&b" the first two ampersands make one literal "&" and the third marks the b, giving
// "a&_b". A literal underscore is doubled because hosts read a single one as the key mark; "a&_b"
// therefore ends with two underscores and no third as a mark. The UTF-8 literals are split after
// \x89 because the "d" that follows is a hex digit and would be taken into the escape.
INSTANTIATE_TEST_SUITE_P(
    Titles, LabelOf,
    testing::Values(LabelRow{"plain", "Open file", "Open file"},
                    LabelRow{"access_key", "&Open", "_Open"},
                    LabelRow{"key_inside", "Save &as", "Save _as"},
                    LabelRow{"doubled_ampersand", "Tom && Jerry", "Tom & Jerry"},
                    LabelRow{"literal_underscore", "snake_case", "snake__case"},
                    LabelRow{"key_then_underscore", "a&_b", "a__b"},
                    LabelRow{"lone_ampersand_at_end", "More&", "More"},
                    LabelRow{"three_ampersands", "a&&&b", "a&_b"},
                    LabelRow{"empty", "", ""},
                    LabelRow{"utf8_key", "&\xc3\x89" "dition", "_\xc3\x89" "dition"}),
    [](const testing::TestParamInfo<LabelRow>& info) { return std::string(info.param.name); });

TEST(LayoutNodes, AreNumberedDepthFirstWithTheirKindsProperties) {
  const Layout layout(Sample());
  // Seven entries and the root, node 0. The size is asserted first, since every id in the table
  // rests on this numbering.
  ASSERT_EQ(layout.size(), 8u);
  struct Expected {
    int32_t id;
    int32_t parent;
    bool choosable;
    int32_t choice;
    const char* words;
  };
  // A choosable node's choice is the id of its menu item, not its own: node 1 answers 10. The
  // root, the separator and the submenu cannot be chosen and have 0. Quit stays choosable though
  // it is disabled, that being told by "enabled" alone. The words also fix the order of the
  // properties.
  const Expected expected[] = {
      {0, -1, false, 0, "children-display=submenu"},
      {1, 0, true, 10, "label=_Open enabled=1 visible=1"},
      {2, 0, false, 0, "type=separator enabled=1 visible=1"},
      {3, 0, true, 20, "label=_Mute enabled=1 visible=1 toggle-type=checkmark toggle-state=1"},
      {4, 0, false, 0, "label=Si_ze enabled=1 visible=1 children-display=submenu"},
      {5, 4, true, 31, "label=Small enabled=1 visible=1 toggle-type=radio toggle-state=1"},
      {6, 4, true, 32, "label=Large enabled=1 visible=1 toggle-type=radio toggle-state=0"},
      {7, 0, true, 40, "label=Quit enabled=0 visible=1"},
  };
  for (const Expected& e : expected) {
    const menu_layout::Node* node = layout.Find(e.id);
    // Find gives null for an id it does not know, so this must stop the test before the node is
    // read.
    ASSERT_NE(node, nullptr) << e.id;
    EXPECT_EQ(node->parent, e.parent) << e.id;
    EXPECT_EQ(node->choosable, e.choosable) << e.id;
    EXPECT_EQ(node->choice, e.choice) << e.id;
    EXPECT_EQ(Words(node->properties), e.words) << e.id;
  }
  // Only direct children are listed: 5 and 6 belong to node 4, so the root's list jumps from 4 to
  // 7.
  EXPECT_EQ(layout.Find(0)->children, (std::vector<int32_t>{1, 2, 3, 4, 7}));
  EXPECT_EQ(layout.Find(4)->children, (std::vector<int32_t>{5, 6}));
}

TEST(LayoutNodes, AnEmptyMenuIsTheRootAlone) {
  // A layout built without arguments and one built from an empty list must act alike.
  for (const Layout& layout : {Layout(), Layout(Items{})}) {
    EXPECT_EQ(layout.size(), 1u);
    LayoutEntry entry;
    // Depth -1 asks for the whole tree, and an empty list of names for all properties.
    ASSERT_TRUE(layout.Get(0, -1, {}, &entry));
    EXPECT_EQ(Shape(entry), "0");
    EXPECT_EQ(layout.Find(1), nullptr);
  }
}

// Hosts take a menu without entries for none and draw one of their own, so
// the menu with nothing to show has one entry nobody chooses: hidden, or
// shown empty for a host that opens no menu without a visible entry. Its id
// is one no menu of entries takes, so a host that keeps entries by id never
// takes a real entry for it.
TEST(LayoutNodes, ThePlaceholderHasOneEntryThatCannotBeChosenUnderAnIdOfItsOwn) {
  const struct {
    bool shown;
    const char* words;
  } rows[] = {{false, "label= enabled=0 visible=0"}, {true, "label= enabled=0 visible=1"}};
  for (const auto& row : rows) {
    const Layout layout = Layout::Placeholder(row.shown);
    LayoutEntry entry;
    ASSERT_TRUE(layout.Get(0, -1, {}, &entry));
    ASSERT_EQ(entry.children.size(), 1u);
    const int32_t id = entry.children[0].id;
    EXPECT_EQ(Words(entry.children[0].properties), row.words);
    EXPECT_FALSE(layout.Find(id)->choosable);
    EXPECT_GT(id, 1000000000) << row.shown;
    EXPECT_EQ(layout.Find(1), nullptr);
    EXPECT_FALSE(layout.Same(Layout()));
    EXPECT_FALSE(layout.SameTree(Layout(Items{Entry(1, "One")})));
  }
  EXPECT_FALSE(Layout::Placeholder(true).SameTree(Layout::Placeholder(false)));
}

// A menu numbered again keeps its tree and its answers under the new ids,
// and is then of the same tree only as menus numbered from the same id.
TEST(LayoutNodes, RenumberedKeepTheirShapeUnderTheNewIds) {
  Layout layout(Sample());
  const Layout before(Sample());
  layout.Renumber(100);
  EXPECT_EQ(layout.first_id(), 100);
  EXPECT_EQ(layout.end_id(), 107);
  EXPECT_FALSE(layout.SameTree(before));
  EXPECT_EQ(layout.Find(1), nullptr);
  EXPECT_EQ(layout.Find(0)->children, (std::vector<int32_t>{100, 101, 102, 103, 106}));
  EXPECT_EQ(layout.Find(103)->children, (std::vector<int32_t>{104, 105}));
  EXPECT_EQ(layout.Find(104)->parent, 103);
  EXPECT_EQ(layout.Find(104)->choice, 31);
  LayoutEntry entry;
  ASSERT_TRUE(layout.Get(103, -1, {"label"}, &entry));
  EXPECT_EQ(Shape(entry), "103[104 105]");
  const std::vector<LayoutEntry> group = layout.GroupProperties({}, {"label"});
  ASSERT_EQ(group.size(), 8u);
  EXPECT_EQ(group.back().id, 106);
  Layout again(Sample());
  again.Renumber(100);
  EXPECT_TRUE(again.Same(layout));
  // Changes of the same tree are told by the ids the host knows.
  Layout changed(Items{Entry(10, "Opened")});
  Layout one(Items{Entry(10, "Open")});
  changed.Renumber(50);
  one.Renumber(50);
  const auto changes = changed.ChangesFrom(one);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].id, 50);
}

// A hidden entry and the separators it strands stay in the tree with
// "visible" false, so that node ids do not depend on what is hidden.
struct HiddenRow {
  const char* name;
  // One level as letters: 'a' an entry, 'h' a hidden entry, '-' a separator,
  // '>' a submenu holding "h-a".
  const char* level;
  // Each node's "visible", depth first.
  const char* shown;
};

class Hidden : public testing::TestWithParam<HiddenRow> {};

TEST_P(Hidden, EntriesAreExportedWithTheirVisibility) {
  Items items;
  // Counts every item made, nested ones too. It serves as the item's id and, with one added for
  // the root, as the expected size.
  size_t entries = 0;
  auto make = [&entries](char c) {
    // Counting before use keeps the ids above 0, which Entry would take for no id.
    ++entries;
    if (c == '-') return Entry(0, "", Kind::kSeparator);
    Item item = Entry(static_cast<int32_t>(entries), "x");
    item.visible = c != 'h';
    return item;
  };
  for (const char* c = GetParam().level; *c; ++c) {
    if (*c != '>') {
      items.push_back(make(*c));
      continue;
    }
    // The submenu is counted before its entries, as in depth-first numbering.
    ++entries;
    // It goes in empty and is then filled in place, so items.back() is the submenu throughout the
    // loop below.
    items.push_back(Submenu("sub", {}));
    for (const char* d = "h-a"; *d; ++d) items.back().items.push_back(make(*d));
  }
  const Layout layout(items);
  ASSERT_EQ(layout.size(), entries + 1);
  std::string shown;
  // Starts at 1 because the root has no "visible". Walking up to the size relies on ids having no
  // gaps, hidden entries included.
  for (size_t id = 1; id < layout.size(); ++id)
    for (const Property& p : layout.Find(static_cast<int32_t>(id))->properties)
      if (p.name == "visible") shown += p.number ? '1' : '0';
  EXPECT_EQ(shown, GetParam().shown);
}

// In "a-h-a" the hidden entry leaves two separators side by side: the first is kept and the second
// hidden, giving 11001. In "h-h" the separator has nothing visible on either side and goes as
// well. Separators at the ends are left alone when their level hides nothing, so "-a-" stays 111.
INSTANTIATE_TEST_SUITE_P(
    Levels, Hidden,
    testing::Values(HiddenRow{"nothing_hidden_keeps_end_separators", "-a-", "111"},
                    HiddenRow{"a_hidden_entry", "aha", "101"},
                    HiddenRow{"separator_left_at_the_end", "a-h", "100"},
                    HiddenRow{"separator_left_at_the_start", "h-a", "001"},
                    HiddenRow{"separators_brought_together", "a-h-a", "11001"},
                    HiddenRow{"all_hidden", "h-h", "000"},
                    // The submenu's own level hides nothing; its entries'
                    // level does.
                    HiddenRow{"inside_a_submenu", "a>", "11001"}),
    [](const testing::TestParamInfo<HiddenRow>& info) { return std::string(info.param.name); });

// The accelerator becomes "shortcut" and the picture "icon-data", each only
// where there is one; the picture's bytes are what the layout was given.
struct ExtraRow {
  const char* name;
  const char* accelerator;
  const char* icon;  // null for none
  bool maker;        // whether the layout has a way to make pictures
  const char* words;
};

class Extras : public testing::TestWithParam<ExtraRow> {};

TEST_P(Extras, AreCarriedOnlyWhereThereAreSome) {
  const ExtraRow& row = GetParam();
  Item item = Entry(1, "Quit");
  item.accelerator = row.accelerator;
  // A null icon leaves hasIcon false, while "" sets it and has the maker return no bytes. Both
  // must end without "icon-data", but by different ways.
  if (row.icon != nullptr) {
    item.hasIcon = true;
    item.icon.light.path = row.icon;
    item.icon.dark.path = "dark";
  }
  // The picture of a path is the path's own text, and "" makes none.
  const menu_layout::IconBytes icon = [](const IconSource& source) {
    return std::vector<uint8_t>(source.light.path.begin(), source.light.path.end());
  };
  // Without a maker the layout gets a null function, and an entry that has an icon must still be
  // laid out, just without its picture.
  const Layout layout(Items{item}, row.maker ? icon : nullptr);
  EXPECT_EQ(Words(layout.Find(1)->properties), row.words);
}

// The accelerator's names are turned into those of the host: "Ctrl+Q" becomes Control and a
// lower-case q, while Shift, Alt and F4 stay as they are. Text that is no key combination, as
// "Quit now", gives no shortcut and leaves the entry otherwise whole. With both extras, the
// shortcut comes before the picture.
INSTANTIATE_TEST_SUITE_P(
    Entries, Extras,
    testing::Values(
        ExtraRow{"none", "", nullptr, true, "label=Quit enabled=1 visible=1"},
        ExtraRow{"accelerator", "Ctrl+Q", nullptr, true,
                 "label=Quit enabled=1 visible=1 shortcut=Control+q"},
        ExtraRow{"accelerator_of_three_keys", "Shift+Alt+F4", nullptr, true,
                 "label=Quit enabled=1 visible=1 shortcut=Shift+Alt+F4"},
        ExtraRow{"words_are_no_shortcut", "Quit now", nullptr, true,
                 "label=Quit enabled=1 visible=1"},
        ExtraRow{"icon", "", "PNG", true, "label=Quit enabled=1 visible=1 icon-data=PNG"},
        ExtraRow{"icon_without_bytes", "", "", true, "label=Quit enabled=1 visible=1"},
        ExtraRow{"icon_without_a_maker", "", "PNG", false, "label=Quit enabled=1 visible=1"},
        ExtraRow{"both", "F1", "PNG", true,
                 "label=Quit enabled=1 visible=1 shortcut=F1 icon-data=PNG"}),
    [](const testing::TestParamInfo<ExtraRow>& info) { return std::string(info.param.name); });

// A new picture or shortcut is a change of values in the same tree, and one
// that went is named as removed.
TEST(Extras, ChangesAreUpdatesOrRemovals) {
  const menu_layout::IconBytes icon = [](const IconSource& source) {
    return std::vector<uint8_t>(source.light.path.begin(), source.light.path.end());
  };
  Item item = Entry(1, "Quit");
  item.hasIcon = true;
  item.icon.light.path = "one";
  item.accelerator = "Ctrl+Q";
  // The layout keeps the values it was built from, so the same item can be altered below to build
  // the next one.
  const Layout before(Items{item}, icon);
  item.icon.light.path = "two";
  const Layout changed(Items{item}, icon);
  ASSERT_TRUE(changed.SameTree(before));
  auto changes = changed.ChangesFrom(before);
  ASSERT_EQ(changes.size(), 1u);
  // The shortcut is the same in both layouts and so is not named; only the picture's new bytes
  // are.
  EXPECT_EQ(Words(changes[0].updated), "icon-data=two");
  EXPECT_FALSE(changed.Same(before));
  item.hasIcon = false;
  item.accelerator.clear();
  // This compares with the first layout again, not with the changed one. Both extras are gone, so
  // nothing is updated and both names are removed.
  changes = Layout(Items{item}, icon).ChangesFrom(before);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].updated.empty());
  EXPECT_EQ(changes[0].removed, (std::vector<std::string>{"shortcut", "icon-data"}));
}

struct GetRow {
  const char* name;
  int32_t parent;
  int32_t depth;
  std::vector<std::string> names;
  bool found;
  const char* shape;
  // The properties of the entry asked for.
  const char* words;
};

class GetLayout : public testing::TestWithParam<GetRow> {};

TEST_P(GetLayout, GivesTheDepthAskedForOrRefusesAnUnknownNode) {
  const GetRow& row = GetParam();
  const Layout layout(Sample());
  LayoutEntry entry;
  // The answer is checked against the row first; a refused request returns before the entry is
  // looked at.
  ASSERT_EQ(layout.Get(row.parent, row.depth, row.names, &entry), row.found);
  if (!row.found) return;
  EXPECT_EQ(Shape(entry), row.shape);
  EXPECT_EQ(Words(entry.properties), row.words);
}

// Ids run from 0 to 7, so 8 is the first unknown one. A depth counts levels below the node asked
// for: 1 from the root shows node 4 but not 5 and 6. The names only filter: asking for
// "toggle-state" and then "label" still gives the label first, in the node's own order. A name no
// node has is no error; the node is found and comes without properties.
INSTANTIATE_TEST_SUITE_P(
    Requests, GetLayout,
    testing::Values(
        GetRow{"whole_tree", 0, -1, {}, true, "0[1 2 3 4[5 6] 7]", "children-display=submenu"},
        GetRow{"any_negative_depth_is_all", 0, INT_MIN, {}, true, "0[1 2 3 4[5 6] 7]",
               "children-display=submenu"},
        GetRow{"depth_0_is_the_node_alone", 0, 0, {}, true, "0", "children-display=submenu"},
        GetRow{"depth_1_stops_above_the_submenu", 0, 1, {}, true, "0[1 2 3 4 7]",
               "children-display=submenu"},
        GetRow{"depth_beyond_the_tree", 0, INT_MAX, {}, true, "0[1 2 3 4[5 6] 7]",
               "children-display=submenu"},
        GetRow{"a_submenu", 4, -1, {}, true, "4[5 6]",
               "label=Si_ze enabled=1 visible=1 children-display=submenu"},
        GetRow{"a_leaf_at_any_depth", 5, 3, {}, true, "5",
               "label=Small enabled=1 visible=1 toggle-type=radio toggle-state=1"},
        GetRow{"names_filter", 3, 0, {"toggle-state", "label"}, true, "3",
               "label=_Mute toggle-state=1"},
        GetRow{"unknown_names_give_nothing", 3, 0, {"icon-name"}, true, "3", ""},
        GetRow{"negative_id", -1, -1, {}, false, "", ""},
        GetRow{"one_past_the_last", 8, -1, {}, false, "", ""},
        GetRow{"largest_id", INT_MAX, 0, {}, false, "", ""}),
    [](const testing::TestParamInfo<GetRow>& info) { return std::string(info.param.name); });

TEST(GetLayout, FiltersTheChildrenByTheSameNames) {
  const Layout layout(Sample());
  LayoutEntry entry;
  ASSERT_TRUE(layout.Get(4, 1, {"toggle-state"}, &entry));
  ASSERT_EQ(entry.children.size(), 2u);
  // The submenu has no toggle state and so comes out bare, though its radio entries carry theirs.
  EXPECT_EQ(Words(entry.properties), "");
  EXPECT_EQ(Words(entry.children[0].properties), "toggle-state=1");
  EXPECT_EQ(Words(entry.children[1].properties), "toggle-state=0");
}

TEST(GroupProperties, GivesTheKnownIdsInTheOrderAskedOrAllForNone) {
  const Layout layout(Sample());
  struct Row {
    std::vector<int32_t> ids;
    std::vector<int32_t> given;
  };
  // An empty list asks for every node, but {-1, 8} is not empty and knows no node, so its answer
  // must be empty and not the whole menu. In {3, -4, 99, 3} the unknown ids are skipped and the
  // repeated one is answered twice.
  const Row rows[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{7, 1}, {7, 1}},
      {{3, -4, 99, 3}, {3, 3}},
      {{-1, 8}, {}},
  };
  for (const Row& row : rows) {
    std::vector<int32_t> given;
    for (const LayoutEntry& e : layout.GroupProperties(row.ids, {"label"})) {
      given.push_back(e.id);
      EXPECT_TRUE(e.children.empty());
      // This shows that no other property slips through, not that a label is there: the root and
      // the separator have none.
      for (const Property& p : e.properties) EXPECT_EQ(p.name, "label");
    }
    EXPECT_EQ(given, row.given);
  }
}

struct ChangeRow {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*change)(Items*);
  bool sameTree;
  // The changes as "id: updated words / removed names", one per node.
  std::vector<std::string> changes;
};

class Changes : public testing::TestWithParam<ChangeRow> {};

TEST_P(Changes, NameOnlyWhatDiffersInTheSameTree) {
  const ChangeRow& row = GetParam();
  Items items = Sample();
  const Layout before(items);
  row.change(&items);
  const Layout after(items);
  EXPECT_EQ(after.SameTree(before), row.sameTree);
  // None of the rows alters an item's id, so here two layouts are the same exactly when their
  // trees match and no property differs.
  EXPECT_EQ(after.Same(before), row.sameTree && row.changes.empty());
  // Changes are matched node by node, which has a meaning only while both trees number the same
  // nodes.
  if (!row.sameTree) return;
  std::vector<std::string> changes;
  for (const menu_layout::NodeChange& c : after.ChangesFrom(before)) {
    std::string removed;
    for (const std::string& name : c.removed) removed += (removed.empty() ? "" : " ") + name;
    // The parts are always written, so a change that removes nothing ends in "/ " and one that
    // updates nothing has two spaces after the colon, as the table's strings do.
    changes.push_back(std::to_string(c.id) + ": " + Words(c.updated) + " / " + removed);
  }
  EXPECT_EQ(changes, row.changes);
}

// Turning the checkbox into a plain entry removes both toggle properties, although its checked
// flag is still set. Hiding Open leaves the separator first on its level, so node 2 changes along
// with node 1; hiding Quit strands nothing, as the submenu stands before it. An entry added or
// taken away, at the top or in the submenu, makes another tree, and no changes are compared.
INSTANTIATE_TEST_SUITE_P(
    Updates, Changes,
    testing::Values(
        ChangeRow{"nothing", [](Items*) {}, true, {}},
        ChangeRow{"relabel", [](Items* i) { (*i)[0].title = "Open &again"; }, true,
                  {"1: label=Open _again / "}},
        ChangeRow{"uncheck_and_enable",
                  [](Items* i) {
                    (*i)[2].checked = false;
                    (*i)[4].enabled = true;
                  },
                  true, {"3: toggle-state=0 / ", "7: enabled=1 / "}},
        ChangeRow{"radio_moves_in_the_submenu",
                  [](Items* i) {
                    (*i)[3].items[0].checked = false;
                    (*i)[3].items[1].checked = true;
                  },
                  true, {"5: toggle-state=0 / ", "6: toggle-state=1 / "}},
        ChangeRow{"checkbox_becomes_plain", [](Items* i) { (*i)[2].kind = Kind::kNormal; },
                  true, {"3:  / toggle-type toggle-state"}},
        ChangeRow{"hide_the_last", [](Items* i) { (*i)[4].visible = false; }, true,
                  {"7: visible=0 / "}},
        ChangeRow{"hide_the_first_strands_the_separator",
                  [](Items* i) { (*i)[0].visible = false; }, true,
                  {"1: visible=0 / ", "2: visible=0 / "}},
        ChangeRow{"an_entry_more", [](Items* i) { i->push_back(Entry(50, "More")); }, false, {}},
        ChangeRow{"submenu_loses_one",
                  [](Items* i) { (*i)[3].items.pop_back(); }, false, {}}),
    [](const testing::TestParamInfo<ChangeRow>& info) { return std::string(info.param.name); });

// An id is no property of the host's, so it changes nothing on the bus, but
// the menu's choices are no longer the same.
TEST(Changes, ANewIdIsStillNotTheSameMenu) {
  Items items = Sample();
  const Layout before(items);
  items[0].id = 11;
  const Layout after(items);
  // Same must see more than the properties do. If it answered from them alone, the old choice of
  // 10 could be kept for an entry that now stands for 11.
  EXPECT_TRUE(after.ChangesFrom(before).empty());
  EXPECT_FALSE(after.Same(before));
  EXPECT_EQ(after.Find(1)->choice, 11);
}

TEST(Events, AreToldApartByName) {
  using menu_layout::EventKind;
  EXPECT_EQ(menu_layout::KindOfEvent("clicked"), EventKind::kClicked);
  EXPECT_EQ(menu_layout::KindOfEvent("opened"), EventKind::kOpened);
  EXPECT_EQ(menu_layout::KindOfEvent("closed"), EventKind::kClosed);
  EXPECT_EQ(menu_layout::KindOfEvent("hovered"), EventKind::kHovered);
  // Names are compared with their case, and whatever is not known, the empty name included, falls
  // to kOther.
  EXPECT_EQ(menu_layout::KindOfEvent("Clicked"), EventKind::kOther);
  EXPECT_EQ(menu_layout::KindOfEvent(""), EventKind::kOther);
}

}  // namespace
