// The process's one pair of Xlib error handlers, and the displays whose
// errors they note instead of ending the process.
//
// Xlib keeps a single error handler and a single I/O error handler for the
// whole process, and its defaults print the error and exit. Another
// program's window can be destroyed between any two of our requests, and
// the server can go away in the middle of a call, so every display this
// add-on opens is opened here: its errors are noted for it, and a broken
// connection is only marked as broken. The handlers are installed once and
// never taken away again, so no thread can find Xlib's default in place
// while another still uses a display, however the displays' lives overlap.
#ifndef QUILLBOX_LINUX_X11_ERRORS_H_
#define QUILLBOX_LINUX_X11_ERRORS_H_

#include <X11/Xlib.h>

namespace linux_tray {

// Opens $DISPLAY with its errors trapped; null when it cannot be opened.
// A break inside XOpenDisplay itself, before the display is known, still
// ends the process as Xlib does.
Display* OpenTrappedDisplay();

// Closes a display from OpenTrappedDisplay.
void CloseTrappedDisplay(Display* display);

// True when an X error arrived for `display` since the last call. Requests
// that wait for a reply report their errors before they return; for the
// others, XSync first.
bool TakeTrappedError(Display* display);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_X11_ERRORS_H_
