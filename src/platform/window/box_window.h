// SPDX-License-Identifier: GPL-2.0-or-later
// The modal boxes of the window front-end: a small top-level window of its
// own, drawn with the screen font, captioned with the box title, showing the
// text lines and the buttons (Yes, the default, and No; or OK alone). Its
// layout, buttons and keys are those of every front-end (box_model.h), and
// what is open is the broker's (box_broker.h); this file runs on the
// event-loop thread only.
#pragma once

#include "platform/presenter/box_broker.h"
#include "platform/presenter/box_model.h"

namespace platform {

struct BoxWindowSetup {
  void (*keyboard)(unsigned char key, int x, int y) = nullptr;  // shared key callbacks
  void (*special)(int key, int x, int y) = nullptr;
  unsigned long owner_x_window = 0;
  int centre_x_px = 0;  // where on the display the box is centred
  int centre_y_px = 0;
  int scale = 1;  // window pixels per screen pixel, as the main window's
};

// Makes the box windows match the broker's open boxes: a window opens for
// each new box, closes for each box no longer open, and is drawn again
// where the focus moved. A click on a button goes to the broker.
void show_open_boxes(const OpenBoxes& open, const BoxWindowSetup& setup);

}  // namespace platform
