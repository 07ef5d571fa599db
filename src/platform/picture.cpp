/*
 * Copies the shared screen into a ScreenView and paints any grid of cells into RGBA pixels, glyph
 * by glyph. render_picture lays the input cursor over a copy of the screen's cells and passes them
 * to draw_cells, which box windows also call for their own grids.
 */
#include "platform/picture.h"

#include <cstring>

namespace platform {

using runtime::Cell;
using runtime::kColumns;
using runtime::kRows;

ScreenView capture_screen(const runtime::TextScreen& screen) {
  ScreenView view;
  // Each cell and each palette entry is read with its own relaxed atomic load, so the loads carry
  // no ordering across entries.
  for (size_t i = 0; i < view.cells.size(); ++i) {
    view.cells[i] = runtime::unpack_cell(screen.cells[i].load(std::memory_order_relaxed));
  }
  for (size_t i = 0; i < view.palette.size(); ++i) {
    view.palette[i] = screen.palette[i].load(std::memory_order_relaxed);
  }
  view.cursor = runtime::unpack_cursor(screen.input_cursor.load(std::memory_order_relaxed));
  return view;
}

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

Rgba rgba_of(runtime::Rgb c) {
  return Rgba{runtime::red_of(c), runtime::green_of(c), runtime::blue_of(c), 255};
}

}  // namespace

void draw_cells(std::span<const Cell> cells, int cols, int rows, const Palette& palette,
                const Font& font, Picture& picture) {
  picture.width_px = cols * kGlyphWidth_px;
  picture.height_px = rows * kGlyphHeight_px;
  picture.rgba.resize(static_cast<size_t>(picture.width_px) * picture.height_px * 4);
  const size_t stride = static_cast<size_t>(picture.width_px) * 4;
  for (int row0 = 0; row0 < rows; ++row0) {
    for (int col0 = 0; col0 < cols; ++col0) {
      const Cell cell = cells[static_cast<size_t>(row0 * cols + col0)];
      // Masking with 15 keeps both indexes inside the 16-entry palette.
      const Rgba fg = rgba_of(palette[cell.fg & 15u]);
      const Rgba bg = rgba_of(palette[cell.bg & 15u]);
      const Glyph& glyph = font[cell.code];
      for (int y = 0; y < kGlyphHeight_px; ++y) {
        // Pixel row y of a glyph is row0*16 + y of the picture: for the cell at row 1, column 2
        // with y = 3, the row starts at byte 19*stride + 2*8*4 = 19*stride + 64.
        uint8_t* out = picture.rgba.data() +
                       (static_cast<size_t>(row0) * kGlyphHeight_px + y) * stride +
                       static_cast<size_t>(col0) * kGlyphWidth_px * 4;
        for (int x = 0; x < kGlyphWidth_px; ++x) {
          // Each pixel copies the four bytes of an Rgba, red, green, blue and alpha in order, from
          // either the foreground or the background colour.
          std::memcpy(out + x * 4, glyph_pixel(glyph, x, y) ? &fg : &bg, 4);
        }
      }
    }
  }
}

void render_picture(const ScreenView& view, const Font& font, Picture& picture) {
  // The cursor is drawn on a copy, so the view keeps the screen's own colours.
  std::array<Cell, kRows* kColumns> cells = view.cells;
  const runtime::InputCursor& cursor = view.cursor;
  if (cursor.shown && cursor.row0 < kRows && cursor.col0 < kColumns) {
    Cell& cell = cells[static_cast<size_t>(cursor.row0 * kColumns + cursor.col0)];
    // With foreground 7, background 1 and cursor foreground 15, the cell is drawn as 8 on 14.
    cell.fg = static_cast<uint8_t>((cell.fg ^ cursor.fg) & 15u);
    cell.bg = static_cast<uint8_t>((cell.bg ^ cursor.fg) & 15u);
  }
  draw_cells(cells, kColumns, kRows, view.palette, font, picture);
}

}  // namespace platform
