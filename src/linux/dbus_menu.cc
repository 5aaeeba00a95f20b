// The exported menu of a tray's dbusmenu object: what the host is given to
// draw, numbered so that it keeps what it knows of each entry, and the
// signals that tell it of a change. The host's calls are answered in
// dbus_menu_calls.cc, and an opening's hold and end are in
// dbus_menu_opening.cc.
#include "linux/dbus_menu.h"

#include <climits>
#include <string>

#include "linux/menu_icon.h"
#include "linux/menu_messages.h"

namespace linux_tray {

const char kMenuPath[] = "/MenuBar";

namespace {

const char kInterface[] = "com.canonical.dbusmenu";

}  // namespace

DbusMenu::~DbusMenu() {
  // The connection has closed by now, so nothing can be sent; a script's
  // menu still hears that it closed.
  if (held_ != nullptr) sd_bus_message_unref(held_);
  if (request_) request_->flight->End(0);
  sd_bus_slot_unref(slot_);
}

menu_layout::Layout MenuLayout(const menu_model::Items& items) {
  return menu_layout::Layout(items, MenuIconPng);
}

int DbusMenu::Export(sd_bus* bus) {
  bus_ = bus;
  const int r = sd_bus_add_object_vtable(bus, &slot_, kMenuPath, kInterface, kVtable, this);
  // GNOME Shell opens no menu without a visible entry, and a tray without a
  // menu would never hear its right click there; so under GNOME the empty
  // menu shows one empty entry while the script listens for right clicks
  // (see ListenForRightClicks).
  shell_.OnChange([this] {
    if (placeholder_) Export(menu_layout::Layout());
  });
  return r < 0 ? r : shell_.Watch(bus);
}

void DbusMenu::SetStanding(menu_model::Items items, menu_layout::Layout layout) {
  standing_ = std::move(items);
  standingLayout_ = std::move(layout);
  if (!request_) {
    Export(standingLayout_);
  } else if (request_->standing && menu_model::SameShape(request_->items, standing_)) {
    request_->items = standing_;
    Export(standingLayout_);
  }
}

void DbusMenu::ListenForRightClicks(bool listening) {
  if (rightClicks_ == listening) return;
  rightClicks_ = listening;
  if (placeholder_) Export(menu_layout::Layout());
}

void DbusMenu::Export(menu_layout::Layout layout) {
  const bool wasPlaceholder = placeholder_;
  placeholder_ = layout.size() == 1;
  if (placeholder_) layout = menu_layout::Layout::Placeholder(shell_.present() && rightClicks_);
  // Built from the ids now exported, a menu of the same shape keeps them;
  // one of another shape is numbered from ids never used before.
  if (!placeholder_) {
    if (!wasPlaceholder) layout.Renumber(layout_.first_id());
    if (wasPlaceholder || !layout.SameTree(layout_)) {
      // After some two thousand million entries the ids start again.
      if (nextId_ + static_cast<int64_t>(layout.size()) >= INT32_MAX - 2) nextId_ = 1;
      layout.Renumber(nextId_);
      nextId_ = static_cast<int32_t>(layout.end_id());
    }
  }
  if (layout.Same(layout_)) return;
  needUpdate_ = true;
  // The hidden entry is replaced as a whole, rather than shown by taking
  // its "visible" away, which not every host redraws.
  if (wasPlaceholder == placeholder_ && layout.SameTree(layout_)) {
    const std::vector<menu_layout::NodeChange> changes = layout.ChangesFrom(layout_);
    layout_ = std::move(layout);
    if (!changes.empty()) SignalProperties(changes);
    return;
  }
  layout_ = std::move(layout);
  ++revision_;
  if (held_ != nullptr) hostBehind_ = true;
  SignalLayout();
}

void DbusMenu::SignalLayout() {
  if (slot_ == nullptr) return;
  sd_bus_emit_signal(bus_, kMenuPath, kInterface, "LayoutUpdated", "ui", revision_, 0);
}

void DbusMenu::SignalProperties(const std::vector<menu_layout::NodeChange>& changes) {
  if (slot_ == nullptr) return;
  sd_bus_message* signal = nullptr;
  int r = sd_bus_message_new_signal(bus_, &signal, kMenuPath, kInterface,
                                    "ItemsPropertiesUpdated");
  if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "(ia{sv})");
  for (const menu_layout::NodeChange& change : changes) {
    if (r < 0 || change.updated.empty()) continue;
    r = sd_bus_message_open_container(signal, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(signal, "i", change.id);
    if (r >= 0) r = AppendProperties(signal, change.updated);
    if (r >= 0) r = sd_bus_message_close_container(signal);
  }
  if (r >= 0) r = sd_bus_message_close_container(signal);
  if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "(ias)");
  for (const menu_layout::NodeChange& change : changes) {
    if (r < 0 || change.removed.empty()) continue;
    r = sd_bus_message_open_container(signal, 'r', "ias");
    if (r >= 0) r = sd_bus_message_append(signal, "i", change.id);
    if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "s");
    for (const std::string& name : change.removed)
      if (r >= 0) r = sd_bus_message_append(signal, "s", name.c_str());
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) r = sd_bus_message_close_container(signal);
  }
  if (r >= 0) r = sd_bus_message_close_container(signal);
  if (r >= 0) sd_bus_send(bus_, signal, nullptr);
  sd_bus_message_unref(signal);
}

}  // namespace linux_tray
