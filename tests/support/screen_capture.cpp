// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/screen_capture.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "platform/window/font.h"

namespace testsupport {

using platform::Glyph;
using platform::kFont;
using platform::kGlyphHeight_px;
using platform::kGlyphWidth_px;

// ---------------------------------------------------------------------------
// xwd

namespace {

// The fixed part of the header that parse_xwd reads: 25 words of 4 bytes each, so a dump shorter
// than 100 bytes is rejected before any word is read.
constexpr size_t kXwdHeaderWords = 25;
constexpr uint32_t kXwdVersion = 7;
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kTrueColor = 4;
constexpr uint32_t kDirectColor =
    5;  // what xwd reports when windows of several colour maps overlap
constexpr uint32_t kLsbFirst = 0;

// Assembles the four bytes starting at byte offset `at`, with the first byte most significant; the
// caller must have checked that at + 4 lies within bytes. Bytes 00 00 00 07 give 7.
uint32_t big_endian_word(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// Counts the zero bits below the lowest set bit, so (value & mask) >> shift_of(mask) brings a
// channel down to bit 0. For 0x00FF00 it returns 8; for a zero mask it returns 0.
int shift_of(uint32_t mask) {
  int s = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

Image parse_xwd(std::string_view bytes) {
  if (bytes.size() < kXwdHeaderWords * 4) throw std::runtime_error("xwd: too short");
  // The header is 25 big-endian words; the colour map and the pixels follow.
  auto word = [&](size_t index) { return big_endian_word(bytes, index * 4); };
  const uint32_t header_size = word(0), version = word(1), format = word(2);
  const uint32_t width = word(4), height = word(5), byte_order = word(7);
  const uint32_t bits_per_pixel = word(11), bytes_per_line = word(12), visual_class = word(13);
  const uint32_t red_mask = word(14), green_mask = word(15), blue_mask = word(16);
  const uint32_t ncolors = word(19);
  if (version != kXwdVersion || format != kZPixmap ||
      (visual_class != kTrueColor && visual_class != kDirectColor) ||
      (bits_per_pixel != 24 && bits_per_pixel != 32)) {
    throw std::runtime_error("xwd: not a 24/32-bit true-colour ZPixmap dump (version " +
                             std::to_string(version) + ", format " + std::to_string(format) +
                             ", visual class " + std::to_string(visual_class) + ", " +
                             std::to_string(bits_per_pixel) + " bits per pixel)");
  }
  // Pixels start after header_size bytes of header and after ncolors colour-map entries of 12
  // bytes each. For example, header_size 104 and ncolors 256 put the first pixel at byte 104 +
  // 3072 = 3176.
  const size_t data_at = header_size + static_cast<size_t>(ncolors) * 12;
  // The size is checked against the row stride, not the width, so any padding at the end of each
  // row must be present as well.
  if (bytes.size() < data_at + static_cast<size_t>(bytes_per_line) * height) {
    throw std::runtime_error("xwd: pixel data cut short");
  }
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<size_t>(width) * height);
  // 24 bits per pixel gives 3 bytes and 32 bits gives 4; each row starts at a multiple of
  // bytes_per_line, which may exceed width * pixel_bytes.
  const size_t pixel_bytes = bits_per_pixel / 8;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = data_at + static_cast<size_t>(y) * bytes_per_line + x * pixel_bytes;
      uint32_t value = 0;
      for (size_t i = 0; i < pixel_bytes; ++i) {
        const uint32_t b = static_cast<uint8_t>(bytes[at + i]);
        // byte_order decides which end of the pixel's bytes is least significant. A 32-bit pixel
        // stored as 11 22 33 00 reads 0x00332211 with LSBFirst and 0x11223300 otherwise.
        value |= byte_order == kLsbFirst ? b << (8 * i) : b << (8 * (pixel_bytes - 1 - i));
      }
      // The header's masks locate each channel, and repacking the channels as 0xRRGGBB makes the
      // Image independent of the server's layout. With red_mask 0xFF0000 and value 0x00332211, r
      // is 0x33.
      const uint32_t r = (value & red_mask) >> shift_of(red_mask);
      const uint32_t g = (value & green_mask) >> shift_of(green_mask);
      const uint32_t b = (value & blue_mask) >> shift_of(blue_mask);
      image.pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | b;
    }
  }
  return image;
}

// Copies 4 RGBA bytes per pixel into 0xRRGGBB and drops alpha; rgba must hold width * height * 4
// bytes in the same row-major order.
Image image_of(const platform::Picture& picture) {
  Image image;
  image.width = picture.width_px;
  image.height = picture.height_px;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t* p = &picture.rgba[i * 4];
    image.pixels[i] = (Rgb{p[0]} << 16) | (Rgb{p[1]} << 8) | Rgb{p[2]};
  }
  return image;
}

// ---------------------------------------------------------------------------
// Glyph matching

namespace {

// Maps each distinct glyph bitmap to one code. emplace keeps the first code inserted for a key, so
// filling 32..126 first lets printable ASCII win for its glyph. The 0..255 pass then adds each
// remaining glyph under its lowest code.
struct GlyphIndex {
  std::map<Glyph, uint8_t> code_of;  // glyph -> canonical code
  GlyphIndex() {
    auto add = [&](int code) { code_of.emplace(kFont[static_cast<size_t>(code)], code); };
    for (int code = 32; code < 127; ++code) add(code);  // printable ASCII wins
    for (int code = 0; code < 256; ++code) add(code);
  }
};

// Built once, on first use, and shared by canonical_code and decode_cells.
const GlyphIndex& glyph_index() {
  static const GlyphIndex index;
  return index;
}

// The number of set bits over all rows, i.e. the glyph's foreground pixels; better uses it to
// prefer the reading with less ink.
int ink_of(const Glyph& g) {
  int n = 0;
  for (uint8_t row : g) n += __builtin_popcount(row);
  return n;
}

// One way of reading a two-colour cell: the code its ink pattern matched, which colour was taken
// as ink and which as background.
struct Reading {
  uint8_t code;
  Rgb fg;
  Rgb bg;
};

}  // namespace

