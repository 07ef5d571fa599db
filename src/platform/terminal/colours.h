// SPDX-License-Identifier: GPL-2.0-or-later
// Palette colours as a terminal can show them: exact 24-bit colour where it
// supports it, else the perceptually nearest entry of the 256-colour
// palette, else the perceptually nearest of the 16 basic colours. Pure functions; the detection
// reads the environment and terminfo once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/screen.h"

namespace platform {

enum class ColourDepth { Basic8, Basic16, Indexed256, TrueColour };

// What decides the depth: the COLORTERM variable, terminfo's number of
// colours and whether terminfo says the terminal takes direct RGB colours.
ColourDepth choose_colour_depth(std::string_view colorterm, int terminfo_colours,
                                bool terminfo_rgb);

// The depth of the terminal named by TERM and COLORTERM.
ColourDepth detect_colour_depth();

// The index 16-255 of the xterm 256-colour palette nearest to `rgb`: the
// 6 x 6 x 6 cube and the grey ramp, whose values are fixed (entries 0-15
// are left out because every terminal sets them its own way).
uint8_t nearest_indexed_colour(runtime::Rgb rgb);

// The nearest of the 16 basic colours, in SGR order (0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, 8-15 their bright forms);
// and the nearest of the first eight, for a terminal that has no more.
uint8_t nearest_basic_colour(runtime::Rgb rgb);
uint8_t nearest_basic8_colour(runtime::Rgb rgb);

// A colour reduced to what the depth can show: the RGB itself, a 256-palette
// index or a basic colour (the colour number setaf and setab take). Two colours with the same value
// look the same.
uint32_t shown_colour(runtime::Rgb rgb, ColourDepth depth);

// The WCAG 2 contrast ratio of two colours, 1 to 21.
double contrast_ratio(runtime::Rgb a, runtime::Rgb b);

// What a terminal with xterm's standard palette shows for basic colour
// `basic` (SGR 30-37, 90-97).
runtime::Rgb xterm_basic_colour(uint8_t basic);

// A cell's foreground and background reduced to what the depth can show.
// With the basic colours (8 or 16), text stays readable: where the nearest basic
// colours of two different colours contrast by less than 4.5:1 in xterm's
// palette, the foreground becomes the nearest basic colour that does (on
// the one background where none does, xterm's magenta with 8 colours, the
// background becomes black).
struct ShownColours {
  uint32_t fg = 0;
  uint32_t bg = 0;
};
ShownColours shown_colours(runtime::Rgb fg, runtime::Rgb bg, ColourDepth depth);

// Appends one SGR sequence that sets the foreground, the background or both
// to shown colours (values of `shown_colour`).
void append_colour_sgr(std::string& out, ColourDepth depth, std::optional<uint32_t> fg,
                       std::optional<uint32_t> bg);

}  // namespace platform
