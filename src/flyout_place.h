// Where a window that belongs to the icon (a flyout) goes: next to the icon,
// on the side of the screen the taskbar or panel is on, and inside the work
// area of the icon's monitor. Both desktops gather the rectangles their own
// way and leave the arithmetic to this one function, so that every edge,
// corner and monitor layout is checked without a desktop.
#ifndef QUILLBOX_FLYOUT_PLACE_H_
#define QUILLBOX_FLYOUT_PLACE_H_

#include <cstdint>

namespace flyout {

// Screen pixels; right and bottom are one past the last pixel, as a Windows
// RECT has them.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The side of the monitor the taskbar is on; kUnknown when the desktop did
// not say, and the rectangles have to tell.
enum class Edge { kUnknown, kLeft, kTop, kRight, kBottom };

struct Request {
  // Where the icon is; a desktop that knows only a point passes an empty
  // rectangle there.
  Rect icon;
  // The icon's monitor, and the part of it that windows may cover (the
  // monitor less its taskbars and panels).
  Rect monitor;
  Rect workArea;
  Edge edge = Edge::kUnknown;
  int32_t width = 0;
  int32_t height = 0;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// The taskbar's side: `edge` when given, otherwise the side of the work
// area the icon lies beyond, otherwise the side where the work area leaves
// a strip of the monitor uncovered, otherwise the monitor's edge nearest to
// the icon.
Edge EdgeOf(const Request& request);

// The top-left corner of the window. It sits against the icon on the side
// away from the taskbar, centred on the icon along the taskbar, and is
// flipped to the icon's other side when only there it fits (an icon shown
// in a window of hidden icons, above the taskbar). It is then moved into the
// work area; a window larger than the work area keeps its top-left corner
// at the work area's.
Point Place(const Request& request);

}  // namespace flyout

#endif  // QUILLBOX_FLYOUT_PLACE_H_
