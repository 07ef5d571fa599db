// SPDX-License-Identifier: GPL-2.0-or-later
// The code table's invariants. Its exact contents are pinned by the golden
// enciphering test, which runs every character 32-127 through it.
#include "cipher/code_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using cipher::CodeTable;
using cipher::EscapeSet;

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_escape_letter(char c) {
  return EscapeSet.bytes.find(c) != std::string::npos;
}

class CodeTableTest : public ::testing::Test {
 protected:
  // A fresh table is built before each test, so no test sees another's changes to it.
  void SetUp() override { cipher::build_code_table(table); }
  CodeTable table;
};

TEST_F(CodeTableTest, ControlCharactersThatPassThroughAreThemselves) {
  // These four codes hold a one-byte entry equal to the code itself, for example code 10 gives
  // "\n".
  for (int code : {0, 8, 10, 13}) {
    EXPECT_EQ(table[static_cast<size_t>(code)].bytes, std::string(1, static_cast<char>(code)));
  }
}

TEST_F(CodeTableTest, EveryOtherCodeOutsideThePrintableRangeIsEmpty) {
  // Skips exactly the four pass-through codes and the printable range 32 to 127, so every
  // remaining code up to kCodeTableSize must map to an empty entry.
  for (int code = 0; code < cipher::kCodeTableSize; ++code) {
    if (code == 0 || code == 8 || code == 10 || code == 13 || (code >= 32 && code <= 127)) {
      continue;
    }
    EXPECT_EQ(table[static_cast<size_t>(code)].bytes, "") << "code " << code;
  }
}

TEST_F(CodeTableTest, TheEscapeSetIsFourDistinctLowercaseLetters) {
  ASSERT_EQ(EscapeSet.bytes.size(), 4u);
  // The size check alone would pass with a repeated letter; the set collapses duplicates, so a
  // count of 4 here proves all four differ.
  std::set<char> letters(EscapeSet.bytes.begin(), EscapeSet.bytes.end());
  EXPECT_EQ(letters.size(), 4u);
  for (char c : EscapeSet.bytes) EXPECT_TRUE(is_lower(c)) << c;
}

TEST_F(CodeTableTest, PrintableCodesAreDistinctPairsOverLettersSpaceAndFullStop) {
  std::set<std::string> seen;
  for (int code = 32; code <= 127; ++code) {
    const std::string& e = table[static_cast<size_t>(code)].bytes;
    SCOPED_TRACE("code " + std::to_string(code));
    ASSERT_EQ(e.size(), 2u);
    for (char c : e) EXPECT_TRUE(is_lower(c) || c == ' ' || c == '.');
    // insert returns false in .second for a pair already seen, so no two printable codes share an
    // encoding.
    EXPECT_TRUE(seen.insert(e).second) << "duplicate code \"" << e << "\"";
  }
}

TEST_F(CodeTableTest, ShortCodesAreExactlySpaceFullStopAndTheOtherLetters) {
  for (int code = 32; code <= 127; ++code) {
    const std::string& e = table[static_cast<size_t>(code)].bytes;
    char ch = static_cast<char>(code);
    // Short codes start with a space, a full stop or a non-escape letter, and long codes start
    // with an escape letter, so the first byte tells which kind a code is.
    bool short_expected = ch == ' ' || ch == '.' || (is_lower(ch) && !is_escape_letter(ch));
    SCOPED_TRACE("code " + std::to_string(code));
    if (short_expected) {
      EXPECT_EQ(e, std::string(1, ch) + " ");
    } else {
      EXPECT_TRUE(is_escape_letter(e[0])) << e;
      EXPECT_TRUE(is_lower(e[1])) << e;
    }
  }
  // Space is a short code, so it encodes as itself plus a space: both bytes are spaces.
  EXPECT_EQ(table[' '].bytes, "  ");
}

}  // namespace
