#include "linux/window_finder.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <locale.h>
#include <wctype.h>

#include <string>

namespace linux_tray {

namespace {

// ICCCM's WM_STATE values.
constexpr long kWithdrawnState = 0;
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

// A window manager's frames put the client a few levels below the root.
constexpr int kTreeDepth = 3;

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

}  // namespace

WindowFinder::WindowFinder(const X11Connection& connection)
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

Window WindowFinder::Find(const std::string& title) {
  wanted_ = FoldCase(title.substr(0, title.find('\0')));
  WindowProperty clients(display_, root_, atom(kNetClientList), XA_WINDOW);
  if (clients.format() == 32) {
    for (unsigned long i = 0; i < clients.count(); i++) {
      if (Matches(clients.longs()[i])) return clients.longs()[i];
    }
  }
  return SearchTree(root_, 0);
}

bool WindowFinder::Title(Window window, std::string* title) {
  WindowProperty name(display_, window, atom(kNetWmName), atom(kUtf8String));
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

bool WindowFinder::Matches(Window window) {
  std::string title;
  return Title(window, &title) && FoldCase(title) == wanted_;
}

// Top to bottom of the stacking order, as Windows searches. Below a
// titled window nothing is searched: its children are its own parts, not
// other top-level windows. An untitled one may be a frame that holds a
// client, or a window of no interest.
Window WindowFinder::SearchTree(Window parent, int depth) {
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
    WindowProperty property(display, window, finder.atom(kWmState),
                            finder.atom(kWmState));
    if (property.format() == 32 && property.count() >= 1)
      wmState = static_cast<long>(property.longs()[0]);
    WindowProperty net(display, window, finder.atom(kNetWmState), XA_ATOM);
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

}  // namespace linux_tray
