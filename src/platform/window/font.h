// SPDX-License-Identifier: GPL-2.0-or-later
// The screen font: an 8 x 16 glyph for each of the 256 character codes, in
// the shapes of the PC character set. The table itself is generated at build
// time from GNU Unifont (see font_gen/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/screen.h"

namespace platform {

// A glyph fills one cell of the screen.
constexpr int kGlyphWidth_px = runtime::kCellWidth_px;
constexpr int kGlyphHeight_px = runtime::kCellHeight_px;
static_assert(kGlyphWidth_px == 8, "a glyph row is one byte");

// One byte per pixel row, top row first; bit 7 is the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight_px>;
using Font = std::array<Glyph, 256>;

extern const Font kFont;

inline bool glyph_pixel(const Glyph& glyph, int x_px, int y_px) {
  return ((glyph[static_cast<std::size_t>(y_px)] >> (7 - x_px)) & 1u) != 0;
}

}  // namespace platform
