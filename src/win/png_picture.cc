#include "win/png_picture.h"

#include <wincodec.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "picture_bound.h"

namespace png_picture {
namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A,
                                      '\n'};

HICON Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return nullptr;
}

std::string Hresult(const char* what, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s (HRESULT 0x%08lx)", what,
                static_cast<unsigned long>(hr));
  return text;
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

}  // namespace

bool IsPng(const uint8_t* data, size_t length) {
  return length >= sizeof(PNG_SIGNATURE) &&
         std::memcmp(data, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) == 0;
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

}  // namespace png_picture
