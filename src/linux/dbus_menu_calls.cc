// The host's calls of com.canonical.dbusmenu: the object's table and the
// handlers that answer from the exported layout. An AboutToShow of the root
// that opens the menu is held (see dbus_menu_opening.cc).
#include "linux/dbus_menu.h"

#include <functional>
#include <memory>
#include <string>

#include "linux/menu_messages.h"

namespace linux_tray {

namespace {

// GetGroupProperties' reply: the call's arguments read and answered from
// `layout`, touching nothing but the two messages and the layout.
int AnswerGroupProperties(sd_bus_message* call, const menu_layout::Layout& layout,
                          sd_bus_message** reply) {
  std::vector<int32_t> ids;
  std::vector<std::string> names;
  int r = ReadIds(call, &ids);
  if (r >= 0) r = ReadNames(call, &names);
  if (r >= 0) r = sd_bus_message_new_method_return(call, reply);
  if (r >= 0) r = sd_bus_message_open_container(*reply, 'a', "(ia{sv})");
  for (const menu_layout::LayoutEntry& entry : layout.GroupProperties(ids, names)) {
    if (r < 0) break;
    r = sd_bus_message_open_container(*reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(*reply, "i", entry.id);
    if (r >= 0) r = AppendProperties(*reply, entry.properties);
    if (r >= 0) r = sd_bus_message_close_container(*reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(*reply);
  return r;
}

}  // namespace

const sd_bus_vtable DbusMenu::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", OnGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", OnGetGroupProperties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", OnGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", OnEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", OnEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", OnAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", OnAboutToShowGroup,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

int DbusMenu::GetProperty(sd_bus*, const char*, const char*, const char* property,
                          sd_bus_message* reply, void*, sd_bus_error*) {
  const std::string name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  return sd_bus_message_append(reply, "as", 0);
}

int DbusMenu::OnGetLayout(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(userdata);
  int32_t parent = 0, depth = 0;
  std::vector<std::string> names;
  int r = sd_bus_message_read(call, "ii", &parent, &depth);
  if (r >= 0) r = ReadNames(call, &names);
  if (r < 0) return r;
  menu_layout::LayoutEntry entry;
  if (!menu->layout_.Get(parent, depth, names, &entry)) return NoSuchItem(error, parent);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = sd_bus_message_append(reply, "u", menu->revision_);
  if (r >= 0) r = AppendEntry(reply, entry);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  // The host has the current menu; a reply that waited for this goes
  // after the layout, so the host reads both before it shows the menu.
  if (r >= 0 && parent == 0) {
    menu->hostBehind_ = false;
    // Nor is the reply to tell it to read the menu again: Qt's importer
    // then ignores the next LayoutUpdated, taking it for the one its read
    // already answered, and would go on showing a menu that has changed.
    menu->needUpdate_ = false;
    if (menu->held_ != nullptr && !menu->listening_) menu->ReplyHeld();
  }
  return r;
}

// The reply is made off the connection's lock, from a copy of the layout:
// a peer may name any number of nodes and properties, and the JavaScript
// thread's changes must not wait while the answer is put together.
int DbusMenu::OnGetGroupProperties(sd_bus_message* call, void* userdata, sd_bus_error*) {
  auto* menu = static_cast<DbusMenu*>(userdata);
  std::shared_ptr<sd_bus_message> held(sd_bus_message_ref(call), sd_bus_message_unref);
  auto layout = std::make_shared<const menu_layout::Layout>(menu->layout_);
  BusConnection::Work work = [held, layout]() -> std::function<void()> {
    sd_bus_message* reply = nullptr;
    int r = AnswerGroupProperties(held.get(), *layout, &reply);
    if (r < 0) {
      sd_bus_message_unref(reply);
      reply = nullptr;
      sd_bus_message_new_method_errno(held.get(), &reply, r, nullptr);
    }
    std::shared_ptr<sd_bus_message> answer(reply, sd_bus_message_unref);
    return [answer] {
      if (answer) sd_bus_send(nullptr, answer.get(), nullptr);
    };
  };
  if (menu->connection_ != nullptr) {
    menu->connection_->Defer(std::move(work));
  } else {
    work()();
  }
  return 1;
}

int DbusMenu::OnGetProperty(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(userdata);
  int32_t id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(call, "is", &id, &name);
  if (r < 0) return r;
  const menu_layout::Node* node = menu->layout_.Find(id);
  if (node == nullptr) return NoSuchItem(error, id);
  const std::vector<menu_layout::Property> found =
      menu_layout::Layout::Filter(*node, {std::string(name)});
  if (found.empty())
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                             "menu item %d has no property '%s'", static_cast<int>(id), name);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = AppendValue(reply, found.front());
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int DbusMenu::OnEvent(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(userdata);
  int32_t id = 0;
  const char* name = nullptr;
  uint32_t timestamp = 0;
  int r = sd_bus_message_read(call, "is", &id, &name);
  if (r >= 0) r = sd_bus_message_skip(call, "v");
  if (r >= 0) r = sd_bus_message_read(call, "u", &timestamp);
  if (r < 0) return r;
  if (!menu->HostEvent(call, id, name)) return NoSuchItem(error, id);
  return sd_bus_reply_method_return(call, nullptr);
}

// The ids of the events whose item is unknown come back; when every event
// was of an unknown item, the call fails as a lone Event would.
int DbusMenu::OnEventGroup(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(userdata);
  std::vector<int32_t> unknown;
  size_t count = 0;
  int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
  while (r >= 0) {
    r = sd_bus_message_enter_container(call, 'r', "isvu");
    if (r <= 0) break;
    int32_t id = 0;
    const char* name = nullptr;
    uint32_t timestamp = 0;
    r = sd_bus_message_read(call, "is", &id, &name);
    if (r >= 0) r = sd_bus_message_skip(call, "v");
    if (r >= 0) r = sd_bus_message_read(call, "u", &timestamp);
    if (r >= 0) r = sd_bus_message_exit_container(call);
    if (r < 0) break;
    ++count;
    if (!menu->HostEvent(call, id, name)) unknown.push_back(id);
  }
  if (r >= 0) r = sd_bus_message_exit_container(call);
  if (r < 0) return r;
  if (count > 0 && unknown.size() == count) return NoSuchItem(error, unknown.front());
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0)
    r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(int32_t));
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int DbusMenu::OnAboutToShow(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(userdata);
  int32_t id = 0;
  const int r = sd_bus_message_read(call, "i", &id);
  if (r < 0) return r;
  if (menu->layout_.Find(id) == nullptr) return NoSuchItem(error, id);
  if (id != 0) return sd_bus_reply_method_return(call, "b", 0);
  // A held call is answered later, by ReplyHeld.
  if (menu->callFollows_) {
    // GNOME's call after its "opened": it waits for the listeners, if they
    // still run, and is told whether the layout changed.
    menu->callFollows_ = false;
    if (!menu->listening_) return sd_bus_reply_method_return(call, "b", 0);
    menu->Hold(call, false, {});
    return 1;
  }
  // GNOME attaching the menu, or the same opening asked about again.
  if (menu->listening_ || menu->shell_.Sent(call))
    return sd_bus_reply_method_return(call, "b", 0);
  menu->Hold(call, false, {});
  menu->HostOpens();
  return 1;
}

int DbusMenu::OnAboutToShowGroup(sd_bus_message* call, void* userdata, sd_bus_error*) {
  auto* menu = static_cast<DbusMenu*>(userdata);
  std::vector<int32_t> ids;
  int r = ReadIds(call, &ids);
  if (r < 0) return r;
  std::vector<int32_t> unknown;
  bool root = false;
  for (int32_t id : ids) {
    if (menu->layout_.Find(id) == nullptr) unknown.push_back(id);
    root = root || id == 0;
  }
  // The group form is sent only by hosts that open the menu then. Those
  // (libdbusmenu-gtk under xfce4-panel and waybar) have already popped the
  // menu up, sized for the entries they had, and expect no reply: GTK keeps
  // an open menu's size, so what the listeners build is drawn in that frame.
  if (root && !menu->listening_) {
    menu->Hold(call, true, std::move(unknown));
    menu->HostOpens();
    return 1;
  }
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = sd_bus_message_append_array(reply, 'i', nullptr, 0);
  if (r >= 0)
    r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(int32_t));
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

}  // namespace linux_tray
