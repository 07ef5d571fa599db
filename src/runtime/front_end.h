// SPDX-License-Identifier: GPL-2.0-or-later
// What a front-end lends the run-time at start: one record of plain
// function pointers, the only way the run-time reaches a window or a
// terminal. The front-end reaches the run-time the other way, by calling
// its functions (key_queue.h, process.h).
#pragma once

#include "runtime/box.h"

namespace runtime {

struct FrontEnd {
  // Shows the box and blocks the calling thread until it is answered. Any
  // thread. Null: the box goes to standard error and counts as not shown.
  BoxAnswer (*show_box)(const BoxRequest& box) = nullptr;
  // Draws what changed on the screen or in the boxes. The housekeeping
  // thread alone calls it, whenever the doorbell rings. May be null.
  void (*refresh_display)() = nullptr;
  // Last act before any end of the process (a terminal put back). Any
  // thread. May be null.
  void (*before_exit)() = nullptr;
  // Makes the front-end's own thread look again at the run state, the key
  // queue and the boxes. Any thread; async-signal-safe; may be null.
  void (*wake)() = nullptr;
};

// Replaces the whole binding; FrontEnd{} puts back the standard-error boxes
// and nothing else.
void bind_front_end(const FrontEnd& front_end);

// A box written to standard error, counting as not shown (which a report
// takes as Yes): the binding before a front-end lends its own, and what a
// box asked for where nobody can answer it becomes.
BoxAnswer show_box_on_stderr(const BoxRequest& box);

void refresh_front_end();
void wake_front_end();  // async-signal-safe

}  // namespace runtime
