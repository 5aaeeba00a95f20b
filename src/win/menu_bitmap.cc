/*
 * Turns a picture into a menu bitmap by way of an icon handle: Make loads the icon at the wanted
 * size, ReadPixels copies out its colours and alpha, and the result is written premultiplied into
 * a new DIB section. Check runs only the loading step, so a picture that passes it can still give
 * null from Make. CheckMenuIcon looks at the dark picture only when the icon is paired and the
 * light one passed.
 */
#include "win/menu_bitmap.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform.h"
#include "win/icon_picture.h"

namespace menu_bitmap {
namespace {

BITMAPINFO TopDown32(int size) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  // A negative height makes the rows run top down, so pixel (x, y) starts at byte (y * size + x) *
  // 4.
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The icon's colour as straight BGRA rows, top row first. An icon of fewer
// colours has no alpha of its own; its mask says which pixels show.
bool ReadPixels(HICON icon, int size, std::vector<uint8_t>* pixels) {
  ICONINFO parts = {};
  if (!GetIconInfo(icon, &parts)) return false;
  BITMAPINFO info = TopDown32(size);
  const size_t count = static_cast<size_t>(size) * size;
  pixels->assign(count * 4, 0);
  HDC screen = GetDC(nullptr);
  bool read = parts.hbmColor != nullptr &&
              GetDIBits(screen, parts.hbmColor, 0, size, pixels->data(), &info,
                        DIB_RGB_COLORS) == size;
  bool anyAlpha = false;
  for (size_t i = 0; read && i < count; ++i)
    anyAlpha = anyAlpha || (*pixels)[i * 4 + 3] != 0;
  // One nonzero alpha byte anywhere keeps the alpha as read; only an all-zero channel is rebuilt
  // from the mask.
  if (read && !anyAlpha && parts.hbmMask != nullptr) {
    std::vector<uint8_t> mask(count * 4, 0);
    BITMAPINFO maskInfo = TopDown32(size);
    if (GetDIBits(screen, parts.hbmMask, 0, size, mask.data(), &maskInfo,
                  DIB_RGB_COLORS) == size) {
      // The mask is white where the screen shows through.
      for (size_t i = 0; i < count; ++i)
        (*pixels)[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
    } else {
      read = false;
    }
  }
  ReleaseDC(nullptr, screen);
  // GetIconInfo made these bitmaps for the caller, so they are deleted whether or not the reading
  // worked.
  if (parts.hbmColor != nullptr) DeleteObject(parts.hbmColor);
  if (parts.hbmMask != nullptr) DeleteObject(parts.hbmMask);
  return read;
}

}  // namespace

HBITMAP Make(const IconImage& image, int size, std::string* error) {
  HICON icon = icon_picture::Load(image, size, error);
  if (icon == nullptr) return nullptr;
  std::vector<uint8_t> pixels;
  const bool read = ReadPixels(icon, size, &pixels);
  DestroyIcon(icon);
  // A null from here on comes with *error empty, since Load succeeded and nothing later writes a
  // reason.
  if (!read) return nullptr;
  BITMAPINFO info = TopDown32(size);
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  // Menus blend an entry's bitmap as AlphaBlend does, which takes each
  // colour already multiplied by its alpha.
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    // Adding 127 rounds to nearest: colour 201 at alpha 128 gives (25728 + 127) / 255 = 101, where
    // plain division gives 100.
    for (size_t c = 0; c < 3; ++c)
      out[i + c] = static_cast<uint8_t>((pixels[i + c] * alpha + 127) / 255);
    out[i + 3] = static_cast<uint8_t>(alpha);
  }
  GdiFlush();
  return bitmap;
}

bool Check(const IconImage& image, std::string* error) {
  error->clear();
  if (!image.inMemory) return true;
  HICON icon = icon_picture::Load(image, GetSystemMetrics(SM_CXSMICON), error);
  if (icon == nullptr) {
    if (error->empty()) *error = "the picture could not be made";
    return false;
  }
  DestroyIcon(icon);
  return true;
}

}  // namespace menu_bitmap

bool platform::CheckMenuIcon(const IconSource& icon, std::string* error) {
  return menu_bitmap::Check(icon.light, error) &&
         (!icon.paired || menu_bitmap::Check(icon.dark, error));
}
