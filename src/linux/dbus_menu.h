// The com.canonical.dbusmenu object of one tray: the menu the host draws
// when the icon is right-clicked, and the way a choice in it comes back.
//
// The host draws the exported menu itself, at a time of its own choosing,
// and only tells the item that it opens it: AboutToShowGroup of the root
// (xfce4-panel, waybar), AboutToShow of the root (Qt's importer: lxqt-panel,
// Plasma), or an "opened" event for the root followed by AboutToShow (GNOME
// Shell, whose AboutToShow alone only attaches the menu; see
// gnome_shell.h). An opening becomes the
// tray's right click; the host's call is held until the script's listeners
// have run, so that a menu they ask for (the standing menu, or a popup) is
// exported before the host is told whether to read the menu again. Between
// openings the standing menu, as last known, is exported, so that the host
// has the right menu at hand at once.
//
// A menu ends with a choice, with the host's "closed" for the root, or with
// the next opening of any tray's menu (hosts that never say that a menu
// closed, see menu_flight.h).
//
// Every method is called under the connection's lock: the handlers on the
// connection's thread, the rest on the JavaScript thread, which wakes the
// connection afterwards so that what was queued is sent.
//
// The object's code is in three files: dbus_menu.cc exports the layout and
// signals its changes, dbus_menu_calls.cc answers the host's calls, and
// dbus_menu_opening.cc holds an opening's reply and ends its menu.
#ifndef QUILLBOX_LINUX_DBUS_MENU_H_
#define QUILLBOX_LINUX_DBUS_MENU_H_

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "linux/gnome_shell.h"
#include "linux/menu_flight.h"
#include "linux/bus_connection.h"
#include "linux/menu_layout.h"
#include "menu_model.h"
#include "platform.h"

namespace linux_tray {

extern const char kMenuPath[];

// The layout a dbusmenu exports for `items`, with the entries' pictures
// read and made PNG bytes.
menu_layout::Layout MenuLayout(const menu_model::Items& items);

class DbusMenu {
 public:
  explicit DbusMenu(platform::EventSink sink) : sink_(std::move(sink)) {}
  // Ends what is open, as End() does, without sending anything.
  ~DbusMenu();

  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Exports the object on `bus`; a negative errno on failure.
  int Export(sd_bus* bus);
  // The connection whose thread serves the object, to which a call that
  // costs in proportion to what a peer asks hands its work, so that the
  // lock is not held meanwhile. Without one the work is done at once.
  void ServeOn(BusConnection* connection) { connection_ = connection; }

  // The standing menu's items, as setMenu last gave them. They are what an
  // opening shows first; an open standing menu of their shape takes them in
  // place.
  //
  // Each menu comes with its layout (see MenuLayout), made before the lock
  // is taken: making one reads the entries' picture files.
  void SetStanding(menu_model::Items items, menu_layout::Layout layout);
  // Shows `items` in the menu the host is opening: accepted only while the
  // listeners of its right click run and before another menu was handed
  // over for it. `done` then hears the chosen id, or 0 when the menu closed
  // without a choice. A popup asked for at any other time is refused, and
  // ends every menu still waiting as a dismissal.
  bool Open(menu_model::Items items, menu_layout::Layout layout, bool standing,
            platform::MenuDone done);
  // Whether the script listens for right clicks. GNOME Shell opens no menu
  // without a visible entry, so there a tray without a menu shows one empty
  // entry, but only while someone listens: GNOME opens an item's menu on a
  // left click as well, which would otherwise take the tray's clicks.
  void ListenForRightClicks(bool listening);
  // The listeners of the right click have returned.
  void ListenerDone();
  // Whether the host is waiting for the listeners of its right click, the
  // only time a menu can be handed to it.
  bool Listening() const { return listening_; }
  // Closes what is open for the tray's end: the held reply is answered and
  // an open menu hears 0.
  void End();
  // The script closes the menu. dbusmenu has no request that closes a
  // host's menu, so the host may go on drawing it, but the menu in flight
  // ends as a dismissal and later choices in what is drawn count for
  // nothing until the host opens the menu again.
  void Close();
  // The connection's timer (see BusConnection::SetTimer).
  uint64_t Tick(uint64_t now);
  // How another tray's thread has this tray's timer run soon.
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

