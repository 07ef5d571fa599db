// The report and critical boxes of the terminal front-end: a framed box
// over the middle of the screen with the title in its top edge, the text
// lines, and the buttons (Yes, the default, and No; or OK alone). Its keys
// are those of the window's boxes.
#pragma once

#include <optional>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal/frame.h"
#include "runtime/box.h"

namespace platform {

struct TerminalBox {
  runtime::BoxRequest request;
  std::vector<runtime::BoxAnswer> answers;  // left to right; index 0 is the default
  int focused = 0;
};

TerminalBox make_terminal_box(const runtime::BoxRequest& request);

// Draws the box over the frame, centred, with the focused button
// highlighted. Text lines too long for the screen continue on the next row.
void draw_terminal_box(Frame& frame, const TerminalBox& box);

// One key while the box is open, with the keys of every front-end's boxes
// (answer_box_key); the answer once there is one.
std::optional<runtime::BoxAnswer> press_box_key(TerminalBox& box, const KeyAction& key);

}  // namespace platform
