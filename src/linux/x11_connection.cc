#include "linux/x11_connection.h"

#include <cstdlib>

#include "linux/x11_errors.h"

namespace linux_tray {

X11Connection::X11Connection() {
  // An empty DISPLAY would make Xlib try its own default, which is not what
  // a session without X means.
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return;
  display_ = OpenTrappedDisplay();
}

X11Connection::~X11Connection() {
  if (display_ != nullptr) CloseTrappedDisplay(display_);
}

bool X11Connection::TakeError() { return TakeTrappedError(display_); }

void X11Connection::Sync() { XSync(display_, False); }

}  // namespace linux_tray
