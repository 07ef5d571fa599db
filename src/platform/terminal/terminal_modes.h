// The sequences that switch the terminal's modes, as the terminal's own
// terminfo entry spells them: the alternate screen, the cursor shown or
// hidden, auto-wrap, keypad transmit mode, bracketed paste (the extended
// BE/BD, where the entry has them), clearing and resetting colours.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct TerminalModes {
  std::string on;   // everything the program's screen needs, then a cleared screen
  std::string off;  // their opposites, in reverse order
};

// For the terminfo entry `term`; nullopt when there is none, or when the
// terminal cannot address the cursor (TERM=dumb): the program's screen
// cannot be drawn there.
std::optional<TerminalModes> load_terminal_modes(const char* term);

}  // namespace platform
