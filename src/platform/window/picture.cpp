// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/picture.h"

#include <cstring>

namespace platform {

using runtime::Cell;
using runtime::kColumns;
using runtime::kRows;

namespace {

// Four single bytes in the order red, green, blue, alpha, so that a 4-byte memcpy writes one RGBA
// pixel.
struct Rgba {
  uint8_t r, g, b, a;
};

Rgba rgba_of(runtime::Rgb c) {
  return Rgba{runtime::red_of(c), runtime::green_of(c), runtime::blue_of(c), 255};
}

}  // namespace

// `cells` must hold at least cols * rows entries. Each cell's two colours are looked up once, then
// its 8 x 16 block is filled.
void draw_cells(std::span<const Cell> cells, int cols, int rows, const Palette& palette,
                const Font& font, Picture& picture) {
  picture.width_px = cols * kGlyphWidth_px;
  picture.height_px = rows * kGlyphHeight_px;
  picture.rgba.resize(static_cast<size_t>(picture.width_px) * picture.height_px * 4);
  const size_t stride = static_cast<size_t>(picture.width_px) * 4;
  for (int row0 = 0; row0 < rows; ++row0) {
    for (int col0 = 0; col0 < cols; ++col0) {
      const Cell cell = cells[static_cast<size_t>(row0 * cols + col0)];
      const Rgba fg = rgba_of(runtime::colour_of(palette, cell.fg));
      const Rgba bg = rgba_of(runtime::colour_of(palette, cell.bg));
      const Glyph& glyph = font[cell.code];
      for (int y = 0; y < kGlyphHeight_px; ++y) {
        // With 80 columns the stride is 640 * 4 = 2560 bytes. For cell row 1, column 2 and glyph
        // row 3, the offset is (16 + 3) * 2560 + 2 * 8 * 4 = 48704.
        uint8_t* out = picture.rgba.data() +
                       (static_cast<size_t>(row0) * kGlyphHeight_px + y) * stride +
                       static_cast<size_t>(col0) * kGlyphWidth_px * 4;
        for (int x = 0; x < kGlyphWidth_px; ++x) {
          // A set glyph bit takes the foreground colour; a clear bit takes the background colour.
          std::memcpy(out + x * 4, glyph_pixel(glyph, x, y) ? &fg : &bg, 4);
        }
      }
    }
  }
}

// The full screen grid of kColumns by kRows cells, with the view's own palette.
void render_picture(const ScreenView& view, const Font& font, Picture& picture) {
  draw_cells(view.cells, kColumns, kRows, view.palette, font, picture);
}

}  // namespace platform
