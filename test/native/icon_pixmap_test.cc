// The Linux add-on's picture reading: ICO directories and bitmaps built here
// byte by byte, the well-formed ones checked pixel by pixel and the broken
// ones refused without reading outside the bytes (the AddressSanitizer build
// catches a read past the end).
#include "linux/icon_pixmap.h"

#include <gtest/gtest.h>

#include "stb/stb_image_write.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Le16(Bytes* b, uint32_t v) {
  b->push_back(v & 255);
  b->push_back((v >> 8) & 255);
}
void Le32(Bytes* b, uint32_t v) {
  Le16(b, v & 0xffff);
  Le16(b, v >> 16);
}

// A 32-bit ICO bitmap of side `side`: the top half of the rows one colour,
// the bottom half another (BGRA, rows stored bottom up), and its mask.
Bytes Bitmap(int side, uint32_t topArgb, uint32_t bottomArgb) {
  Bytes b;
  Le32(&b, 40);
  Le32(&b, side);
  Le32(&b, side * 2);
  Le16(&b, 1);
  Le16(&b, 32);
  for (int i = 0; i < 6; ++i) Le32(&b, 0);
  for (int row = side - 1; row >= 0; --row) {
    const uint32_t argb = row < side / 2 ? topArgb : bottomArgb;
    for (int x = 0; x < side; ++x) Le32(&b, argb);
  }
  b.insert(b.end(), static_cast<size_t>((side + 31) / 32 * 4) * side, 0);
  return b;
}

struct Entry {
  int side;
  Bytes data;
};

// An ICO file holding `entries`, with each entry's offset and length as
// they should be unless `offsetDelta`/`lengthDelta` say otherwise.
Bytes Ico(const std::vector<Entry>& entries, int64_t offsetDelta = 0,
          int64_t lengthDelta = 0, int countDelta = 0) {
  Bytes b;
  Le16(&b, 0);
  Le16(&b, 1);
  Le16(&b, static_cast<uint32_t>(entries.size() + countDelta));
  uint32_t offset = 6 + 16 * entries.size();
  for (const Entry& e : entries) {
    b.push_back(e.side == 256 ? 0 : e.side);
    b.push_back(e.side == 256 ? 0 : e.side);
    b.push_back(0);
    b.push_back(0);
    Le16(&b, 1);
    Le16(&b, 32);
    Le32(&b, static_cast<uint32_t>(e.data.size() + lengthDelta));
    Le32(&b, static_cast<uint32_t>(offset + offsetDelta));
    offset += e.data.size();
  }
  for (const Entry& e : entries) b.insert(b.end(), e.data.begin(), e.data.end());
  return b;
}

IconImage InMemory(Bytes bytes) {
  IconImage image;
  image.inMemory = true;
  image.bytes = std::move(bytes);
  return image;
}

// The pixel at (x, y) of a pixmap, as 0xAARRGGBB.
uint32_t At(const linux_tray::Pixmap& p, int x, int y) {
  const uint8_t* q = &p.argb[(static_cast<size_t>(y) * p.width + x) * 4];
  return (uint32_t(q[0]) << 24) | (q[1] << 16) | (q[2] << 8) | q[3];
}

TEST(IconPixmap, IcoBitmapComesOutUprightInNetworkOrderAtEverySize) {
  linux_tray::Pixmaps pixmaps;
  std::string error;
  // The larger entry is the one used: its colours differ from the small one's.
  const Bytes ico = Ico({{16, Bitmap(16, 0xff0000ff, 0xff0000ff)},
                         {48, Bitmap(48, 0xffe01050, 0xff10e050)}});
  ASSERT_TRUE(linux_tray::MakePixmaps(InMemory(ico), &pixmaps, &error)) << error;
  ASSERT_EQ(pixmaps.size(), linux_tray::kPixmapSizeCount);
  for (size_t i = 0; i < pixmaps.size(); ++i) {
    const linux_tray::Pixmap& p = pixmaps[i];
    const int side = linux_tray::kPixmapSizes[i];
    ASSERT_EQ(p.width, side);
    ASSERT_EQ(p.height, side);
    ASSERT_EQ(p.argb.size(), static_cast<size_t>(side) * side * 4);
    EXPECT_EQ(At(p, side / 2, 1), 0xffe01050u) << side;
    EXPECT_EQ(At(p, side / 2, side - 2), 0xff10e050u) << side;
  }
}

// A 2x2 PNG of one colour whose image data starts with an empty IDAT
// chunk, which the format allows; the decoder once copied those zero bytes
// to a buffer it had yet to allocate, which the UndefinedBehaviorSanitizer
// build reports.
const Bytes kEmptyFirstIdatPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x44, 0x41, 0x54, 0x35, 0xaf, 0x06, 0x1e, 0x00, 0x00, 0x00,
    0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x32, 0x09, 0xfb,
    0x0f, 0xc2, 0x0c, 0x30, 0x06, 0x00, 0x34, 0x0c, 0x06, 0x6d, 0xd6, 0xd2,
    0xc1, 0x05, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42,
    0x60, 0x82};

void ExpectOneColour(const Bytes& png, uint32_t argb) {
  linux_tray::Pixmaps pixmaps;
  std::string error;
  ASSERT_TRUE(linux_tray::MakePixmaps(InMemory(png), &pixmaps, &error)) << error;
  ASSERT_EQ(pixmaps.size(), linux_tray::kPixmapSizeCount);
  for (const linux_tray::Pixmap& p : pixmaps)
    EXPECT_EQ(At(p, p.width / 2, p.height / 2), argb) << p.width;
}

