#include "win/icon_picture.h"

#include <wincodec.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture_bound.h"
#include "win/wide.h"

namespace icon_picture {
namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A,
                                      '\n'};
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

std::string Hresult(const char* what, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s (HRESULT 0x%08lx)", what,
                static_cast<unsigned long>(hr));
  return text;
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

bool IsPng(const uint8_t* data, size_t length) {
  return length >= sizeof(PNG_SIGNATURE) &&
         std::memcmp(data, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) == 0;
}

HICON FromPng(const std::vector<uint8_t>& bytes, int size, std::string* error);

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

// COM is set up for the decoding alone and let go after it, so that the
// calling thread is left in the apartment it was in. A thread that already
// has a single-threaded apartment keeps it; WIC works in either.
class ComScope {
 public:
  ComScope() : hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  bool usable() const { return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return hr; }

 private:
  const HRESULT hr;
};

template <typename T>
class ComPtr {
 public:
  ~ComPtr() {
    if (object != nullptr) object->Release();
  }
  T** put() { return &object; }
  T* operator->() const { return object; }
  T* get() const { return object; }

 private:
  T* object = nullptr;
};

// The pixels of a `size` x `size` picture: straight (not premultiplied)
// BGRA, which is what an icon's 32-bit colour bitmap holds; the system
// premultiplies when it draws.
HRESULT DecodePng(const std::vector<uint8_t>& bytes, int size,
                  std::vector<uint8_t>* pixels, const char** step) {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  ComPtr<IWICBitmapScaler> scaler;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()));
  *step = "Windows Imaging Component is not available";
  if (FAILED(hr)) return hr;
  *step = "the PNG image could not be read";
  if (FAILED(hr = factory->CreateStream(stream.put()))) return hr;
  // The stream reads the caller's bytes in place; they outlive it.
  if (FAILED(hr = stream->InitializeFromMemory(
                 const_cast<BYTE*>(bytes.data()),
                 static_cast<DWORD>(bytes.size()))))
    return hr;
  if (FAILED(hr = factory->CreateDecoderFromStream(
                 stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                 decoder.put())))
    return hr;
  if (FAILED(hr = decoder->GetFrame(0, frame.put()))) return hr;
  *step = "the PNG image could not be decoded";
  if (FAILED(hr = factory->CreateFormatConverter(converter.put()))) return hr;
  if (FAILED(hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom)))
    return hr;
  *step = "the PNG image could not be scaled";
  if (FAILED(hr = factory->CreateBitmapScaler(scaler.put()))) return hr;
  if (FAILED(hr = scaler->Initialize(converter.get(), size, size,
                                     WICBitmapInterpolationModeFant)))
    return hr;
  *step = "the PNG image could not be decoded";
  const UINT stride = static_cast<UINT>(size) * 4;
  pixels->resize(static_cast<size_t>(stride) * size);
  return scaler->CopyPixels(nullptr, stride, static_cast<UINT>(pixels->size()),
                            pixels->data());
}

// An icon from top-down BGRA pixels: a 32-bit DIB section for its colour
// and alpha, and an empty mask, which a 32-bit icon does not use.
HICON IconFromPixels(const std::vector<uint8_t>& pixels, int size,
                     std::string* error) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP color =
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (color == nullptr)
    return Fail(error, "no bitmap for the picture (system error " +
                           std::to_string(GetLastError()) + ")");
  std::memcpy(bits, pixels.data(), pixels.size());
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO parts = {};
  parts.fIcon = TRUE;
  parts.hbmMask = mask;
  parts.hbmColor = color;
  // The icon holds copies of both bitmaps.
  HICON icon = mask != nullptr ? CreateIconIndirect(&parts) : nullptr;
  const DWORD code = GetLastError();
  if (mask != nullptr) DeleteObject(mask);
  DeleteObject(color);
  if (icon == nullptr)
    return Fail(error, "no icon for the picture (system error " +
                           std::to_string(code) + ")");
  return icon;
}

HICON FromPng(const std::vector<uint8_t>& bytes, int size, std::string* error) {
  if (bytes.size() > MAXDWORD)
    return Fail(error, "the PNG image is larger than 4 GB");
  // Checked from the header, before Windows Imaging Component, which may
  // decode the whole picture as soon as it has the bytes.
  uint64_t width = 0, height = 0;
  if (PngSize(bytes.data(), bytes.size(), &width, &height)) {
    const std::string tooLarge = PictureTooLarge(width, height);
    if (!tooLarge.empty()) return Fail(error, tooLarge);
  }
  ComScope com;
  if (!com.usable())
    return Fail(error, Hresult("COM could not be set up to decode the PNG "
                               "image",
                               com.result()));
  std::vector<uint8_t> pixels;
  const char* step = "";
  const HRESULT hr = DecodePng(bytes, size, &pixels, &step);
  if (FAILED(hr)) return Fail(error, Hresult(step, hr));
  return IconFromPixels(pixels, size, error);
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
