// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a window's pixels back as text: the xwd dump format, and a
// decoder that turns a picture of 8 x 16 cells into character codes and
// colours by matching every cell against the screen font.
//
// What a picture cannot tell, and how the decoder settles it:
//  - Codes with the same glyph (0, 32 and 255 are all blank; the font may
//    hold other twins) decode as one code, the `canonical_code`: the
//    printable ASCII one if there is one, else the lowest.
//  - A cell of one colour is blank text on that colour or a full block
//    (219) in it. It decodes as blank (32) when the colour counts as a
//    background, else as 219; `one_colour` is set and fg equals bg.
//  - A glyph that is the inverse of another (220 lower half / 223 upper
//    half, 221 / 222, ...) fits the cell both ways round. The decoder takes
//    the reading whose background counts as a background; if that does not
//    decide, the one with fewer foreground pixels, then the lower code.
//  - What counts as a background: DecodeOptions::backgrounds, or when that
//    is empty, the colour most frequent in the decoded area.
//  - A cell with three colours or more, or whose shape is no glyph, has
//    `matched` false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/picture.h"
#include "runtime/screen.h"

namespace testsupport {

using runtime::Rgb;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // 0xRRGGBB, row-major, top row first
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An xwd dump of a TrueColor window (or the DirectColor image xwd makes
// when windows overlap) with 24 or 32 bits per pixel.
Image parse_xwd(std::string_view bytes);
Image image_of(const platform::Picture& picture);

struct DecodedCell {
  uint8_t code = 0;
  Rgb fg = 0;
  Rgb bg = 0;
  bool matched = false;
  bool one_colour = false;
};

struct DecodeOptions {
  std::vector<Rgb> backgrounds;
};

// Decodes cols x rows cells whose top-left pixel is (x0_px, y0_px); the
// result is row-major.
std::vector<DecodedCell> decode_cells(const Image& image, int x0_px, int y0_px, int cols, int rows,
                                      const DecodeOptions& options = {});

// The code the decoder reports for a glyph shared by several codes.
uint8_t canonical_code(uint8_t code);

// The codes of one row of decoded cells as a string of bytes.
std::string row_text(const std::vector<DecodedCell>& cells, int cols, int row0);

}  // namespace testsupport
