// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, stopping and the ends of the process. Threads: the initial
// thread runs the front-end's event loop; the logic thread runs the
// program; the housekeeping thread refreshes the display and carries out
// the shutdown. Requests travel through RunState flags, never locks, and
// every thread that waits for one sleeps on the doorbell until it rings.
#pragma once

#include "runtime/front_end.h"

namespace runtime {

// On the initial thread, before the front-end's loop: binds the front-end,
// makes the program's folder the current directory, installs the signal
// handlers, prepares the screen state, starts the logic thread (running
// `program`) and the housekeeping thread.
void start_program(void (*program)(), const FrontEnd& front_end);

// The closing prompt on row 30, one key, then the shutdown. Logic thread.
[[noreturn]] void end_program();

// Housekeeping thread: stop the logic, close the streams, exit 0 (1 after a
// lost display).
[[noreturn]] void shut_down();

// What a front-end reports.
void request_close();  // its close button: ends the run, never closes by itself
void request_pause();  // Pause key, Ctrl+Num Lock
void request_break();  // Ctrl+Break, Ctrl+Scroll Lock, SIGINT: after an open box is answered
// SIGTERM, SIGHUP, a terminal gone: ends at once, an open box counting as No.
// Async-signal-safe.
void request_end_at_once();
// The display went away: ends at once like request_end_at_once, with exit
// code 1. Async-signal-safe.
void request_end_without_display();

}  // namespace runtime
