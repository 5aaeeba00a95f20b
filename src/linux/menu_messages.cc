/*
 * Writes menu nodes and their properties into sd-bus messages and reads a host's argument lists
 * out of them. AppendEntry writes a node's properties through AppendProperties, which hands each
 * value to AppendValue, and then calls itself for the children. Containers must be closed in the
 * reverse order of their opening, so a negative result stops the writing at once and goes up to
 * the caller, leaving the message unfinished and not fit to send.
 */
#include "linux/menu_messages.h"

#include <cstdlib>

namespace linux_tray {

int AppendValue(sd_bus_message* m, const menu_layout::Property& p) {
  const char type[2] = {p.type, '\0'};
  if (p.type == 's') return sd_bus_message_append(m, "v", "s", p.text.c_str());
  // sd-bus reads a boolean as an int from the variable arguments, so any non-zero number is
  // brought to 1 first.
  if (p.type == 'b') return sd_bus_message_append(m, "v", type, static_cast<int>(p.number != 0));
  if (p.type == 'i') return sd_bus_message_append(m, "v", type, p.number);
  if (p.type == 'y') {
    int r = sd_bus_message_open_container(m, 'v', "ay");
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', p.bytes.data(), p.bytes.size());
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
  }
  // The key combinations of a shortcut, each a list of key names.
  int r = sd_bus_message_open_container(m, 'v', "aas");
  // Opened even when there are no combinations, since the variant must hold a complete value: no
  // keys give an empty array, and {{"Control", "q"}} gives [["Control", "q"]].
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "as");
  for (const KeyCombination& combination : p.keys) {
    if (r < 0) return r;
    r = sd_bus_message_open_container(m, 'a', "s");
    for (const std::string& key : combination)
      if (r >= 0) r = sd_bus_message_append(m, "s", key.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

int AppendProperties(sd_bus_message* m,
                     const std::vector<menu_layout::Property>& properties) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const menu_layout::Property& p : properties) {
    if (r < 0) return r;
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", p.name.c_str());
    if (r >= 0) r = AppendValue(m, p);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  // Catches a failure of the last property, or of the opening when the list is empty, which the
  // check inside the loop never sees.
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

int AppendEntry(sd_bus_message* m, const menu_layout::LayoutEntry& entry) {
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(m, "i", entry.id);
  if (r >= 0) r = AppendProperties(m, entry.properties);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
  for (const menu_layout::LayoutEntry& child : entry.children) {
    if (r < 0) return r;
    // A D-Bus signature cannot contain itself, so each child is wrapped in a variant that carries
    // the node's signature anew.
    r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
    if (r >= 0) r = AppendEntry(m, child);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

int ReadIds(sd_bus_message* call, std::vector<int32_t>* ids) {
  const void* data = nullptr;
  size_t size = 0;
  const int r = sd_bus_message_read_array(call, 'i', &data, &size);
  if (r < 0) return r;
  const auto* first = static_cast<const int32_t*>(data);
  // The size is in bytes, so 12 bytes make 3 ids. They are copied because the array belongs to the
  // message.
  ids->assign(first, first + size / sizeof(int32_t));
  return 0;
}

// One string at a time: sd_bus_message_read_strv appends each to its list
// by walking the list first, which a peer's call of many names makes cost
// the square of their number.
int ReadNames(sd_bus_message* call, std::vector<std::string>* names) {
  int r = sd_bus_message_enter_container(call, 'a', "s");
  if (r < 0) return r;
  const char* name = nullptr;
  while ((r = sd_bus_message_read_basic(call, 's', &name)) > 0) names->emplace_back(name);
  // Zero means the end of the array; a negative result leaves the names read so far in the list.
  if (r < 0) return r;
  return sd_bus_message_exit_container(call);
}

int NoSuchItem(sd_bus_error* error, int32_t id) {
  // sd_bus_error_setf returns the negative errno that matches the error name, so a handler can
  // return this result as its own.
  return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "the menu has no item %d",
                           static_cast<int>(id));
}

}  // namespace linux_tray
