// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/run_state.h"
#include "runtime/screen_fixture.h"

namespace {

using runtime::Cell;
using runtime::screen;
using runtime::Text;
using screen_test::blank_row;
using screen_test::cell_at;
using screen_test::expect_cursor;
using screen_test::label_row;
using screen_test::label_rows;
using screen_test::row_codes;

// The fixture's SetUp resets run state, reopens the screen and empties the key queue, so each test
// starts on a blank screen with no pending error.
class ScreenTest : public screen_test::ScreenFixture {};

// Builds a text of n copies of c, for lengths that matter, such as 100 bytes that spill past one
// row.
Text repeat(char c, int n) {
  return Text(std::string(static_cast<size_t>(n), c));
}

// The error the runtime currently holds for the job; 0 when none is pending.
uint32_t pending() {
  return runtime::current_job().pending_error.load();
}

// ============================================================ set-up

TEST_F(ScreenTest, OpenScreenPutsEverythingBack) {
  // Each call moves a different piece of screen state away from what open_screen sets, so the
  // loops below can show that every piece is put back.
  runtime::set_palette_entry(3, 0x010203);
  runtime::set_foreground(7);
  runtime::set_print_region(30, 30);
  runtime::move_cursor(12, 80);
  runtime::print_text("Z", false);  // leaves the line break deferred
  ASSERT_TRUE(screen.deferred_break);

  runtime::open_screen();

  for (int row1 = 1; row1 <= runtime::kRows; ++row1) {
    for (int col1 = 1; col1 <= runtime::kColumns; ++col1) {
      Cell c = cell_at(row1, col1);
      ASSERT_EQ(c.code, 32) << row1 << "," << col1;
      ASSERT_EQ(c.bg, 0) << row1 << "," << col1;
    }
  }
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(screen.palette[i].load(), runtime::kDefaultPalette[i]);
  EXPECT_EQ(screen.foreground, 15);
  EXPECT_EQ(screen.background, 0);
  expect_cursor(1, 1);
  EXPECT_EQ(screen.region_top1, 1);
  // The default print region stops at row 29, leaving row 30 out of scrolling.
  EXPECT_EQ(screen.region_bottom1, 29);
  EXPECT_FALSE(screen.deferred_break);
  EXPECT_EQ(screen.height_px.load(), runtime::kScreenHeight_px);
  EXPECT_FALSE(runtime::unpack_cursor(screen.input_cursor.load()).shown);
}

TEST_F(ScreenTest, TextSizeOfThisScreenChangesNothing) {
  runtime::set_foreground(14);
  runtime::move_cursor(5, 9);
  runtime::print_text("kept", false);
  uint64_t changes = screen.changes.load();

  // 80 by 30 is the size the screen already has, so the call must leave text, colours, cursor and
  // the change counter exactly as they were.
  runtime::set_text_size(80, 30);

  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(row_codes(5, 9, 12), "kept");
  EXPECT_EQ(cell_at(5, 9).fg, 14);
  EXPECT_EQ(screen.foreground, 14);
  expect_cursor(5, 13);
  EXPECT_EQ(screen.changes.load(), changes);
}

TEST_F(ScreenTest, OtherTextSizesAreIllegal) {
  // Any other size, 80 by 25 here, sets pending error 5.
  runtime::set_text_size(80, 25);
  EXPECT_EQ(pending(), 5u);
}

TEST_F(ScreenTest, ClearScreenBlanksAllRowsAndHomesTheCursor) {
  label_rows();
  runtime::move_cursor(7, 80);
  runtime::print_text("x", false);
  ASSERT_TRUE(screen.deferred_break);

  runtime::clear_screen();

  for (int row1 = 1; row1 <= runtime::kRows; ++row1)
    EXPECT_EQ(row_codes(row1), blank_row()) << row1;
  EXPECT_EQ(cell_at(30, 80).bg, 0);
  expect_cursor(1, 1);
  // clear_screen homes the cursor but leaves the deferred break flag untouched.
  EXPECT_TRUE(screen.deferred_break);  // left as it was
}

// ============================================================ palette

TEST(PaletteLevels, KnownChannelValues) {
  struct Case {
    uint32_t level;
    uint8_t channel;
  };
  // Each pair fits level × 255 / 63 rounded to the nearest: level 20 gives 80.95, so 81; level 32
  // gives 129.5, so 130; level 63 gives 255.
  const Case cases[] = {{0, 0}, {1, 4}, {10, 40}, {20, 81}, {32, 130}, {62, 251}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(runtime::level_to_channel(c.level), c.channel) << c.level;
}

TEST_F(ScreenTest, PaletteEntriesFromLevels) {
  struct Case {
    int32_t index;
    int64_t value;
    runtime::Rgb rgb;
  };
  // The value holds red in bits 0-5, green in bits 8-13 and blue in bits 16-21, and each level
  // becomes a channel. For 1313300 = 20·65536 + 10·256 + 20, red is 20 (81), green 10 (40) and
  // blue 20 (81), which gives 0x512851 with red in the high byte.
  const Case cases[] = {
      {0, 1313300, 0x512851},                      // the program's background: 81, 40, 81
      {1, 63, 0xFF0000},                           // red in bits 0-5
      {2, 63 << 8, 0x00FF00},                      // green in bits 8-13
      {3, 63 << 16, 0x0000FF},                     // blue in bits 16-21
      {4, 0x3F3F3F, 0xFFFFFF},                     // every legal bit
      {15, 32 + 62 * 256 + 10 * 65536, 0x82FB28},  // channels converted independently
      {9, 0, 0x000000},
  };
  for (const auto& c : cases) {
    runtime::set_palette_entry(c.index, c.value);
    EXPECT_EQ(pending(), 0u) << c.value;
    EXPECT_EQ(screen.palette[static_cast<size_t>(c.index)].load(), c.rgb) << c.value;
  }
}

TEST_F(ScreenTest, PaletteErrorsLeaveThePaletteAlone) {
  struct Case {
    const char* why;
    int32_t index;
    int64_t value;
  };
  // Every value sets a bit outside the three six-bit fields or is negative, and the index must lie
  // within 0..15.
  const Case cases[] = {
      {"red level 64", 0, 64},
      {"bit 7", 0, 0x80},
      {"green level 64", 0, 64 << 8},
      {"bit 22", 0, int64_t{1} << 22},
      {"bit 31", 0, int64_t{1} << 31},
      {"negative value", 0, -1},
      {"index 16", 16, 0},
      {"index -1", -1, 0},
  };
  for (const auto& c : cases) {
    // Clears the error left by the previous case; while an error is pending the call does nothing,
    // so without this reset later cases would pass without reaching the range checks.
    runtime::reset_run_state();
    runtime::set_palette_entry(c.index, c.value);
    EXPECT_EQ(pending(), 5u) << c.why;
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(screen.palette[i].load(), runtime::kDefaultPalette[i]) << c.why;
    }
  }
}

// ============================================================ colour and cursor

TEST_F(ScreenTest, ForegroundColoursLaterText) {
  struct Case {
    int32_t index;
    bool legal;
  };
  // Only 0..15 are legal; 16 and -1 set error 5.
  const Case cases[] = {{0, true}, {7, true}, {15, true}, {16, false}, {-1, false}};
  for (const auto& c : cases) {
    runtime::reset_run_state();
    // Setting 4 first makes a refused index visible: the printed cell must keep colour 4.
    runtime::set_foreground(4);
    runtime::set_foreground(c.index);
    EXPECT_EQ(pending(), c.legal ? 0u : 5u) << c.index;
    // The error from an illegal index must be cleared before printing, or print_text would write
    // nothing and the cell check would read an old cell.
    runtime::reset_run_state();
    runtime::move_cursor(1, 1);
    runtime::print_text("q", false);
    EXPECT_EQ(cell_at(1, 1).fg, c.legal ? c.index : 4) << c.index;
    EXPECT_EQ(cell_at(1, 1).bg, 0) << c.index;
  }
}

TEST_F(ScreenTest, MoveCursorBounds) {
  struct Case {
    int32_t row1;
    int32_t col1;
    bool legal;
  };
  // Rows run 1..30 and columns 1..80; zero and one past either end are refused.
  const Case cases[] = {
      {30, 1, true}, {1, 80, true}, {31, 1, false}, {0, 10, false}, {8, 81, false}, {8, 0, false},
  };
  for (const auto& c : cases) {
    runtime::reset_run_state();
    // Printing one byte at column 80 leaves the cursor there with the break deferred, so the
    // illegal cases can show that a refused move keeps both the cursor and the flag.
    runtime::move_cursor(4, 80);
    runtime::print_text("d", false);  // cursor 4,80 with the break deferred
    runtime::move_cursor(c.row1, c.col1);
    if (c.legal) {
      EXPECT_EQ(pending(), 0u);
      expect_cursor(c.row1, c.col1);
      EXPECT_FALSE(screen.deferred_break);
    } else {
      EXPECT_EQ(pending(), 5u) << c.row1 << "," << c.col1;
      expect_cursor(4, 80);
      EXPECT_TRUE(screen.deferred_break);
    }
  }
}

// ============================================================ writing text

TEST_F(ScreenTest, WrapIfNeeded) {
  struct Case {
    const char* why;
    int col1;
    bool deferred;
    int length;
    bool feeds;
  };
  // wrap_if_needed feeds a line only when the item would run past column 80 from where it starts.
  // From 75, 10 bytes need columns 75..84, so it feeds; from 71 they end exactly at 80. From
  // column 1 a feed gains nothing, and with a break already deferred the next print takes it.
  const Case cases[] = {
      {"does not fit", 75, false, 10, true},
      {"fits exactly", 71, false, 10, false},
      {"one byte at column 80", 80, false, 1, false},
      {"two bytes at column 80", 80, false, 2, true},
      {"column 1, longer than a row", 1, false, 100, false},
      {"break already deferred", 80, true, 10, false},
      {"empty item", 79, false, 0, false},
  };
  for (const auto& c : cases) {
    // For the deferred case the cursor starts at 79 and "ab" ends on column 80, leaving the break
    // deferred there.
    runtime::move_cursor(10, c.deferred ? 79 : c.col1);
    if (c.deferred) runtime::print_text("ab", false);
    ASSERT_EQ(screen.deferred_break, c.deferred);
    runtime::wrap_if_needed(repeat('w', c.length));
    if (c.feeds) {
      expect_cursor(11, 1);
    } else {
      expect_cursor(10, c.col1);
    }
  }
}

TEST_F(ScreenTest, ItemEndingInColumn80DefersTheBreakToTheNextItem) {
  runtime::move_cursor(3, 71);
  Text item = "0123456789";
  runtime::wrap_if_needed(item);
  runtime::print_text(item, false);
  EXPECT_EQ(row_codes(3, 71, 80), "0123456789");
  expect_cursor(3, 80);
  EXPECT_TRUE(screen.deferred_break);

  // The deferred break is taken before "next" is written, so the 9 stays in column 80 of row 3 and
  // "next" starts row 4.
  runtime::wrap_if_needed("next");
  runtime::print_text("next", false);
  EXPECT_EQ(row_codes(4, 1, 4), "next");
  EXPECT_EQ(row_codes(3, 80, 80), "9");
  expect_cursor(4, 5);
}

TEST_F(ScreenTest, MoveCursorCancelsTheDeferredBreak) {
  runtime::move_cursor(3, 71);
  runtime::print_text("0123456789", false);
  // A move, even to the cell the cursor already occupies, drops the deferred break, so Q
  // overwrites the 9 and row 4 stays blank.
  runtime::move_cursor(3, 80);
  runtime::print_text("Q", false);
  EXPECT_EQ(row_codes(3, 80, 80), "Q");  // over the 9, no line feed first
  EXPECT_EQ(row_codes(4), blank_row());
}

TEST_F(ScreenTest, PrintTextCursorAndDeferredBreak) {
  struct Case {
    const char* why;
    int row1, col1;
    bool deferred;  // start with the break deferred (cursor then on column 80)
    int length;
    bool end_line;
    int want_row1, want_col1;
    bool want_deferred;
  };
  // 100 bytes from column 1 fill row 1 and 20 cells of row 2, leaving the cursor at 2,21. 160
  // bytes end exactly at 2,80 with the break deferred, and a line end then takes that one deferred
  // break to reach 3,1, never feeding twice.
  const Case cases[] = {
      {"short text", 1, 1, false, 3, false, 1, 4, false},
      {"short text, line end", 1, 1, false, 3, true, 2, 1, false},
      {"ends in column 80", 1, 71, false, 10, false, 1, 80, true},
      {"ends in column 80, line end: one row only", 1, 71, false, 10, true, 2, 1, false},
      {"longer than a row", 1, 1, false, 100, false, 2, 21, false},
      {"two full rows", 1, 1, false, 160, false, 2, 80, true},
      {"two full rows, line end", 1, 1, false, 160, true, 3, 1, false},
      {"line end alone", 5, 7, false, 0, true, 6, 1, false},
      {"empty text keeps the break deferred", 5, 80, true, 0, false, 5, 80, true},
      {"line end takes the deferred break", 5, 80, true, 0, true, 6, 1, false},
      {"text after a deferred break", 5, 80, true, 1, false, 6, 2, false},
      {"empty text, nothing deferred", 5, 7, false, 0, false, 5, 7, false},
  };
  for (const auto& c : cases) {
    // Reopening resets the cursor and flag between cases, so one case's deferred break cannot leak
    // into the next.
    runtime::open_screen();
    runtime::move_cursor(c.row1, c.deferred ? 79 : c.col1);
    if (c.deferred) runtime::print_text("ab", false);
    ASSERT_EQ(screen.deferred_break, c.deferred) << c.why;
    runtime::print_text(repeat('t', c.length), c.end_line);
    EXPECT_EQ(screen.cursor_row1, c.want_row1) << c.why;
    EXPECT_EQ(screen.cursor_col1, c.want_col1) << c.why;
    EXPECT_EQ(screen.deferred_break, c.want_deferred) << c.why;
  }
}

TEST_F(ScreenTest, LongTextWrapsAtColumn80) {
  runtime::set_foreground(14);
  std::string text;
  // The codes cycle through '!' onward, so each of the 100 cells differs from its neighbours and a
  // misplaced byte is seen.
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('!' + i % 90));
  runtime::print_text(Text(text), false);
  EXPECT_EQ(row_codes(1), text.substr(0, 80));
  EXPECT_EQ(row_codes(2, 1, 20), text.substr(80));
  EXPECT_EQ(row_codes(2, 21, 80), std::string(60, ' '));
  EXPECT_EQ(cell_at(2, 20).fg, 14);
}

