// SPDX-License-Identifier: GPL-2.0-or-later
// The boxes' layout, key rules and button cells, the same in every front-end.
#include <gtest/gtest.h>

#include "platform/presenter/box_model.h"
#include "runtime/errors.h"

namespace {

using platform::BoxLayout;
using platform::KeyAction;
using runtime::BoxAnswer;
using runtime::Cell;

// Checks the box model shared by the front-ends, with no threads or broker involved. layout_box
// turns a request, a focused button index and a frame into a grid of cells plus button rectangles.
// answer_box_key maps a key and the current focus to an optional answer and a new focus.
// box_button_at maps a cell to a button index. The helpers read the grid back as text, one char
// per cell code along row row0, and build key actions from a byte (one) or a scan code (two), so
// each test compares fixed text, counts and indices.
std::string row_text(const BoxLayout& layout, int row0) {
  std::string s;
  for (int c = 0; c < layout.cols; ++c) {
    s.push_back(static_cast<char>(layout.cells[static_cast<size_t>(row0 * layout.cols + c)].code));
  }
  return s;
}

// On an all-space row, erase(0, npos) empties the string and npos + 1 wraps to 0, so blank rows
// trim to "" as the blank-row checks expect.
std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The byte goes in the first part with a zero scan part; two below does the reverse.
KeyAction one(uint8_t ch) {
  return KeyAction{KeyAction::Kind::Key, {ch, 0}};
}
KeyAction two(uint8_t scan) {
  return KeyAction{KeyAction::Kind::Key, {0, scan}};
}

TEST(BoxLayout, ReportShowsItsLinesAndYesNo) {
  BoxLayout layout = platform::layout_box(runtime::report_box(9, 46), 0, platform::BoxFrame::None);
  // The layout has the three text lines plus four rows: blank row 0, lines on rows 1 to 3, blank
  // row 4, buttons on row 5 and blank row 6.
  ASSERT_EQ(layout.rows, 3 + 4);
  EXPECT_EQ(trimmed(row_text(layout, 0)), "");
  // Compared by its first nine columns rather than trimmed, so the two-space margin is checked
  // too.
  EXPECT_EQ(row_text(layout, 1).substr(0, 9), "  Line:46");
  EXPECT_EQ(trimmed(row_text(layout, 2)), "Subscript out of range");
  EXPECT_EQ(trimmed(row_text(layout, 3)), "Continue?");
  EXPECT_EQ(trimmed(row_text(layout, 4)), "");
  EXPECT_EQ(trimmed(row_text(layout, 6)), "");
  ASSERT_EQ(layout.buttons.size(), 2u);
  EXPECT_EQ(layout.buttons[0].answer, BoxAnswer::Yes);
  EXPECT_EQ(layout.buttons[1].answer, BoxAnswer::No);
  const std::string buttons = row_text(layout, 5);
  EXPECT_NE(buttons.find("Yes"), std::string::npos);
  EXPECT_LT(buttons.find("Yes"), buttons.find("No"));
  // The buttons sit in the middle of the row.
  const int left = layout.buttons[0].col0;
  // Right margin is cols minus the end of the last button; allowing a difference of 1 admits an
  // odd leftover column.
  const int right = layout.cols - (layout.buttons[1].col0 + layout.buttons[1].width_cells);
  EXPECT_LE(std::abs(left - right), 1);
}

TEST(BoxLayout, FocusedButtonIsDrawnApart) {
  for (int focused : {0, 1}) {
    BoxLayout layout =
        platform::layout_box(runtime::report_box(5, 1), focused, platform::BoxFrame::None);
    // Each button's colour is read from its top-left cell; cells[0], the grid's corner, stands for
    // the plain background.
    const auto colour_of = [&](int i) {
      const auto& b = layout.buttons[static_cast<size_t>(i)];
      return layout.cells[static_cast<size_t>(b.row0 * layout.cols + b.col0)];
    };
    const Cell focused_cell = colour_of(focused);
    const Cell other_cell = colour_of(1 - focused);
    EXPECT_NE(focused_cell.bg, other_cell.bg);
    const Cell plain = layout.cells[0];
    EXPECT_NE(focused_cell.bg, plain.bg);
    EXPECT_NE(other_cell.bg, plain.bg);
    EXPECT_NE(focused_cell.fg, focused_cell.bg);
  }
}

TEST(BoxLayout, CriticalBoxHasOkAlone) {
  BoxLayout layout = platform::layout_box(runtime::critical_box(502), 0, platform::BoxFrame::None);
  ASSERT_EQ(layout.buttons.size(), 1u);
  EXPECT_EQ(layout.buttons[0].answer, BoxAnswer::Ok);
  EXPECT_EQ(trimmed(row_text(layout, 1)), "Out of memory");
  EXPECT_EQ(trimmed(row_text(layout, layout.buttons[0].row0)), "OK");
}

TEST(BoxLayout, LongLinesWrapWithinEightyColumns) {
  runtime::BoxRequest box;
  box.lines = {std::string(100, 'x'), "end"};
  BoxLayout layout = platform::layout_box(box, 0, platform::BoxFrame::None);
  // With 80 columns a row holds 76 x's here, so 100 break into 76 and 24, and "end" starts its own
  // row.
  EXPECT_EQ(layout.cols, 80);
  EXPECT_EQ(trimmed(row_text(layout, 1)), std::string(76, 'x'));
  EXPECT_EQ(trimmed(row_text(layout, 2)), std::string(24, 'x'));
  EXPECT_EQ(trimmed(row_text(layout, 3)), "end");
}

TEST(BoxKeys, YesNoBox) {
  const auto answers = platform::box_answers(runtime::BoxButtons::YesNo);
  // A nullopt answer means the box stays open; focused_after is the focus that answer_box_key
  // returns. With two buttons, Tab, arrows and Shift+Tab all land on the other button, so Tab from
  // 1 wraps to 0 and Up from 0 gives 1.
  struct Case {
    const char* what;
    int focused;
    KeyAction key;
    std::optional<BoxAnswer> answer;
    int focused_after;
  } cases[] = {
      {"Enter on Yes", 0, one(13), BoxAnswer::Yes, 0},
      {"Enter on No", 1, one(13), BoxAnswer::No, 1},
      {"Space on No", 1, one(' '), BoxAnswer::No, 1},
      {"y", 1, one('y'), BoxAnswer::Yes, 1},
      {"Y", 0, one('Y'), BoxAnswer::Yes, 0},
      {"n", 0, one('n'), BoxAnswer::No, 0},
      {"N", 0, one('N'), BoxAnswer::No, 0},
      {"o: no OK button", 0, one('o'), std::nullopt, 0},
      {"Esc does nothing", 0, one(27), std::nullopt, 0},
      {"Tab", 0, one(9), std::nullopt, 1},
      {"Tab wraps", 1, one(9), std::nullopt, 0},
      {"Shift+Tab", 0, two(15), std::nullopt, 1},
      {"Right", 0, two(77), std::nullopt, 1},
      {"Left", 1, two(75), std::nullopt, 0},
      {"Down", 0, two(80), std::nullopt, 1},
      {"Up", 0, two(72), std::nullopt, 1},
      {"F1 does nothing", 0, two(59), std::nullopt, 0},
      {"a letter does nothing", 0, one('x'), std::nullopt, 0},
      {"Pause does nothing", 0, KeyAction{KeyAction::Kind::Pause, {}}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    platform::BoxKeyResult step = platform::answer_box_key(answers, c.focused, c.key);
    EXPECT_EQ(step.answer, c.answer) << c.what;
    EXPECT_EQ(step.focused, c.focused_after) << c.what;
  }
}

TEST(BoxKeys, OkBox) {
  const auto answers = platform::box_answers(runtime::BoxButtons::Ok);
  // Unlike the Yes/No box, Esc and 'o' answer here, while y, n and Tab answer nothing; focus stays
  // 0 with a single button.
  struct Case {
    KeyAction key;
    std::optional<BoxAnswer> answer;
  } cases[] = {
      {one(13), BoxAnswer::Ok},  {one(' '), BoxAnswer::Ok}, {one(27), BoxAnswer::Ok},
      {one('o'), BoxAnswer::Ok}, {one('y'), std::nullopt},  {one('n'), std::nullopt},
      {one(9), std::nullopt},
  };
  for (const auto& c : cases) {
    platform::BoxKeyResult step = platform::answer_box_key(answers, 0, c.key);
    // The key's byte is printed so a failing case names its key.
    EXPECT_EQ(step.answer, c.answer) << int(c.key.code.ch);
    EXPECT_EQ(step.focused, 0);
  }
}

TEST(BoxClicks, HitTheButtonCells) {
  const BoxLayout layout =
      platform::layout_box(runtime::report_box(9, 46), 0, platform::BoxFrame::None);
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const auto& b = layout.buttons[i];
    // last0 is the button's rightmost cell; the misses one cell left, right, above and below show
    // the hit area is exactly the button's one row and width.
    const int last0 = b.col0 + b.width_cells - 1;
    EXPECT_EQ(platform::box_button_at(layout, b.col0, b.row0), static_cast<int>(i));
    EXPECT_EQ(platform::box_button_at(layout, last0, b.row0), static_cast<int>(i));
    EXPECT_EQ(platform::box_button_at(layout, b.col0 - 1, b.row0), std::nullopt);
    EXPECT_EQ(platform::box_button_at(layout, last0 + 1, b.row0), std::nullopt);
    EXPECT_EQ(platform::box_button_at(layout, b.col0, b.row0 - 1), std::nullopt);
    EXPECT_EQ(platform::box_button_at(layout, b.col0, b.row0 + 1), std::nullopt);
  }
}

}  // namespace
