// SPDX-License-Identifier: GPL-2.0-or-later
// The 80 x 30 text screen as plain data, and the operations the program
// writes it with. Only the logic thread writes; a presenter (window or
// terminal) reads the cells, the palette and the input cursor from another
// thread without a lock, so those are relaxed atomics, and `changes` tells
// the presenter when a new picture is due.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/text.h"

namespace runtime {

constexpr int kColumns = 80;
constexpr int kRows = 30;
constexpr int kCellWidth_px = 8;
constexpr int kCellHeight_px = 16;
constexpr int kScreenWidth_px = kColumns * kCellWidth_px;  // 640
constexpr int kScreenHeight_px = kRows * kCellHeight_px;   // 480
constexpr int kUnopenedHeight_px = 400;                    // window before open_screen

// The caption of a screen the program has not named.
inline constexpr char kUntitled[] = "Untitled";

struct Cell {
  uint8_t code = 32;  // character code 0-255
  uint8_t fg = 15;    // palette index 0-15
  uint8_t bg = 0;     // palette index 0-15
  bool operator==(const Cell&) const = default;
};

inline uint32_t pack_cell(Cell c) {
  return uint32_t{c.code} | (uint32_t{c.fg} << 8) | (uint32_t{c.bg} << 16);
}
inline Cell unpack_cell(uint32_t v) {
  return Cell{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

// RGB with 8 bits per channel, 0xRRGGBB.
using Rgb = uint32_t;
constexpr uint8_t red_of(Rgb c) {
  return static_cast<uint8_t>(c >> 16);
}
constexpr uint8_t green_of(Rgb c) {
  return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t blue_of(Rgb c) {
  return static_cast<uint8_t>(c);
}

constexpr std::array<Rgb, 16> kDefaultPalette{
    0x000000,  // 0 black
    0x0000AA,  // 1 blue
    0x00AA00,  // 2 green
    0x00AAAA,  // 3 cyan
    0xAA0000,  // 4 red
    0xAA00AA,  // 5 magenta
    0xAA5500,  // 6 brown
    0xAAAAAA,  // 7 light grey
    0x555555,  // 8 dark grey
    0x5555FF,  // 9 light blue
    0x55FF55,  // 10 light green
    0x55FFFF,  // 11 light cyan
    0xFF5555,  // 12 light red
    0xFF55FF,  // 13 light magenta
    0xFFFF55,  // 14 yellow
    0xFFFFFF,  // 15 bright white
};

// The colour a palette gives a cell's colour number: only its low four bits
// count, whatever the number holds.
constexpr Rgb colour_of(const std::array<Rgb, 16>& palette, uint8_t number) {
  return palette[number & 15u];
}

// The input cursor, as the presenter draws it: packed so that one load
// gives a consistent position.
struct InputCursor {
  bool shown = false;
  uint8_t row0 = 0;
  uint8_t col0 = 0;
  uint8_t fg = 15;  // the foreground index it XORs with
};

struct TextScreen {
  // Shared with the presenter.
  std::array<std::atomic<uint32_t>, kRows * kColumns> cells{};  // pack_cell, row-major
  std::array<std::atomic<Rgb>, 16> palette{};
  std::atomic<uint32_t> input_cursor{0};  // pack_cursor
  std::atomic<uint32_t> text_cursor{0};   // pack_cursor of where text goes next, at the last change
  std::atomic<int> height_px{kUnopenedHeight_px};
  std::atomic<uint64_t> changes{0};                       // bumped after every visible change
  std::atomic<std::shared_ptr<const std::string>> title;  // nullptr: kUntitled

  // Logic thread only.
  int cursor_row1 = 1;
  int cursor_col1 = 1;
  int region_top1 = 1;
  int region_bottom1 = kRows - 1;  // rows 1-29 scroll; row 30 stands apart
  uint8_t foreground = 15;
  uint8_t background = 0;
  bool deferred_break = false;
};

inline uint32_t pack_cursor(InputCursor c) {
  return (c.shown ? 1u : 0u) | (uint32_t{c.row0} << 8) | (uint32_t{c.col0} << 16) |
         (uint32_t{c.fg} << 24);
}
inline InputCursor unpack_cursor(uint32_t v) {
  return InputCursor{(v & 1u) != 0, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 24)};
}

inline Cell load_cell(const TextScreen& s, int row0, int col0) {
  return unpack_cell(
      s.cells[static_cast<size_t>(row0 * kColumns + col0)].load(std::memory_order_relaxed));
}

// The one screen of the program.
extern TextScreen screen;

// --- Operations (logic thread). Each does nothing while an error is pending.
void open_screen();
void set_text_size(int32_t columns, int32_t rows);
void clear_screen();
void set_palette_entry(int32_t index, int64_t value);
void set_window_title(const Text& title);
void set_foreground(int32_t index);
void move_cursor(int32_t row1, int32_t col1);
void wrap_if_needed(const Text& t);
void print_text(const Text& t, bool end_line);
// Makes rows top1..bottom1 the region that a line feed scrolls (the closing
// prompt uses row 30 alone); error 5 unless 1 <= top1 <= bottom1 <= 30.
void set_print_region(int32_t top1, int32_t bottom1);

// Tells the presenter that what it shows is out of date (release: the
// stores before it are seen by whoever sees the new count).
void mark_changed(TextScreen& s);

// The 8-bit channel of a 6-bit palette level.
constexpr uint8_t level_to_channel(uint32_t level) {
  return level >= 63 ? 255 : static_cast<uint8_t>(level * 256 / 63);
}

}  // namespace runtime
