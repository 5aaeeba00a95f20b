// The boundary between the JavaScript-facing NodeTray and a desktop.
//
// A platform backend gives each NodeTray one platform::Tray: the icon with
// its picture, tooltip and balloons, the thread that serves the desktop's
// messages for it, and its popup menus. It reports what happens to the icon
// through an EventSink, from its own thread; the JavaScript side carries the
// events over to the JavaScript thread. Besides trays, a backend provides
// the window helpers (free functions that never touch a tray), the menu
// builder and the process-wide hooks for the ways a process ends.
//
// Every Tray method is called on the JavaScript thread. Text is UTF-8; the
// backend converts it to what its desktop takes. A method that fails returns
// false and leaves the reason in LastErrorCode().
#ifndef QUILLBOX_PLATFORM_H_
#define QUILLBOX_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "icon_source.h"
#include "menu_model.h"

namespace platform {

enum class TrayEvent {
  kClick,
  kRightClick,
  kBalloonClick,
  // The left button's second press of a double click; the first press was
  // a kClick.
  kDoubleClick,
  kMiddleClick,
  // The keyboard asked for the icon's context menu, where the shell says so.
  kContextMenu,
  // The desktop's notification area came back (the shell restarted): the
  // icon has to be added again.
  kShellRestarted,
  // The display's scale or the taskbar's theme may have changed, so the
  // picture that fits may be another one now.
  kLookChanged,
  // The tray's thread or window ended without being asked to (closed or
  // destroyed from outside); the tray can do nothing more.
  kLost,
  // The shell showed a balloon of this icon, took it away (closed by the
  // user, or gone with the icon), or let it time out. The shell does not say
  // which balloon it means.
  kBalloonShow,
  kBalloonHide,
  kBalloonTimeout,
  // The pointer moved over the icon; the desktop may report many of these.
  kMouseMove,
  // The pointer came to rest over the icon, and left it again: the moments
  // a shell would open and close a rich popup of its own for the icon.
  kMouseEnter,
  kMouseLeave,
  // The keyboard selected the focused icon (Enter or Space); its point is
  // where the desktop anchors the icon, not the pointer.
  kKeySelect,
  // A left press held back for the double-click time, with no second press
  // in it: the kClick it stands for, late. Only with TrayOptions'
  // clickDelay, and only where the desktop reports double clicks.
  kHeldClick,
};

// Where the pointer was, in screen pixels, when the desktop reported an
// event.
struct EventPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// A GUID the desktop may know the icon by across runs, in its binary
// layout.
struct IconGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

// How the desktop tells this tray's icon from others: always by the tray's
// window and id, and by `guid` as well when `hasGuid` says so.
struct TrayIdentity {
  bool hasGuid = false;
  IconGuid guid;
};

// Where the desktop shows the icon, in screen pixels.
struct Bounds {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Called on the backend's thread, in the order the events happened.
using EventSink = std::function<void(TrayEvent, EventPoint)>;

// A notification beside the icon: its words, the picture at its title and
// how it asks for attention.
struct Notification {
  // One of the system's pictures, or the notification's own (kPicture).
  enum class Icon { kNone, kInfo, kWarning, kError, kPicture };
  std::string title;
  std::string text;
  Icon icon = Icon::kInfo;
  bool sound = true;
  // Left unshown while the user does not want to be disturbed (quiet hours,
  // presentations, full-screen programs).
  bool respectQuietTime = false;
  // Dropped, rather than queued, when it cannot be shown at once.
  bool realtime = false;
  // The title's picture at the large size.
  bool largeIcon = false;
  // The notification's own picture, when `icon` is kPicture.
  IconSource picture;
};

// Called once with a popup's outcome (the chosen id, 0 when dismissed, -1
// when it was never shown), on the backend's thread.
using MenuDone = std::function<void(int32_t)>;

// A popup menu being built. Destroying one that was never handed to
// Tray::ShowMenu frees it unshown.
class Menu {
 public:
  virtual ~Menu() = default;
  // Adds the entry, with its submenu when it has one, at the end. An entry
  // that is not rich is drawn exactly as menus of id and title always were.
  virtual void Append(const menu_model::Item& item) = 0;
};

// Where a popup opens: at the pointer, at a point of the screen, or at the
// icon (for a menu the keyboard asked for; the pointer where the desktop
// cannot say where its icon is).
struct MenuPlacement {
  enum class At { kCursor, kPoint, kIcon };
  At at = At::kCursor;
  int32_t x = 0;
  int32_t y = 0;
};

std::unique_ptr<Menu> NewMenu();

// Whether `icon` can be a menu entry's picture, asked on the JavaScript
// thread before a menu is shown: bytes that are no ICO or PNG image give
// false with the reason in *error; a path is always taken, since a file
// that cannot be read gives an entry without a picture, as it gives a tray
// without one.
bool CheckMenuIcon(const IconSource& icon, std::string* error);

class Tray {
 public:
  // Stops the backend's thread if Stop() has not; never removes the icon.
  virtual ~Tray() = default;

