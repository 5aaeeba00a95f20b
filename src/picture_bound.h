// How large a picture the module decodes: the same bound on every platform,
// so that one script's picture is taken or refused alike.
#ifndef QUILLBOX_PICTURE_BOUND_H_
#define QUILLBOX_PICTURE_BOUND_H_

#include <cstddef>
#include <cstdint>
#include <string>

// A picture is decoded whole before it is scaled to the sizes a tray or a
// menu shows, four bytes a pixel: 64 MB, such as 4096 x 4096 pixels, is the
// most one may take, so that a header that claims a huge picture cannot make
// the module allocate gigabytes. Larger pictures are refused with
// PictureTooLarge's reason.
constexpr uint64_t kMaxPictureBytes = 64ull * 1024 * 1024;

// Empty when a picture of `width` x `height` pixels is within the bound;
// otherwise why it is refused.
inline std::string PictureTooLarge(uint64_t width, uint64_t height) {
  if (width * height <= kMaxPictureBytes / 4) return std::string();
  return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than the 64 MB (4 bytes a pixel, such as 4096 x 4096) "
         "a picture may take decoded";
}

// The size a PNG's header (its first chunk, IHDR) gives, read before any
// decoder sees the bytes: some decoders allocate the whole picture as soon
// as they are handed it. False when the bytes are too short to say.
inline bool PngSize(const uint8_t* data, size_t size, uint64_t* width,
                    uint64_t* height) {
  // The signature (8 bytes), IHDR's length and type (8), then the width and
  // the height, four bytes each, most significant first.
  if (size < 24) return false;
  auto be32 = [data](size_t at) {
    return (static_cast<uint64_t>(data[at]) << 24) | (static_cast<uint64_t>(data[at + 1]) << 16) |
           (static_cast<uint64_t>(data[at + 2]) << 8) | data[at + 3];
  };
  *width = be32(16);
  *height = be32(20);
  return true;
}

#endif  // QUILLBOX_PICTURE_BOUND_H_
