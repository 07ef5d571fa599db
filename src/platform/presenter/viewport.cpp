// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/presenter/viewport.h"

#include <algorithm>

namespace platform {

using runtime::kColumns;
using runtime::kRows;

namespace {

// The start of a span of `length` out of `total` that holds `at`: `start`
// itself (kept inside `total`) when it already does, else the span centred
// on `at`, so that what is around the cursor (a prompt above an answer)
// comes into view with it and the view jumps seldom.
int follow(int start, int length, int total, int at) {
  // A cursor outside the grid is treated as the nearest edge cell, so the span still holds a real
  // cell.
  at = std::clamp(at, 0, total - 1);
  // A previous start that no longer fits is pulled back first; for example, after the display
  // grew, the old start may leave the span running past `total`.
  start = std::clamp(start, 0, total - length);
  // Example with length 11 and total 30: start 0 and at 25 give 25 - 5 = 20, which the clamp below
  // turns into 19, showing 19-29.
  if (at < start || at >= start + length) start = at - length / 2;
  return std::clamp(start, 0, total - length);
}

}  // namespace

ViewFit view_fit(int display_columns, int display_rows) {
  // The status row is needed only for a Part view, so a display exactly as large as the screen is
  // Whole.
  if (display_columns >= kColumns && display_rows >= kRows) return ViewFit::Whole;
  // For example, 60 x 20 is Part, while 39 x 30 and 80 x 11 are TooSmall.
  if (display_columns >= kLeastViewColumns && display_rows >= kLeastViewRows) return ViewFit::Part;
  return ViewFit::TooSmall;
}

ScreenArea place_view(int display_columns, int display_rows, const ScreenArea& previous,
                      int cursor_row0, int cursor_col0) {
  // A TooSmall display also gets the whole screen here; its caller shows the size request instead
  // of any view.
  if (view_fit(display_columns, display_rows) != ViewFit::Part) return kWholeScreen;
  ScreenArea view;
  // For example, a 100 x 20 display gives 19 rows and 80 columns. Because view.rows and view.cols
  // are never above kRows and kColumns, follow always has total >= length.
  view.rows = std::min(kRows, display_rows - 1);  // the last row is the status
  view.cols = std::min(kColumns, display_columns);
  view.top0 = follow(previous.top0, view.rows, kRows, cursor_row0);
  view.left0 = follow(previous.left0, view.cols, kColumns, cursor_col0);
  return view;
}

ScreenArea follow_cursor(ViewPlace& place, int display_columns, int display_rows, int cursor_row0,
                         int cursor_col0, bool input_cursor) {
  // The input placement is used only once an input cursor has been placed; before that, the view
  // as it stands is used.
  const ScreenArea& from = input_cursor && place.at_input ? *place.at_input : place.view;
  place.view = place_view(display_columns, display_rows, from, cursor_row0, cursor_col0);
  // Placements for other cursors leave at_input as it was, so the next prompt starts from the last
  // prompt's view.
  if (input_cursor) place.at_input = place.view;
  return place.view;
}

ScreenArea centre_in(const ScreenArea& view, int rows, int cols) {
  rows = std::clamp(rows, 0, kRows);
  cols = std::clamp(cols, 0, kColumns);
  // A box larger than the view gets a negative difference, which is clamped to 0, so the box
  // starts at the view's corner. E.g. view top0 5 with 19 rows and a 7-row box gives 5 + 6 = 11.
  ScreenArea box{view.top0 + std::max(0, (view.rows - rows) / 2),
                 view.left0 + std::max(0, (view.cols - cols) / 2), rows, cols};
  // Near the bottom or right edge of the screen, the box is pulled back so that its last row and
  // column stay on the screen.
  box.top0 = std::min(box.top0, kRows - rows);
  box.left0 = std::min(box.left0, kColumns - cols);
  return box;
}

std::vector<std::string> size_request_lines(std::optional<int> columns, std::optional<int> rows) {
  std::string message = "Please enlarge the terminal to " + std::to_string(kLeastViewColumns) +
                        " x " + std::to_string(kLeastViewRows);
  if (columns && rows) {
    message += " (now " + std::to_string(*columns) + " x " + std::to_string(*rows) + ")";
  }
  message += '.';
  // When the size is unknown or not positive, the whole message is kept as one line.
  const size_t width = columns && *columns > 0 ? static_cast<size_t>(*columns) : message.size();
  std::vector<std::string> lines;
  std::string line;
  size_t from = 0;
  while (from < message.size()) {
    size_t end = message.find(' ', from);
    if (end == std::string::npos) end = message.size();
    const std::string word = message.substr(from, end - from);
    // Skipping past the space also ends the loop after the last word, where end is the message's
    // size.
    from = end + 1;
    // A word goes on a new line only when the current line already holds text, so a line never
    // ends up empty.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // A word longer than the width is cut to the width rather than spilling over.
    line.resize(std::min(line.size(), width));
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string view_status(const ScreenArea& view, int width) {
  // Rows and columns are shown 1-based and inclusive; e.g. top0 10 with 19 rows reads "Rows
  // 11-29".
  std::string text = "Rows " + std::to_string(view.top0 + 1) + "-" +
                     std::to_string(view.top0 + view.rows) + " of " + std::to_string(kRows) +
                     ", columns " + std::to_string(view.left0 + 1) + "-" +
                     std::to_string(view.left0 + view.cols) + " of " + std::to_string(kColumns);
  const std::string hint = "; the view follows the cursor";
  // The hint is added only if it fits whole; a negative width counts as 0, which leaves an empty
  // string.
  if (text.size() + hint.size() <= static_cast<size_t>(std::max(width, 0))) text += hint;
  text.resize(std::min(text.size(), static_cast<size_t>(std::max(width, 0))));
  return text;
}

}  // namespace platform
