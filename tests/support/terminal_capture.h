// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a terminal's screen back: the text and colours that tmux's
// capture-pane gives, as the cells of a Grab, and a framed box on them.
#pragma once

#include <optional>
#include <string>

#include "support/grab.h"

namespace testsupport {

// The colour of cells the program has not painted: the terminal's own.
constexpr uint32_t kTerminalDefaultColour = 0xFF000000;

// The PC character code that shows a Unicode character, if one does (code 0
// shows blank and is never returned).
std::optional<uint8_t> pc_code_of(char32_t ch);

// capture-pane -e output (UTF-8 text with SGR colour sequences) as cells:
// each character back to its PC code, each colour as 0xRRGGBB.
Grab parse_capture(const std::string& capture);

// A framed box drawn on the screen: its title, its text lines and its
// buttons, if one is there.
std::optional<ShownBox> find_box(const Grab& grab);

}  // namespace testsupport
