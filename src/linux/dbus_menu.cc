#include "linux/dbus_menu.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "linux/menu_icon.h"
#include "linux/menu_messages.h"
#include "linux/x11_pointer.h"

namespace linux_tray {

const char kMenuPath[] = "/MenuBar";

namespace {

const char kInterface[] = "com.canonical.dbusmenu";

// The listeners of a right click normally return within milliseconds; a
// host that waits longer for the reply than this shows a menu late, so a
// script that takes longer has its menu shown by the layout update instead.
constexpr uint64_t kHoldMicroseconds = 200 * 1000;
// How long a reply that waits for the host to read a changed layout may
// wait at least, even when the listeners used up most of the hold; the
// host reads it within a few milliseconds of the signal.
constexpr uint64_t kFetchMicroseconds = 50 * 1000;
// How long a choice may take to arrive after the host said that the menu
// closed: toolkits hide the menu before they report the item (Plasma sends
// "closed" for the root before "clicked" for the entry).
constexpr uint64_t kGraceMicroseconds = 250 * 1000;

uint64_t Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000ull + now.tv_nsec / 1000;
}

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

bool DbusMenu::Open(menu_model::Items items, menu_layout::Layout layout, bool standing,
                    platform::MenuDone done) {
  if (!listening_) {
    // Nothing can be shown now; whatever menu still waits was dismissed,
    // since the script has gone on to ask for another.
    if (!standing) {
      if (request_) Finish(0);
      MenuFlight::EndAll();
    }
    return false;
  }
  if (request_) return false;
  request_ = std::make_unique<Request>();
  request_->items = std::move(items);
  request_->standing = standing;
  request_->flight = MenuFlight::Start(std::move(done), wake_);
  closeAt_ = UINT64_MAX;
  Export(std::move(layout));
  // The host showed the standing menu before the listeners were done, and
  // the user was quicker than they were. The node is looked up in the
  // layout now exported: a menu of another shape has other node ids, so a
  // choice made in the menu it replaced is dropped, never taken for another
  // entry.
  if (standing && earlyChoice_ >= 0) {
    const menu_layout::Node* node = layout_.Find(earlyChoice_);
    earlyChoice_ = -1;
    if (node != nullptr && node->choosable) Finish(node->choice);
  }
  return true;
}

void DbusMenu::ListenerDone() {
  if (!listening_) return;
  listening_ = false;
  earlyChoice_ = -1;
  // No menu was asked for: the script has no standing menu now, or it was
  // refused. The host's menu empties, and the next opening starts from an
  // empty one too.
  if (!request_) {
    standing_.clear();
    Export(menu_layout::Layout());
  }
  // Qt's importer (lxqt-panel) opens the menu with the entries it has as
  // soon as the plain AboutToShow returns, and reads a layout only when
  // told of a change by LayoutUpdated, not by the reply; if the reply came
  // before that read, the menu would open without the entries the
  // listeners just made. So the reply waits for the read, within the hold.
  if (held_ != nullptr && !heldGroup_ && hostBehind_) {
    heldUntil_ = std::max(heldUntil_, Now() + kFetchMicroseconds);
    return;
  }
  ReplyHeld();
}

void DbusMenu::End() {
  ReplyHeld();
  listening_ = false;
  if (request_) Finish(0);
}

void DbusMenu::Close() {
  ReplyHeld();
  listening_ = false;
  earlyChoice_ = -1;
  if (request_) Finish(0);
}

uint64_t DbusMenu::Tick(uint64_t now) {
  uint64_t next = UINT64_MAX;
  if (held_ != nullptr) {
    if (now >= heldUntil_) ReplyHeld();
    else next = heldUntil_;
  }
  if (!request_) return next;
  // Another tray's menu opened, and this one was dismissed.
  if (request_->flight->ended() || now >= closeAt_) {
    Finish(0);
    return next;
  }
  return std::min(next, closeAt_);
}

void DbusMenu::Hold(sd_bus_message* call, bool group, std::vector<int32_t> errors) {
  ReplyHeld();
  held_ = sd_bus_message_ref(call);
  heldGroup_ = group;
  heldErrors_ = std::move(errors);
  heldUntil_ = Now() + kHoldMicroseconds;
}

void DbusMenu::HostOpens() {
  // The menu of any tray that was still waiting is no longer on the
  // screen: this tray's own first, so that its outcome comes before the
  // right click.
  if (request_) Finish(0);
  MenuFlight::EndAll();
  listening_ = true;
  needUpdate_ = false;
  earlyChoice_ = -1;
  // The host's call says nothing of where it was clicked; X's pointer
  // does, in an X session. It is asked for off the connection's lock.
  if (connection_ != nullptr) {
    ReportAtPointer(connection_, sink_, platform::TrayEvent::kRightClick);
  } else {
    platform::EventPoint point;
    PointerPosition(&point);
    sink_(platform::TrayEvent::kRightClick, point);
  }
}

bool DbusMenu::HostEvent(sd_bus_message* call, int32_t id, const char* name) {
  const menu_layout::Node* node = layout_.Find(id);
  if (node == nullptr) return false;
  switch (menu_layout::KindOfEvent(name)) {
    case menu_layout::EventKind::kClicked:
      if (!node->choosable) break;
      if (request_) Finish(node->choice);
      else if (listening_) earlyChoice_ = id;
      break;
    case menu_layout::EventKind::kOpened:
      // Only GNOME Shell's "opened" starts an opening; Qt's comes after
      // the AboutToShow that did.
      if (id == 0 && !listening_ && shell_.Sent(call)) {
        callFollows_ = true;
        HostOpens();
      }
      break;
    case menu_layout::EventKind::kClosed:
      if (id == 0 && request_ && closeAt_ == UINT64_MAX)
        closeAt_ = Now() + kGraceMicroseconds;
      break;
    default:
      break;
  }
  return true;
}

void DbusMenu::ReplyHeld() {
  if (held_ == nullptr) return;
  sd_bus_message* call = held_;
  held_ = nullptr;
  hostBehind_ = false;
  if (!heldGroup_) {
    sd_bus_reply_method_return(call, "b", static_cast<int>(needUpdate_));
  } else {
    sd_bus_message* reply = nullptr;
    const int32_t root = 0;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', &root, needUpdate_ ? sizeof(root) : 0);
    if (r >= 0)
      r = sd_bus_message_append_array(reply, 'i', heldErrors_.data(),
                                      heldErrors_.size() * sizeof(int32_t));
    if (r >= 0) sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
  }
  sd_bus_message_unref(call);
  heldErrors_.clear();
  needUpdate_ = false;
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

void DbusMenu::Finish(int32_t outcome) {
  std::unique_ptr<Request> request = std::move(request_);
  closeAt_ = UINT64_MAX;
  Export(standingLayout_);
  request->flight->End(outcome);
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
