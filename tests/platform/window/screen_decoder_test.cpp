// SPDX-License-Identifier: GPL-2.0-or-later
// The test-support decoder that reads screenshots back as cells: every
// code in every colour, and the cases a picture leaves ambiguous.
#include <gtest/gtest.h>

#include "platform/window/box_window.h"
#include "platform/window/font.h"
#include "platform/window/picture.h"
#include "runtime/errors.h"
#include "support/box_capture.h"
#include "support/screen_capture.h"

namespace {

using platform::Picture;
using runtime::Cell;
using runtime::kDefaultPalette;
using testsupport::decode_cells;
using testsupport::DecodedCell;
using testsupport::image_of;

// The same colour the probe uses for its background, so decoding here sees the colour pair a
// window test sees.
constexpr runtime::Rgb kPurpleBackground = 0x512851;

// Only entry 0 changes, and every cell in these tests has background index 0, so each cell is
// drawn on purple.
platform::Palette purple_palette() {
  platform::Palette p = kDefaultPalette;
  p[0] = kPurpleBackground;
  return p;
}

// Draws the cells with the real font, then reads back the whole cols × rows area from pixel 0,0;
// the result is row-major like cells, so decoded[i] answers cells[i].
std::vector<DecodedCell> decode(const std::vector<Cell>& cells, int cols, int rows,
                                const platform::Palette& palette,
                                const testsupport::DecodeOptions& options = {}) {
  Picture picture;
  platform::draw_cells(cells, cols, rows, palette, platform::kFont, picture);
  return decode_cells(image_of(picture), 0, 0, cols, rows, options);
}

// For each foreground 1-15, a 16×16 grid holds codes 0-255 in order, so one picture checks all 256
// glyphs in that colour on purple.
TEST(ScreenDecoder, EveryCodeInEveryForegroundRoundTrips) {
  const platform::Palette palette = purple_palette();
  for (uint8_t fg = 1; fg < 16; ++fg) {
    std::vector<Cell> cells(16 * 16);
    for (int code = 0; code < 256; ++code)
      cells[static_cast<size_t>(code)] = Cell{uint8_t(code), fg, 0};
    const auto decoded = decode(cells, 16, 16, palette);
    for (int code = 0; code < 256; ++code) {
      const DecodedCell& d = decoded[static_cast<size_t>(code)];
      ASSERT_TRUE(d.matched) << "code " << code;
      // Codes that draw the same pixels decode to one canonical code, so the check goes through
      // canonical_code rather than the raw byte.
      EXPECT_EQ(d.code, testsupport::canonical_code(uint8_t(code))) << "code " << code;
      // A full block shows no background, a blank no foreground.
      if (code != 219) {
        EXPECT_EQ(d.bg, kPurpleBackground) << "code " << code;
      }
      // This tests the decoded code, not the byte written, so codes 0 and 255, which decode to 32,
      // skip the foreground check too.
      if (d.code != 32) {
        EXPECT_EQ(d.fg, palette[fg]) << "code " << code;
      }
    }
  }
}

// Codes 0 and 255 draw the same empty cell as 32, so all three decode to 32; a letter and the full
// block 219 keep their own codes.
TEST(ScreenDecoder, BlankTwinsShareOneCode) {
  EXPECT_EQ(testsupport::canonical_code(0), 32);
  EXPECT_EQ(testsupport::canonical_code(255), 32);
  EXPECT_EQ(testsupport::canonical_code(32), 32);
  EXPECT_EQ(testsupport::canonical_code('A'), 'A');
  EXPECT_EQ(testsupport::canonical_code(219), 219);
}

TEST(ScreenDecoder, InverseGlyphsFollowTheBackground) {
  // 220 (lower half) in yellow on purple reads exactly like 223 (upper half)
  // in purple on yellow; the background decides.
  const platform::Palette palette = purple_palette();
  std::vector<Cell> cells(40, Cell{32, 15, 0});
  cells[1] = Cell{220, 14, 0};
  cells[2] = Cell{223, 14, 0};
  cells[3] = Cell{221, 14, 0};
  cells[4] = Cell{222, 14, 0};
  const auto decoded = decode(cells, 40, 1, palette);
  EXPECT_EQ(decoded[1].code, 220);
  EXPECT_EQ(decoded[2].code, 223);
  EXPECT_EQ(decoded[3].code, 221);
  EXPECT_EQ(decoded[4].code, 222);
  for (int i = 1; i <= 4; ++i) {
    // Palette entry 14 reads back as 0xFFFF55 in all four cells, with purple taken as the
    // background each time.
    EXPECT_EQ(decoded[static_cast<size_t>(i)].fg, 0xFFFF55u);
    EXPECT_EQ(decoded[static_cast<size_t>(i)].bg, kPurpleBackground);
  }
  // Told that yellow is the background, the same pixels read the other way.
  const auto flipped = decode(cells, 40, 1, palette, {{0xFFFF55}});
  // Cell 1, drawn as 220, now reads as 223, with purple as foreground and yellow as background.
  EXPECT_EQ(flipped[1].code, 223);
  EXPECT_EQ(flipped[1].fg, kPurpleBackground);
  EXPECT_EQ(flipped[1].bg, 0xFFFF55u);
}

// A one-colour cell cannot tell foreground from background: blank on purple gives 32 with bg set,
// and solid yellow gives 219 with fg set, however it was drawn.
TEST(ScreenDecoder, OneColourCells) {
  const platform::Palette palette = purple_palette();
  std::vector<Cell> cells(40, Cell{32, 15, 0});
  cells[5] = Cell{219, 14, 0};  // a yellow block
  cells[6] = Cell{32, 15, 14};  // blank on yellow: the same pixels
  const auto decoded = decode(cells, 40, 1, palette);
  EXPECT_EQ(decoded[0].code, 32);
  EXPECT_TRUE(decoded[0].one_colour);
  EXPECT_EQ(decoded[0].bg, kPurpleBackground);
  for (size_t i : {5u, 6u}) {
    EXPECT_EQ(decoded[i].code, 219);
    EXPECT_TRUE(decoded[i].one_colour);
    EXPECT_EQ(decoded[i].fg, 0xFFFF55u);
  }
  // With purple and yellow both listed as backgrounds, cell 6 reads as a blank on yellow instead
  // of a block.
  const auto as_background = decode(cells, 40, 1, palette, {{kPurpleBackground, 0xFFFF55}});
  EXPECT_EQ(as_background[6].code, 32);
  EXPECT_EQ(as_background[6].bg, 0xFFFF55u);
}

// The picture is two 8-pixel cells wide, so pixel 0 is the top-left of the 'A', and 8 + 3 * 16 is
// row 3, column 0 of the second cell.
TEST(ScreenDecoder, ShapesThatAreNoGlyphDoNotMatch) {
  Picture picture;
  std::vector<Cell> cells(2, Cell{'A', 15, 0});
  platform::draw_cells(cells, 2, 1, kDefaultPalette, platform::kFont, picture);
  testsupport::Image image = image_of(picture);
  image.pixels[0] = 0xFFFFFF;           // a stray dot on 'A'
  image.pixels[8 + 3 * 16] = 0x123456;  // a third colour in the second cell
  const auto decoded = decode_cells(image, 0, 0, 2, 1);
  EXPECT_FALSE(decoded[0].matched);
  EXPECT_FALSE(decoded[1].matched);
}

TEST(ScreenDecoder, AreaOutsideTheImageIsRefused) {
  Picture picture;
  std::vector<Cell> cells(4, Cell{});
  platform::draw_cells(cells, 2, 2, kDefaultPalette, platform::kFont, picture);
  // Starting 8 pixels in, two cells reach past the right edge of a picture two cells wide, so
  // decode_cells throws instead of reading outside.
  EXPECT_THROW(decode_cells(image_of(picture), 8, 0, 2, 2), std::runtime_error);
}

TEST(BoxReader, ReadsLinesAndButtonsOfABoxPicture) {
  for (int focused : {0, 1}) {
    const platform::BoxLayout layout =
        platform::layout_box(runtime::report_box(9, 46), focused, platform::BoxFrame::None);
    Picture picture;
    platform::draw_cells(layout.cells, layout.cols, layout.rows, kDefaultPalette, platform::kFont,
                         picture);
    const testsupport::BoxText box = testsupport::read_box(image_of(picture));
    EXPECT_EQ(box.lines,
              (std::vector<std::string>{"Line:46", "Subscript out of range", "Continue?"}));
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0].label, "Yes");
    EXPECT_EQ(box.buttons[1].label, "No");
    EXPECT_EQ(box.buttons[0].focused, focused == 0);
    EXPECT_EQ(box.buttons[1].focused, focused == 1);
    // Dividing each button's pixel centre by the glyph size gives its cell; box_button_at must map
    // that cell back to the same button index.
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(
          platform::box_button_at(layout, box.buttons[i].centre_x_px / platform::kGlyphWidth_px,
                                  box.buttons[i].centre_y_px / platform::kGlyphHeight_px),
          static_cast<int>(i));
    }
  }
}

}  // namespace
