// A short-lived connection to the X server of $DISPLAY for one call of the
// window helpers, with X errors caught instead of ending the process.
#ifndef QUILLBOX_LINUX_X11_CONNECTION_H_
#define QUILLBOX_LINUX_X11_CONNECTION_H_

#include <X11/Xlib.h>

namespace linux_tray {

// Opens $DISPLAY with its X errors noted for it rather than ending the
// process (see x11_errors.h): another program's window can be destroyed
// between any two of our requests, and a connection that breaks (the server
// gone in the middle of a call) is only marked as broken. Several may live
// at once, on any threads, each used by one thread at a time.
class X11Connection {
 public:
  X11Connection();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // Null when there is no X display: DISPLAY is not set (a Wayland session
  // without Xwayland, or a console) or names a server that cannot be reached.
  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // True when an X error arrived for this connection since the last call.
  // Requests that wait for a reply report their errors before they return;
  // for the others, Sync() first.
  bool TakeError();
  void Sync();

 private:
  Display* display_ = nullptr;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_X11_CONNECTION_H_