TEST_F(ScreenTest, EveryByteButTheBellIsACell) {
  std::string all;
  // Byte 7, the bell, is the only one left out. The other 255 bytes fill three 80-column rows (240
  // cells) and 15 cells of row 4, so the cursor ends at 4,16.
  for (int b = 0; b < 256; ++b) {
    if (b != 7) all.push_back(static_cast<char>(b));
  }
  runtime::print_text(Text(all), false);
  std::string shown = row_codes(1) + row_codes(2) + row_codes(3) + row_codes(4, 1, 15);
  EXPECT_EQ(shown, all);
  expect_cursor(4, 16);
}

TEST_F(ScreenTest, BellWritesNothingAndKeepsTheCursor) {
  runtime::move_cursor(2, 5);
  runtime::print_text("a\ab", false);
  EXPECT_EQ(row_codes(2, 5, 7), "ab ");
  expect_cursor(2, 7);
}

// ============================================================ line feed and scrolling

TEST_F(ScreenTest, LineFeedScrollsRowsOneTo29Only) {
  struct Case {
    int from_row1;
    bool scrolls;
  };
  // Row 28 feeds to row 29 without scrolling. Rows 29 and 30 both scroll rows 1..29 up by one and
  // end at 29,1, while row 30 itself is never moved.
  const Case cases[] = {{28, false}, {29, true}, {30, true}};
  for (const auto& c : cases) {
    runtime::open_screen();
    label_rows();
    runtime::move_cursor(c.from_row1, 40);
    runtime::print_text("", true);
    if (c.scrolls) {
      for (int row1 = 1; row1 <= 28; ++row1) {
        EXPECT_EQ(row_codes(row1), label_row(row1 + 1)) << c.from_row1 << " row " << row1;
      }
      EXPECT_EQ(row_codes(29), blank_row()) << c.from_row1;
      EXPECT_EQ(cell_at(29, 1).bg, 0);
      expect_cursor(29, 1);
    } else {
      for (int row1 = 1; row1 <= 29; ++row1) EXPECT_EQ(row_codes(row1), label_row(row1));
      expect_cursor(c.from_row1 + 1, 1);
    }
    EXPECT_EQ(row_codes(30), label_row(30)) << c.from_row1;
  }
}

