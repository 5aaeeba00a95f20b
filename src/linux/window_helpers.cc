// The window helpers on X11: other programs' top-level windows, found by
// their title (see window_finder.h), shown, hidden and asked about. They
// never touch a tray. Each call opens a connection of its own, so nothing
// is kept between calls; a window is named by its title only.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <memory>
#include <string>

#include "linux/window_finder.h"
#include "linux/x11_connection.h"
#include "platform.h"

namespace platform {
namespace {

using linux_tray::kNetWmState;
using linux_tray::kNetWmStateHidden;
using linux_tray::StateOf;
using linux_tray::WindowFinder;
using linux_tray::WindowProperty;
using linux_tray::WindowState;
using linux_tray::X11Connection;

// Showing and hiding under a window manager take effect once the manager has
// seen the request; the helpers wait for that, but never longer than this.
constexpr int kSettleMs = 1000;

void SleepMs(long ms) {
  timespec pause = {0, ms * 1000000L};
  nanosleep(&pause, nullptr);
}

// Waits until the window manager has acted on a show or hide, so that the
// state read right after the call is the new one, as on Windows where
// ShowWindow returns once it is done. Gives the state then; a window that
// went away meanwhile does not exist.
WindowState Settle(X11Connection& connection, WindowFinder& finder,
                   Window window, bool wantVisible) {
  WindowState state;
  for (int waited = 0;; waited += 5) {
    connection.Sync();
    state = StateOf(connection, finder, window);
    if (!state.exists || state.visible == wantVisible || waited >= kSettleMs)
      return state;
    SleepMs(5);
  }
}

// A window mapped again is shown in the normal state, not in the iconic one
// it may ask for in its hints, and without the hidden mark a manager may
// have left on it: showing restores, as SW_SHOWNORMAL does.
void AskForNormalState(X11Connection& connection, WindowFinder& finder,
                       Window window) {
  Display* display = connection.display();
  XWMHints* hints = XGetWMHints(display, window);
  if (hints != nullptr) {
    if ((hints->flags & StateHint) && hints->initial_state == IconicState) {
      hints->initial_state = NormalState;
      XSetWMHints(display, window, hints);
    }
    XFree(hints);
  }
  WindowProperty net(display, window, finder.atom(kNetWmState), XA_ATOM);
  if (net.format() != 32 || net.count() == 0) return;
  std::basic_string<unsigned long> kept;
  for (unsigned long i = 0; i < net.count(); i++) {
    if (net.longs()[i] != finder.atom(kNetWmStateHidden))
      kept.push_back(net.longs()[i]);
  }
  if (kept.size() == net.count()) return;
  XChangeProperty(display, window, finder.atom(kNetWmState), XA_ATOM, 32,
                  PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kept.data()),
                  static_cast<int>(kept.size()));
}

// Withdrawing (an unmap, and the synthetic UnmapNotify ICCCM asks for)
// also takes an iconic window, which is unmapped already, away from the
// manager; without a manager it is a plain unmap. False unless the window
// went with it.
bool Withdraw(X11Connection& connection, WindowFinder& finder, Window window) {
  Display* display = connection.display();
  XWithdrawWindow(display, window, DefaultScreen(display));
  return !Settle(connection, finder, window, false).exists;
}

void MapNormal(X11Connection& connection, WindowFinder& finder, Window window) {
  AskForNormalState(connection, finder, window);
  XMapRaised(connection.display(), window);
  Settle(connection, finder, window, true);
}

// What a helper is about to change: the window with the title and whether
// it is shown, or none (no X display, no such window, or one destroyed
// during the call).
class Target {
 public:
  explicit Target(const std::string& title) {
    // The finder asks the display for its atoms, so it needs one.
    if (connection_.display() == nullptr) return;
    finder_ = std::make_unique<WindowFinder>(connection_);
    window_ = finder_->Find(title);
    if (window_ != None) before_ = StateOf(connection_, *finder_, window_);
  }
  bool found() const { return window_ != None && before_.exists; }
  bool visible() const { return before_.visible; }
  bool Withdraw() { return ::platform::Withdraw(connection_, *finder_, window_); }
  void MapNormal() { ::platform::MapNormal(connection_, *finder_, window_); }

 private:
  X11Connection connection_;
  std::unique_ptr<WindowFinder> finder_;
  Window window_ = None;
  WindowState before_;
};

}  // namespace

// True when the window was hidden before the call, or when there is no such
// window (none on this display, or no X display at all); a window destroyed
// during the call counts as none.
bool ToggleWindow(const std::string& title) {
  Target target(title);
  if (!target.found()) return true;
  if (target.visible()) return target.Withdraw();
  target.MapNormal();
  return true;
}

bool ShowWindowTitled(const std::string& title) {
  Target target(title);
  if (!target.found()) return true;
  if (target.visible()) return false;
  target.MapNormal();
  return true;
}

bool HideWindowTitled(const std::string& title) {
  Target target(title);
  if (!target.found() || !target.visible()) return true;
  return target.Withdraw();
}

bool IsWindowVisible(const std::string& title) {
  X11Connection connection;
  if (connection.display() == nullptr) return false;
  WindowFinder finder(connection);
  const Window window = finder.Find(title);
  return window != None && StateOf(connection, finder, window).visible;
}

// A minimized window that is hidden is not reported as minimized: nobody
// can see it in either state, and withdrawing it ends its iconic state.
bool IsWindowMinimized(const std::string& title) {
  X11Connection connection;
  if (connection.display() == nullptr) return false;
  WindowFinder finder(connection);
  const Window window = finder.Find(title);
  if (window == None) return false;
  const WindowState state = StateOf(connection, finder, window);
  return state.visible && state.minimized;
}

}  // namespace platform
