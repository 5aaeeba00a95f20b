// Icon handles from what a script gives: an .ico or .png file, or the bytes
// of an ICO or PNG image, made at the size asked for. The one place where
// images are read; PNG pictures are decoded by png_picture.
#ifndef QUILLBOX_WIN_ICON_PICTURE_H_
#define QUILLBOX_WIN_ICON_PICTURE_H_

#include <windows.h>

#include <string>

#include "icon_source.h"

namespace icon_picture {

// A picture of `size` x `size` pixels, owned by the caller (DestroyIcon).
// An ICO image gives the entry that fits that size best, scaled to it; a
// PNG image is scaled to it. Bytes that are not an icon give null with the
// reason in *error. A file that cannot be read or is no icon gives null
// with *error left empty: a path never fails louder than that.
HICON Load(const IconImage& image, int size, std::string* error);

}  // namespace icon_picture

#endif  // QUILLBOX_WIN_ICON_PICTURE_H_
