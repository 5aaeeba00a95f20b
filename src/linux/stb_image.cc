// The implementations of the vendored stb libraries, in a file of their own
// so that their code is built without the project's warnings.
//
// stb_image decodes PNG and the bitmaps inside ICO files; nothing else is
// compiled in, so that no other format's decoder is reachable from a file
// or the bytes a script passes. stb_image_write writes the PNG a menu
// entry's ICO picture is sent as, to memory only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#include "stb/stb_image.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include "stb/stb_image_resize.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb/stb_image_write.h"
