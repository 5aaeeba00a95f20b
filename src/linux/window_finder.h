// Other programs' top-level windows on X11, found by their whole title with
// letter case ignored, as FindWindowW finds them on Windows, and the state
// they are in as Windows would tell it. Nothing here changes a window.
#ifndef QUILLBOX_LINUX_WINDOW_FINDER_H_
#define QUILLBOX_LINUX_WINDOW_FINDER_H_

#include <X11/Xlib.h>

#include <climits>
#include <string>

#include "linux/x11_connection.h"

namespace linux_tray {

enum AtomIndex {
  kUtf8String,
  kNetWmName,
  kNetClientList,
  kNetWmState,
  kNetWmStateHidden,
  kWmState,
  kAtomCount,
};

// One property of a window, freed with the object. Empty when the window has
// no such property, has it of another type or format, or is gone.
class WindowProperty {
 public:
  WindowProperty(Display* display, Window window, Atom name, Atom type) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long after = 0;
    // LONG_MAX / 4 reads the whole property, whatever its length.
    const bool read =
        XGetWindowProperty(display, window, name, 0, LONG_MAX / 4, False, type,
                           &actualType, &actualFormat, &count_, &after,
                           &data_) == Success;
    if (!read) data_ = nullptr;
    found_ = data_ != nullptr && actualType == type;
    format_ = found_ ? actualFormat : 0;
  }
  ~WindowProperty() {
    if (data_ != nullptr) XFree(data_);
  }
  WindowProperty(const WindowProperty&) = delete;
  WindowProperty& operator=(const WindowProperty&) = delete;

  bool found() const { return found_; }
  unsigned long count() const { return found_ ? count_ : 0; }
  int format() const { return format_; }
  const unsigned char* bytes() const { return data_; }
  // Xlib hands 32-bit items over as longs.
  const unsigned long* longs() const {
    return reinterpret_cast<const unsigned long*>(data_);
  }

 private:
  unsigned char* data_ = nullptr;
  unsigned long count_ = 0;
  int format_ = 0;
  bool found_ = false;
};

class WindowFinder {
 public:
  explicit WindowFinder(const X11Connection& connection);

  Atom atom(AtomIndex index) const { return atoms_[index]; }
  bool managed() const { return managed_; }

  // The window titled `title`: first among the windows the window manager
  // lists, then, since a hidden window drops out of that list and without a
  // manager there is none, in the window tree below the root. None when no
  // window has that title. The title ends at its first NUL, as it does for
  // FindWindowW.
  Window Find(const std::string& title);

  // The window's title as UTF-8; false when it has none. EWMH's _NET_WM_NAME
  // is UTF-8 already; WM_NAME is Latin-1 (STRING) or, from older toolkits,
  // compound text, which Xlib converts.
  bool Title(Window window, std::string* title);

 private:
  bool Matches(Window window);
  Window SearchTree(Window parent, int depth);

  Display* display_;
  Window root_;
  Atom atoms_[kAtomCount] = {};
  bool managed_ = false;
  std::u32string wanted_;
};

// What Windows would call the window's state. A minimized window is still
// visible there (it is on the taskbar), so under a window manager a window
// counts as visible in the normal and in the iconic state, and as hidden
// only once withdrawn; without a manager, visible means mapped.
struct WindowState {
  bool exists = false;
  bool visible = false;
  bool minimized = false;
};

WindowState StateOf(X11Connection& connection, WindowFinder& finder,
                    Window window);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_WINDOW_FINDER_H_
