#include "flyout_place.h"

#include <algorithm>
#include <iterator>

namespace flyout {
namespace {

// The sizes a script may ask for reach two billion pixels, so sums are taken
// in 64 bits and only the clamped result comes back to 32.
int64_t Clamp(int64_t start, int64_t size, int32_t low, int32_t high) {
  return std::max<int64_t>(low, std::min<int64_t>(start, high - size));
}

// Twice the centre, which keeps odd sizes exact.
int64_t Middle2(int32_t low, int32_t high) {
  return static_cast<int64_t>(low) + high;
}

// Halves towards the top-left, on monitors left of or above the primary one
// as on the others.
int64_t Half(int64_t twice) { return twice >= 0 ? twice / 2 : (twice - 1) / 2; }

}  // namespace

Edge EdgeOf(const Request& r) {
  if (r.edge != Edge::kUnknown) return r.edge;
  const int64_t cx2 = Middle2(r.icon.left, r.icon.right);
  const int64_t cy2 = Middle2(r.icon.top, r.icon.bottom);
  if (cy2 >= 2 * static_cast<int64_t>(r.workArea.bottom)) return Edge::kBottom;
  if (cy2 < 2 * static_cast<int64_t>(r.workArea.top)) return Edge::kTop;
  if (cx2 < 2 * static_cast<int64_t>(r.workArea.left)) return Edge::kLeft;
  if (cx2 >= 2 * static_cast<int64_t>(r.workArea.right)) return Edge::kRight;
  // The icon is inside the work area; the widest uncovered strip is where
  // the taskbar is.
  struct Strip {
    Edge edge;
    int64_t size;
  };
  const Strip strips[] = {
      {Edge::kBottom, static_cast<int64_t>(r.monitor.bottom) - r.workArea.bottom},
      {Edge::kTop, static_cast<int64_t>(r.workArea.top) - r.monitor.top},
      {Edge::kLeft, static_cast<int64_t>(r.workArea.left) - r.monitor.left},
      {Edge::kRight, static_cast<int64_t>(r.monitor.right) - r.workArea.right},
  };
  const Strip* widest = std::max_element(
      std::begin(strips), std::end(strips),
      [](const Strip& a, const Strip& b) { return a.size < b.size; });
  if (widest->size > 0) return widest->edge;
  // Nothing covers the monitor (a taskbar that hides itself): the nearest
  // edge, the bottom on a tie as Windows has its taskbar by default.
  const Strip distances[] = {
      {Edge::kBottom, 2 * static_cast<int64_t>(r.monitor.bottom) - cy2},
      {Edge::kTop, cy2 - 2 * static_cast<int64_t>(r.monitor.top)},
      {Edge::kLeft, cx2 - 2 * static_cast<int64_t>(r.monitor.left)},
      {Edge::kRight, 2 * static_cast<int64_t>(r.monitor.right) - cx2},
  };
  return std::min_element(
             std::begin(distances), std::end(distances),
             [](const Strip& a, const Strip& b) { return a.size < b.size; })
      ->edge;
}

Point Place(const Request& r) {
  const Edge edge = EdgeOf(r);
  const Rect& icon = r.icon;
  const Rect& work = r.workArea;
  const int64_t w = r.width;
  const int64_t h = r.height;
  int64_t x = 0;
  int64_t y = 0;
  if (edge == Edge::kTop || edge == Edge::kBottom) {
    x = Half(Middle2(icon.left, icon.right) - w);
    const int64_t above = static_cast<int64_t>(icon.top) - h;
    const int64_t below = icon.bottom;
    const bool fitsAbove = above >= work.top;
    const bool fitsBelow = below + h <= work.bottom;
    if (edge == Edge::kBottom)
      y = fitsAbove || !fitsBelow ? above : below;
    else
      y = fitsBelow || !fitsAbove ? below : above;
  } else {
    y = Half(Middle2(icon.top, icon.bottom) - h);
    const int64_t before = static_cast<int64_t>(icon.left) - w;
    const int64_t after = icon.right;
    const bool fitsBefore = before >= work.left;
    const bool fitsAfter = after + w <= work.right;
    if (edge == Edge::kRight)
      x = fitsBefore || !fitsAfter ? before : after;
    else
      x = fitsAfter || !fitsBefore ? after : before;
  }
  Point corner;
  corner.x = static_cast<int32_t>(Clamp(x, w, work.left, work.right));
  corner.y = static_cast<int32_t>(Clamp(y, h, work.top, work.bottom));
  return corner;
}

}  // namespace flyout
