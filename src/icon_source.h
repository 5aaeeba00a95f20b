// What a tray's picture is made from, as the script gave it: a file, bytes
// in memory, or a pair of those for light and dark taskbars. The platform
// keeps its own copy, so that it can make the picture again at another size
// or for the other theme.
#ifndef QUILLBOX_ICON_SOURCE_H_
#define QUILLBOX_ICON_SOURCE_H_

#include <cstdint>
#include <string>
#include <vector>

// One picture: a path (UTF-8) or the bytes of an ICO or PNG image.
struct IconImage {
  bool inMemory = false;
  std::string path;
  std::vector<uint8_t> bytes;
};

struct IconSource {
  // The picture for a light taskbar; the only one when `paired` is false.
  IconImage light;
  // The picture for a dark taskbar, when `paired`.
  IconImage dark;
  bool paired = false;

  // The picture that fits a taskbar of that theme.
  const IconImage& For(bool lightTaskbar) const {
    return paired && !lightTaskbar ? dark : light;
  }
};

#endif  // QUILLBOX_ICON_SOURCE_H_
