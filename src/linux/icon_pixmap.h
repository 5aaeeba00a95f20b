// A tray's picture as a StatusNotifierItem carries it: one or more square
// ARGB32 images, each pixel's bytes in network order (alpha, red, green,
// blue), from which the host picks the size that fits its panel.
#ifndef QUILLBOX_LINUX_ICON_PIXMAP_H_
#define QUILLBOX_LINUX_ICON_PIXMAP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "icon_source.h"

namespace linux_tray {

struct Pixmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> argb;
};

using Pixmaps = std::vector<Pixmap>;
// A tray's pixmaps, made once and never changed, shared by the tray and the
// item it exports: each of them is five pictures, about 19 kB.
using SharedPixmaps = std::shared_ptr<const Pixmaps>;

// The sizes offered to hosts: xfce4-panel's default icon size (24) and the
// usual panel sizes around it, so that a host rarely has to scale.
extern const int kPixmapSizes[];
extern const size_t kPixmapSizeCount;

// Makes the pixmaps from a PNG or ICO file or bytes. A file that cannot be
// read or decoded gives no pixmaps and true (an icon without a picture, as
// on Windows); bytes that are not a PNG or ICO image give false with the
// reason in *error.
bool MakePixmaps(const IconImage& image, Pixmaps* out, std::string* error);

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_ICON_PIXMAP_H_
