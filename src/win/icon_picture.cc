#include "win/icon_picture.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "win/png_picture.h"
#include "win/wide.h"

namespace icon_picture {
namespace {

using png_picture::FromPng;
using png_picture::IsPng;

// An ICO file's header: reserved 0, type 1 (icon), then the image count.
constexpr size_t ICONDIR_SIZE = 6;
constexpr size_t FILE_ENTRY_SIZE = 16;
// The same entry in the resource layout LookupIconIdFromDirectoryEx reads,
// where a 16-bit id takes the place of the file's 32-bit offset.
constexpr size_t RESOURCE_ENTRY_SIZE = 14;
// A file larger than this is no icon anyone shows in the notification area.
constexpr size_t MAX_FILE_BYTES = 64u << 20;
// The version CreateIconFromResourceEx asks for; it has always been this.
constexpr DWORD ICON_FORMAT_VERSION = 0x00030000;

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Dword(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

bool IsIcoHeader(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && Word(bytes.data()) == 0 &&
         Word(bytes.data() + 2) == 1;
}

HICON Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return nullptr;
}

bool Refuse(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// Where the picture of an ICO image that fits `size` lies in its bytes.
struct IcoEntry {
  int number = 0;
  const uint8_t* data = nullptr;
  DWORD length = 0;
};

// The directory is checked against the length of the bytes (every picture
// must lie inside them), then the system's own choice of the entry that
// fits `size` is taken. LookupIconIdFromDirectoryEx reads the resource
// layout of a directory, so the file's entries are copied into that layout,
// numbered from 1.
bool ChooseIcoEntry(const std::vector<uint8_t>& bytes, int size,
                    IcoEntry* chosen, std::string* error) {
  if (bytes.size() < ICONDIR_SIZE)
    return Refuse(error, "the ICO header is cut short");
  const size_t count = Word(bytes.data() + 4);
  if (count == 0) return Refuse(error, "the ICO image lists no pictures");
  if (bytes.size() < ICONDIR_SIZE + count * FILE_ENTRY_SIZE)
    return Refuse(error, "the ICO directory is cut short");
  std::vector<uint8_t> directory(ICONDIR_SIZE + count * RESOURCE_ENTRY_SIZE);
  std::memcpy(directory.data(), bytes.data(), ICONDIR_SIZE);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + ICONDIR_SIZE + i * FILE_ENTRY_SIZE;
    const uint64_t length = Dword(entry + 8);
    const uint64_t offset = Dword(entry + 12);
    if (length == 0 || offset + length > bytes.size())
      return Refuse(error, "picture " + std::to_string(i + 1) +
                              " of the ICO image lies outside its bytes");
    uint8_t* resource =
        directory.data() + ICONDIR_SIZE + i * RESOURCE_ENTRY_SIZE;
    std::memcpy(resource, entry, 12);
    const uint16_t id = static_cast<uint16_t>(i + 1);
    resource[12] = static_cast<uint8_t>(id & 0xFF);
    resource[13] = static_cast<uint8_t>(id >> 8);
  }
  const int id = LookupIconIdFromDirectoryEx(directory.data(), TRUE, size,
                                             size, LR_DEFAULTCOLOR);
  if (id <= 0 || static_cast<size_t>(id) > count)
    return Refuse(error, "no picture of the ICO image can be shown");
  const uint8_t* entry =
      bytes.data() + ICONDIR_SIZE + (id - 1) * FILE_ENTRY_SIZE;
  chosen->number = id;
  chosen->data = bytes.data() + Dword(entry + 12);
  chosen->length = Dword(entry + 8);
  return true;
}

// The chosen picture made into an icon at `size`. A PNG-compressed one is
// decoded as PNG bytes are: Wine's CreateIconFromResourceEx swaps its red
// and blue. A BMP one is read by Windows, which also scales it.
HICON FromIcoEntry(const IcoEntry& entry, int size, std::string* error) {
  if (IsPng(entry.data, entry.length))
    return FromPng(std::vector<uint8_t>(entry.data, entry.data + entry.length),
                   size, error);
  // CreateIconFromResourceEx takes a non-const pointer but only reads.
  HICON icon = CreateIconFromResourceEx(const_cast<uint8_t*>(entry.data),
                                        entry.length, TRUE,
                                        ICON_FORMAT_VERSION, size, size,
                                        LR_DEFAULTCOLOR);
  if (icon == nullptr)
    return Fail(error, "picture " + std::to_string(entry.number) +
                           " of the ICO image could not be read (system "
                           "error " + std::to_string(GetLastError()) + ")");
  return icon;
}

HICON FromIco(const std::vector<uint8_t>& bytes, int size, std::string* error) {
  IcoEntry entry;
  if (!ChooseIcoEntry(bytes, size, &entry, error)) return nullptr;
  return FromIcoEntry(entry, size, error);
}

HICON FromBytes(const std::vector<uint8_t>& bytes, int size,
                std::string* error) {
  if (bytes.empty()) return Fail(error, "the icon's bytes are empty");
  if (IsPng(bytes.data(), bytes.size())) return FromPng(bytes, size, error);
  if (IsIcoHeader(bytes)) return FromIco(bytes, size, error);
  return Fail(error, "the icon's bytes are neither an ICO nor a PNG image");
}

// The bytes of a file, up to `limit`; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::wstring& path, size_t limit) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER length = {};
  if (GetFileSizeEx(file, &length) && length.QuadPart > 0) {
    const size_t wanted =
        static_cast<size_t>(length.QuadPart) < limit
            ? static_cast<size_t>(length.QuadPart)
            : limit;
    bytes.resize(wanted);
    DWORD read = 0;
    if (!::ReadFile(file, bytes.data(), static_cast<DWORD>(wanted), &read,
                    nullptr))
      read = 0;
    bytes.resize(read);
  }
  CloseHandle(file);
  return bytes;
}

// A file: a PNG image, or an ICO image whose fitting picture is PNG, is
// decoded as bytes are; anything else is left to LoadImageW as files always
// were, now at the size that fits, from which it picks the same entry
// itself. A file never raises an error.
HICON FromFile(const std::string& utf8Path, int size) {
  const std::wstring path = Utf8ToWide(utf8Path);
  const std::vector<uint8_t> bytes = ReadFile(path, MAX_FILE_BYTES);
  std::string ignored;
  if (IsPng(bytes.data(), bytes.size())) return FromPng(bytes, size, &ignored);
  IcoEntry entry;
  if (IsIcoHeader(bytes) && ChooseIcoEntry(bytes, size, &entry, &ignored) &&
      IsPng(entry.data, entry.length))
    return FromIcoEntry(entry, size, &ignored);
  return static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size,
                                       size, LR_LOADFROMFILE));
}

}  // namespace

HICON Load(const IconImage& image, int size, std::string* error) {
  error->clear();
  if (image.inMemory) return FromBytes(image.bytes, size, error);
  return FromFile(image.path, size);
}

}  // namespace icon_picture
