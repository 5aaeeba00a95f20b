// The picture of a menu entry: a bitmap that a menu draws beside the title
// with its alpha, which an icon handle cannot give it without owner-drawn
// entries.
#ifndef QUILLBOX_WIN_MENU_BITMAP_H_
#define QUILLBOX_WIN_MENU_BITMAP_H_

#include <windows.h>

#include <string>

#include "icon_source.h"

namespace menu_bitmap {

// A `size` x `size` 32-bit top-down DIB section of premultiplied BGRA made
// from the picture, owned by the caller (DeleteObject); null when the
// picture cannot be made (a file that cannot be read, bytes that are no
// icon), with the reason in *error for bytes.
HBITMAP Make(const IconImage& image, int size, std::string* error);

// Whether the picture can be made: bytes are decoded once to find out; a
// path is always taken, since a file that cannot be read gives an entry
// without a picture, as it gives a tray without one.
bool Check(const IconImage& image, std::string* error);

}  // namespace menu_bitmap

#endif  // QUILLBOX_WIN_MENU_BITMAP_H_
