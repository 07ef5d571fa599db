// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/presenter/screen_view.h"

namespace platform {

using runtime::kColumns;
using runtime::kRows;

// Each cell and palette entry is loaded on its own, so the copy may mix cells from before and
// after a writer's update, and the cursor drawn below may not match the cells it lands on.
ScreenView capture_screen(const runtime::TextScreen& screen) {
  ScreenView view;
  for (size_t i = 0; i < view.cells.size(); ++i) {
    view.cells[i] = runtime::unpack_cell(screen.cells[i].load(std::memory_order_relaxed));
  }
  for (size_t i = 0; i < view.palette.size(); ++i) {
    view.palette[i] = screen.palette[i].load(std::memory_order_relaxed);
  }
  const runtime::InputCursor cursor =
      runtime::unpack_cursor(screen.input_cursor.load(std::memory_order_relaxed));
  // Only a shown cursor inside the grid is drawn; any other packed cursor leaves cursor_index at
  // -1 and no cell is altered.
  if (cursor.shown && cursor.row0 < kRows && cursor.col0 < kColumns) {
    view.cursor_index = cursor.row0 * kColumns + cursor.col0;
    runtime::Cell& cell = view.cells[static_cast<size_t>(view.cursor_index)];
    // Masking with 15 keeps both results among the 16 palette entries; e.g. fg 7 and bg 1 under a
    // cursor fg of 15 become fg 8 and bg 14.
    cell.fg = static_cast<uint8_t>((cell.fg ^ cursor.fg) & 15u);
    cell.bg = static_cast<uint8_t>((cell.bg ^ cursor.fg) & 15u);
  }
  return view;
}

}  // namespace platform
