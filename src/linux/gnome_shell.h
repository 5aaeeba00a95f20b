// Which connection on the session bus is GNOME Shell's, kept up to date.
//
// GNOME's AppIndicator extension calls AboutToShow of an item's root menu
// each time it attaches the menu (when the item registers, is shown again or
// the shell restarts), with no one opening it, and says "opened" before the
// AboutToShow of a real opening. Qt's importer (lxqt-panel, Plasma) calls the
// same AboutToShow for every real opening and says "opened" only after its
// reply. The calls look alike, so the menu tells the two apart by who sends
// them.
#ifndef QUILLBOX_LINUX_GNOME_SHELL_H_
#define QUILLBOX_LINUX_GNOME_SHELL_H_

#include <systemd/sd-bus.h>

#include <functional>
#include <string>

namespace linux_tray {

class GnomeShell {
 public:
  GnomeShell() = default;
  ~GnomeShell();
  GnomeShell(const GnomeShell&) = delete;
  GnomeShell& operator=(const GnomeShell&) = delete;

  // Asks the bus who owns org.gnome.Shell and follows its changes; the
  // answers are handled on the connection's thread. A negative errno when
  // the requests could not be queued.
  int Watch(sd_bus* bus);
  // Whether a message's sender is GNOME Shell.
  bool Sent(sd_bus_message* message) const;
  // Whether GNOME Shell runs on the bus.
  bool present() const { return !owner_.empty(); }
  // Called on the connection's thread when present() changes.
  void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  static int OnOwner(sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int OnOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*);

  void SetOwner(const char* owner);

  std::function<void()> changed_;
  sd_bus_slot* match_ = nullptr;
  sd_bus_slot* ask_ = nullptr;
  std::string owner_;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_GNOME_SHELL_H_
