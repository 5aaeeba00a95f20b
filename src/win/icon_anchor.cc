#include "win/icon_anchor.h"

#include <shellapi.h>

#include "flyout_place.h"
#include "win/display_scale.h"

namespace icon_anchor {
namespace {

flyout::Rect FromRect(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// The taskbar's edge, when the taskbar that answers is on the icon's
// monitor: SHAppBarMessage speaks for the main taskbar only, and an icon on
// another monitor's taskbar leaves the edge to the rectangles.
flyout::Edge TaskbarEdge(HMONITOR monitor) {
  APPBARDATA taskbar = {sizeof(taskbar)};
  if (!SHAppBarMessage(ABM_GETTASKBARPOS, &taskbar)) return flyout::Edge::kUnknown;
  if (MonitorFromRect(&taskbar.rc, MONITOR_DEFAULTTONULL) != monitor)
    return flyout::Edge::kUnknown;
  switch (taskbar.uEdge) {
    case ABE_LEFT:
      return flyout::Edge::kLeft;
    case ABE_TOP:
      return flyout::Edge::kTop;
    case ABE_RIGHT:
      return flyout::Edge::kRight;
    case ABE_BOTTOM:
      return flyout::Edge::kBottom;
    default:
      return flyout::Edge::kUnknown;
  }
}

}  // namespace

bool Find(const notify_icon::Icon& icon, int32_t width, int32_t height,
          POINT* corner) {
  const display_scale::WindowDpiScope dpi(icon.window);
  RECT rect;
  if (!notify_icon::GetRect(icon, &rect)) return false;
  const HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {sizeof(info)};
  if (!GetMonitorInfoW(monitor, &info)) return false;
  flyout::Request request;
  request.icon = FromRect(rect);
  request.monitor = FromRect(info.rcMonitor);
  request.workArea = FromRect(info.rcWork);
  request.edge = TaskbarEdge(monitor);
  request.width = width;
  request.height = height;
  const flyout::Point placed = flyout::Place(request);
  corner->x = placed.x;
  corner->y = placed.y;
  return true;
}

}  // namespace icon_anchor
