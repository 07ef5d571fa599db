// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal shows: the 80 x 30 cells with their colours resolved to
// RGB (the input cursor and an open box already drawn in), and the bytes
// that bring a terminal from one frame to the next. Pure functions, apart
// from reading the shared screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/presenter/viewport.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/terminal_caps.h"
#include "runtime/screen.h"

namespace platform {

// What a cell shows by colour that a terminal with few colours shows by an
// attribute instead: the input cursor and a box's focused button in reverse
// video, a box's frame and title in bold.
enum class Emphasis : uint8_t { None, Reverse, Bold };

struct FrameCell {
  uint8_t code = 32;  // character code 0-255, shown as its PC character
  runtime::Rgb fg = 0;
  runtime::Rgb bg = 0;
  Emphasis emphasis = Emphasis::None;
  bool operator==(const FrameCell&) const = default;
};

using Frame = std::array<FrameCell, runtime::kRows * runtime::kColumns>;

inline FrameCell& frame_at(Frame& frame, int row0, int col0) {
  return frame[static_cast<size_t>(row0 * runtime::kColumns + col0)];
}

// The screen as it is now (capture_screen), each cell through the palette,
// the input cursor's cell marked for reverse video.
Frame frame_of(const runtime::TextScreen& screen);

// Appends the UTF-8 form of the PC character of `code`; code 0 is a blank.
void append_glyph_utf8(std::string& out, uint8_t code);

// Where the terminal's writing position and colours are, as far as the
// encoder knows; unknown after anything it did not write itself.
struct TerminalPen {
  std::optional<int> row0, col0;
  std::optional<uint32_t> fg, bg;      // shown colours (`shown_colour`)
  Emphasis emphasis = Emphasis::None;  // after sgr0, which every full redraw starts with
};

// Appends the bytes that turn `before` into `after` on a terminal whose
// grid starts at its top-left corner: cells that differ are rewritten, a
// cursor move only where the next changed cell does not follow the last
// one, a colour change only where the colours differ. With no `before`
// every cell is written. Auto-wrap is expected to be off. Cursor moves and
// colours are written as `caps` spells them; on a terminal with fewer than
// eight colours each cell's emphasis is shown by reverse video or bold.
// Only the cells of `view` are written, its top-left cell at the
// terminal's.
void append_frame_changes(std::string& out, const Frame* before, const Frame& after,
                          ColourDepth depth, const TerminalCaps& caps, TerminalPen& pen,
                          const ScreenArea& view = kWholeScreen);

// The status row under a view of part of the screen, on the terminal's row
// `view.rows`, `width` cells wide, in reverse video.
void append_view_status(std::string& out, const ScreenArea& view, int width,
                        const TerminalCaps& caps, TerminalPen& pen);

}  // namespace platform
