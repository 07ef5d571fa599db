// SPDX-License-Identifier: GPL-2.0-or-later
// Turning the text screen into pixels: a pure function of the captured
// cells, palette and font, so that it can be checked pixel by pixel without
// a window. The window only uploads the result.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/presenter/screen_view.h"
#include "platform/window/font.h"
#include "runtime/screen.h"

namespace platform {

// RGBA pixels, 4 bytes each (red, green, blue, alpha 255), top row first.
struct Picture {
  int width_px = 0;
  int height_px = 0;
  std::vector<uint8_t> rgba;
};

// Draws a grid of cols x rows cells (row-major) into `picture`, which is
// resized to cols*8 x rows*16 pixels: each glyph pixel in the palette colour
// of the cell's foreground index, every other pixel in its background's.
void draw_cells(std::span<const runtime::Cell> cells, int cols, int rows, const Palette& palette,
                const Font& font, Picture& picture);

// The 640 x 480 picture of the screen.
void render_picture(const ScreenView& view, const Font& font, Picture& picture);

}  // namespace platform
