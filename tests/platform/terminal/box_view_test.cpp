// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/box_view.h"

#include <gtest/gtest.h>

#include "support/terminal_capture.h"

namespace platform {
namespace {

using runtime::BoxButtons;
using runtime::BoxRequest;

// kReport has three lines and Yes/No buttons, and kCritical has one line and an OK button, so the
// tests cover both kinds of button.
const BoxRequest kReport{
    "Unhandled Error #9", {"Line:46", "Subscript out of range", "Continue?"}, BoxButtons::YesNo};
const BoxRequest kCritical{"Critical Error", {"Division by zero"}, BoxButtons::Ok};

// The filler uses '.' with its own colours, so any cell that differs from it must have been drawn
// by the box.
constexpr FrameCell kScreenCell{'.', 0xFFFFFF, 0x512851};

Frame screen_frame() {
  Frame f;
  f.fill(kScreenCell);
  return f;
}

// The frame as the end-to-end tests read a terminal: codes only.
testsupport::Grab grab_of(const Frame& f) {
  // Only code, fg and bg are copied; emphasis is not. find_box therefore has to recognise the box
  // from characters and colours alone.
  testsupport::Grab g;
  for (size_t i = 0; i < f.size(); ++i)
    g.cells[i] = testsupport::GrabbedCell{f[i].code, f[i].fg, f[i].bg};
  return g;
}

// The test round-trips through find_box: whatever the box draws must be read back as its title,
// lines and button labels.
TEST(TerminalBox, ShowsTitleLinesAndButtonsInAFrame) {
  Frame f = screen_frame();
  draw_terminal_box(f, kReport, 0);
  auto shown = testsupport::find_box(grab_of(f));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, kReport.title);
  EXPECT_EQ(shown->lines, kReport.lines);
  EXPECT_EQ(shown->buttons, (std::vector<std::string>{"Yes", "No"}));

  Frame ok = screen_frame();
  draw_terminal_box(ok, kCritical, 0);
  shown = testsupport::find_box(grab_of(ok));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "Critical Error");
  EXPECT_EQ(shown->lines, kCritical.lines);
  EXPECT_EQ(shown->buttons, std::vector<std::string>{"OK"});
}

// Marked for terminals without colours: the frame with its title in bold,
// the focused button in reverse video, nothing else.
TEST(TerminalBox, FrameAndFocusAreMarkedForAttributes) {
  // Both focus values are checked. Only the focused button's label may be in reverse video; spaces
  // are skipped, so its padding does not count.
  for (int focused : {0, 1}) {
    Frame f = screen_frame();
    draw_terminal_box(f, kReport, focused);
    const auto shown = testsupport::find_box(grab_of(f));
    ASSERT_TRUE(shown);
    int bold = 0;
    std::string reversed;
    for (int r = 0; r < runtime::kRows; ++r) {
      for (int c = 0; c < runtime::kColumns; ++c) {
        const FrameCell& cell = frame_at(f, r, c);
        if (cell.emphasis == Emphasis::Bold) ++bold;
        if (cell.emphasis == Emphasis::Reverse && cell.code != ' ') reversed += char(cell.code);
      }
    }
    EXPECT_EQ(reversed, focused == 0 ? "Yes" : "No");
    // The frame's cells: the edges of the box's bounding rectangle.
    int top = runtime::kRows, bottom = -1, left = runtime::kColumns, right = -1;
    for (int r = 0; r < runtime::kRows; ++r) {
      for (int c = 0; c < runtime::kColumns; ++c) {
        if (frame_at(f, r, c) == kScreenCell) continue;
        top = std::min(top, r), bottom = std::max(bottom, r);
        left = std::min(left, c), right = std::max(right, c);
      }
    }
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) {
        const bool edge = r == top || r == bottom || c == left || c == right;
        if (edge) {
          EXPECT_EQ(frame_at(f, r, c).emphasis, Emphasis::Bold) << r << "," << c;
        }
      }
    }
    // Bold must cover exactly the rectangle's edge: two full rows of width right - left + 1, plus
    // two side columns of bottom - top - 1 rows each, with no bold cell inside.
    EXPECT_EQ(bold, 2 * (right - left + 1) + 2 * (bottom - top - 1));
    std::string title;
    for (int c = left; c <= right; ++c) title += char(frame_at(f, top, c).code);
    EXPECT_NE(title.find("Unhandled"), std::string::npos) << "the title is in the top edge";
  }
}

TEST(TerminalBox, SitsInTheMiddleAndLeavesTheRestOfTheScreen) {
  Frame f = screen_frame();
  draw_terminal_box(f, kReport, 0);
  int top = runtime::kRows, bottom = -1, left = runtime::kColumns, right = -1;
  for (int r = 0; r < runtime::kRows; ++r) {
    for (int c = 0; c < runtime::kColumns; ++c) {
      if (frame_at(f, r, c) == kScreenCell) continue;
      top = std::min(top, r), bottom = std::max(bottom, r);
      left = std::min(left, c), right = std::max(right, c);
    }
  }
  // Codes 201 and 188 are the PC double-line top-left and bottom-right corners, so the rectangle
  // found is the frame itself and not something next to it.
  EXPECT_EQ(frame_at(f, top, left).code, 201) << "top-left corner";
  EXPECT_EQ(frame_at(f, bottom, right).code, 188) << "bottom-right corner";
  // The margins on opposite sides may differ by one cell when the space left over is odd.
  EXPECT_LE(std::abs(top - (runtime::kRows - 1 - bottom)), 1) << "centred vertically";
  EXPECT_LE(std::abs(left - (runtime::kColumns - 1 - right)), 1) << "centred horizontally";
}

// Changing the focus from the first button to the second must change only the two buttons' faces,
// which together take 16 cells.
TEST(TerminalBox, FocusedButtonIsHighlighted) {
  Frame a = screen_frame(), b = screen_frame();
  draw_terminal_box(a, kReport, 0);
  draw_terminal_box(b, kReport, 1);
  int differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] == b[i] ? 0 : 1;
  EXPECT_EQ(differing, 16) << "two 8-cell button faces swap their colours";
}

TEST(TerminalBox, LongLinesContinueOnTheNextRow) {
  // A 100-character line must be split across two rows, and the two rows joined must give back the
  // whole line with no character lost.
  const BoxRequest wide{"T", {std::string(100, 'x')}, BoxButtons::Ok};
  Frame f = screen_frame();
  draw_terminal_box(f, wide, 0);
  auto shown = testsupport::find_box(grab_of(f));
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->lines.size(), 2u);
  EXPECT_EQ(shown->lines[0] + shown->lines[1], std::string(100, 'x'));
}

}  // namespace
}  // namespace platform
