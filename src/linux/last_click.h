// Where the icon was last clicked, and a flyout placed beside it. Hosts never
// say where they draw an item, but on X every click reports the pointer's
// place on the screen, which is on the icon.
#ifndef QUILLBOX_LINUX_LAST_CLICK_H_
#define QUILLBOX_LINUX_LAST_CLICK_H_

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform.h"

namespace linux_tray {

// Where the icon was last clicked. Under Wayland no program learns where
// anything is on the screen (waybar's positions are inside its own icon), so
// nothing is noted there. Written on the tray's thread, read on the script's.
struct LastClick {
  std::mutex lock;
  bool known = false;
  platform::EventPoint point;
};

// Passes the events on, noting where each click on the icon was.
platform::EventSink Recording(platform::EventSink sink, std::shared_ptr<LastClick> last);

// The top-left corner of a window of `width` by `height` beside the point of
// the last click, on the side of the panel it was in; false when no click is
// known or the screen cannot be read.
bool AnchorAtLastClick(LastClick& last, int32_t width, int32_t height,
                       platform::EventPoint* corner);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_LAST_CLICK_H_
