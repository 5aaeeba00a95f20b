// Feeds arbitrary bytes to the Linux add-on's picture reading, the code that
// turns a script's ICO or PNG bytes into the pixmaps an item offers, and
// checks what the item relies on: bytes are either refused with a reason and
// no pixmaps, or give one square ARGB32 pixmap for every offered size, each
// exactly side * side * 4 bytes long.
//
// The first byte picks how the rest is presented, so that the fuzzer reaches
// the decoders without first having to find an ICO directory or a PNG
// signature by chance: as they are, behind a PNG signature, or as the one
// entry of an ICO directory (a PNG or a bitmap, depending on its bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linux/icon_pixmap.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void Le16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(v & 255);
  b->push_back((v >> 8) & 255);
}

void Le32(std::vector<uint8_t>* b, uint32_t v) {
  Le16(b, v & 0xffff);
  Le16(b, v >> 16);
}

std::vector<uint8_t> Present(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;
  std::vector<uint8_t> bytes;
  if (mode == 1) {
    bytes.assign(kPngSignature, kPngSignature + sizeof(kPngSignature));
  } else if (mode == 2) {
    Le16(&bytes, 0);
    Le16(&bytes, 1);
    Le16(&bytes, 1);
    // Side 0 stands for 256; the colour count, planes and bit count are the
    // directory's and do not steer the decoding.
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    Le16(&bytes, 1);
    Le16(&bytes, 32);
    Le32(&bytes, static_cast<uint32_t>(size));
    Le32(&bytes, 6 + 16);
  }
  bytes.insert(bytes.end(), data, data + size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IconImage image;
  image.inMemory = true;
  image.bytes = Present(data, size);
  linux_tray::Pixmaps pixmaps;
  std::string error;
  const bool made = linux_tray::MakePixmaps(image, &pixmaps, &error);
  if (!made) {
    if (error.empty() || !pixmaps.empty()) std::abort();
    return 0;
  }
  if (!error.empty() || pixmaps.size() != linux_tray::kPixmapSizeCount) std::abort();
  for (size_t i = 0; i < pixmaps.size(); ++i) {
    const linux_tray::Pixmap& p = pixmaps[i];
    const int side = linux_tray::kPixmapSizes[i];
    if (p.width != side || p.height != side ||
        p.argb.size() != static_cast<size_t>(side) * side * 4)
      std::abort();
  }
  return 0;
}
