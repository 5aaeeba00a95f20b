/*
 * Turns one of the script's items into the list of properties a host draws it by. PropertiesOf
 * adds them in a fixed order, using Text and Number for the simple values and Label to rewrite the
 * title's mnemonic marks. Named and the equality operator let lists made this way be searched and
 * compared.
 */
#include "linux/menu_properties.h"

namespace menu_layout {

namespace {

using menu_model::Item;
using menu_model::Kind;

}  // namespace

// Fields the type does not use keep their defaults, so equality, which compares every field, is
// decided by the name, type and value alone.
Property Text(const char* name, std::string text) {
  Property property;
  property.name = name;
  property.type = 's';
  property.text = std::move(text);
  return property;
}

Property Number(const char* name, char type, int32_t number) {
  Property property;
  property.name = name;
  property.type = type;
  property.number = number;
  return property;
}

std::vector<Property> PropertiesOf(const Item& item, bool shown, const IconBytes& icon) {
  std::vector<Property> properties;
  // A separator returns early, so a title, shortcut or picture set on it is never sent.
  if (item.kind == Kind::kSeparator) {
    properties.push_back(Text("type", "separator"));
    properties.push_back(Number("enabled", 'b', item.enabled ? 1 : 0));
    properties.push_back(Number("visible", 'b', shown ? 1 : 0));
    return properties;
  }
  properties.push_back(Text("label", Label(item.title)));
  properties.push_back(Number("enabled", 'b', item.enabled ? 1 : 0));
  properties.push_back(Number("visible", 'b', shown ? 1 : 0));
  std::vector<KeyCombination> keys = AcceleratorKeys(item.accelerator);
  if (!keys.empty()) {
    Property shortcut;
    shortcut.name = "shortcut";
    shortcut.type = 'k';
    shortcut.keys = std::move(keys);
    properties.push_back(std::move(shortcut));
  }
  // Calling an empty std::function throws, so `icon` is tested before it is used.
  if (item.hasIcon && icon) {
    Property data;
    data.name = "icon-data";
    data.type = 'y';
    data.bytes = icon(item.icon);
    if (!data.bytes.empty()) properties.push_back(std::move(data));
  }
  if (item.kind == Kind::kCheckbox || item.kind == Kind::kRadio) {
    properties.push_back(
        Text("toggle-type", item.kind == Kind::kRadio ? "radio" : "checkmark"));
    properties.push_back(Number("toggle-state", 'i', item.checked ? 1 : 0));
  }
  if (item.kind == Kind::kSubmenu)
    properties.push_back(Text("children-display", "submenu"));
  return properties;
}

// The result points into `properties` and is good only until that vector is changed or destroyed.
const Property* Named(const std::vector<Property>& properties,
                      const std::string& name) {
  for (const Property& property : properties)
    if (property.name == name) return &property;
  return nullptr;
}

bool operator==(const Property& a, const Property& b) {
  return a.name == b.name && a.type == b.type && a.text == b.text &&
         a.number == b.number && a.keys == b.keys && a.bytes == b.bytes;
}

// Goes through the title once, looking one character ahead at each '&'. "A && E&xit_1" becomes "A
// & E_xit__1": the pair gives one '&', the single one marks the x, and the literal '_' is doubled.
std::string Label(const std::string& title) {
  std::string label;
  label.reserve(title.size());
  for (size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (c == '_') {
      label += "__";
    } else if (c != '&') {
      label += c;
    } else if (i + 1 < title.size() && title[i + 1] == '&') {
      label += '&';
      // Skips the second '&' of the pair, which would otherwise be read as a mark of its own:
      // "&&x" gives "&x", not "&_x".
      ++i;
    } else if (i + 1 < title.size()) {
      // The marked letter follows; a '_' there is a literal one, which
      // cannot be a mnemonic in dbusmenu, so it is shown doubled instead.
      if (title[i + 1] != '_') label += '_';
    }
    // A lone '&' at the end marks nothing and shows nothing, as on Windows.
  }
  return label;
}

}  // namespace menu_layout
