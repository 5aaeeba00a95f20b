// Accelerator labels read as the key names of a dbusmenu shortcut.
#include "accelerator_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Table-driven checks of how an accelerator label becomes shortcut key names. Each row's label
// goes through the parser, and the result is flattened to one string and compared with the row's
// expected names.
struct KeysRow {
  // Becomes the test name's suffix, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* name;
  std::string label;
  // The combination's names joined with spaces; empty for no shortcut.
  std::string keys;
};

// Boundaries between combinations are lost: {{Control, q}} and {{Control}, {q}} both give "Control
// q".
std::string Join(const std::vector<KeyCombination>& combinations) {
  std::string text;
  for (const KeyCombination& combination : combinations)
    for (const std::string& key : combination) text += (text.empty() ? "" : " ") + key;
  return text;
}

class AcceleratorKeys : public testing::TestWithParam<KeysRow> {};

TEST_P(AcceleratorKeys, NamesModifiersThenTheKey) {
  // The leading :: reaches the function under test; unqualified, the name would mean the fixture
  // class.
  const std::vector<KeyCombination> got = ::AcceleratorKeys(GetParam().label);
  // Checked separately because the joined text cannot show a label split into several
  // combinations.
  EXPECT_LE(got.size(), 1u);
  EXPECT_EQ(Join(got), GetParam().keys);
}

// "Ctrl++" and "Ctrl+" differ by one plus: the first names the plus key, the second has no key and
// gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcceleratorKeys,
    testing::Values(
        KeysRow{"a_letter_is_lower_case", "Ctrl+Q", "Control q"},
        KeysRow{"modifiers_keep_their_order", "Shift+Alt+F4", "Shift Alt F4"},
        KeysRow{"modifier_words_in_any_case", "CONTROL+shift+s", "Control Shift s"},
        KeysRow{"electron_words", "CmdOrCtrl+Option+Super+1", "Control Alt Super 1"},
        KeysRow{"a_key_alone", "F12", "F12"},
        KeysRow{"named_keys", "Ctrl+PageDown", "Control Page_Down"},
        KeysRow{"escape", "Esc", "Escape"},
        KeysRow{"a_plus_key", "Ctrl++", "Control plus"},
        KeysRow{"plus_by_name", "Ctrl+Plus", "Control plus"},
        KeysRow{"a_symbol", "Ctrl+,", "Control comma"},
        KeysRow{"empty", "", ""},
        KeysRow{"an_unknown_modifier", "Hyper+Q", ""},
        KeysRow{"only_modifiers", "Ctrl+Shift", ""},
        KeysRow{"a_trailing_plus_after_a_modifier", "Ctrl+", ""},
        KeysRow{"two_keys", "Ctrl+Q+W", ""},
        KeysRow{"no_f0_or_f25", "F25", ""},
        KeysRow{"words_are_no_key", "Quit now", ""}),
    [](const testing::TestParamInfo<KeysRow>& info) { return info.param.name; });

}  // namespace
