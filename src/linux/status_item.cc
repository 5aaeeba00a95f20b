#include "linux/status_item.h"

#include <cstring>

#include "linux/dbus_menu.h"

namespace linux_tray {

// Names the object both when it is registered and in its signals, so a host can match a signal to
// the item it reads.
const char kItemPath[] = "/StatusNotifierItem";

namespace {

const char kInterface[] = "org.kde.StatusNotifierItem";

// Shared by the icon and the tooltip. An empty list still writes an empty array, which the reply's
// signature requires.
int AppendPixmaps(sd_bus_message* reply, const Pixmaps& pixmaps) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const Pixmap& pixmap : pixmaps) {
    // Stops after a picture that failed, before another struct is opened in a broken message.
    if (r < 0) return r;
    r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
    if (r >= 0)
      r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(),
                                      pixmap.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

}  // namespace

// The three methods that stand for clicks carry the pointer's position in
// screen coordinates; Scroll and the newer token method are answered and
// otherwise ignored.
const sd_bus_vtable StatusItem::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("Status", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("IconName", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetIconPixmap, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetToolTip, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("ItemIsMenu", "b", GetItemIsMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", GetMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    // Ayatana's label beside the icon, which the hosts that draw a text
    // there read (GNOME Shell's AppIndicator extension, xfce's indicator
    // plugin); StatusNotifierItem's Title is a name, which most hosts show
    // only in lists and tooltips.
    SD_BUS_PROPERTY("XAyatanaLabel", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("XAyatanaLabelGuide", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_METHOD("Activate", "ii", "", OnActivate, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", OnActivate, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", OnActivate, 0),
    SD_BUS_METHOD("Scroll", "is", "", OnIgnored, 0),
    SD_BUS_METHOD("ProvideXdgActivationToken", "s", "", OnIgnored, 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_SIGNAL("XAyatanaNewLabel", "ss", 0),
    SD_BUS_VTABLE_END};

// Releasing the slot takes the object off the bus, so no later call reaches a destroyed item. The
// slot is null if Export never succeeded, which the unref accepts.
StatusItem::~StatusItem() { sd_bus_slot_unref(slot_); }

// Registers this object's address as the userdata of every callback, so the item must not move
// while the slot lives. A failure returns a negative errno and leaves the slot null, which keeps
// Signal silent.
int StatusItem::Export(sd_bus* bus) {
  bus_ = bus;
  return sd_bus_add_object_vtable(bus, &slot_, kItemPath, kInterface, kVtable,
                                  this);
}

void StatusItem::SetPixmaps(SharedPixmaps pixmaps) {
  pixmaps_ = std::move(pixmaps);
  Signal("NewIcon");
}

void StatusItem::SetToolTip(std::string text) {
  toolTip_ = std::move(text);
  Signal("NewToolTip");
  if (!titled_) Signal("NewTitle");
}

void StatusItem::SetTitle(std::string text) {
  title_ = std::move(text);
  titled_ = true;
  Signal("NewTitle");
  if (slot_ != nullptr)
    sd_bus_emit_signal(bus_, kItemPath, kInterface, "XAyatanaNewLabel", "ss",
                       title_.c_str(), "");
}

void StatusItem::SetActive(bool active) {
  active_ = active;
  // Unlike the other signals this one carries its value, which must stay the same word that
  // GetText gives for Status.
  Signal("NewStatus", "s", active ? "Active" : "Passive");
}

void StatusItem::Signal(const char* member, const char* types, const char* text) {
  if (slot_ == nullptr) return;
  // A null signature makes a signal without a body; the text is passed only when a signature tells
  // sd-bus to read it.
  if (types == nullptr)
    sd_bus_emit_signal(bus_, kItemPath, kInterface, member, nullptr);
  else
    sd_bus_emit_signal(bus_, kItemPath, kInterface, member, types, text);
}

int StatusItem::GetText(sd_bus*, const char*, const char*, const char* property,
                        sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* item = static_cast<StatusItem*>(userdata);
  const char* value = "";
  if (std::strcmp(property, "Category") == 0) value = "ApplicationStatus";
  else if (std::strcmp(property, "Id") == 0) value = item->id_.c_str();
  else if (std::strcmp(property, "Title") == 0) value = item->titled_ ? item->title_.c_str() : item->toolTip_.c_str();
  else if (std::strcmp(property, "XAyatanaLabel") == 0) value = item->title_.c_str();
  else if (std::strcmp(property, "Status") == 0) value = item->active_ ? "Active" : "Passive";
  return sd_bus_message_append(reply, "s", value);
}

// A left click is a click, not a request for the menu.
int StatusItem::GetItemIsMenu(sd_bus*, const char*, const char*, const char*,
                              sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 0);
}

// Every tray exports a menu, empty while the script has none, because a
// host that finds no menu on an item draws a menu of its own on a right
// click, and the item can then neither hear nor prevent it.
int StatusItem::GetMenu(sd_bus*, const char*, const char*, const char*,
                        sd_bus_message* reply, void*, sd_bus_error*) {
  // The type is an object path, so sd-bus rejects a value that is not a well-formed path.
  return sd_bus_message_append(reply, "o", kMenuPath);
}

int StatusItem::GetIconPixmap(sd_bus*, const char*, const char*, const char*,
                              sd_bus_message* reply, void* userdata,
                              sd_bus_error*) {
  const SharedPixmaps& pixmaps = static_cast<StatusItem*>(userdata)->pixmaps_;
  return AppendPixmaps(reply, pixmaps ? *pixmaps : Pixmaps());
}

// The tooltip is text alone: no icon name, no pictures, and the text as the
// title, which is the part every host shows.
int StatusItem::GetToolTip(sd_bus*, const char*, const char*, const char*,
                           sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* item = static_cast<StatusItem*>(userdata);
  // The fields must follow the signature in order: icon name, pictures, title, description. The
  // tooltip text fills the third and the last stays blank.
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "");
  if (r >= 0) r = AppendPixmaps(reply, Pixmaps());
  if (r >= 0) r = sd_bus_message_append(reply, "ss", item->toolTip_.c_str(), "");
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

// Handles three methods with the same arguments. ContextMenu with 10 and 20 gives a right click at
// (10, 20), SecondaryActivate a middle click, and Activate keeps the default click. If the
// arguments cannot be read, the negative result goes back to sd-bus and no event is raised.
int StatusItem::OnActivate(sd_bus_message* call, void* userdata, sd_bus_error*) {
  auto* item = static_cast<StatusItem*>(userdata);
  int32_t x = 0, y = 0;
  const int r = sd_bus_message_read(call, "ii", &x, &y);
  if (r < 0) return r;
  const char* member = sd_bus_message_get_member(call);
  platform::TrayEvent event = platform::TrayEvent::kClick;
  if (std::strcmp(member, "SecondaryActivate") == 0)
    event = platform::TrayEvent::kMiddleClick;
  else if (std::strcmp(member, "ContextMenu") == 0)
    event = platform::TrayEvent::kRightClick;
  // The sink runs before the reply is made, so the host's call is not answered until it returns.
  item->sink_(event, platform::EventPoint{x, y});
  return sd_bus_reply_method_return(call, nullptr);
}

// An empty reply tells the host that the call succeeded, where an undeclared method would earn it
// an error. The arguments are left unread.
int StatusItem::OnIgnored(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, nullptr);
}

}  // namespace linux_tray
