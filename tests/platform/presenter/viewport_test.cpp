// SPDX-License-Identifier: GPL-2.0-or-later
// Which part of the screen a small display shows, where a box goes in it,
// and what the rows around it say.
#include "platform/presenter/viewport.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// ScreenArea braces are written as {top0, left0, rows, cols}, but this prints columns before rows,
// for example "top 7 left 0 80 x 23".
std::string show(const ScreenArea& a) {
  return "top " + std::to_string(a.top0) + " left " + std::to_string(a.left0) + " " +
         std::to_string(a.cols) + " x " + std::to_string(a.rows);
}

// From the table, Whole needs at least 80 columns and 30 rows, and Part needs at least 40 x 12. A
// display short in either direction below that is TooSmall.
TEST(Viewport, FitByDisplaySize) {
  const struct {
    int cols, rows;
    ViewFit fit;
  } cases[] = {
      {80, 30, ViewFit::Whole},    {100, 40, ViewFit::Whole},   {80, 29, ViewFit::Part},
      {79, 30, ViewFit::Part},     {80, 24, ViewFit::Part},     {40, 12, ViewFit::Part},
      {39, 12, ViewFit::TooSmall}, {40, 11, ViewFit::TooSmall}, {0, 0, ViewFit::TooSmall},
  };
  for (const auto& c : cases) EXPECT_EQ(view_fit(c.cols, c.rows), c.fit) << c.cols << "x" << c.rows;
}

// On a Part display the view has one row fewer than the display and at most 80 columns: 80 x 24
// gives 23 rows, and 79 x 40 gives all 30 rows in 79 columns. A view that still holds the cursor
// is kept. Otherwise the view moves to an edge or is centred on the cursor and then clamped. For
// example, a cursor on row 14 in 11 rows gives a top of 14 - 5 = 9, and a cursor on row 29 in 23
// rows gives a top of 30 - 23 = 7.
TEST(Viewport, HoldsTheCursorAndMovesOnlyWhenItLeaves) {
  const struct {
    const char* what;
    int cols, rows;
    ScreenArea previous;
    int cursor_row0, cursor_col0;
    ScreenArea want;
  } cases[] = {
      {"80 x 24 at the start", 80, 24, kWholeScreen, 7, 9, {0, 0, 23, 80}},
      {"80 x 24, cursor on row 30", 80, 24, kWholeScreen, 29, 0, {7, 0, 23, 80}},
      {"80 x 25, cursor on row 30", 80, 25, {0, 0, 24, 80}, 29, 0, {6, 0, 24, 80}},
      {"kept where it holds the cursor", 80, 24, {5, 0, 23, 80}, 12, 40, {5, 0, 23, 80}},
      {"up, to the top edge", 80, 24, {5, 0, 23, 80}, 2, 40, {0, 0, 23, 80}},
      {"down, to the bottom edge", 80, 24, {5, 0, 23, 80}, 28, 40, {7, 0, 23, 80}},
      {"40 x 12, down: centred on the cursor", 40, 12, {0, 0, 11, 40}, 14, 5, {9, 0, 11, 40}},
      {"40 x 12, right: centred on the cursor", 40, 12, {0, 0, 11, 40}, 5, 50, {0, 30, 11, 40}},
      {"40 x 12, kept", 40, 12, {0, 30, 11, 40}, 5, 50, {0, 30, 11, 40}},
      {"back left, to the edge", 40, 12, {0, 30, 11, 40}, 5, 9, {0, 0, 11, 40}},
      {"a previous view past the edge comes back in",
       40,
       12,
       {25, 60, 23, 80},
       27,
       45,
       {19, 40, 11, 40}},
      {"columns short only: all rows and a status", 79, 40, kWholeScreen, 29, 79, {0, 1, 30, 79}},
      {"wider than 80, too low", 100, 24, kWholeScreen, 3, 3, {0, 0, 23, 80}},
      {"a cursor off the screen is held at its edge",
       40,
       12,
       kWholeScreen,
       200,
       200,
       {19, 40, 11, 40}},
      {"whole: the whole screen", 80, 30, {7, 0, 23, 80}, 0, 0, kWholeScreen},
      {"too small: the whole screen (nothing drawn)", 30, 10, {7, 0, 23, 80}, 0, 0, kWholeScreen},
  };
  // place_view receives the previous area, so each case states the view it starts from.
  for (const auto& c : cases) {
    const ScreenArea got = place_view(c.cols, c.rows, c.previous, c.cursor_row0, c.cursor_col0);
    EXPECT_EQ(got, c.want) << c.what << ": got " << show(got);
  }
}

