// Text handling shared by the tray's shell requests and menus. These are
// pure functions over code units, so they build and are tested on any
// platform; on Windows the unit type is wchar_t (16 bits).
#ifndef QUILLBOX_TEXT_H_
#define QUILLBOX_TEXT_H_

#include <cstddef>
#include <string>

// Copies `text` up to its first zero unit into a fixed field, keeping at most
// N - 1 units so that the field always ends with a zero. The cut is made at a
// unit count, as the shell measures its fields: a character outside the Basic
// Multilingual Plane counts as two UTF-16 units.
template <typename Unit, std::size_t N>
void CopyTruncated(const std::basic_string<Unit>& text, Unit (&field)[N]) {
  static_assert(N > 0, "a field needs room for its terminator");
  std::size_t length = 0;
  while (length < text.size() && text[length] != Unit(0)) ++length;
  if (length > N - 1) length = N - 1;
  for (std::size_t i = 0; i < length; ++i) field[i] = text[i];
  for (std::size_t i = length; i < N; ++i) field[i] = Unit(0);
}

// A menu title that contains three hyphen-minus characters in a row stands
// for a separator.
inline bool IsSeparatorTitle(const std::string& utf8) {
  return utf8.find("---") != std::string::npos;
}

#endif  // QUILLBOX_TEXT_H_