  // Shows the icon again with the picture last set, after kShellRestarted.
  virtual bool AddIcon() = 0;
  // Removes the icon; true without a request when a process-ending path
  // removed it already.
  virtual bool RemoveIcon() = 0;
  // Makes the picture from `source` at the size and for the theme that fit
  // now, keeps the source to make it again when they change, and shows it.
  // A file that cannot be loaded gives an icon without a picture. Bytes that
  // are not an icon change nothing: false with the reason in *error (which
  // is otherwise left empty; a false without one is the shell's refusal).
  virtual bool SetIcon(const IconSource& source, std::string* error) = 0;
  // Makes the picture again if the size or theme that fits has changed
  // since it was made, and shows it; true when nothing needed doing.
  virtual bool RefreshIcon() = 0;
  virtual bool SetToolTip(const std::string& text) = 0;
  // The text a desktop may draw beside the icon; one that draws none
  // ignores it.
  virtual void SetTitle(const std::string& text) = 0;
  // Whether the script listens for the tray's right clicks. A desktop that
  // opens no menu without a visible entry, and opens an item's menu on a
  // left click as well, is shown an entry for a tray without a menu only
  // while someone listens, so that a left click stays a click otherwise.
  virtual void ListenForRightClicks(bool /*listening*/) {}
  // Hides the icon or shows it again in its place, keeping its picture,
  // tooltip and events; AddIcon keeps what was last set.
  virtual bool SetVisible(bool visible) = 0;
  // False, without a request, when the tray has no window to show it by.
  virtual bool ShowBalloon(const std::string& title, const std::string& text,
                           uint32_t milliseconds) = 0;
  // Shows the notification, taking the place of any earlier balloon of this
  // icon; false when the tray has no window or the shell refused it, or,
  // with the reason in `pictureError`, when the notification's own picture
  // could not be made.
  virtual bool ShowNotification(const Notification& notification,
                                std::string* pictureError) = 0;
  // Takes this icon's balloon away, shown or waiting to be shown.
  virtual bool HideBalloon() = 0;
  // Hands the menu over and shows it on the tray's thread; `done` then hears
  // the outcome. False when it cannot be shown (another popup is in flight
  // in this process, or the tray has stopped): the menu is freed unshown and
  // `done` is not called.
  // A `standing` menu is the tray's context menu, which UpdateMenu changes
  // while it is open.
  virtual bool ShowMenu(std::unique_ptr<Menu> menu,
                        const MenuPlacement& placement, bool standing,
                        MenuDone done) = 0;
  // Changes the titles, accelerators, pictures, ids, checks and enabled
  // states of this tray's open standing menu in place to those of `items`,
  // when they have its shape (menu_model::SameShape);
  // otherwise, or with no standing menu open, nothing changes. Does not
  // wait.
  virtual void UpdateMenu(menu_model::Items items) = 0;
  // Closes this tray's menu, the popup or the standing one, as if it had
  // been dismissed: its `done` hears 0. A menu handed over that the
  // backend's thread has not taken yet is never shown; one it has taken
  // closes as soon as it shows. Does not wait; with no menu in flight
  // nothing happens. A desktop that draws the menus itself may be unable to close
  // one, and then does nothing.
  virtual void CloseMenu() {}
  // Called once the script's listeners have heard a kRightClick or a
  // kContextMenu and any menu they asked for was handed to ShowMenu. A
  // desktop that waits for the application before it draws its own menu of
  // the icon draws it now; elsewhere nothing is waiting.
  virtual void ContextMenuHandled() {}
  // Whether a menu handed over now could open at all, other menus in
  // flight aside. A desktop that opens an application's menus only on its
  // own clicks says no outside the listeners of such a click.
  virtual bool OpensMenusNow() { return true; }
  // Gives the keyboard focus back to the notification area, on the icon.
  // False when the desktop refused it, and, without a request, where the
  // desktop has no such request.
  virtual bool Focus() { return false; }
  // Where the icon is on the screen; false when the desktop cannot say.
  virtual bool GetBounds(Bounds* bounds) = 0;
  // The top-left corner, in screen pixels, of a window of `width` by
  // `height` pixels placed next to the icon on the taskbar's side and inside
  // the work area of the icon's monitor; false when the desktop cannot say
  // where the icon is.
  virtual bool Anchor(int32_t width, int32_t height, EventPoint* corner) = 0;
  // Ends the tray's thread, closing an open menu first; waits for it.
  virtual void Stop() = 0;
};

// What a tray starts with.
struct TrayOptions {
  IconSource icon;
  TrayIdentity identity;
  // A left press is held back for the system's double-click time and
  // reported as kHeldClick when no second press follows, or not at all when
  // one does (the kDoubleClick then stands alone). A desktop that never
  // reports double clicks reports kClick at once, as without it.
  bool clickDelay = false;
};

// Why StartTray failed: a short description and the system's error code,
// or, when the icon's bytes are not an icon, the reason in `iconError`.
struct StartError {
  const char* what = nullptr;
  unsigned long code = 0;
  std::string iconError;
  // The Error's `code` for a failure scripts are expected to tell apart
  // (such as a desktop with nothing to show trays); `what` is then the whole
  // message and `code` is not shown.
  const char* name = nullptr;
};

// Starts the thread and window of tray `id`, waits until they are ready and
// shows the icon with its picture. Null with `error` set on failure, with
// nothing left running and no icon shown. A desktop that refuses the
// identity's GUID gets the icon by its plain id, and the tray keeps to that.
std::unique_ptr<Tray> StartTray(uint32_t id, const TrayOptions& options,
                                EventSink sink, StartError* error);

// Whether the desktop has a notification area that would show a tray's
// icon now, asked without making a tray; false with what is missing in
// *reason. Any thread; it may wait briefly, and boundedly, for the
// desktop's answer.
bool TrayAvailable(std::string* reason);

// The last failure of a call on this thread, as the system numbers it.
unsigned long LastErrorCode();

// The window helpers: other programs' windows, found by their whole title.
bool ToggleWindow(const std::string& title);
// The two halves of ToggleWindow, each doing nothing to a window already
// in the state asked for; their results are ToggleWindow's: true when the
// window was hidden before the call, or when there is no such window.
bool ShowWindowTitled(const std::string& title);
bool HideWindowTitled(const std::string& title);
bool IsWindowVisible(const std::string& title);
bool IsWindowMinimized(const std::string& title);

// Process-wide. Set up once, on the main thread, when the main environment
// loads the module.
void InstallProcessHooks();
// Whether the calling thread is the one the process started on.
bool IsProcessMainThread();
// Whether the script listens for the console's interrupt (SIGINT) and break
// (SIGBREAK) signals; a signal nobody listens for ends the process.
void NoteSignalListeners(bool interrupt, bool brk);

}  // namespace platform

#endif  // QUILLBOX_PLATFORM_H_
