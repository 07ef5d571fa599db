// SPDX-License-Identifier: GPL-2.0-or-later
// Which part of the 80 x 30 screen a display smaller than it shows: a view
// of whole rows and columns that always holds the cursor, moved only when
// the cursor leaves it, an open box centred in it, and a status row under it that
// says which rows and columns are shown (the sign that there is more).
// Pure arithmetic; the terminal draws what it says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/screen.h"

namespace platform {

// Below this, nothing of the screen is shown, only a request for more room.
inline constexpr int kLeastViewColumns = 40;
inline constexpr int kLeastViewRows = 12;

// A rectangle of the screen's cells.
struct ScreenArea {
  int top0 = 0;
  int left0 = 0;
  int rows = runtime::kRows;
  int cols = runtime::kColumns;
  bool operator==(const ScreenArea&) const = default;
};

inline constexpr ScreenArea kWholeScreen{};

enum class ViewFit {
  Whole,     // the whole screen fits: drawn as ever, nothing added
  Part,      // a view of part of it, over a status row
  TooSmall,  // below 40 x 12
};

ViewFit view_fit(int display_columns, int display_rows);

// The part shown on a display of that size (the whole screen unless the
// fit is Part): as large as the display allows with one row kept for the
// status, holding the cell (cursor_row0, cursor_col0): placed as
// `previous` was (kept inside the screen) where that holds it, otherwise
// moved by whole rows and columns to centre on it, as far as the screen's
// edges allow.
ScreenArea place_view(int display_columns, int display_rows, const ScreenArea& previous,
                      int cursor_row0, int cursor_col0);

// A view as it stands, and as it was last placed for an input cursor.
struct ViewPlace {
  ScreenArea view = kWholeScreen;
  std::optional<ScreenArea> at_input;
};

// Places `place.view` for the cursor (place_view's rule) and returns it. An
// input cursor (the program waits for an answer) is placed from where the
// last one left the view, not from where the view stands: between two
// prompts the program writes elsewhere (a hint at the foot of the screen),
// and a refresh that caught it there must not leave the next prompt moved
// off its label. Text written outside a prompt moves the view as it stands.
ScreenArea follow_cursor(ViewPlace& place, int display_columns, int display_rows, int cursor_row0,
                         int cursor_col0, bool input_cursor);

// Where a box of `rows` x `cols` cells goes: centred in `view`; a box larger
// than the view starts at its top-left corner. Always inside the screen.
ScreenArea centre_in(const ScreenArea& view, int rows, int cols);

// The request shown on a display below 40 x 12 (of `columns` x `rows`, when
// known), broken between words into lines of at most `columns` characters.
std::vector<std::string> size_request_lines(std::optional<int> columns, std::optional<int> rows);

// The status row under a view: which rows and columns of the screen it
// shows, at most `width` characters.
std::string view_status(const ScreenArea& view, int width);

}  // namespace platform
