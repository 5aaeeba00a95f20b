// Text handling shared by the tray's shell requests and menus. These are
// pure functions over code units, so they build and are tested on any
// platform; on Windows the unit type is wchar_t (16 bits).
#ifndef QUILLBOX_TEXT_H_
#define QUILLBOX_TEXT_H_

#include <cstddef>
#include <string>

// True for the first unit of a UTF-16 surrogate pair. Units wider than 16
// bits never are.
template <typename Unit>
constexpr bool IsHighSurrogate(Unit unit) {
  return sizeof(Unit) == 2 && static_cast<unsigned>(unit) >= 0xD800u &&
         static_cast<unsigned>(unit) <= 0xDBFFu;
}

template <typename Unit>
constexpr bool IsLowSurrogate(Unit unit) {
  return sizeof(Unit) == 2 && static_cast<unsigned>(unit) >= 0xDC00u &&
         static_cast<unsigned>(unit) <= 0xDFFFu;
}

// Copies `text` up to its first zero unit into a fixed field, keeping at most
// N - 1 units so that the field always ends with a zero. The shell measures
// its fields in UTF-16 units, where a character outside the Basic
// Multilingual Plane takes two; a cut that would fall between the two halves
// of such a pair is made before the pair, so that no lone half is shown.
template <typename Unit, std::size_t N>
void CopyTruncated(const std::basic_string<Unit>& text, Unit (&field)[N]) {
  static_assert(N > 0, "a field needs room for its terminator");
  std::size_t length = 0;
  while (length < text.size() && text[length] != Unit(0)) ++length;
  if (length > N - 1) {
    length = N - 1;
    if (length > 0 && IsHighSurrogate(text[length - 1]) &&
        IsLowSurrogate(text[length]))
      --length;
  }
  for (std::size_t i = 0; i < length; ++i) field[i] = text[i];
  for (std::size_t i = length; i < N; ++i) field[i] = Unit(0);
}

// A menu title that contains three hyphen-minus characters in a row stands
// for a separator.
inline bool IsSeparatorTitle(const std::string& utf8) {
  return utf8.find("---") != std::string::npos;
}

#endif  // QUILLBOX_TEXT_H_
