// Turning the text screen into pixels: a pure function of cells, palette,
// input cursor and font, so that it can be checked pixel by pixel without a
// window. The window only uploads the result.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/font.h"
#include "runtime/screen.h"

namespace platform {

using Palette = std::array<runtime::Rgb, 16>;

// RGBA pixels, 4 bytes each (red, green, blue, alpha 255), top row first.
struct Picture {
  int width_px = 0;
  int height_px = 0;
  std::vector<uint8_t> rgba;
};

// What the screen shows at one moment: a copy of the shared cells, palette
// and input cursor, taken without a lock (a copy taken during an update shows
// part of it; the next copy shows the rest).
struct ScreenView {
  std::array<runtime::Cell, runtime::kRows * runtime::kColumns> cells{};
  Palette palette{};
  runtime::InputCursor cursor{};
};

ScreenView capture_screen(const runtime::TextScreen& screen);

// Draws a grid of cols x rows cells (row-major) into `picture`, which is
// resized to cols*8 x rows*16 pixels: each glyph pixel in the palette colour
// of the cell's foreground index, every other pixel in its background's.
void draw_cells(std::span<const runtime::Cell> cells, int cols, int rows, const Palette& palette,
                const Font& font, Picture& picture);

// The 640 x 480 picture of the screen. A shown input cursor draws its cell
// with both colour indexes XORed with the cursor's foreground index.
void render_picture(const ScreenView& view, const Font& font, Picture& picture);

}  // namespace platform