// The dialogue between two prompts on 80 x 24: the PIN prompt (row 8), the
// file hint written at the foot (rows 26-27), the file prompt (row 15), the
// job's end (rows 20-23), the PIN prompt again. Whether a refresh caught the
// hint depends on timing; what each prompt shows must not.
TEST(Viewport, APromptsViewDoesNotDependOnTextWrittenOnTheWay) {
  // Each step is one call on the same ViewPlace, so the order matters. Input steps start from the
  // last prompt's view, and other steps start from the view as it stands. The hint on row 26 moves
  // the view to top 7. The file prompt on row 14 still gets top 0, because the PIN prompt's view
  // held row 14. A prompt on row 28 lies outside that view, so it is centred: 28 - 11 = 17,
  // clamped to 7.
  const struct {
    const char* what;
    int row0;
    bool input;
    int want_top0;
  } steps[] = {
      {"PIN prompt", 7, true, 0},
      {"the hint at the foot, caught by a refresh", 26, false, 7},
      {"file prompt: placed from the PIN prompt's view", 14, true, 0},
      {"the job's end, from the view as it stands", 21, false, 0},
      {"text further down moves it", 27, false, 7},
      {"PIN prompt again, its label (row 6) in view", 7, true, 0},
      {"a prompt out of the last prompt's view is centred", 28, true, 7},
  };
  ViewPlace place;
  for (const auto& step : steps) {
    const ScreenArea got = follow_cursor(place, 80, 24, step.row0, 9, step.input);
    EXPECT_EQ(got.top0, step.want_top0) << step.what << ": got " << show(got);
    // follow_cursor also stores its result in place.view, which is the state the next step starts
    // from.
    EXPECT_EQ(place.view, got) << step.what;
  }
  // Without a prompt before it, the first one is placed from the view as it stands.
  ViewPlace fresh{{7, 0, 23, 80}, std::nullopt};
  // With no earlier prompt, the current view (top 7, rows 7 to 29) already holds row 14 and is
  // kept.
  EXPECT_EQ(follow_cursor(fresh, 80, 24, 14, 9, true).top0, 7);
  // A whole screen shows everything, whatever came before.
  EXPECT_EQ(follow_cursor(place, 80, 30, 28, 9, true), kWholeScreen);
}

// The box is centred with integer halves inside the view, then kept on the screen. For the whole
// screen, (30 - 9) / 2 = 10 and (80 - 30) / 2 = 25. For a view starting at row 7, 7 + (23 - 9) / 2
// = 14. A box larger than its view takes the view's corner, and at 19, 40 a 14 x 50 box would run
// past the screen, so it is pulled back to 30 - 14 = 16 and 80 - 50 = 30.
TEST(Viewport, ABoxIsCentredInTheView) {
  const struct {
    const char* what;
    ScreenArea view;
    int rows, cols;
    ScreenArea want;
  } cases[] = {
      {"the whole screen, as ever", kWholeScreen, 9, 30, {10, 25, 9, 30}},
      {"80 x 23 low down", {7, 0, 23, 80}, 9, 30, {14, 25, 9, 30}},
      {"40 x 11 on the right", {19, 40, 11, 40}, 9, 30, {20, 45, 9, 30}},
      {"larger than the view: its corner at the view's", {0, 0, 11, 40}, 14, 50, {0, 0, 14, 50}},
      {"kept on the screen", {19, 40, 11, 40}, 14, 50, {16, 30, 14, 50}},
  };
  for (const auto& c : cases) {
    const ScreenArea got = centre_in(c.view, c.rows, c.cols);
    EXPECT_EQ(got, c.want) << c.what << ": got " << show(got);
  }
}

// The status gives 1-based inclusive rows and columns out of 30 x 80. The note that the view
// follows the cursor appears only in the 80-wide case, and at width 20 the text is cut to exactly
// 20 characters.
TEST(Viewport, TheStatusSaysWhatIsShown) {
  EXPECT_EQ(view_status({7, 0, 23, 80}, 80),
            "Rows 8-30 of 30, columns 1-80 of 80; the view follows the cursor");
  EXPECT_EQ(view_status({19, 40, 11, 40}, 40), "Rows 20-30 of 30, columns 41-80 of 80");
  EXPECT_EQ(view_status({19, 40, 11, 40}, 20), "Rows 20-30 of 30, co");
}

// The request is wrapped to the given column count, breaking only between words, so at 39 columns
// "(now 39 x 20)." moves to its own line. Without a known size, the "(now ...)" part is left out.
// At width 10 only the limit on each line's length is checked.
TEST(Viewport, TheRequestForMoreRoomIsBrokenBetweenWords) {
  EXPECT_EQ(size_request_lines(39, 20),
            (std::vector<std::string>{"Please enlarge the terminal to 40 x 12", "(now 39 x 20)."}));
  EXPECT_EQ(size_request_lines(100, 11),
            std::vector<std::string>{"Please enlarge the terminal to 40 x 12 (now 100 x 11)."});
  EXPECT_EQ(size_request_lines(std::nullopt, std::nullopt),
            std::vector<std::string>{"Please enlarge the terminal to 40 x 12."});
  for (const std::string& line : size_request_lines(10, 5)) EXPECT_LE(line.size(), 10u) << line;
}

}  // namespace
}  // namespace platform
