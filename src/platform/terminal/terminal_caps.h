// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal's terminfo entry says to write: the sequences that
// switch the modes of the program's screen on and off (the alternate
// screen, the cursor hidden, auto-wrap off, keypad transmit mode, bracketed
// paste from the extended BE/BD where the entry has them, clearing), how to
// move the cursor, set the basic and indexed colours, clear the screen and
// set the title (the extended TS/FS, where the entry has them).
#pragma once

#include <optional>
#include <string>

namespace platform {

struct TerminalCaps {
  std::string on;             // everything the program's screen needs, then a cleared screen
  std::string off;            // their opposites, in reverse order
  std::string cup_pattern;    // cup: %p1 row, %p2 column, both 0-based
  std::string setaf_pattern;  // setaf: %p1 a colour number; empty without colours
  std::string setab_pattern;  // setab
  int colours = 0;            // how many colour numbers setaf and setab take
  std::string blank_screen;   // sgr0 and clear: colours reset, the screen blank, cursor home
  std::string title_start;    // TS (or tsl on a terminal with a status line); empty: no title
  std::string title_end;      // FS (or fsl)
};

// For the terminfo entry `term`; nullopt when there is none, or when the
// terminal cannot address the cursor (TERM=dumb): the program's screen
// cannot be drawn there.
std::optional<TerminalCaps> load_terminal_caps(const char* term);

// The bytes that move the cursor to row0, col0.
void append_cursor_move(std::string& out, const TerminalCaps& caps, int row0, int col0);

// The bytes that set the foreground or background to colour number `colour`
// (below `caps.colours`); nothing on a terminal without colours.
void append_colour_number(std::string& out, const TerminalCaps& caps, int colour, bool background);

}  // namespace platform
