// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/text.h"

#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "runtime/run_state.h"

using namespace runtime;

namespace {

// Each test starts and ends with cleared run state, so an error left pending by one test cannot
// show up in the next.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

struct SubstringCase {
  const char* text;
  int32_t start, count;
  const char* expected;
};

// Start is 1-based. A start below 1 uses up part of the count before reaching the text, so start
// -1 with count 3 covers positions -1, 0 and 1 and keeps only "a". The INT32_MIN and INT32_MAX
// rows check that start plus count is taken without overflow.
TEST_F(TextTest, SubstringClampsStartAndCount) {
  const SubstringCase cases[] = {
      {"abcdef", 3, 2, "cd"},
      {"abcdef", 5, 10, "ef"},
      {"abcdef", 6, 1, "f"},
      {"abcdef", 7, 1, ""},
      {"abcdef", 0, 3, "ab"},
      {"abcdef", -1, 3, "a"},
      {"abcdef", -2, 3, ""},
      {"abcdef", 2, 0, ""},
      {"abcdef", 2, -1, ""},
      {"", 1, 1, ""},
      {"", -5, 100, ""},
      {"", 0, 0, ""},
      {"abcdef", INT32_MIN, INT32_MAX, ""},
      {"abcdef", 2, INT32_MAX, "bcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substring(c.text, c.start, c.count).bytes, c.expected)
        << c.text << " start " << c.start << " count " << c.count;
  }
  EXPECT_FALSE(error_pending());
}

TEST_F(TextTest, SubstringOfEightySevenCharacterAlphabet) {
  // The piece is 29 characters, so entry0 has 87. A 29-character window from start 0 keeps 28,
  // from 59 ends exactly at 87, and from 88 is empty.
  std::string a = "abcdefghijklmnopqrstuvwxyz{|}";
  Text entry0(a + a + a);
  const std::pair<int32_t, int32_t> cases[] = {{0, 28}, {59, 29}, {60, 28}, {87, 1}, {88, 0}};
  for (auto [start, length] : cases) {
    EXPECT_EQ(text_length(substring(entry0, start, 29)), length) << "start " << start;
  }
}

struct FindCase {
  const char* text;
  const char* pattern;
  int32_t expected;
};

// Results are 1-based positions, with 0 for no match. An empty pattern is found at 1 in non-empty
// text but at 0 in empty text.
TEST_F(TextTest, FindTakesTheFirstOccurrence) {
  const FindCase cases[] = {{"abcabc", "c", 3}, {"abcabc", "bc", 2}, {"abc", "d", 0},
                            {"ab", "abc", 0},   {"abc", "", 1},      {"", "a", 0},
                            {"", "", 0},        {"aXbX", "X", 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
  }
}

TEST_F(TextTest, LeftAndRightPartsClampCounts) {
  EXPECT_EQ(left_part("abc", 5).bytes, "abc");
  EXPECT_EQ(left_part("abc", 0).bytes, "");
  EXPECT_EQ(left_part("abc", -1).bytes, "");
  EXPECT_EQ(right_part("abc", 2).bytes, "bc");
  EXPECT_EQ(right_part("a", 0).bytes, "");
  EXPECT_EQ(right_part("abc", -7).bytes, "");
  EXPECT_EQ(right_part("abc", 9).bytes, "abc");
}

TEST_F(TextTest, ByteZeroIsAnOrdinaryCharacter) {
  Text zero = char_from_code(0);
  EXPECT_EQ(text_length(zero), 1);
  // text_equal gives -1 for equal and 0 otherwise, so a lone zero byte differs from empty text.
  EXPECT_EQ(text_equal(zero, Text()), 0);
  Text t = concat(concat("a", zero), "b");
  EXPECT_EQ(text_length(t), 3);
  EXPECT_EQ(find(t, "b"), 3);
  // right_part(t, 2) is the zero byte then "b", and char_code reads its first byte.
  EXPECT_EQ(char_code(right_part(t, 2)), 0);
}

TEST_F(TextTest, CharCodeReadsBytesUnsigned) {
  // 0xE9 would come out as -23 if the byte were read as a signed char.
  EXPECT_EQ(char_code(Text(std::string("\xE9z"))), 233);
  EXPECT_FALSE(error_pending());
}

TEST_F(TextTest, CharCodeOfEmptyTextIsError5) {
  EXPECT_EQ(char_code(Text()), 0);
  EXPECT_EQ(runtime::current_job().pending_error.load(), 5u);
}

TEST_F(TextTest, CharFromCodeOutsideByteRangeIsError5) {
  for (int32_t code : {256, -1}) {
    // The state is cleared for each code, so the check sees only the error set by that call.
    reset_run_state();
    EXPECT_EQ(char_from_code(code).bytes, "") << code;
    EXPECT_EQ(runtime::current_job().pending_error.load(), 5u) << code;
  }
  reset_run_state();
  for (int32_t code = 0; code <= 255; ++code) {
    Text t = char_from_code(code);
    ASSERT_EQ(text_length(t), 1);
    ASSERT_EQ(char_code(t), code);
  }
  EXPECT_FALSE(error_pending());
}

TEST_F(TextTest, SpacesEqualityAndConcat) {
  EXPECT_EQ(spaces(-3).bytes, "");
  EXPECT_EQ(spaces(30).bytes, std::string(30, ' '));
  EXPECT_EQ(text_equal("Q", "q"), 0);
  EXPECT_EQ(text_equal("", ""), -1);
  // Trailing spaces count, so "a" and "a " differ.
  EXPECT_EQ(text_equal("a", "a "), 0);
  EXPECT_EQ(concat("abc", "").bytes, "abc");
  EXPECT_EQ(concat("", "abc").bytes, "abc");
  EXPECT_FALSE(error_pending());
}

}  // namespace
