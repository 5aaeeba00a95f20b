// The fixed-size text fields of the shell's requests, and the menu titles
// that stand for separators.
#include "text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Units that differ from their neighbours, so that a copy taken from the
// wrong offset or in the wrong order shows.
std::u16string Sample(std::size_t units) {
  std::u16string text;
  for (std::size_t i = 0; i < units; ++i)
    text.push_back(static_cast<char16_t>(u'A' + i % 26));
  return text;
}

// Copies `text` into a field of N units that starts out full of garbage and
// checks that exactly the first `kept` units arrived, followed by zeros up to
// the end of the field.
template <std::size_t N>
void ExpectCopy(const std::u16string& text, std::size_t kept) {
  char16_t field[N];
  for (auto& unit : field) unit = u'\xFFFF';
  CopyTruncated(text, field);
  for (std::size_t i = 0; i < kept; ++i)
    ASSERT_EQ(field[i], text[i]) << "unit " << i;
  for (std::size_t i = kept; i < N; ++i)
    ASSERT_EQ(field[i], u'\0') << "unit " << i << " should be zero";
}

struct CopyCase {
  const char* name;
  std::size_t field;  // 128 for a tooltip, 64 for a balloon title, 256 for its text
  std::u16string text;
  std::size_t kept;
};

// 126 units of text and a character outside the Basic Multilingual Plane make
// 128 units; a 128-unit field has room for 127, which would end on the first
// half of the surrogate pair, so the whole pair is left out.
const std::u16string kEndsInEmoji = Sample(126) + u"\U0001F600";
// The pair fits whole when it ends exactly at the last unit of the field.
const std::u16string kEmojiFits = Sample(125) + u"\U0001F600" + u"z";
// A lone first half that the caller wrote is not a pair split by the cut.
const std::u16string kLoneHighAtCut = Sample(126) + u"\xD83D" + u"z";
const std::u16string kEmbeddedZero = std::u16string(u"ab\0cd", 5);

const CopyCase kCopyCases[] = {
    {"tooltip_126", 128, Sample(126), 126},
    {"tooltip_127_fits_exactly", 128, Sample(127), 127},
    {"tooltip_128_loses_last", 128, Sample(128), 127},
    {"tooltip_300", 128, Sample(300), 127},
    {"tooltip_cuts_surrogate_pair", 128, kEndsInEmoji, 126},
    {"tooltip_keeps_pair_that_fits", 128, kEmojiFits, 127},
    {"tooltip_keeps_lone_high_surrogate", 128, kLoneHighAtCut, 127},
    {"title_cuts_surrogate_pair", 64, Sample(62) + u"\U0001F600", 62},
    {"text_cuts_surrogate_pair", 256, Sample(254) + u"\U0001F600", 254},
    {"title_63_fits_exactly", 64, Sample(63), 63},
    {"title_64_loses_last", 64, Sample(64), 63},
    {"text_255_fits_exactly", 256, Sample(255), 255},
    {"text_256_loses_last", 256, Sample(256), 255},
    {"text_300", 256, Sample(300), 255},
    {"stops_at_embedded_zero", 128, kEmbeddedZero, 2},
    {"empty", 64, u"", 0},
};

class CopyTruncatedTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTruncatedTest, KeepsAtMostFieldMinusOneUnitsAndZeroFills) {
  const CopyCase& c = GetParam();
  switch (c.field) {
    case 64: ExpectCopy<64>(c.text, c.kept); break;
    case 128: ExpectCopy<128>(c.text, c.kept); break;
    case 256: ExpectCopy<256>(c.text, c.kept); break;
    default: FAIL() << "no field of " << c.field << " units";
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, CopyTruncatedTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SeparatorCase {
  const char* name;
  std::string title;  // UTF-8
  bool separator;
};

const SeparatorCase kSeparatorCases[] = {
    {"three_hyphens", "---", true},
    {"five_hyphens", "-----", true},
    {"hyphens_inside_text", "a---b", true},
    {"two_hyphens", "--", false},
    {"spaced_hyphens", "- - -", false},
    {"em_dash", "\xE2\x80\x94", false},
    {"three_en_dashes", "\xE2\x80\x93\xE2\x80\x93\xE2\x80\x93", false},
    {"empty", "", false},
};

class SeparatorTitleTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorTitleTest, OnlyThreeHyphenMinusInARowMakeASeparator) {
  EXPECT_EQ(IsSeparatorTitle(GetParam().title), GetParam().separator);
}

INSTANTIATE_TEST_SUITE_P(Titles, SeparatorTitleTest, ::testing::ValuesIn(kSeparatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
