#include "linux/x11_pointer.h"

#include <X11/Xlib.h>

#include <cstdlib>

#include "linux/bus_connection.h"
#include "linux/x11_errors.h"

bool linux_tray::PointerPosition(platform::EventPoint* point) {
  *point = {};
  // In a Wayland session the X display, if any, is Xwayland's, whose
  // pointer is wherever an X program last had it, not where the user is.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && wayland[0] != '\0') return false;
  Display* display = OpenTrappedDisplay();
  if (display == nullptr) return false;
  Window root = DefaultRootWindow(display), child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  const bool found = XQueryPointer(display, root, &root, &child, &rootX,
                                   &rootY, &x, &y, &mask);
  CloseTrappedDisplay(display);
  if (!found) return false;
  point->x = rootX;
  point->y = rootY;
  return true;
}

void linux_tray::ReportAtPointer(BusConnection* connection,
                                 const platform::EventSink& sink,
                                 platform::TrayEvent event) {
  connection->Defer([sink, event]() -> std::function<void()> {
    platform::EventPoint point;
    PointerPosition(&point);
    return [sink, event, point] { sink(event, point); };
  });
}
