#include "linux/work_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>

#include "linux/x11_connection.h"

namespace linux_tray {
namespace {

// Panels are top-level windows; under a window manager that frames them
// they are one level further down.
constexpr int kTreeDepth = 2;

// A CARDINAL[] property of at least `wanted` items, read into `out`.
bool ReadCardinals(Display* display, Window window, Atom name,
                   unsigned long wanted, unsigned long skip, long* out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool read =
      XGetWindowProperty(display, window, name, skip, wanted, False,
                         XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success;
  const bool found = read && data != nullptr && type == XA_CARDINAL &&
                     format == 32 && count >= wanted;
  // Xlib hands 32-bit items over as longs.
  if (found) std::copy_n(reinterpret_cast<long*>(data), wanted, out);
  if (data != nullptr) XFree(data);
  return found;
}

// The room reserved at each side (left, right, top, bottom), the largest
// any window below `parent` asks for.
void CollectStruts(Display* display, Window parent, int depth, Atom partial,
                   Atom plain, long reserved[4]) {
  Window root = None, up = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
  for (unsigned int i = 0; i < count; i++) {
    XWindowAttributes attributes;
    // An unmapped panel (a hidden one, or one that is gone) reserves nothing.
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    long strut[12] = {};
    if (ReadCardinals(display, children[i], partial, 12, 0, strut) ||
        ReadCardinals(display, children[i], plain, 4, 0, strut)) {
      for (int side = 0; side < 4; side++)
        reserved[side] = std::max(reserved[side], strut[side]);
    } else if (depth + 1 < kTreeDepth) {
      CollectStruts(display, children[i], depth + 1, partial, plain, reserved);
    }
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

bool ScreenAndWorkArea(flyout::Rect* screen, flyout::Rect* workArea) {
  X11Connection connection;
  Display* display = connection.display();
  if (display == nullptr) return false;
  const Window root = connection.root();
  const int screenNumber = DefaultScreen(display);
  *screen = {0, 0, DisplayWidth(display, screenNumber),
             DisplayHeight(display, screenNumber)};
  *workArea = *screen;
  long desktop = 0;
  if (!ReadCardinals(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False),
                     1, 0, &desktop))
    desktop = 0;
  long area[4] = {};
  if (desktop >= 0 && desktop < INT_MAX / 4 &&
      ReadCardinals(display, root, XInternAtom(display, "_NET_WORKAREA", False),
                    4, static_cast<unsigned long>(desktop) * 4, area) &&
      area[2] > 0 && area[3] > 0) {
    workArea->left = static_cast<int32_t>(area[0]);
    workArea->top = static_cast<int32_t>(area[1]);
    workArea->right = static_cast<int32_t>(area[0] + area[2]);
    workArea->bottom = static_cast<int32_t>(area[1] + area[3]);
  } else {
    long reserved[4] = {};
    CollectStruts(display, root, 0,
                  XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                  XInternAtom(display, "_NET_WM_STRUT", False), reserved);
    workArea->left = static_cast<int32_t>(std::min<long>(reserved[0], screen->right));
    workArea->right = static_cast<int32_t>(std::max<long>(screen->right - reserved[1], workArea->left));
    workArea->top = static_cast<int32_t>(std::min<long>(reserved[2], screen->bottom));
    workArea->bottom = static_cast<int32_t>(std::max<long>(screen->bottom - reserved[3], workArea->top));
  }
  // An X error (a window gone between two requests) leaves what was read.
  connection.TakeError();
  return true;
}

}  // namespace linux_tray
