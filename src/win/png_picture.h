// PNG images made into icon handles through Windows Imaging Component, with
// COM set up for the decoding alone.
#ifndef QUILLBOX_WIN_PNG_PICTURE_H_
#define QUILLBOX_WIN_PNG_PICTURE_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace png_picture {

// True when the bytes begin with PNG's signature.
bool IsPng(const uint8_t* data, size_t length);

// The PNG image scaled to a picture of `size` x `size` pixels, owned by the
// caller (DestroyIcon); null with the reason in *error when it cannot be.
HICON FromPng(const std::vector<uint8_t>& bytes, int size, std::string* error);

}  // namespace png_picture

#endif  // QUILLBOX_WIN_PNG_PICTURE_H_
