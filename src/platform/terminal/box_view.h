// SPDX-License-Identifier: GPL-2.0-or-later
// The report and critical boxes of the terminal front-end: the framed
// layout of every front-end's boxes, drawn over the middle of the screen.
#pragma once

#include <optional>
#include <vector>

#include "platform/presenter/key_event.h"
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
// highlighted.
void draw_terminal_box(Frame& frame, const TerminalBox& box);

// One key while the box is open, with the keys of every front-end's boxes
// (answer_box_key); the answer once there is one.
std::optional<runtime::BoxAnswer> press_box_key(TerminalBox& box, const KeyAction& key);

}  // namespace platform
