// SPDX-License-Identifier: GPL-2.0-or-later
// The program on a text terminal: the screen drawn with only its changed
// cells whenever it changes, a message while the terminal is smaller than
// 80 x 30, keys decoded into PC key codes, pastes delivered whole, the boxes
// drawn over the screen, and the terminal put back on every end.
#pragma once

#include "runtime/front_end.h"

namespace platform {

enum class TerminalOpening {
  Opened,
  NotATerminal,         // standard input or output is not a terminal
  CannotAddressCursor,  // TERM names no terminfo entry, or one without cursor addressing
};

// Takes the terminal over (raw input, alternate screen); nothing is
// changed unless it is Opened.
TerminalOpening open_terminal();

// Draws what changed since the last call; cheap when nothing did. Any
// thread; the display refresh calls it whenever the doorbell rings.
void refresh_terminal();

// Puts the terminal back; idempotent, any thread.
void restore_terminal();

// Makes the key reader look again at the run state and the key queue.
// Any thread; async-signal-safe.
void wake_terminal();

// Reads and decodes keys on the calling thread for the rest of the process:
// keys go through the presenter (key_dispatch.h) to the open box or the
// program's key queue. Asleep in poll() until input comes or wake_terminal
// is called. A terminal that hangs up answers every box (box_broker.h) and
// ends the run at once (runtime::request_end_at_once).
[[noreturn]] void run_terminal_input();

// What the terminal lends the run-time at start: the boxes of the broker
// (box_broker.h), drawn over the screen, and the three functions above.
runtime::FrontEnd terminal_front_end();

}  // namespace platform
