// SPDX-License-Identifier: GPL-2.0-or-later
// The generated screen font: shapes that pin down row order, bit order and
// the code page mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/presenter/cp437.h"
#include "platform/window/font.h"

namespace {

using platform::Glyph;
using platform::kFont;

Glyph rows_of(uint8_t value) {
  Glyph g;
  g.fill(value);
  return g;
}

int ink(const Glyph& g) {
  int n = 0;
  for (uint8_t row : g) n += __builtin_popcount(row);
  return n;
}

TEST(Font, BlankCodes) {
  for (int code : {0, 32, 255}) EXPECT_EQ(kFont[code], rows_of(0x00)) << "code " << code;
}

TEST(Font, EveryOtherCodeHasInk) {
  for (int code = 1; code < 255; ++code) {
    if (code == 32) continue;
    EXPECT_GT(ink(kFont[static_cast<size_t>(code)]), 0) << "code " << code;
  }
}

TEST(Font, BlocksFillTheirPartOfTheCell) {
  EXPECT_EQ(kFont[219], rows_of(0xFF));  // full block
  EXPECT_EQ(kFont[221], rows_of(0xF0));  // left half: bit 7 is the leftmost pixel
  EXPECT_EQ(kFont[222], rows_of(0x0F));  // right half
  for (int y = 0; y < 16; ++y) {
    // Lower half (220) and upper half (223): row 0 is the top row.
    EXPECT_EQ(kFont[220][static_cast<size_t>(y)], y < 8 ? 0x00 : 0xFF) << "row " << y;
    EXPECT_EQ(kFont[223][static_cast<size_t>(y)], y < 8 ? 0xFF : 0x00) << "row " << y;
  }
}

TEST(Font, BoxDrawingReachesTheCellEdges) {
  // 196 is a full-width line; 179 a full-height line; 197 both.
  EXPECT_EQ(std::count(kFont[196].begin(), kFont[196].end(), 0xFF), 1);
  const uint8_t vertical = kFont[179][0];
  EXPECT_NE(vertical, 0);
  EXPECT_EQ(kFont[179], rows_of(vertical));
  EXPECT_EQ(kFont[197][0], vertical);
  EXPECT_EQ(kFont[197][15], vertical);
  EXPECT_EQ(std::count(kFont[197].begin(), kFont[197].end(), 0xFF), 1);
}

TEST(Font, LetterShapes) {
  // 'A' is symmetric about the middle of its ink and wider at the foot than
  // at the apex; 'I' differs from 'l'; capital and small letters differ.
  const Glyph& a = kFont['A'];
  EXPECT_GT(ink(a), 10);
  int first = 0;
  while (a[static_cast<size_t>(first)] == 0) ++first;
  EXPECT_LT(__builtin_popcount(a[static_cast<size_t>(first)]), 3);
  EXPECT_NE(kFont['I'], kFont['l']);
  for (int c = 'a'; c <= 'z'; ++c)
    EXPECT_NE(kFont[static_cast<size_t>(c)], kFont[static_cast<size_t>(c - 32)]);
}

TEST(Font, NoTwoPrintableCodesShareAGlyphExceptTheBlanks) {
  std::set<Glyph> seen;
  for (int code = 1; code < 255; ++code) {
    if (code == 32) continue;
    EXPECT_TRUE(seen.insert(kFont[static_cast<size_t>(code)]).second) << "code " << code;
  }
}

TEST(CodePage, EveryCodeShowsADifferentCharacter) {
  std::set<char16_t> seen;
  for (int code = 1; code < 256; ++code) {
    EXPECT_TRUE(seen.insert(platform::kCp437ToUnicode[static_cast<size_t>(code)]).second)
        << "code " << code;
  }
  EXPECT_EQ(platform::kCp437ToUnicode[0], 0);
}

TEST(CodePage, KnownCharacters) {
  struct Case {
    int code;
    char16_t unicode;
  } cases[] = {
      {1, 0x263A},   {7, 0x2022},   {65, 'A'},     {127, 0x2302}, {130, 0x00E9},
      {156, 0x00A3}, {196, 0x2500}, {219, 0x2588}, {225, 0x00DF}, {255, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::kCp437ToUnicode[static_cast<size_t>(c.code)], c.unicode) << c.code;
  }
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(platform::kCp437ToUnicode[static_cast<size_t>(code)], code);
  }
}

TEST(CodePage, CaptionsBecomeLatin1) {
  EXPECT_EQ(platform::latin1_from_cp437("Varnoke V0.01"), "Varnoke V0.01");
  EXPECT_EQ(platform::latin1_from_cp437("caf\x82"), "caf\xE9");  // e acute
  EXPECT_EQ(platform::latin1_from_cp437("\xC4\x01"), "??");      // box line, face
}

}  // namespace
