// SPDX-License-Identifier: GPL-2.0-or-later
// The picture of the text screen, checked pixel by pixel without a window.
#include <gtest/gtest.h>

#include "platform/window/font.h"
#include "platform/window/picture.h"

namespace {

using platform::kFont;
using platform::Picture;
using platform::ScreenView;
using runtime::Cell;
using runtime::Rgb;

constexpr Rgb kPurple = 0x512851;  // entry 0 after the program's palette change

struct Pixel {
  uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

// rgba is row-major with 4 bytes per pixel, in R, G, B, A order. At width 640, pixel (1,2) starts
// at byte (2*640+1)*4 = 5124.
Pixel pixel(const Picture& p, int x, int y) {
  const uint8_t* q = &p.rgba[(static_cast<size_t>(y) * p.width_px + x) * 4];
  return Pixel{q[0], q[1], q[2], q[3]};
}

// Alpha is always 255, so only the colour can differ.
Pixel opaque(Rgb c) {
  return Pixel{runtime::red_of(c), runtime::green_of(c), runtime::blue_of(c), 255};
}

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

class PictureTest : public ::testing::Test {
 protected:
  // Every cell is a space in colour 15 on colour 0, and entry 0 is set to purple. A render with
  // nothing else written is therefore purple everywhere.
  PictureTest() {
    view.cells.fill(Cell{32, 15, 0});
    view.palette = runtime::kDefaultPalette;
    view.palette[0] = kPurple;
  }
  // Cells are row-major with 80 per row.
  Cell& cell(int row0, int col0) { return view.cells[static_cast<size_t>(row0 * 80 + col0)]; }
  Picture render() {
    Picture p;
    platform::render_picture(view, kFont, p);
    return p;
  }
  // Every pixel of a cell is the glyph's in `fg`, or `bg`.
  void expect_cell(const Picture& p, int row0, int col0, uint8_t code, Rgb fg, Rgb bg) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        Pixel want = opaque(platform::glyph_pixel(kFont[code], x, y) ? fg : bg);
        ASSERT_EQ(pixel(p, col0 * 8 + x, row0 * 16 + y), want)
            << "cell " << row0 << "," << col0 << " pixel " << x << "," << y;
      }
    }
  }
  ScreenView view;
};

TEST_F(PictureTest, ClearedScreenIsAllBackground) {
  Picture p = render();
  ASSERT_EQ(p.width_px, 640);
  ASSERT_EQ(p.height_px, 480);
  ASSERT_EQ(p.rgba.size(), 640u * 480u * 4u);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(pixel(p, x, y), opaque(kPurple)) << x << "," << y;
  }
  // 0x512851 splits into bytes 81, 40 and 81, with red taken from the high byte.
  EXPECT_EQ(pixel(p, 0, 0), (Pixel{81, 40, 81, 255}));
}

TEST_F(PictureTest, CellsLandAtTheirPixelBlock) {
  struct Case {
    int row0, col0;
    uint8_t code, fg;
  } cases[] = {
      {0, 0, 'A', 15}, {0, 79, 219, 14}, {29, 0, 'g', 7}, {29, 79, 1, 12}, {12, 40, 196, 9},
  };
  // The cases cover the four corners of the 80x30 grid and one middle cell.
  for (const Case& c : cases) cell(c.row0, c.col0) = Cell{c.code, c.fg, 0};
  Picture p = render();
  for (const Case& c : cases) {
    expect_cell(p, c.row0, c.col0, c.code, runtime::kDefaultPalette[c.fg], kPurple);
  }
  // The neighbours of a full block keep the background up to its edge.
  EXPECT_EQ(pixel(p, 79 * 8 - 1, 0), opaque(kPurple));
  EXPECT_EQ(pixel(p, 79 * 8, 0), opaque(0xFFFF55));
  EXPECT_EQ(pixel(p, 79 * 8, 16), opaque(kPurple));
}

TEST_F(PictureTest, PaletteChangesRecolourCellsAlreadyWritten) {
  cell(3, 3) = Cell{'x', 14, 0};
  // The palette is changed after the cell was written. The render must use the new colours, since
  // they are looked up when drawing.
  view.palette[14] = 0x102030;
  view.palette[0] = 0x000000;
  Picture p = render();
  expect_cell(p, 3, 3, 'x', 0x102030, 0x000000);
}

TEST(DrawCells, SizesThePictureToTheGrid) {
  std::vector<Cell> cells(3 * 2, Cell{'#', 1, 7});
  Picture p;
  // A 3x2 grid of 8x16 cells gives 24x32 pixels. Background colour 7 is 0xAAAAAA in the default
  // palette.
  platform::draw_cells(cells, 3, 2, runtime::kDefaultPalette, kFont, p);
  EXPECT_EQ(p.width_px, 24);
  EXPECT_EQ(p.height_px, 32);
  EXPECT_EQ(p.rgba.size(), 24u * 32u * 4u);
  EXPECT_EQ(pixel(p, 0, 0), opaque(0xAAAAAA));  // '#' has no ink in its top-left pixel
}

}  // namespace
