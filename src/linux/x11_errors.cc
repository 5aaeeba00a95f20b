#include "linux/x11_errors.h"

#include <mutex>
#include <unordered_map>

namespace linux_tray {
namespace {

// The displays opened here, each with whether an error came for it since
// it was last asked. Xlib calls the handlers on the thread whose request
// failed, with no lock of ours held, so the map has a lock of its own that
// is never held across an Xlib call.
std::mutex trappedLock;
std::unordered_map<Display*, bool>& Trapped() {
  static auto* trapped = new std::unordered_map<Display*, bool>();
  return *trapped;
}

// Handlers that another part of the process had put in place before ours,
// or null when Xlib's defaults were there: those are never called, since
// they end the process.
XErrorHandler earlierHandler = nullptr;
XIOErrorHandler earlierIOHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> hold(trappedLock);
    auto found = Trapped().find(display);
    if (found != Trapped().end()) {
      found->second = true;
      return 0;
    }
  }
  return earlierHandler != nullptr ? earlierHandler(display, event) : 0;
}

// Returning from both the I/O error handler and the display's exit handler
// leaves the display marked as broken: every later request on it fails at
// once, so the call ends as if the window were not there.
int OnIOError(Display* display) {
  {
    std::lock_guard<std::mutex> hold(trappedLock);
    if (Trapped().count(display) != 0) return 0;
  }
  return earlierIOHandler != nullptr ? earlierIOHandler(display) : 0;
}

void OnConnectionLost(Display*, void*) {}

// Setting a null handler puts Xlib's default in place and gives the one
// that was there, so the default's own address shows whether that was a
// handler of someone else's or the default.
void InstallHandlers() {
  const XErrorHandler before = XSetErrorHandler(nullptr);
  const XErrorHandler xlibDefault = XSetErrorHandler(OnXError);
  if (before != xlibDefault && before != OnXError) earlierHandler = before;
  const XIOErrorHandler beforeIO = XSetIOErrorHandler(nullptr);
  const XIOErrorHandler xlibDefaultIO = XSetIOErrorHandler(OnIOError);
  if (beforeIO != xlibDefaultIO && beforeIO != OnIOError) earlierIOHandler = beforeIO;
}

}  // namespace

Display* OpenTrappedDisplay() {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  XSetIOErrorExitHandler(display, OnConnectionLost, nullptr);
  std::lock_guard<std::mutex> hold(trappedLock);
  Trapped()[display] = false;
  return display;
}

void CloseTrappedDisplay(Display* display) {
  // Errors of requests still in the buffer are noted while the display is
  // still known; the ones XCloseDisplay's own flush may bring are ignored
  // like those of any display not ours.
  XSync(display, False);
  {
    std::lock_guard<std::mutex> hold(trappedLock);
    Trapped().erase(display);
  }
  XCloseDisplay(display);
}

bool TakeTrappedError(Display* display) {
  std::lock_guard<std::mutex> hold(trappedLock);
  auto found = Trapped().find(display);
  if (found == Trapped().end()) return false;
  const bool seen = found->second;
  found->second = false;
  return seen;
}

}  // namespace linux_tray
