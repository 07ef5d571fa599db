// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/frame.h"

#include <algorithm>

#include "platform/presenter/cp437.h"
#include "platform/presenter/screen_view.h"

namespace platform {

using runtime::kColumns;
using runtime::kRows;

Frame frame_of(const runtime::TextScreen& screen) {
  // One capture is taken, so the cells, palette and cursor all come from the same copy.
  const ScreenView view = capture_screen(screen);
  Frame frame;
  for (size_t i = 0; i < frame.size(); ++i) {
    const runtime::Cell cell = view.cells[i];
    // Colour indexes are resolved through the captured palette; emphasis starts at None.
    frame[i] = FrameCell{cell.code, runtime::colour_of(view.palette, cell.fg),
                         runtime::colour_of(view.palette, cell.bg)};
  }
  // The cursor cell also gets reverse video, on top of its XORed colours, for terminals that show
  // it by attribute.
  if (view.cursor_index >= 0)
    frame[static_cast<size_t>(view.cursor_index)].emphasis = Emphasis::Reverse;
  return frame;
}

void append_glyph_utf8(std::string& out, uint8_t code) {
  // Every other code is looked up in the PC character table.
  const char32_t ch = code == 0 ? U' ' : kCp437ToUnicode[code];
  // One byte below 0x80, two below 0x800, otherwise three; e.g. 0x2500 encodes as E2 94 80.
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

namespace {

// The colours changed since the pen's: one SGR for 24-bit colour, which
// terminfo has no standard string for, otherwise terminfo's setaf and setab.
void append_colours(std::string& out, const TerminalCaps& caps, ColourDepth depth,
                    std::optional<uint32_t> fg, std::optional<uint32_t> bg) {
  // 24-bit colour skips the caps and goes out as a direct SGR.
  if (depth == ColourDepth::TrueColour) return append_colour_sgr(out, depth, fg, bg);
  if (fg) append_colour_number(out, caps, static_cast<int>(*fg), false);
  if (bg) append_colour_number(out, caps, static_cast<int>(*bg), true);
}

// Switches the terminal's attributes to `wanted`; leaving one takes sgr0,
// which resets the colours too.
void append_emphasis(std::string& out, const TerminalCaps& caps, Emphasis wanted,
                     TerminalPen& pen) {
  if (wanted == pen.emphasis) return;
  // Leaving any emphasis takes sgr0, which also drops the colours, so the pen's colours become
  // unknown and the next cell sends both.
  if (pen.emphasis != Emphasis::None) {
    out += caps.plain;
    pen.fg.reset();
    pen.bg.reset();
  }
  if (wanted == Emphasis::Reverse) out += caps.reverse;
  if (wanted == Emphasis::Bold) out += caps.bold;
  pen.emphasis = wanted;
}

}  // namespace

void append_frame_changes(std::string& out, const Frame* before, const Frame& after,
                          ColourDepth depth, const TerminalCaps& caps, TerminalPen& pen,
                          const ScreenArea& view) {
  // When emphasis is not shown by attributes, every cell is written with None, and its colours
  // alone carry the marks.
  const bool by_attributes = emphasis_by_attributes(caps);
  for (int y = 0; y < view.rows; ++y) {
    for (int x = 0; x < view.cols; ++x) {
      // Frame index for view cell (y, x); the pen and the cursor moves use view-relative terminal
      // coordinates.
      const size_t i = static_cast<size_t>((view.top0 + y) * kColumns + view.left0 + x);
      const FrameCell& cell = after[i];
      // A skipped cell leaves the pen where it was, so the next changed cell after a gap gets a
      // cursor move.
      if (before && (*before)[i] == cell) continue;
      if (pen.row0 != y || pen.col0 != x) append_cursor_move(out, caps, y, x);
      append_emphasis(out, caps, by_attributes ? cell.emphasis : Emphasis::None, pen);
      const auto [fg, bg] = shown_colours(cell.fg, cell.bg, depth);
      // Only the halves whose shown value changed are sent; an unknown pen colour always differs.
      append_colours(out, caps, depth, pen.fg == fg ? std::nullopt : std::optional(fg),
                     pen.bg == bg ? std::nullopt : std::optional(bg));
      pen.fg = fg;
      pen.bg = bg;
      append_glyph_utf8(out, cell.code);
      pen.row0 = y;
      // Without auto-wrap the writing position stays on the terminal's last
      // column, which may be the view's.
      pen.col0 = x + 1 < view.cols ? std::optional(x + 1) : std::nullopt;
    }
  }
}

void append_view_status(std::string& out, const ScreenArea& view, int width,
                        const TerminalCaps& caps, TerminalPen& pen) {
  // The width is capped at the screen's columns, and the text is padded with spaces so the reverse
  // bar covers the whole row and overwrites older text.
  width = std::min(width, kColumns);
  std::string text = view_status(view, width);
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  append_cursor_move(out, caps, view.rows, 0);
  // sgr0 comes first, so the reverse bar does not carry over bold or other attributes from the
  // pen.
  if (pen.emphasis != Emphasis::None) out += caps.plain;
  out += caps.reverse;
  out += text;
  out += caps.plain;
  // After the status is written, the position and colours are unknown and the emphasis is None
  // after sgr0, so the next frame starts from scratch.
  pen = TerminalPen{};
}

}  // namespace platform
