// The window helpers on X11: other programs' top-level windows, found by
// their whole title with letter case ignored, as FindWindowW finds them on
// Windows. They never touch a tray. Each call opens a connection of its own,
// so nothing is kept between calls; a window is named by its title only.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <locale.h>
#include <time.h>
#include <wctype.h>

#include <climits>
#include <memory>
#include <string>

#include "linux/x11_connection.h"
#include "platform.h"

namespace platform {
namespace {

using linux_tray::X11Connection;

// ICCCM's WM_STATE values.
constexpr long kWithdrawnState = 0;
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

// A window manager's frames put the client a few levels below the root.
constexpr int kTreeDepth = 3;

// Showing and hiding under a window manager take effect once the manager has
// seen the request; the helpers wait for that, but never longer than this.
constexpr int kSettleMs = 1000;

enum AtomIndex {
  kUtf8String,
  kNetWmName,
  kNetClientList,
  kNetWmState,
  kNetWmStateHidden,
  kWmState,
  kAtomCount,
};

const char* const kAtomNames[kAtomCount] = {
    "UTF8_STRING",   "_NET_WM_NAME",         "_NET_CLIENT_LIST",
    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "WM_STATE",
};

// The length of the UTF-8 sequence that starts with this byte, or 0 when no
// sequence starts with it.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 0;
}

// Letters compared without their case, the way Windows compares window
// titles: each character is folded to lower case by the Unicode tables of
// the C.UTF-8 locale (the process's own locale is left alone), or by ASCII
// alone where that locale is missing. Bytes that are not UTF-8 compare as
// themselves.
std::u32string FoldCase(const std::string& text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::u32string folded;
  folded.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = text[i];
    size_t length = SequenceLength(lead);
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; k++) {
      const unsigned char next = i + k < text.size() ? text[i + k] : 0;
      if ((next & 0xc0) != 0x80) {
        length = 0;
        break;
      }
      c = c << 6 | (next & 0x3f);
    }
    if (length == 0) {
      // The high bit keeps a stray byte apart from every character.
      folded.push_back(0x80000000u | lead);
      i += 1;
      continue;
    }
    if (utf8 != nullptr)
      c = towlower_l(c, utf8);
    else if (c >= 'A' && c <= 'Z')
      c += 'a' - 'A';
    folded.push_back(c);
    i += length;
  }
  return folded;
}

std::string Latin1ToUtf8(const unsigned char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; i++) {
    if (text[i] < 0x80) {
      out.push_back(static_cast<char>(text[i]));
    } else {
      out.push_back(static_cast<char>(0xc0 | text[i] >> 6));
      out.push_back(static_cast<char>(0x80 | (text[i] & 0x3f)));
    }
  }
  return out;
}

// One property of a window, freed with the object. Empty when the window has
// no such property, has it of another type or format, or is gone.
class Property {
 public:
  Property(Display* display, Window window, Atom name, Atom type) {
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
  ~Property() {
    if (data_ != nullptr) XFree(data_);
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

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
  explicit WindowFinder(const X11Connection& connection)
      : display_(connection.display()), root_(connection.root()) {
    XInternAtoms(display_, const_cast<char**>(kAtomNames), kAtomCount, False,
                 atoms_);
    // ICCCM: a window manager owns the WM_Sn selection of its screen. Without
    // one, a WM_STATE left by a manager that has gone says nothing.
    const std::string selection =
        "WM_S" + std::to_string(DefaultScreen(display_));
    managed_ =
        XGetSelectionOwner(
            display_, XInternAtom(display_, selection.c_str(), False)) != None;
  }

  Atom atom(AtomIndex index) const { return atoms_[index]; }
  bool managed() const { return managed_; }

  // The window titled `title`: first among the windows the window manager
  // lists, then, since a hidden window drops out of that list and without a
  // manager there is none, in the window tree below the root. None when no
  // window has that title. The title ends at its first NUL, as it does for
  // FindWindowW.
  Window Find(const std::string& title) {
    wanted_ = FoldCase(title.substr(0, title.find('\0')));
    Property clients(display_, root_, atom(kNetClientList), XA_WINDOW);
    if (clients.format() == 32) {
      for (unsigned long i = 0; i < clients.count(); i++) {
        if (Matches(clients.longs()[i])) return clients.longs()[i];
      }
    }
    return SearchTree(root_, 0);
  }

  // The window's title as UTF-8; false when it has none. EWMH's _NET_WM_NAME
  // is UTF-8 already; WM_NAME is Latin-1 (STRING) or, from older toolkits,
  // compound text, which Xlib converts.
  bool Title(Window window, std::string* title) {
    Property name(display_, window, atom(kNetWmName), atom(kUtf8String));
    if (name.found() && name.format() == 8) {
      title->assign(reinterpret_cast<const char*>(name.bytes()), name.count());
      return true;
    }
    XTextProperty text = {};
    if (!XGetWMName(display_, window, &text)) return false;
    bool have = true;
    if (text.value == nullptr || text.nitems == 0) {
      title->clear();
    } else if (text.encoding == XA_STRING) {
      *title = Latin1ToUtf8(text.value, text.nitems);
    } else if (text.encoding == atom(kUtf8String)) {
      title->assign(reinterpret_cast<const char*>(text.value), text.nitems);
    } else {
      char** list = nullptr;
      int count = 0;
      have = Xutf8TextPropertyToTextList(display_, &text, &list, &count) >=
                 Success &&
             count > 0;
      if (have) *title = list[0];
      if (list != nullptr) XFreeStringList(list);
    }
    if (text.value != nullptr) XFree(text.value);
    return have;
  }

 private:
  bool Matches(Window window) {
    std::string title;
    return Title(window, &title) && FoldCase(title) == wanted_;
  }

  // Top to bottom of the stacking order, as Windows searches. Below a
  // titled window nothing is searched: its children are its own parts, not
  // other top-level windows. An untitled one may be a frame that holds a
  // client, or a window of no interest.
  Window SearchTree(Window parent, int depth) {
    Window rootReturn = None, parentReturn = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children,
                    &count))
      return None;
    Window found = None;
    for (unsigned int i = count; i-- > 0 && found == None;) {
      std::string title;
      if (Title(children[i], &title)) {
        if (FoldCase(title) == wanted_) found = children[i];
      } else if (depth + 1 < kTreeDepth) {
        found = SearchTree(children[i], depth + 1);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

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
                    Window window) {
  Display* display = connection.display();
  WindowState state;
  // Only the errors of the requests below say something about this window.
  connection.TakeError();
  XWindowAttributes attributes = {};
  if (!XGetWindowAttributes(display, window, &attributes)) return state;
  long wmState = kWithdrawnState;
  bool hidden = false;
  if (finder.managed()) {
    Property property(display, window, finder.atom(kWmState),
                      finder.atom(kWmState));
    if (property.format() == 32 && property.count() >= 1)
      wmState = static_cast<long>(property.longs()[0]);
    Property net(display, window, finder.atom(kNetWmState), XA_ATOM);
    for (unsigned long i = 0; net.format() == 32 && i < net.count(); i++)
      hidden = hidden || net.longs()[i] == finder.atom(kNetWmStateHidden);
  }
  // A window destroyed after its attributes were read is no window at all.
  if (connection.TakeError()) return state;
  const bool managedNow = wmState == kNormalState || wmState == kIconicState;
  state.exists = true;
  state.visible = attributes.map_state == IsViewable || managedNow;
  state.minimized =
      wmState == kIconicState || (wmState == kNormalState && hidden);
  return state;
}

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
  Property net(display, window, finder.atom(kNetWmState), XA_ATOM);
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
