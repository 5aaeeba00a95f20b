#include "linux/icon_pixmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "picture_bound.h"

#include "stb/stb_image.h"
#include "stb/stb_image_resize.h"

namespace linux_tray {

const int kPixmapSizes[] = {16, 22, 24, 32, 48};
const size_t kPixmapSizeCount = sizeof(kPixmapSizes) / sizeof(kPixmapSizes[0]);

namespace {

// A decoded image, four bytes a pixel in the order red, green, blue, alpha,
// in the decoder's own buffer, which a picture of many megabytes is not
// copied out of.
struct Rgba {
  int width = 0;
  int height = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels{nullptr, stbi_image_free};
};

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// An ICO directory names entries of 256 pixels a side at most; a bitmap
// entry whose own header claims more than this is taken for no icon.
const int kMaxIcoSide = 1024;
// Pictures larger than this are scaled down to it once before they are
// fitted to each size, so that a picture of thousands of pixels is read
// through once rather than once a size.
const int kFitSource = 256;

uint32_t ReadLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }
void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsPng(const uint8_t* data, size_t size) {
  return size >= sizeof(kPngSignature) &&
         std::memcmp(data, kPngSignature, sizeof(kPngSignature)) == 0;
}

uint32_t ReadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// True when every chunk of the PNG fits in its bytes, up to and including
// IEND. stb_image grows its buffer for the image data by the length a chunk
// claims before it finds the bytes missing, so a hundred bytes that claim a
// chunk of gigabytes would make it allocate them; it refuses such a file in
// the end anyway, as it refuses one without IEND.
bool PngChunksFit(const uint8_t* data, size_t size) {
  size_t at = sizeof(kPngSignature);
  for (;;) {
    if (size - at < 12) return false;
    const uint32_t length = ReadBe32(data + at);
    if (length > size - at - 12) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    at += 12 + static_cast<size_t>(length);
  }
}

// A picture beyond the bound of picture_bound.h is refused from its header,
// before anything is decoded, with the reason in *tooLarge.
bool Decode(const uint8_t* data, size_t size, Rgba* out, std::string* tooLarge) {
  if (size == 0 || size > INT32_MAX) return false;
  if (IsPng(data, size) && !PngChunksFit(data, size)) return false;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &width, &height,
                             &channels) ||
      width <= 0 || height <= 0)
    return false;
  *tooLarge = PictureTooLarge(width, height);
  if (!tooLarge->empty()) return false;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width,
                                          &height, &channels, 4);
  if (pixels == nullptr) return false;
  out->width = width;
  out->height = height;
  out->pixels.reset(pixels);
  return true;
}

// An ICO entry that is not a PNG is a device-independent bitmap without its
// file header, twice as tall as the picture (the colour rows, then the
// transparency mask). Given the file header and its true height, stb_image
// decodes it as a BMP; the mask is not read, so only 32-bit entries, which
// carry their own alpha, keep their transparency.
bool DecodeIcoBitmap(const uint8_t* data, size_t size, Rgba* out,
                     std::string* tooLarge) {
  if (size < 40) return false;
  const uint32_t headerSize = ReadLe32(data);
  if (headerSize < 40 || headerSize > size) return false;
  const uint16_t bitCount = ReadLe16(data + 14);
  uint32_t colours = ReadLe32(data + 32);
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  if (colours > 256) return false;
  // stb_image reads zeros past the end of its input, so a bitmap whose rows
  // are cut short would decode; it is refused here instead, as Windows
  // refuses it.
  const int32_t width = static_cast<int32_t>(ReadLe32(data + 4));
  const int32_t rows = static_cast<int32_t>(ReadLe32(data + 8)) / 2;
  const uint32_t compression = ReadLe32(data + 16);
  if (width <= 0 || width > kMaxIcoSide || rows == 0 || rows > kMaxIcoSide ||
      rows < -kMaxIcoSide || bitCount == 0 || bitCount > 32)
    return false;
  if (compression == 0 || compression == 3) {
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t needed = headerSize + (compression == 3 && headerSize == 40 ? 12 : 0) +
                            colours * 4ull + stride * static_cast<uint64_t>(rows < 0 ? -rows : rows);
    if (needed > size) return false;
  }
  std::vector<uint8_t> bmp(14 + size);
  bmp[0] = 'B';
  bmp[1] = 'M';
  WriteLe32(&bmp[2], static_cast<uint32_t>(bmp.size()));
  WriteLe32(&bmp[10], 14 + headerSize + colours * 4);
  std::memcpy(&bmp[14], data, size);
  WriteLe32(&bmp[14 + 8], static_cast<uint32_t>(rows));
  return Decode(bmp.data(), bmp.size(), out, tooLarge);
}

