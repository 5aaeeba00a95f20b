// An accelerator label ("Ctrl+Q", "Shift+Alt+F4") as the keys a desktop
// names: the form of com.canonical.dbusmenu's "shortcut" property, which a
// panel draws beside the entry in its own words.
#ifndef QUILLBOX_ACCELERATOR_KEYS_H_
#define QUILLBOX_ACCELERATOR_KEYS_H_

#include <string>
#include <vector>

// Each combination of a shortcut, as key names: the modifiers first
// ("Control", "Alt", "Shift", "Super") in the order written, then one key
// as X's keysyms name it ("q", "F4", "Delete", "plus").
using KeyCombination = std::vector<std::string>;

// The label's one combination, as in {{"Control", "q"}}; none when the label
// is empty or is not one combination of known modifiers and one key, which
// a menu then shows as plain words where it can and otherwise leaves out.
// Modifier names and named keys are read without regard to case.
std::vector<KeyCombination> AcceleratorKeys(const std::string& label);

#endif  // QUILLBOX_ACCELERATOR_KEYS_H_
