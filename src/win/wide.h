// UTF-8 from the platform-free side, as the UTF-16 that Windows takes.
#ifndef QUILLBOX_WIN_WIDE_H_
#define QUILLBOX_WIN_WIDE_H_

#include <windows.h>

#include <string>

inline std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

#endif  // QUILLBOX_WIN_WIDE_H_
