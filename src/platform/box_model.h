// What the boxes of every front-end share: the buttons a box has and their
// labels, its text cut into rows, and what a key does while it is open.
// Plain functions, no window system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "runtime/box.h"

namespace platform {

// Cells of a box's layout, the same in every front-end.
constexpr int kBoxMarginCells = 2;     // between the frame and the text
constexpr int kBoxButtonCells = 8;     // width of one button
constexpr int kBoxButtonGapCells = 2;  // between two buttons

// Left to right; the first is the default.
std::vector<runtime::BoxAnswer> box_answers(runtime::BoxButtons buttons);
std::string_view box_label(runtime::BoxAnswer answer);

// The text lines, each cut into rows of at most `width` bytes; an empty
// line stays an empty row.
std::vector<std::string> box_text_rows(const runtime::BoxRequest& box, size_t width);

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
