#include "platform/terminal/frame.h"

#include "platform/presenter/cp437.h"
#include "platform/presenter/screen_view.h"

namespace platform {

using runtime::kColumns;
using runtime::kRows;

Frame frame_of(const runtime::TextScreen& screen) {
  const ScreenView view = capture_screen(screen);
  Frame frame;
  for (size_t i = 0; i < frame.size(); ++i) {
    const runtime::Cell cell = view.cells[i];
    frame[i] = FrameCell{cell.code, view.palette[cell.fg & 15u], view.palette[cell.bg & 15u]};
  }
  return frame;
}

void append_glyph_utf8(std::string& out, uint8_t code) {
  const char32_t ch = code == 0 ? U' ' : kCp437ToUnicode[code];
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

void append_move(std::string& out, int row0, int col0) {
  out += "\x1b[";
  out += std::to_string(row0 + 1);
  out += ';';
  out += std::to_string(col0 + 1);
  out += 'H';
}

}  // namespace

void append_frame_changes(std::string& out, const Frame* before, const Frame& after,
                          ColourDepth depth, TerminalPen& pen) {
  for (int row0 = 0; row0 < kRows; ++row0) {
    for (int col0 = 0; col0 < kColumns; ++col0) {
      const size_t i = static_cast<size_t>(row0 * kColumns + col0);
      const FrameCell& cell = after[i];
      if (before && (*before)[i] == cell) continue;
      if (pen.row0 != row0 || pen.col0 != col0) append_move(out, row0, col0);
      const auto [fg, bg] = shown_colours(cell.fg, cell.bg, depth);
      append_colour_sgr(out, depth, pen.fg == fg ? std::nullopt : std::optional(fg),
                        pen.bg == bg ? std::nullopt : std::optional(bg));
      pen.fg = fg;
      pen.bg = bg;
      append_glyph_utf8(out, cell.code);
      pen.row0 = row0;
      // Without auto-wrap the writing position stays on the last column.
      pen.col0 = col0 + 1 < kColumns ? std::optional(col0 + 1) : std::nullopt;
    }
  }
}

}  // namespace platform