// Every code 0..255 was added to the index, so at always finds kFont[code], and twin glyphs give
// the same result.
uint8_t canonical_code(uint8_t code) {
  return glyph_index().code_of.at(kFont[code]);
}

std::vector<DecodedCell> decode_cells(const Image& image, int x0_px, int y0_px, int cols, int rows,
                                      const DecodeOptions& options) {
  // Rejects any area reaching past the image, so the image.at calls below need no bounds checks.
  if (x0_px < 0 || y0_px < 0 || x0_px + cols * kGlyphWidth_px > image.width ||
      y0_px + rows * kGlyphHeight_px > image.height) {
    throw std::runtime_error("decode_cells: area outside the image");
  }
  std::vector<Rgb> backgrounds = options.backgrounds;
  // With no backgrounds given, the most frequent colour in the area becomes the only background;
  // on a tie, max_element keeps the first one met in the unordered_map's iteration order.
  if (backgrounds.empty()) {
    std::unordered_map<Rgb, size_t> count;
    for (int y = 0; y < rows * kGlyphHeight_px; ++y) {
      for (int x = 0; x < cols * kGlyphWidth_px; ++x) ++count[image.at(x0_px + x, y0_px + y)];
    }
    auto most = std::max_element(count.begin(), count.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    backgrounds.push_back(most->first);
  }
  auto is_background = [&](Rgb c) {
    return std::find(backgrounds.begin(), backgrounds.end(), c) != backgrounds.end();
  };

  const GlyphIndex& index = glyph_index();
  // Indexed row0 * cols + col0, the same layout row_text reads.
  std::vector<DecodedCell> cells(static_cast<size_t>(cols * rows));
  for (int row0 = 0; row0 < rows; ++row0) {
    for (int col0 = 0; col0 < cols; ++col0) {
      DecodedCell& cell = cells[static_cast<size_t>(row0 * cols + col0)];
      const int left = x0_px + col0 * kGlyphWidth_px;
      const int top = y0_px + row0 * kGlyphHeight_px;
      // Collects the cell's distinct colours in scan order and stops at three, since three already
      // rules out a match.
      std::vector<Rgb> colours;
      for (int y = 0; y < kGlyphHeight_px && colours.size() < 3; ++y) {
        for (int x = 0; x < kGlyphWidth_px && colours.size() < 3; ++x) {
          Rgb c = image.at(left + x, top + y);
          if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
        }
      }
      if (colours.size() == 1) {
        const Rgb c = colours[0];
        cell = DecodedCell{is_background(c) ? canonical_code(32) : canonical_code(219), c, c, true,
                           true};
        continue;
      }
      // With three or more colours, the first two seen are reported as fg and bg, and the code
      // stays 0.
      if (colours.size() > 2) {
        cell = DecodedCell{0, colours[0], colours[1], false, false};
        continue;
      }
      // Two colours: read the shape with either colour as the ink.
      std::vector<Reading> readings;
      // Pass 0 takes colours[0] as ink and pass 1 colours[1]. Pixel x sets bit 0x80 >> x, so the
      // leftmost pixel is bit 7 of the row byte, as in kFont.
      for (int ink = 0; ink < 2; ++ink) {
        Glyph shape{};
        for (int y = 0; y < kGlyphHeight_px; ++y) {
          for (int x = 0; x < kGlyphWidth_px; ++x) {
            if (image.at(left + x, top + y) == colours[static_cast<size_t>(ink)]) {
              shape[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80u >> x);
            }
          }
        }
        // Only an exact bitmap match counts; a shape that differs from a glyph by one pixel gives
        // no reading.
        auto found = index.code_of.find(shape);
        if (found != index.code_of.end()) {
          readings.push_back(Reading{found->second, colours[static_cast<size_t>(ink)],
                                     colours[static_cast<size_t>(1 - ink)]});
        }
      }
      if (readings.empty()) {
        cell = DecodedCell{0, colours[0], colours[1], false, false};
        continue;
      }
      // Example: top half white and bottom half black, with black as the background. This reads as
      // 223 (white ink on black) or as 220 (black ink on white). The first wins because its bg
      // counts as a background.
      auto better = [&](const Reading& a, const Reading& b) {
        if (is_background(a.bg) != is_background(b.bg)) return is_background(a.bg);
        int ink_a = ink_of(kFont[a.code]), ink_b = ink_of(kFont[b.code]);
        if (ink_a != ink_b) return ink_a < ink_b;
        return a.code < b.code;
      };
      // A single reading is taken as it is; with two, better decides between them.
      const Reading& r =
          readings.size() == 1 || better(readings[0], readings[1]) ? readings[0] : readings[1];
      cell = DecodedCell{r.code, r.fg, r.bg, true, false};
    }
  }
  return cells;
}

// Unmatched cells contribute 0 bytes. cells must hold at least (row0 + 1) * cols entries.
std::string row_text(const std::vector<DecodedCell>& cells, int cols, int row0) {
  std::string text;
  for (int col0 = 0; col0 < cols; ++col0) {
    text.push_back(static_cast<char>(cells[static_cast<size_t>(row0 * cols + col0)].code));
  }
  return text;
}

}  // namespace testsupport
