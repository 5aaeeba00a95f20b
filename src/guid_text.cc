/*
 * Converts a GUID between its 36-character text and its numeric fields, by way of a 16-byte array
 * in written order, so the machine's byte order plays no part. Both directions use the same length
 * and hyphen positions, which is why Parse accepts what Format produces. Changing either constant
 * changes both.
 */
#include "guid_text.h"

#include <cstddef>
#include <cstdint>

namespace guid_text {
namespace {

// 32 digits and 4 hyphens, without braces.
constexpr size_t kPlainLength = 36;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Indices count the hyphens already passed: the second group ends at 8 + 1 + 4 = 13.
bool IsHyphenAt(size_t index) {
  return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

bool Parse(const std::string& text, platform::IconGuid* guid) {
  std::string body = text;
  // The length test comes first, so front() and back() are not reached on an empty string. A lone
  // brace stays in the body and fails below, by length or as a non-digit.
  if (body.size() == kPlainLength + 2 && body.front() == '{' &&
      body.back() == '}')
    body = body.substr(1, kPlainLength);
  if (body.size() != kPlainLength) return false;
  // The 16 bytes in the order they are written, which is the order of the
  // fields and, within each field, most significant first.
  uint8_t bytes[16] = {};
  size_t digits = 0;
  for (size_t i = 0; i < body.size(); i++) {
    if (IsHyphenAt(i)) {
      if (body[i] != '-') return false;
      continue;
    }
    const int digit = HexDigit(body[i]);
    if (digit < 0) return false;
    // Two digits share a byte, high half first: "a3" makes 0x0a, then 0xa0 | 3 = 0xa3.
    bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] << 4 | digit);
    digits++;
  }
  platform::IconGuid parsed;
  // Widened before the shift, since a byte promoted to int could reach the sign bit when shifted
  // by 24.
  parsed.data1 = static_cast<uint32_t>(bytes[0]) << 24 |
                 static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  parsed.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  parsed.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; i++) parsed.data4[i] = bytes[8 + i];
  *guid = parsed;
  return true;
}

std::string Format(const platform::IconGuid& guid) {
  const uint8_t bytes[16] = {
      static_cast<uint8_t>(guid.data1 >> 24), static_cast<uint8_t>(guid.data1 >> 16),
      static_cast<uint8_t>(guid.data1 >> 8),  static_cast<uint8_t>(guid.data1),
      static_cast<uint8_t>(guid.data2 >> 8),  static_cast<uint8_t>(guid.data2),
      static_cast<uint8_t>(guid.data3 >> 8),  static_cast<uint8_t>(guid.data3),
      guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3],
      guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]};
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  size_t digits = 0;
  while (text.size() < kPlainLength) {
    // The text's length is the next index to write; a hyphen uses up an index but no digit.
    if (IsHyphenAt(text.size())) {
      text += '-';
      continue;
    }
    const uint8_t byte = bytes[digits / 2];
    text += kDigits[digits % 2 == 0 ? byte >> 4 : byte & 0xf];
    digits++;
  }
  return text;
}

}  // namespace guid_text
