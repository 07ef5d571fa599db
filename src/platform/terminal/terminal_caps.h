// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal's terminfo entry says to write: the sequences that
// switch the modes of the program's screen on and off (the alternate
// screen, the cursor hidden, auto-wrap off, keypad transmit mode, bracketed
// paste from the extended BE/BD where the entry has them, clearing), how to
// move the cursor, set the basic and indexed colours, clear the screen, show
// text in reverse video or bold, and set the title (the extended TS/FS,
// where the entry has them). Every string is read through tputs when the
// entry is loaded, so padding and delays ($<5>) are applied as the entry
// asks and never reach the terminal as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/screen.h"

namespace platform {

struct TerminalCaps {
  std::string on;   // everything the program's screen needs, then a cleared screen
  std::string off;  // their opposites, in reverse order
  std::vector<std::string> cursor_moves;  // cup for each cell of the 80 x 30 grid, row-major
  std::vector<std::string> foregrounds;   // setaf for each colour number; empty without colours
  std::vector<std::string> backgrounds;   // setab
  int colours = 0;                        // how many colour numbers setaf and setab take
  std::string blank_screen;  // sgr0 and clear: colours reset, the screen blank, cursor home
  std::string plain;         // sgr0: attributes (and colours) reset
  std::string reverse;       // rev, else smso; may be empty
  std::string bold;          // bold, else smso; may be empty
  std::string title_start;   // TS (or tsl on a terminal with a status line); empty: no title
  std::string title_end;     // FS (or fsl)
};

// Below this many colours, what colour alone would show (the input cursor,
// a box's frame and title, its focused button) is shown by attributes.
inline constexpr int kColoursForColourEmphasis = 8;

inline bool emphasis_by_attributes(const TerminalCaps& caps) {
  return caps.colours < kColoursForColourEmphasis;
}

// For the terminfo entry `term`; nullopt when there is none, or when the
// terminal cannot address the cursor (TERM=dumb): the program's screen
// cannot be drawn there.
std::optional<TerminalCaps> load_terminal_caps(const char* term);

// The bytes that move the cursor to row0, col0 of the 80 x 30 grid.
void append_cursor_move(std::string& out, const TerminalCaps& caps, int row0, int col0);

// The bytes that set the foreground or background to colour number `colour`
// (below `caps.colours`); nothing on a terminal without colours.
void append_colour_number(std::string& out, const TerminalCaps& caps, int colour, bool background);

}  // namespace platform
