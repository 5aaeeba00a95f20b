#include "linux/menu_icon.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "linux/icon_pixmap.h"
#include "stb/stb_image_write.h"

namespace linux_tray {

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Menus show pictures at 16 pixels; the pixmap nearest that is written.
constexpr int kMenuIconSide = 16;

bool IsPng(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= sizeof(kPngSignature) &&
         std::memcmp(bytes.data(), kPngSignature, sizeof(kPngSignature)) == 0;
}

void Collect(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* first = static_cast<const uint8_t*>(data);
  out->insert(out->end(), first, first + size);
}

}  // namespace

std::vector<uint8_t> MenuIconPng(const IconSource& icon) {
  const IconImage& image = icon.light;
  IconImage bytes;
  bytes.inMemory = true;
  if (image.inMemory) {
    bytes.bytes = image.bytes;
  } else {
    std::ifstream file(image.path, std::ios::binary);
    if (!file) return {};
    bytes.bytes.assign(std::istreambuf_iterator<char>(file),
                       std::istreambuf_iterator<char>());
  }
  // A host decodes the PNG itself, at the size it draws, so it gets the
  // original rather than a copy made smaller here.
  if (IsPng(bytes.bytes)) return std::move(bytes.bytes);

  Pixmaps pixmaps;
  std::string error;
  if (!MakePixmaps(bytes, &pixmaps, &error) || pixmaps.empty()) return {};
  const Pixmap* best = &pixmaps.front();
  for (const Pixmap& pixmap : pixmaps)
    if (std::abs(pixmap.width - kMenuIconSide) < std::abs(best->width - kMenuIconSide))
      best = &pixmap;
  // The pixmaps are ARGB in network order; PNG wants RGBA.
  std::vector<uint8_t> rgba(best->argb.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = best->argb[i + 1];
    rgba[i + 1] = best->argb[i + 2];
    rgba[i + 2] = best->argb[i + 3];
    rgba[i + 3] = best->argb[i];
  }
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(Collect, &png, best->width, best->height, 4, rgba.data(),
                              best->width * 4))
    return {};
  return png;
}

}  // namespace linux_tray
