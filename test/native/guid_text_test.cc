// The text form of an icon's GUID: which strings are taken, and the bytes
// each field gets, in the order Windows lays a GUID out.
#include "guid_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The fields of one GUID as a list, so that a wrong byte shows by place.
std::vector<uint32_t> Fields(const platform::IconGuid& guid) {
  // Widened to 32 bits so that one list holds every field, and so that gtest prints the data4
  // bytes as numbers and not as characters.
  std::vector<uint32_t> fields = {guid.data1, guid.data2, guid.data3};
  for (uint8_t byte : guid.data4) fields.push_back(byte);
  return fields;
}

// The three leading groups are whole numbers, 9b7a giving 0x9b7a. From the fourth group on, each
// pair of digits is one byte in the order written: a1c0 gives 0xa1, 0xc0.
const std::vector<uint32_t> kExpected = {
    0x5d2e8c41, 0x9b7a, 0x4f36, 0xa1, 0xc0, 0xe3, 0xf4, 0xd5, 0xb6, 0xa7, 0x98};

struct Taken {
  const char* name;
  std::string text;
};

class TakenTest : public testing::TestWithParam<Taken> {};

TEST_P(TakenTest, GivesTheFieldsAsWritten) {
  platform::IconGuid guid;
  ASSERT_TRUE(guid_text::Parse(GetParam().text, &guid));
  EXPECT_EQ(Fields(guid), kExpected);
}

// The plain lower-case form comes back from every form taken.
TEST_P(TakenTest, FormatsAsThePlainLowerCaseForm) {
  platform::IconGuid guid;
  ASSERT_TRUE(guid_text::Parse(GetParam().text, &guid));
  EXPECT_EQ(guid_text::Format(guid), "5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TakenTest,
    testing::Values(
        Taken{"Plain", "5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798"},
        Taken{"Upper", "5D2E8C41-9B7A-4F36-A1C0-E3F4D5B6A798"},
        Taken{"Mixed", "5d2E8c41-9B7a-4F36-a1C0-E3f4D5b6A798"},
        Taken{"Braces", "{5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798}"}),
    [](const testing::TestParamInfo<Taken>& info) { return info.param.name; });

struct Refused {
  const char* name;
  // A std::string and not a char pointer, since one row holds a NUL that would end a C string
  // early.
  std::string text;
};

class RefusedTest : public testing::TestWithParam<Refused> {};

// Only data1 is marked and compared. That still catches a parser that stores fields as it goes:
// NotHex is wrong in its last character alone, long after the first group was read.
TEST_P(RefusedTest, LeavesTheGuidAlone) {
  platform::IconGuid guid;
  guid.data1 = 0x11111111;
  EXPECT_FALSE(guid_text::Parse(GetParam().text, &guid));
  EXPECT_EQ(guid.data1, 0x11111111u);
}

// Several rows keep the proper length of 36, so that length alone cannot refuse them: NoHyphens is
// 32 digits and four x's, HyphenMoved has groups of 7 and 5. NulInside passes its length, or the
// text would stop after 34 characters.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedTest,
    testing::Values(
        Refused{"Empty", ""},
        Refused{"OpeningBraceOnly", "{5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798"},
        Refused{"ClosingBraceOnly", "5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798}"},
        Refused{"TwoPairsOfBraces", "{{5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798}}"},
        Refused{"Parentheses", "(5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798)"},
        Refused{"NoHyphens", "5d2e8c419b7a4f36a1c0e3f4d5b6a798xxxx"},
        Refused{"HyphenMoved", "5d2e8c4-19b7a-4f36-a1c0-e3f4d5b6a798"},
        Refused{"ShortByOne", "5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a79"},
        Refused{"LongByOne", "5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a7980"},
        Refused{"NotHex", "5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a79g"},
        Refused{"SignInField", "+d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798"},
        Refused{"SpaceAround", " 5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798"},
        Refused{"NulInside", std::string("5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a7\0" "8", 36)}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

}  // namespace