TEST(IconPixmap, PngWithAnEmptyFirstDataChunkDecodes) {
  ExpectOneColour(kEmptyFirstIdatPng, 0xff123456u);
}

// The chunks are checked against the bytes up to IEND only: what follows it
// is no part of the image, and decoders ignore it.
TEST(IconPixmap, PngWithBytesAfterItsEndDecodes) {
  Bytes png = kEmptyFirstIdatPng;
  png.insert(png.end(), {0xff, 0xff, 0xff, 0xff, 'j', 'u', 'n', 'k'});
  ExpectOneColour(png, 0xff123456u);
}

TEST(IconPixmap, MissingFileGivesNoPixmapsAndNoError) {
  IconImage image;
  image.path = "/nonexistent/quillbox-icon.png";
  linux_tray::Pixmaps pixmaps = {linux_tray::Pixmap()};
  std::string error;
  EXPECT_TRUE(linux_tray::MakePixmaps(image, &pixmaps, &error));
  EXPECT_TRUE(pixmaps.empty());
  EXPECT_TRUE(error.empty());
}

struct Broken {
  const char* name;
  Bytes bytes;
};

class BrokenBytes : public testing::TestWithParam<Broken> {};

TEST_P(BrokenBytes, AreRefusedWithTheReason) {
  linux_tray::Pixmaps pixmaps;
  std::string error;
  EXPECT_FALSE(linux_tray::MakePixmaps(InMemory(GetParam().bytes), &pixmaps, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(pixmaps.empty());
}

Bytes Truncated(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

Bytes WithHeaderSize(Bytes b, uint32_t size) {
  for (int i = 0; i < 4; ++i) b[6 + 16 + i] = (size >> (8 * i)) & 255;
  return b;
}

const Bytes kGood = Ico({{16, Bitmap(16, 0xff000000, 0xff000000)}});

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenBytes,
    testing::Values(
        Broken{"Empty", {}},
        Broken{"Text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'}},
        Broken{"HeaderOnly", Truncated(kGood, 6)},
        Broken{"NoEntries", Ico({})},
        Broken{"MoreEntriesThanTheDirectoryHolds", Ico({{16, Bitmap(16, 0, 0)}}, 0, 0, 200)},
        Broken{"OffsetPastTheEnd", Ico({{16, Bitmap(16, 0, 0)}}, 1 << 20)},
        Broken{"LengthPastTheEnd", Ico({{16, Bitmap(16, 0, 0)}}, 0, 1)},
        Broken{"LengthWrapsAround", Ico({{16, Bitmap(16, 0, 0)}}, 0, -100000)},
        Broken{"PixelsCutShort", Ico({{16, Truncated(Bitmap(16, 0, 0), 60)}})},
        Broken{"LastRowCutShort", Ico({{16, Truncated(Bitmap(16, 0, 0), 40 + 16 * 16 * 4 - 1)}})},
        Broken{"BitmapHeaderLargerThanTheEntry", WithHeaderSize(kGood, 1 << 24)},
        Broken{"PngSignatureAlone", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}}),
    [](const testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

// A PNG of `width` x `height` pixels of one colour (0xAARRGGBB), written by
// stb_image_write, the other program's encoder here.
Bytes SolidPng(int width, int height, uint32_t argb) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = (argb >> 16) & 255;
    rgba[i + 1] = (argb >> 8) & 255;
    rgba[i + 2] = argb & 255;
    rgba[i + 3] = argb >> 24;
  }
  Bytes png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<Bytes*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, width, height, 4, rgba.data(), width * 4);
  return png;
}

// A PNG that is all header: IHDR claims `width` x `height` pixels, and IEND
// follows at once. Its chunks' check sums are not looked at.
Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back((v >> shift) & 255);
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0});
  return b;
}

struct Large {
  const char* name;
  int width;
  int height;
};

class LargePictures : public testing::TestWithParam<Large> {};

// Pictures of more than 1024 pixels, once refused, scaled down to every
// size keeping their proportions: the colour at the centre, and for a wide
// picture a transparent band above and below. Small enough to decode
// quickly under the sanitizers; the bound itself is checked from a header.
TEST_P(LargePictures, AreScaledToEverySize) {
  const Large& large = GetParam();
  linux_tray::Pixmaps pixmaps;
  std::string error;
  ASSERT_TRUE(linux_tray::MakePixmaps(InMemory(SolidPng(large.width, large.height, 0xff2060a0)),
                                      &pixmaps, &error))
      << error;
  ASSERT_EQ(pixmaps.size(), linux_tray::kPixmapSizeCount);
  for (const linux_tray::Pixmap& p : pixmaps) {
    EXPECT_EQ(At(p, p.width / 2, p.height / 2), 0xff2060a0u) << p.width;
    if (large.width >= 4 * large.height) EXPECT_EQ(At(p, p.width / 2, 0), 0u) << p.width;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LargePictures,
                         testing::Values(Large{"Square1200", 1200, 1200},
                                         Large{"Wide2400By600", 2400, 600}),
                         [](const testing::TestParamInfo<Large>& info) {
                           return std::string(info.param.name);
                         });

TEST(LargePictures, BeyondTheBoundAreRefusedFromTheirHeader) {
  linux_tray::Pixmaps pixmaps;
  std::string error;
  EXPECT_FALSE(linux_tray::MakePixmaps(InMemory(PngClaiming(4097, 4096)), &pixmaps, &error));
  EXPECT_EQ(error,
            "the picture is 4097 x 4096 pixels, more than the 64 MB (4 bytes a pixel, such as "
            "4096 x 4096) a picture may take decoded");
  EXPECT_TRUE(pixmaps.empty());
}

}  // namespace