 private:
  struct Request {
    menu_model::Items items;
    bool standing = false;
    std::shared_ptr<MenuFlight> flight;
  };

  static const sd_bus_vtable kVtable[];
  static int OnGetLayout(sd_bus_message* call, void* userdata, sd_bus_error* error);
  static int OnGetGroupProperties(sd_bus_message* call, void* userdata,
                                  sd_bus_error* error);
  static int OnGetProperty(sd_bus_message* call, void* userdata, sd_bus_error* error);
  static int OnEvent(sd_bus_message* call, void* userdata, sd_bus_error* error);
  static int OnEventGroup(sd_bus_message* call, void* userdata, sd_bus_error* error);
  static int OnAboutToShow(sd_bus_message* call, void* userdata, sd_bus_error* error);
  static int OnAboutToShowGroup(sd_bus_message* call, void* userdata,
                                sd_bus_error* error);
  static int GetProperty(sd_bus*, const char*, const char*, const char* property,
                         sd_bus_message* reply, void* userdata, sd_bus_error*);

  // Holds the host's call until the listeners are done.
  void Hold(sd_bus_message* call, bool group, std::vector<int32_t> errors);
  // The host opens the root menu: the menus still waiting end and the right
  // click is raised.
  void HostOpens();
  // The host's "clicked", "opened", "closed" of node `id`; false for an
  // unknown node.
  bool HostEvent(sd_bus_message* call, int32_t id, const char* name);
  void ReplyHeld();
  // Makes `layout` the exported menu and tells the host what changed.
  void Export(menu_layout::Layout layout);
  // The open menu's outcome; the standing menu is exported again.
  void Finish(int32_t outcome);
  void SignalLayout();
  void SignalProperties(const std::vector<menu_layout::NodeChange>& changes);

  const platform::EventSink sink_;
  BusConnection* connection_ = nullptr;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;

  menu_layout::Layout layout_ = menu_layout::Layout::Placeholder();
  bool placeholder_ = true;
  // Whether the script listens for right clicks (see ListenForRightClicks).
  bool rightClicks_ = false;
  uint32_t revision_ = 1;
  menu_model::Items standing_;
  // The standing menu's layout, kept to be exported again after each menu
  // in flight without its pictures read again on the connection's thread.
  menu_layout::Layout standingLayout_;

  // The host's AboutToShow call of the root, while its reply waits for the
  // listeners, with what the reply is to say.
  sd_bus_message* held_ = nullptr;
  bool heldGroup_ = false;
  std::vector<int32_t> heldErrors_;
  bool needUpdate_ = false;
  uint64_t heldUntil_ = 0;
  // The layout was signalled changed while a call was held and the host
  // has not read the root's layout since.
  bool hostBehind_ = false;

  GnomeShell shell_;
  // GNOME Shell said "opened" for the root: the AboutToShow that follows
  // belongs to that opening.
  bool callFollows_ = false;

  // The right click raised and its listeners not yet done.
  bool listening_ = false;
  // A choice the host reported while the listeners ran and no menu was in
  // flight yet: the standing menu it was made in may yet be handed over.
  int32_t earlyChoice_ = -1;

  std::unique_ptr<Request> request_;
  // When a closed menu's outcome is 0, unless a choice comes first.
  uint64_t closeAt_ = UINT64_MAX;
  std::function<void()> wake_;
  // The first node id a menu of a new shape gets: hosts keep what they know
  // of a node by its id, so an id is never given to two shapes.
  int32_t nextId_ = 1;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_DBUS_MENU_H_
