// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/box_view.h"

#include <gtest/gtest.h>

#include "support/terminal_capture.h"

namespace platform {
namespace {

using runtime::BoxAnswer;
using runtime::BoxButtons;
using runtime::BoxRequest;
using runtime::KeyCode;

const BoxRequest kReport{
    "Unhandled Error #9", {"Line:46", "Subscript out of range", "Continue?"}, BoxButtons::YesNo};
const BoxRequest kCritical{"Critical Error", {"Division by zero"}, BoxButtons::Ok};

constexpr FrameCell kScreenCell{'.', 0xFFFFFF, 0x512851};

Frame screen_frame() {
  Frame f;
  f.fill(kScreenCell);
  return f;
}

// The frame as the end-to-end tests read a terminal: codes only.
testsupport::Grab grab_of(const Frame& f) {
  testsupport::Grab g;
  for (size_t i = 0; i < f.size(); ++i)
    g.cells[i] = testsupport::GrabbedCell{f[i].code, f[i].fg, f[i].bg};
  return g;
}

TEST(TerminalBox, ShowsTitleLinesAndButtonsInAFrame) {
  Frame f = screen_frame();
  draw_terminal_box(f, make_terminal_box(kReport));
  auto shown = testsupport::find_box(grab_of(f));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, kReport.title);
  EXPECT_EQ(shown->lines, kReport.lines);
  EXPECT_EQ(shown->buttons, (std::vector<std::string>{"Yes", "No"}));

  Frame ok = screen_frame();
  draw_terminal_box(ok, make_terminal_box(kCritical));
  shown = testsupport::find_box(grab_of(ok));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "Critical Error");
  EXPECT_EQ(shown->lines, kCritical.lines);
  EXPECT_EQ(shown->buttons, std::vector<std::string>{"OK"});
}

TEST(TerminalBox, SitsInTheMiddleAndLeavesTheRestOfTheScreen) {
  Frame f = screen_frame();
  draw_terminal_box(f, make_terminal_box(kReport));
  int top = runtime::kRows, bottom = -1, left = runtime::kColumns, right = -1;
  for (int r = 0; r < runtime::kRows; ++r) {
    for (int c = 0; c < runtime::kColumns; ++c) {
      if (frame_at(f, r, c) == kScreenCell) continue;
      top = std::min(top, r), bottom = std::max(bottom, r);
      left = std::min(left, c), right = std::max(right, c);
    }
  }
  EXPECT_EQ(frame_at(f, top, left).code, 201) << "top-left corner";
  EXPECT_EQ(frame_at(f, bottom, right).code, 188) << "bottom-right corner";
  EXPECT_LE(std::abs(top - (runtime::kRows - 1 - bottom)), 1) << "centred vertically";
  EXPECT_LE(std::abs(left - (runtime::kColumns - 1 - right)), 1) << "centred horizontally";
}

TEST(TerminalBox, FocusedButtonIsHighlighted) {
  TerminalBox box = make_terminal_box(kReport);
  Frame a = screen_frame(), b = screen_frame();
  draw_terminal_box(a, box);
  box.focused = 1;
  draw_terminal_box(b, box);
  int differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] == b[i] ? 0 : 1;
  EXPECT_EQ(differing, 16) << "two 8-cell button faces swap their colours";
}

TEST(TerminalBox, LongLinesContinueOnTheNextRow) {
  const BoxRequest wide{"T", {std::string(100, 'x')}, BoxButtons::Ok};
  Frame f = screen_frame();
  draw_terminal_box(f, make_terminal_box(wide));
  auto shown = testsupport::find_box(grab_of(f));
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->lines.size(), 2u);
  EXPECT_EQ(shown->lines[0] + shown->lines[1], std::string(100, 'x'));
}

KeyAction key(uint8_t ch) {
  return KeyAction{KeyAction::Kind::Key, KeyCode{ch, 0}};
}
KeyAction ext(uint8_t scan) {
  return KeyAction{KeyAction::Kind::Key, KeyCode{0, scan}};
}

TEST(TerminalBox, KeysAnswerAsInTheWindow) {
  struct Case {
    const char* what;
    const BoxRequest* box;
    std::vector<KeyAction> keys;
    std::optional<BoxAnswer> want;
  } cases[] = {
      {"Enter takes the default", &kReport, {key(13)}, BoxAnswer::Yes},
      {"Space takes the focused", &kReport, {key(32)}, BoxAnswer::Yes},
      {"y", &kReport, {key('y')}, BoxAnswer::Yes},
      {"N", &kReport, {key('N')}, BoxAnswer::No},
      {"Right then Enter", &kReport, {ext(77), key(13)}, BoxAnswer::No},
      {"Tab then Enter", &kReport, {key(9), key(13)}, BoxAnswer::No},
      {"Tab twice wraps round", &kReport, {key(9), key(9), key(13)}, BoxAnswer::Yes},
      {"Shift+Tab from Yes", &kReport, {ext(15), key(13)}, BoxAnswer::No},
      {"Left from No", &kReport, {ext(77), ext(75), key(13)}, BoxAnswer::Yes},
      {"Esc does not answer a question", &kReport, {key(27)}, std::nullopt},
      {"o does not answer a question", &kReport, {key('o')}, std::nullopt},
      {"other keys do nothing", &kReport, {key('x'), ext(59), key(8)}, std::nullopt},
      {"Enter takes OK", &kCritical, {key(13)}, BoxAnswer::Ok},
      {"Esc takes OK", &kCritical, {key(27)}, BoxAnswer::Ok},
      {"O takes OK", &kCritical, {key('O')}, BoxAnswer::Ok},
      {"n has no button there", &kCritical, {key('n')}, std::nullopt},
      {"Pause is not for the box",
       &kCritical,
       {KeyAction{KeyAction::Kind::Pause, {}}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    TerminalBox box = make_terminal_box(*c.box);
    std::optional<BoxAnswer> answer;
    for (const KeyAction& k : c.keys) {
      answer = press_box_key(box, k);
      if (answer) break;
    }
    EXPECT_EQ(answer, c.want) << c.what;
  }
}

}  // namespace
}  // namespace platform
