#include "linux/x11_connection.h"

#include <cstdlib>
#include <mutex>

namespace linux_tray {
namespace {

// Guarded by the lock every X11Connection holds for its whole life.
std::mutex connectionLock;
Display* trappedDisplay = nullptr;
bool errorSeen = false;
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIOHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event) {
  if (display == trappedDisplay) {
    errorSeen = true;
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

// When the connection breaks (the server went away in the middle of a
// call), Xlib calls the process's I/O error handler and then the display's
// exit handler, and its defaults for both end the process. Returning from
// both instead leaves the display marked as broken: every later request on
// it fails at once, so the call ends as if the window were not there.
int OnIOError(Display* display) {
  if (display == trappedDisplay) return 0;
  return previousIOHandler != nullptr ? previousIOHandler(display) : 0;
}

void OnConnectionLost(Display*, void*) {}

}  // namespace

X11Connection::X11Connection() {
  // An empty DISPLAY would make Xlib try its own default, which is not what
  // a session without X means.
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return;
  connectionLock.lock();
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    connectionLock.unlock();
    return;
  }
  XSetIOErrorExitHandler(display_, OnConnectionLost, nullptr);
  trappedDisplay = display_;
  errorSeen = false;
  previousHandler = XSetErrorHandler(OnXError);
  previousIOHandler = XSetIOErrorHandler(OnIOError);
}

X11Connection::~X11Connection() {
  if (display_ == nullptr) return;
  // Errors of requests still in the buffer must reach our handler, not the
  // one that is put back.
  XSync(display_, False);
  XSetErrorHandler(previousHandler);
  XSetIOErrorHandler(previousIOHandler);
  previousHandler = nullptr;
  previousIOHandler = nullptr;
  trappedDisplay = nullptr;
  XCloseDisplay(display_);
  connectionLock.unlock();
}

bool X11Connection::TakeError() {
  const bool seen = errorSeen;
  errorSeen = false;
  return seen;
}

void X11Connection::Sync() { XSync(display_, False); }

}  // namespace linux_tray
