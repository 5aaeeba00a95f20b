// The wire form of a menu's answers to its host: com.canonical.dbusmenu's
// properties, layout nodes and argument lists written to and read from
// sd-bus messages, apart from what the menu object decides.
#ifndef QUILLBOX_LINUX_MENU_MESSAGES_H_
#define QUILLBOX_LINUX_MENU_MESSAGES_H_

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linux/menu_layout.h"

namespace linux_tray {

// One property's value as its variant.
int AppendValue(sd_bus_message* m, const menu_layout::Property& p);
// A property list as a{sv}.
int AppendProperties(sd_bus_message* m,
                     const std::vector<menu_layout::Property>& properties);
// One node of GetLayout's reply: (ia{sv}av), its children each in a variant.
int AppendEntry(sd_bus_message* m, const menu_layout::LayoutEntry& entry);
// An ai argument, and an as argument.
int ReadIds(sd_bus_message* call, std::vector<int32_t>* ids);
int ReadNames(sd_bus_message* call, std::vector<std::string>* names);
// The error for an id the menu does not have.
int NoSuchItem(sd_bus_error* error, int32_t id);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_MENU_MESSAGES_H_