TEST_F(ScreenTest, WritingPastRow29Scrolls) {
  label_rows();
  // "abc" fills columns 78..80 of row 29. The fourth byte forces a break and a scroll, which moves
  // "abc" up to row 28 and puts "de" at the start of row 29.
  runtime::move_cursor(29, 78);
  runtime::print_text("abcde", false);
  EXPECT_EQ(row_codes(28, 78, 80), "abc");
  EXPECT_EQ(row_codes(29, 1, 3), "de ");
  EXPECT_EQ(row_codes(1), label_row(2));
  EXPECT_EQ(row_codes(30), label_row(30));
  expect_cursor(29, 3);
}

TEST_F(ScreenTest, RegionOfRow30Alone) {
  label_rows();
  // With the region limited to row 30, a line feed there blanks only that row and keeps the cursor
  // on it. The 25-byte prompt then leaves column 26 blank.
  runtime::set_print_region(30, 30);
  runtime::move_cursor(30, 1);
  runtime::print_text("", true);
  EXPECT_EQ(row_codes(30), blank_row());
  expect_cursor(30, 1);
  runtime::print_text("Press any key to continue", false);
  EXPECT_EQ(row_codes(30, 1, 26), "Press any key to continue ");
  for (int row1 = 1; row1 <= 29; ++row1) EXPECT_EQ(row_codes(row1), label_row(row1)) << row1;
}

