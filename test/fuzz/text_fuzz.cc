// Feeds arbitrary code units to the field copy used for tooltips and balloon
// texts, in each field size the shell has, and checks what every caller
// relies on: the field is always terminated, holds exactly the text's prefix
// up to its first zero or the field's limit (one unit less where the limit
// would split a surrogate pair), and is zero after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text.h"

namespace {

template <std::size_t N>
void CheckField(const std::u16string& text) {
  char16_t field[N];
  std::memset(field, 0xA5, sizeof(field));
  CopyTruncated(text, field);
  std::size_t expected = 0;
  while (expected < text.size() && text[expected] != u'\0') ++expected;
  if (expected > N - 1) {
    expected = N - 1;
    if (expected > 0 && text[expected - 1] >= 0xD800 &&
        text[expected - 1] <= 0xDBFF && text[expected] >= 0xDC00 &&
        text[expected] <= 0xDFFF)
      --expected;
  }
  for (std::size_t i = 0; i < expected; ++i)
    if (field[i] != text[i]) std::abort();
  for (std::size_t i = expected; i < N; ++i)
    if (field[i] != u'\0') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(&text[0], data, text.size() * 2);
  CheckField<128>(text);
  CheckField<64>(text);
  CheckField<256>(text);
  CheckField<1>(text);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (IsSeparatorTitle(bytes) != (bytes.find("---") != std::string::npos))
    std::abort();
  return 0;
}
