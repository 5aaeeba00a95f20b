// Where the X server's pointer is, for events whose call carries no point
// (a host opening the item's menu says nothing of where it was clicked).
#ifndef QUILLBOX_LINUX_X11_POINTER_H_
#define QUILLBOX_LINUX_X11_POINTER_H_

#include "platform.h"

namespace linux_tray {

// The pointer's position on the root window of $DISPLAY; false, with the
// point left at 0, 0, when there is no X display (a Wayland session without
// Xwayland, or none at all). Opens a display of its own, so it may be called
// on any thread.
bool PointerPosition(platform::EventPoint* point);

class BusConnection;

// Tells `sink` of `event` at the pointer's position. Called by a handler of
// `connection`, under its lock: the position, X11 round trips, is looked up
// off the lock (see BusConnection::Defer), and the event goes out before
// the next message is handled, so events keep their order.
void ReportAtPointer(BusConnection* connection, const platform::EventSink& sink,
                     platform::TrayEvent event);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_X11_POINTER_H_
