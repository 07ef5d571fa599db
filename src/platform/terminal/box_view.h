// SPDX-License-Identifier: GPL-2.0-or-later
// The report and critical boxes of the terminal front-end: the framed
// layout of every front-end's boxes, drawn over the middle of the screen.
#pragma once

#include "platform/terminal/frame.h"
#include "runtime/box.h"

namespace platform {

// Draws the box over the frame, centred in the part of the screen shown,
// with button `focused` highlighted.
void draw_terminal_box(Frame& frame, const runtime::BoxRequest& box, int focused,
                       const ScreenArea& view = kWholeScreen);

}  // namespace platform
