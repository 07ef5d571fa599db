// SPDX-License-Identifier: GPL-2.0-or-later
// What the boxes of every front-end share: the buttons a box has and their
// labels, its text cut into rows, its layout in cells and colours, and what
// a key does while it is open. Plain functions, no window system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/presenter/key_event.h"
#include "runtime/box.h"
#include "runtime/screen.h"

namespace platform {

// Cells of a box's layout, the same in every front-end.
constexpr int kBoxMarginCells = 2;     // between the frame and the text
constexpr int kBoxButtonCells = 8;     // width of one button
constexpr int kBoxButtonGapCells = 2;  // between two buttons

// The colours of a box, as indexes of the default palette: a box looks the
// same whatever the program did to its palette.
constexpr runtime::Cell kBoxPlain{32, 0, 7};           // black on light grey
constexpr runtime::Cell kBoxButton{32, 0, 15};         // black on white
constexpr runtime::Cell kBoxFocusedButton{32, 15, 1};  // white on blue

// Left to right; the first is the default.
std::vector<runtime::BoxAnswer> box_answers(runtime::BoxButtons buttons);
std::string_view box_label(runtime::BoxAnswer answer);

// The text lines, each cut into rows of at most `width` bytes; an empty
// line stays an empty row.
std::vector<std::string> box_text_rows(const runtime::BoxRequest& box, size_t width);

// Whether the box draws its own frame: a window box has the window's frame
// and caption; a box drawn over the screen has a double frame in cells with
// the title in its top edge.
enum class BoxFrame { None, Double };

struct BoxButton {
  runtime::BoxAnswer answer;
  int col0 = 0;  // first cell of the button
  int row0 = 0;
  int width_cells = 0;
};

struct BoxLayout {
  int cols = 0;
  int rows = 0;
  std::vector<runtime::Cell> cells;  // row-major, colours of kDefaultPalette
  std::vector<BoxButton> buttons;    // left to right; index 0 is the default
};

// The cells of a box with button `focused` highlighted: a blank row, the
// text rows, a blank row, the buttons centred, a blank row, inside the frame
// if it has one; at most the screen's size, text that does not fit is cut.
BoxLayout layout_box(const runtime::BoxRequest& box, int focused, BoxFrame frame);

// The button in a cell of the layout, if any.
std::optional<int> box_button_at(const BoxLayout& layout, int col0, int row0);

struct BoxKeyResult {
  std::optional<runtime::BoxAnswer> answer;
  int focused = 0;
};

// One key in a box: Enter or Space answer the focused button, Y / N / O
// answer Yes / No / OK where the box has them (Esc answers OK alone), Tab,
// Right and Down move the focus on, Shift+Tab, Left and Up back. Other keys
// do nothing.
BoxKeyResult answer_box_key(std::span<const runtime::BoxAnswer> answers, int focused,
                            const KeyAction& key);

}  // namespace platform
