// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/screen.h"

#include <string_view>

#include "runtime/char_codes.h"
#include "runtime/clock.h"
#include "runtime/doorbell.h"
#include "runtime/errors.h"
#include "runtime/run_state.h"

namespace runtime {

TextScreen screen;

namespace {

constexpr int kBellPause_ms = 250;
constexpr uint8_t kSpace = 32;
// Bits that may be set in a palette value: three 6-bit levels, one per byte.
constexpr int64_t kPaletteLevelBits = 0x3F3F3F;

// ============================================================ cells

void store_cell(int row1, int col1, Cell c) {
  screen.cells[static_cast<size_t>((row1 - 1) * kColumns + (col1 - 1))].store(
      pack_cell(c), std::memory_order_relaxed);
}

Cell blank_cell() {
  return Cell{kSpace, screen.foreground, screen.background};
}

void blank_rows(int top1, int bottom1) {
  for (int row1 = top1; row1 <= bottom1; ++row1) {
    for (int col1 = 1; col1 <= kColumns; ++col1) store_cell(row1, col1, blank_cell());
  }
}

// Moves the rows of the print region up by one and blanks its last row;
// rows outside the region are never touched.
void scroll_region() {
  for (int row1 = screen.region_top1; row1 < screen.region_bottom1; ++row1) {
    for (int col0 = 0; col0 < kColumns; ++col0) {
      size_t to = static_cast<size_t>((row1 - 1) * kColumns + col0);
      screen.cells[to].store(screen.cells[to + kColumns].load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
    }
  }
  blank_rows(screen.region_bottom1, screen.region_bottom1);
}

// Column 1 of the next row; below the print region the region scrolls and
// the cursor stays on its last row.
void line_feed() {
  screen.cursor_col1 = 1;
  screen.cursor_row1 += 1;
  if (screen.cursor_row1 > screen.region_bottom1) {
    scroll_region();
    screen.cursor_row1 = screen.region_bottom1;
  }
}

// ============================================================ writing text

// The teletype: every byte of the program's screen output goes through here.
// A byte that fills column 80 breaks the line at once when more is to
// follow on this call (or the line is to be ended), and otherwise leaves the
// break deferred to the next non-empty write.
void write_bytes(std::string_view bytes, bool end_line) {
  if (screen.deferred_break) {
    if (!bytes.empty()) {
      screen.deferred_break = false;
      line_feed();
    } else if (end_line) {
      screen.deferred_break = false;
    }
  }
  bool last_fed = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto code = static_cast<uint8_t>(bytes[i]);
    last_fed = false;
    if (code == kBell) {
      mark_changed(screen);  // what came before the bell is seen during it
      sleep_ms(kBellPause_ms);
      continue;
    }
    store_cell(screen.cursor_row1, screen.cursor_col1,
               Cell{code, screen.foreground, screen.background});
    screen.cursor_col1 += 1;
    if (screen.cursor_col1 > kColumns) {
      bool is_last = i + 1 == bytes.size();
      if (!is_last || end_line) {
        line_feed();
        last_fed = true;
      } else {
        screen.cursor_col1 = kColumns;
        screen.deferred_break = true;
      }
    }
  }
  if (end_line && !last_fed) line_feed();
  mark_changed(screen);
}

}  // namespace

// ============================================================ operations

void mark_changed(TextScreen& s) {
  s.text_cursor.store(pack_cursor(InputCursor{true, static_cast<uint8_t>(s.cursor_row1 - 1),
                                              static_cast<uint8_t>(s.cursor_col1 - 1), 0}),
                      std::memory_order_relaxed);
  s.changes.fetch_add(1, std::memory_order_release);
  ring_doorbell();  // the display refresh sleeps until the screen changes
}

void open_screen() {
  if (error_pending()) return;
  // Our storage is fixed for the whole run, so the screen is reset in place;
  // a presenter that catches it half-way shows the finished state next time.
  for (size_t i = 0; i < kDefaultPalette.size(); ++i) {
    screen.palette[i].store(kDefaultPalette[i], std::memory_order_relaxed);
  }
  screen.foreground = 15;
  screen.background = 0;
  blank_rows(1, kRows);
  screen.cursor_row1 = 1;
  screen.cursor_col1 = 1;
  screen.region_top1 = 1;
  screen.region_bottom1 = kRows - 1;
  screen.deferred_break = false;
  screen.input_cursor.store(pack_cursor(InputCursor{}), std::memory_order_relaxed);
  screen.height_px.store(kScreenHeight_px, std::memory_order_relaxed);
  mark_changed(screen);
}

void set_text_size(int32_t columns, int32_t rows) {
  if (error_pending()) return;
  // The one text size this screen has is already in force.
  if (columns != kColumns || rows != kRows) raise_error(ErrorNumber::IllegalFunctionCall);
}

void clear_screen() {
  if (error_pending()) return;
  blank_rows(1, kRows);
  screen.cursor_row1 = screen.region_top1;
  screen.cursor_col1 = 1;
  mark_changed(screen);
}

void set_palette_entry(int32_t index, int64_t value) {
  if (error_pending()) return;
  if (index < 0 || index > 15 || value < 0 || (value & ~kPaletteLevelBits) != 0) {
    raise_error(ErrorNumber::IllegalFunctionCall);
    return;
  }
  auto level = [value](int shift) { return static_cast<uint32_t>((value >> shift) & 0x3F); };
  Rgb rgb = (Rgb{level_to_channel(level(0))} << 16) | (Rgb{level_to_channel(level(8))} << 8) |
            Rgb{level_to_channel(level(16))};
  screen.palette[static_cast<size_t>(index)].store(rgb, std::memory_order_relaxed);
  mark_changed(screen);
}

void set_window_title(const Text& title) {
  if (error_pending()) return;
  screen.title.store(std::make_shared<const std::string>(title.bytes));
  mark_changed(screen);
}

void set_foreground(int32_t index) {
  if (error_pending()) return;
  if (index < 0 || index > 15) {
    raise_error(ErrorNumber::IllegalFunctionCall);
    return;
  }
  screen.foreground = static_cast<uint8_t>(index);
}

void move_cursor(int32_t row1, int32_t col1) {
  if (error_pending()) return;
  if (row1 < 1 || row1 > kRows || col1 < 1 || col1 > kColumns) {
    raise_error(ErrorNumber::IllegalFunctionCall);
    return;
  }
  screen.cursor_row1 = row1;
  screen.cursor_col1 = col1;
  screen.deferred_break = false;
}

void set_print_region(int32_t top1, int32_t bottom1) {
  if (error_pending()) return;
  if (top1 < 1 || bottom1 > kRows || top1 > bottom1) {
    raise_error(ErrorNumber::IllegalFunctionCall);
    return;
  }
  screen.region_top1 = top1;
  screen.region_bottom1 = bottom1;
}

void wrap_if_needed(const Text& t) {
  if (error_pending()) return;
  if (screen.deferred_break || screen.cursor_col1 == 1) return;
  if (static_cast<int64_t>(screen.cursor_col1) - 1 + text_length(t) > kColumns) {
    line_feed();
    mark_changed(screen);
  }
}

void print_text(const Text& t, bool end_line) {
  if (error_pending()) return;
  write_bytes(t.bytes, end_line);
}

}  // namespace runtime