// Reads the ICO directory and decodes the largest entry, the one that
// scales down best to every offered size.
bool DecodeIco(const uint8_t* data, size_t size, Rgba* out, std::string* tooLarge) {
  if (size < 6 || ReadLe16(data) != 0 || ReadLe16(data + 2) != 1) return false;
  const size_t count = ReadLe16(data + 4);
  if (count == 0 || 6 + count * 16 > size) return false;
  const uint8_t* best = nullptr;
  int bestSide = 0, bestBits = 0;
  size_t bestSize = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + 6 + i * 16;
    const int side = entry[0] == 0 ? 256 : entry[0];
    const int bits = ReadLe16(entry + 6);
    const uint32_t length = ReadLe32(entry + 8);
    const uint32_t offset = ReadLe32(entry + 12);
    if (offset > size || length > size - offset || length == 0) continue;
    if (side > bestSide || (side == bestSide && bits > bestBits)) {
      best = data + offset;
      bestSize = length;
      bestSide = side;
      bestBits = bits;
    }
  }
  if (best == nullptr) return false;
  return IsPng(best, bestSize) ? Decode(best, bestSize, out, tooLarge)
                               : DecodeIcoBitmap(best, bestSize, out, tooLarge);
}

bool DecodeIcon(const std::vector<uint8_t>& bytes, Rgba* out, std::string* tooLarge) {
  if (IsPng(bytes.data(), bytes.size()))
    return Decode(bytes.data(), bytes.size(), out, tooLarge);
  return DecodeIco(bytes.data(), bytes.size(), out, tooLarge);
}

// The picture scaled down, keeping its proportions, so that neither side
// is more than kFitSource pixels; a smaller one is left as it is.
void ShrinkForFitting(Rgba* image) {
  const int longest = std::max(image->width, image->height);
  if (longest <= kFitSource) return;
  const int width = std::max(1, static_cast<int>(static_cast<int64_t>(image->width) * kFitSource / longest));
  const int height = std::max(1, static_cast<int>(static_cast<int64_t>(image->height) * kFitSource / longest));
  auto* smaller = static_cast<stbi_uc*>(malloc(static_cast<size_t>(width) * height * 4));
  if (smaller == nullptr) return;
  stbir_resize_uint8(image->pixels.get(), image->width, image->height, 0, smaller, width,
                     height, 0, 4);
  image->width = width;
  image->height = height;
  image->pixels.reset(smaller);
}

// Scales the image into a square of `side` pixels, keeping its proportions
// and centring it, and reorders each pixel to ARGB.
Pixmap Fit(const Rgba& image, int side) {
  int width = side, height = side;
  if (image.width > image.height)
    height = std::max(1, side * image.height / image.width);
  else if (image.height > image.width)
    width = std::max(1, side * image.width / image.height);
  std::vector<uint8_t> scaled(static_cast<size_t>(width) * height * 4);
  stbir_resize_uint8(image.pixels.get(), image.width, image.height, 0,
                     scaled.data(), width, height, 0, 4);
  Pixmap pixmap;
  pixmap.width = side;
  pixmap.height = side;
  pixmap.argb.assign(static_cast<size_t>(side) * side * 4, 0);
  const int left = (side - width) / 2, top = (side - height) / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* from = &scaled[(static_cast<size_t>(y) * width + x) * 4];
      uint8_t* to = &pixmap.argb[((static_cast<size_t>(y) + top) * side + x + left) * 4];
      to[0] = from[3];
      to[1] = from[0];
      to[2] = from[1];
      to[3] = from[2];
    }
  }
  return pixmap;
}

}  // namespace

bool MakePixmaps(const IconImage& image, Pixmaps* out, std::string* error) {
  out->clear();
  std::vector<uint8_t> fileBytes;
  if (!image.inMemory) {
    std::ifstream file(image.path, std::ios::binary);
    if (!file) return true;
    fileBytes.assign(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
  }
  const std::vector<uint8_t>& bytes = image.inMemory ? image.bytes : fileBytes;
  Rgba decoded;
  std::string tooLarge;
  if (!DecodeIcon(bytes, &decoded, &tooLarge)) {
    // The same reasons as on Windows, so that scripts see one message.
    if (image.inMemory)
      *error = bytes.empty()       ? "the icon's bytes are empty"
               : tooLarge.empty() ? "the icon's bytes are neither an ICO nor a PNG image"
                                  : tooLarge;
    return !image.inMemory;
  }
  ShrinkForFitting(&decoded);
  for (size_t i = 0; i < kPixmapSizeCount; ++i)
    out->push_back(Fit(decoded, kPixmapSizes[i]));
  return true;
}

}  // namespace linux_tray
