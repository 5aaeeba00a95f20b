// The pixmaps of the pictures that trays show, shared by every tray that
// shows the same picture: a script that makes many trays of one icon keeps
// one decoded set of five sizes, not one for each tray.
#ifndef QUILLBOX_LINUX_PIXMAP_CACHE_H_
#define QUILLBOX_LINUX_PIXMAP_CACHE_H_

#include <string>

#include "icon_source.h"
#include "linux/icon_pixmap.h"

namespace linux_tray {

// The pixmaps of `image`, with MakePixmaps' outcomes: the set another tray
// already shows when the picture's bytes are the same, or a new one. A set
// lives as long as a tray holds it.
bool SharedPixmapsFor(const IconImage& image, SharedPixmaps* out, std::string* error);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_PIXMAP_CACHE_H_
