// SPDX-License-Identifier: GPL-2.0-or-later
// The screen as both front-ends draw it: cells and palette copied, and the
// input cursor applied to its one cell.
#include "platform/presenter/screen_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using runtime::Cell;
using runtime::InputCursor;

TEST(CaptureScreen, CopiesCellsAndPaletteAndAppliesTheCursor) {
  // Each case puts one cell at row 7, column 9 and a cursor, then states what the capture must
  // show there. A shown cursor XORs both the foreground and the background with cursor.fg: 7 ^ 15
  // = 8 and 0 ^ 15 = 15, while a cursor.fg of 0 leaves the cell as it was.
  struct Case {
    const char* what;
    Cell cell;           // at row0 7, col0 9
    InputCursor cursor;  // cursor on the screen
    Cell shown;          // what the capture shows at 7, 9
  } cases[] = {
      {"no cursor", {'a', 7, 0}, {false, 7, 9, 15}, {'a', 7, 0}},
      {"white on background: a white block", {32, 15, 0}, {true, 7, 9, 15}, {32, 0, 15}},
      {"grey 7 ^ 15 = dark grey 8, background 0 ^ 15 = 15",
       {'a', 7, 0},
       {true, 7, 9, 15},
       {'a', 8, 15}},
      {"14 ^ 7 = 9, 0 ^ 7 = 7", {'A', 14, 0}, {true, 7, 9, 7}, {'A', 9, 7}},
      {"XOR with 0 changes nothing", {'A', 15, 0}, {true, 7, 9, 0}, {'A', 15, 0}},
      {"cursor on another cell", {'a', 7, 0}, {true, 7, 10, 15}, {'a', 7, 0}},
      {"cursor below the screen", {'a', 7, 0}, {true, 30, 9, 15}, {'a', 7, 0}},
  };
  // This is the row-major index of row 7, column 9. The cursor's own cell index in the loop below
  // is worked out the same way.
  constexpr size_t kAt = 7 * runtime::kColumns + 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = std::make_unique<runtime::TextScreen>();
    // Every cell starts as a plain space, 15 on 0, so any cell other than kAt and the cursor's
    // cell can be checked as unchanged.
    for (auto& cell : screen->cells) cell = runtime::pack_cell(Cell{32, 15, 0});
    for (size_t i = 0; i < 16; ++i) screen->palette[i] = runtime::kDefaultPalette[i];
    // Palette entry 0 is changed from its default so the test can check that the capture copies
    // the screen's palette as it stands.
    screen->palette[0] = 0x512851;
    screen->cells[kAt] = runtime::pack_cell(c.cell);
    screen->input_cursor = runtime::pack_cursor(c.cursor);
    const platform::ScreenView view = platform::capture_screen(*screen);
    EXPECT_EQ(view.cells[kAt], c.shown);
    for (size_t i = 0; i < view.cells.size(); ++i) {
      if (i == kAt) continue;
      const Cell plain{32, 15, 0};
      // A cursor on another cell turns that plain cell into 15 ^ fg on 0 ^ fg, which is fg. For
      // the cursor below the screen, the computed index lies past the last cell, so no cell
      // matches and every cell must stay plain.
      if (c.cursor.shown && i == c.cursor.row0 * size_t{runtime::kColumns} + c.cursor.col0) {
        ASSERT_EQ(view.cells[i], (Cell{32, static_cast<uint8_t>(15 ^ c.cursor.fg), c.cursor.fg}))
            << i;
      } else {
        ASSERT_EQ(view.cells[i], plain) << "cell " << i << " changed";
      }
    }
    // Both the changed entry and an untouched default entry are checked.
    EXPECT_EQ(view.palette[0], 0x512851u);
    EXPECT_EQ(view.palette[14], runtime::kDefaultPalette[14]);
  }
}

}  // namespace
