// SPDX-License-Identifier: GPL-2.0-or-later
// The modal boxes of the window front-end: a small top-level window of its
// own, drawn with the screen font, captioned with the box title, showing the
// text lines and the buttons (Yes, the default, and No; or OK alone). Its
// layout, buttons and keys are those of every front-end (box_model.h); this
// side runs on the event-loop thread only.
#pragma once

#include "platform/presenter/box_model.h"
#include "runtime/box.h"

namespace platform {

// --- Window side (event-loop thread).

// Called once, on the event-loop thread, when the box is answered; the box
// window is gone by then.
using BoxDone = void (*)(void* context, runtime::BoxAnswer answer);

struct BoxWindowSetup {
  void (*keyboard)(unsigned char key, int x, int y) = nullptr;  // shared key callbacks
  void (*special)(int key, int x, int y) = nullptr;
  unsigned long owner_x_window = 0;
  int centre_x_px = 0;  // where on the display the box is centred
  int centre_y_px = 0;
};

void open_box_window(const runtime::BoxRequest& box, BoxDone done, void* context,
                     const BoxWindowSetup& setup);
bool box_window_open();
// Hands a key to the newest open box; false when none is open.
bool send_key_to_box(const KeyAction& key);

}  // namespace platform
