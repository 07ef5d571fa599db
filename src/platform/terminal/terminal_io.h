// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal on standard input and output: raw key input and the
// program's own screen on the way in, everything put back on the way out,
// also from a signal handler. The only file that touches termios and the
// terminal's modes.
#pragma once

#include <optional>
#include <string_view>

#include "platform/terminal/terminal_caps.h"

namespace platform {

bool stdio_is_terminal();

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};
std::optional<TerminalSize> terminal_size();

// Saves the terminal's modes and switches to raw input (no echo, no line
// editing, no signal or flow-control keys) and to the program's screen
// (`modes.on`: the alternate screen with the cursor hidden, auto-wrap off,
// keypad transmit mode, modified keys reported and pastes marked); from
// then on every signal that would end the process puts the terminal back
// before it takes its course. False, with nothing changed, when the modes
// cannot be read or set.
bool enter_program_screen(const TerminalCaps& modes);

// Puts back all that enter_program_screen changed (`modes.off`, then the
// saved termios modes).
// Idempotent and async-signal-safe; nothing is written to the terminal
// after it.
void leave_program_screen();

// Job control, on a normal thread. Stop: puts the terminal back as
// leave_program_screen does, then stops the process (SIGSTOP); returns once
// it is continued. Continue: sets raw input and every mode of the program's
// screen again, whatever the shell did to the terminal meanwhile (after a
// SIGSTOP, which cannot be caught, it may be in cooked mode with echo); the
// caller then redraws the whole screen.
void stop_program_screen();
void continue_program_screen();

// Writes every byte; false once the screen is left, while the process is
// stopped for the shell, or when the terminal refuses the write (it is gone).
bool write_terminal(std::string_view bytes);

// Handlers for the window-size change, the hang-up, which calls `hang_up`,
// and job control (SIGTSTP, SIGCONT), which only note the signal and call
// `wake` for the thread that takes them. Both must be async-signal-safe.
void install_terminal_signal_handlers(void (*hang_up)(), void (*wake)());

// True once after each SIGTSTP, and once after each SIGCONT.
bool take_stop_request();
bool take_continue();

// True once after each change of the terminal's size.
bool take_size_change();

}  // namespace platform
