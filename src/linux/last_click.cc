/*
 * Wraps a tray's event sink so that click points land in a record shared under its lock, and later
 * turns that record into the corner of a window; every event still reaches the wrapped sink.
 */
#include "linux/last_click.h"

#include <cstdlib>

#include "flyout_place.h"
#include "linux/work_area.h"

namespace linux_tray {

platform::EventSink Recording(platform::EventSink sink, std::shared_ptr<LastClick> last) {
  // Read once, when the sink is wrapped; a variable set to an empty string counts as unset.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool placeable = wayland == nullptr || wayland[0] == '\0';
  return [sink = std::move(sink), last = std::move(last), placeable](
             platform::TrayEvent event, platform::EventPoint point) {
    switch (event) {
      case platform::TrayEvent::kClick:
      case platform::TrayEvent::kDoubleClick:
      case platform::TrayEvent::kMiddleClick:
      case platform::TrayEvent::kRightClick:
      case platform::TrayEvent::kContextMenu: {
        if (!placeable) break;
        std::lock_guard<std::mutex> hold(last->lock);
        last->known = true;
        last->point = point;
        break;
      }
      default:
        break;
    }
    // The case's scope has closed by now and released the lock, so a sink that asks for the anchor
    // cannot deadlock.
    sink(event, point);
  };
}

bool AnchorAtLastClick(LastClick& last, int32_t width, int32_t height,
                       platform::EventPoint* corner) {
  flyout::Request request;
  {
    std::lock_guard<std::mutex> hold(last.lock);
    if (!last.known) return false;
    // An empty rectangle at the point: any bus client may call Activate,
    // with coordinates up to the ends of 32 bits.
    const platform::EventPoint& at = last.point;
    request.icon = {at.x, at.y, at.x, at.y};
  }
  // Reading the screen happens outside the lock, so a click arriving meanwhile need not wait.
  if (!ScreenAndWorkArea(&request.monitor, &request.workArea)) return false;
  request.width = width;
  request.height = height;
  const flyout::Point placed = flyout::Place(request);
  *corner = {placed.x, placed.y};
  return true;
}

}  // namespace linux_tray
