// A menu entry's picture as the PNG bytes of dbusmenu's "icon-data": an ICO
// picture is drawn at 16 pixels and written as a PNG that decodes to the
// same pixels, upright and in its colours; a PNG is passed on untouched; a
// picture that cannot be had gives no bytes.
#include "linux/menu_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "stb/stb_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le16(Bytes* b, uint32_t v) {
  b->push_back(v & 255);
  b->push_back((v >> 8) & 255);
}
// Low half first, so 0xffc02040 is stored as 40 20 c0 ff, which is the blue, green, red, alpha
// order of a 32-bit bitmap.
void Le32(Bytes* b, uint32_t v) {
  Le16(b, v & 0xffff);
  Le16(b, v >> 16);
}

// A one-entry ICO file of a 32-bit bitmap, its top half one colour and its
// bottom half another (0xAARRGGBB; rows are stored bottom up).
Bytes Ico(int side, uint32_t top, uint32_t bottom) {
  Bytes bitmap;
  Le32(&bitmap, 40);
  Le32(&bitmap, side);
  // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
  // side.
  Le32(&bitmap, side * 2);
  Le16(&bitmap, 1);
  Le16(&bitmap, 32);
  // Six zero fields bring the 16 bytes written so far to the 40 that the header announces.
  for (int i = 0; i < 6; ++i) Le32(&bitmap, 0);
  for (int row = side - 1; row >= 0; --row)
    for (int x = 0; x < side; ++x) Le32(&bitmap, row < side / 2 ? top : bottom);
  // The mask has one bit per pixel, each row padded to four bytes: 4 * 32 = 128 bytes for side 32.
  // Zero bits mask nothing out.
  bitmap.insert(bitmap.end(), static_cast<size_t>((side + 31) / 32 * 4) * side, 0);
  Bytes ico;
  Le16(&ico, 0);
  Le16(&ico, 1);
  Le16(&ico, 1);
  ico.push_back(side);
  ico.push_back(side);
  ico.push_back(0);
  ico.push_back(0);
  Le16(&ico, 1);
  Le16(&ico, 32);
  Le32(&ico, static_cast<uint32_t>(bitmap.size()));
  // The bitmap starts after the 6-byte directory header and its single 16-byte entry.
  Le32(&ico, 6 + 16);
  ico.insert(ico.end(), bitmap.begin(), bitmap.end());
  return ico;
}

IconSource InMemory(Bytes bytes) {
  IconSource source;
  source.light.inMemory = true;
  source.light.bytes = std::move(bytes);
  return source;
}

IconSource File(const std::string& path) {
  IconSource source;
  source.light.path = path;
  return source;
}

bool IsPng(const Bytes& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The size is compared first, as std::equal would read eight bytes even from a shorter list.
  return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

std::string TempFile(const char* name, const Bytes& bytes) {
  const std::string path = testing::TempDir() + name;
  // The stream is a temporary, so the file is flushed and closed before the path is handed to the
  // caller, who removes it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(MenuIcon, IcoBecomesAnUpright16PixelPngInItsColours) {
  const Bytes ico = Ico(32, 0xffc02040, 0x802040c0);
  const std::string path = TempFile("menu_icon.ico", ico);
  for (const IconSource& source : {InMemory(ico), File(path)}) {
    const Bytes png = linux_tray::MenuIconPng(source);
    ASSERT_TRUE(IsPng(png));
    int width = 0, height = 0, channels = 0;
    // The last argument asks for four channels whatever the PNG holds, which is what the lambda's
    // step of 4 relies on.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                            &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    auto at = [&](int x, int y) {
      const stbi_uc* p = pixels + (y * width + x) * 4;
      // The decoder gives red, green, blue, alpha. Alpha is made unsigned before the shift, since
      // 0xff << 24 does not fit a signed int.
      return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
    };
    // Halving 32 rows puts the colour border at row 8, so these pixels lie clear of any blending.
    // The lower colour is half transparent, and would come back darker if it were left multiplied
    // by its alpha.
    EXPECT_EQ(at(0, 0), 0xffc02040u);
    EXPECT_EQ(at(15, 3), 0xffc02040u);
    EXPECT_EQ(at(0, 15), 0x802040c0u);
    stbi_image_free(pixels);
  }
  std::remove(path.c_str());
}

TEST(MenuIcon, PngIsPassedOnAndWhatCannotBeHadGivesNothing) {
  const Bytes png = linux_tray::MenuIconPng(InMemory(Ico(16, 0xff00ff00, 0xff00ff00)));
  ASSERT_TRUE(IsPng(png));
  const std::string path = TempFile("menu_icon.png", png);
  IconSource pair = InMemory(png);
  pair.paired = true;
  // The dark picture is a white ICO, so choosing it would give other bytes than the light PNG.
  pair.dark = InMemory(Ico(16, 0xffffffff, 0xffffffff)).light;
  struct Row {
    const char* name;
    IconSource source;
    Bytes expected;
  };
  const Row rows[] = {
      {"png_bytes", InMemory(png), png},
      {"png_file", File(path), png},
      {"pair_gives_light", pair, png},
      {"missing_file", File(testing::TempDir() + "no-such-picture.png"), {}},
      {"not_a_picture", InMemory({'G', 'I', 'F', '8', '9', 'a', 0, 0}), {}},
      {"empty_bytes", InMemory({}), {}},
      {"broken_ico", InMemory({0, 0, 1, 0, 1, 0}), {}},
  };
  // Comparing whole byte lists also shows that a PNG is not decoded and written anew.
  for (const Row& row : rows) EXPECT_EQ(linux_tray::MenuIconPng(row.source), row.expected) << row.name;
  std::remove(path.c_str());
}

}  // namespace