TEST_F(ScreenTest, PrintRegionBounds) {
  struct Case {
    int32_t top1, bottom1;
  };
  // Each case fails one rule: a top row below 1, a bottom row past 30, or a top row after the
  // bottom row. Every one of them leaves the default region 1..29.
  const Case cases[] = {{0, 29}, {1, 31}, {5, 4}};
  for (const auto& c : cases) {
    runtime::reset_run_state();
    runtime::set_print_region(c.top1, c.bottom1);
    EXPECT_EQ(pending(), 5u) << c.top1 << "-" << c.bottom1;
    EXPECT_EQ(screen.region_top1, 1);
    EXPECT_EQ(screen.region_bottom1, 29);
  }
}

// ============================================================ title, pending errors, changes

TEST_F(ScreenTest, WindowTitleIsKeptWithEveryByte) {
  // The string's explicit length of 8 keeps the NUL inside it, and the title must keep all 8
  // bytes.
  runtime::set_window_title(Text(std::string("Var\0noke", 8)));
  auto title = screen.title.load();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(*title, std::string("Var\0noke", 8));
}

TEST_F(ScreenTest, NothingHappensWhileAnErrorIsPending) {
  label_rows();
  runtime::set_window_title("before");
  runtime::move_cursor(10, 80);
  runtime::print_text("x", false);
  uint64_t changes = screen.changes.load();
  // From here every screen call should be ignored while error 9 is pending, including one that
  // would otherwise raise error 5.
  runtime::raise_error(9);

  runtime::open_screen();
  runtime::clear_screen();
  runtime::set_palette_entry(0, 1313300);
  runtime::set_palette_entry(99, 0);  // would be error 5
  runtime::set_foreground(3);
  runtime::move_cursor(1, 1);
  runtime::set_print_region(30, 30);
  runtime::set_window_title("after");
  runtime::set_text_size(40, 25);
  runtime::wrap_if_needed(repeat('w', 200));
  runtime::print_text("written", true);

  EXPECT_EQ(pending(), 9u);
  EXPECT_EQ(screen.changes.load(), changes);
  // Only rows 1..9 are compared, because row 10 holds the 'x' written at column 80.
  for (int row1 = 1; row1 <= 9; ++row1) EXPECT_EQ(row_codes(row1), label_row(row1));
  // Palette entry 0 stays 0, showing that the 1313300 write was skipped.
  EXPECT_EQ(screen.palette[0].load(), 0u);
  EXPECT_EQ(screen.foreground, 15);
  expect_cursor(10, 80);
  EXPECT_TRUE(screen.deferred_break);
  EXPECT_EQ(screen.region_bottom1, 29);
  EXPECT_EQ(*screen.title.load(), "before");
}

TEST_F(ScreenTest, VisibleChangesMoveTheChangeCounter) {
  struct Case {
    const char* what;
    void (*change)();
  };
  // Each change that can be seen on screen must raise the change counter; only the increase is
  // checked, not its size.
  const Case cases[] = {
      {"open_screen", [] { runtime::open_screen(); }},
      {"clear_screen", [] { runtime::clear_screen(); }},
      {"print_text", [] { runtime::print_text("a", false); }},
      {"line end", [] { runtime::print_text("", true); }},
      {"wrap_if_needed with a line feed",
       [] {
         // Ten bytes from column 75 do not fit, so wrap_if_needed feeds a line, and the feed is
         // the visible change.
         runtime::move_cursor(29, 75);
         runtime::wrap_if_needed("0123456789");
       }},
      {"set_palette_entry", [] { runtime::set_palette_entry(5, 1); }},
      {"set_window_title", [] { runtime::set_window_title("t"); }},
  };
  for (const auto& c : cases) {
    uint64_t before = screen.changes.load();
    c.change();
    EXPECT_GT(screen.changes.load(), before) << c.what;
  }
}

}  // namespace
