#include "linux/gnome_shell.h"

#include <cstring>

namespace linux_tray {

namespace {

const char kShellName[] = "org.gnome.Shell";
const char kBusName[] = "org.freedesktop.DBus";

}  // namespace

GnomeShell::~GnomeShell() {
  sd_bus_slot_unref(ask_);
  sd_bus_slot_unref(match_);
}

int GnomeShell::Watch(sd_bus* bus) {
  // The change is asked for before the owner, so that no change between
  // the two is missed.
  int r = sd_bus_add_match_async(
      bus, &match_,
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.gnome.Shell'",
      OnOwnerChanged, nullptr, this);
  if (r >= 0)
    r = sd_bus_call_method_async(bus, &ask_, kBusName, "/org/freedesktop/DBus", kBusName,
                                 "GetNameOwner", OnOwner, this, "s", kShellName);
  return r;
}

bool GnomeShell::Sent(sd_bus_message* message) const {
  const char* sender = sd_bus_message_get_sender(message);
  return !owner_.empty() && sender != nullptr && owner_ == sender;
}

// No owner is an error reply, and leaves the name unknown. The call's slot
// is released with the watcher, not here: sd-bus still holds it while the
// callback runs.
int GnomeShell::OnOwner(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* shell = static_cast<GnomeShell*>(userdata);
  const char* owner = nullptr;
  if (!sd_bus_message_is_method_error(reply, nullptr) &&
      sd_bus_message_read(reply, "s", &owner) >= 0)
    shell->SetOwner(owner);
  return 0;
}

void GnomeShell::SetOwner(const char* owner) {
  const bool was = present();
  owner_ = owner != nullptr ? owner : "";
  if (present() != was && changed_) changed_();
}

// Only the bus itself tells of owners: any client may send a signal of the
// same name to this connection.
int GnomeShell::OnOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
  auto* shell = static_cast<GnomeShell*>(userdata);
  const char* sender = sd_bus_message_get_sender(signal);
  if (sender == nullptr || std::strcmp(sender, kBusName) != 0) return 0;
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &before, &after) < 0) return 0;
  if (name != nullptr && std::strcmp(name, kShellName) == 0) shell->SetOwner(after);
  return 0;
}

}  // namespace linux_tray
