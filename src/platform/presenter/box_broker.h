// SPDX-License-Identifier: GPL-2.0-or-later
// The one place where boxes are asked for and answered, for every
// front-end. Any thread asks (ask_box) and sleeps on the doorbell until the
// box is answered; the front-end's own thread draws the open boxes from a
// snapshot whenever the version moves, and feeds the newest one its keys
// and clicks. The rules that do not depend on the front-end live here:
// - an end that cannot wait (runtime::ending_at_once) answers No, whether
//   it comes before the ask, while the asker waits or between the answer
//   and the asker's waking;
// - the front-end's own thread cannot wait for a key only it can read: a
//   box it asks for is written to standard error and counts as not shown;
// - with the display or terminal gone nobody can answer: a question counts
//   as No (so the run ends), an OK box as OK, from then on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/presenter/key_event.h"
#include "runtime/box.h"

namespace platform {

// Shows the box and blocks the calling thread until it is answered (the
// front-end's show_box). Any thread.
runtime::BoxAnswer ask_box(const runtime::BoxRequest& box);

// Called once by the thread that reads the keys or runs the event loop.
void mark_ui_thread();

// The display or the terminal went away. Async-signal-safe.
void display_gone();

struct OpenBox {
  uint64_t id = 0;  // unique for the life of the process
  runtime::BoxRequest request;
  int focused = 0;  // the button with the focus, 0 = the default
};

struct OpenBoxes {
  uint64_t version = 0;
  std::vector<OpenBox> boxes;  // oldest first: the last is drawn on top and takes the keys
};

// Moves whenever what the open boxes show changes: a box opened, answered
// or withdrawn, a focus moved.
uint64_t box_version();
OpenBoxes open_boxes();

// Hands a key to the newest open box: it moves the focus or answers the
// box. False when no box is open.
bool press_box_key(const KeyAction& key);

// A click on a box's button: focus_box_button when it goes down,
// answer_box when it comes up over the same button. A box that is no
// longer open ignores both.
void focus_box_button(uint64_t id, int button);
void answer_box(uint64_t id, runtime::BoxAnswer answer);

// Test-only: no UI thread, the display back, no box open.
void reset_box_broker();

}  // namespace platform
