// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/colours.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ColourDepth, ChosenFromColortermAndTerminfo) {
  struct Case {
    const char* colorterm;
    int colours;
    bool rgb;
    ColourDepth want;
  } cases[] = {
      {"truecolor", 8, false, ColourDepth::TrueColour},
      {"24bit", 256, false, ColourDepth::TrueColour},
      {"", 256, true, ColourDepth::TrueColour},
      {"", 256, false, ColourDepth::Indexed256},
      {"yes", 88, false, ColourDepth::Basic16},
      {"", 16, false, ColourDepth::Basic16},
      {"", 8, false, ColourDepth::Basic8},
      {"", -1, false, ColourDepth::Basic8},  // no colours
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_colour_depth(c.colorterm, c.colours, c.rgb), c.want)
        << c.colorterm << " " << c.colours << " " << c.rgb;
  }
}

// Each colour the program can show, and the entries that a 256-colour and a
// 16-colour terminal show for it: the same hue wherever the palette has one.
TEST(NearestColour, PaletteColoursKeepTheirHue) {
  struct Case {
    runtime::Rgb rgb;
    int indexed;  // xterm 256-colour entry
    int basic;    // SGR colour number
  } cases[] = {
      {0x000000, 16, 0},    // black
      {0x0000AA, 19, 4},    // blue: cube (0, 0, 175)
      {0x00AA00, 34, 2},    // green
      {0x00AAAA, 37, 6},    // cyan
      {0xAA0000, 124, 1},   // red
      {0xAA00AA, 127, 5},   // magenta
      {0xAA5500, 130, 3},   // brown: cube (175, 95, 0)
      {0xAAAAAA, 248, 7},   // light grey: grey 168
      {0x555555, 240, 8},   // dark grey: grey 88
      {0x5555FF, 63, 12},   // light blue
      {0x55FF55, 83, 10},   // light green
      {0x55FFFF, 87, 14},   // light cyan
      {0xFF5555, 203, 9},   // light red
      {0xFF55FF, 207, 13},  // light magenta
      {0xFFFF55, 227, 11},  // yellow
      {0xFFFFFF, 231, 15},  // white
      // The program's background stays purple: cube (95, 0, 95) and
      // magenta, not the grey 238 or dark grey of equal lightness.
      {0x512851, 53, 5},
      {0xC0C0C0, 250, 7},
      {0x080808, 232, 0},
      {0xEEEEEE, 255, 15},
      {0x5FAF87, 72, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_indexed_colour(c.rgb), c.indexed) << std::hex << c.rgb;
    EXPECT_EQ(nearest_basic_colour(c.rgb), c.basic) << std::hex << c.rgb;
  }
}

TEST(ColourSgr, EachDepthWritesItsOwnForm) {
  struct Case {
    ColourDepth depth;
    std::optional<uint32_t> fg, bg;
    const char* want;
  } cases[] = {
      {ColourDepth::TrueColour, 0xFFFF55, 0x512851, "\x1b[38;2;255;255;85;48;2;81;40;81m"},
      {ColourDepth::TrueColour, std::nullopt, 0x000000, "\x1b[48;2;0;0;0m"},
      {ColourDepth::Indexed256, 231, 16, "\x1b[38;5;231;48;5;16m"},
      {ColourDepth::Basic16, 3, std::nullopt, "\x1b[33m"},
      {ColourDepth::Basic16, 15, 9, "\x1b[97;101m"},
      {ColourDepth::Basic16, std::nullopt, 0, "\x1b[40m"},
      {ColourDepth::TrueColour, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_colour_sgr(out, c.depth, c.fg, c.bg);
    EXPECT_EQ(out, c.want);
  }
}

TEST(ShownColour, SameShownValueMeansSameLook) {
  EXPECT_EQ(shown_colour(0x123456, ColourDepth::TrueColour), 0x123456u);
  EXPECT_EQ(shown_colour(0xFFFFFF, ColourDepth::Indexed256), 231u);
  EXPECT_EQ(shown_colour(0xFFFF55, ColourDepth::Basic16), 11u);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(Contrast, KnownRatios) {
  const struct {
    runtime::Rgb a, b;
    double ratio;
  } cases[] = {
      {0xFFFFFF, 0x000000, 21.0}, {0x000000, 0x000000, 1.0},
      {0x7F7F7F, 0xFFFFFF, 4.0},   // xterm's dark grey on white: too little
      {0x0000EE, 0xFFFFFF, 9.4},   // xterm's blue on white
      {0xFFFF00, 0x000000, 19.6},  // bright yellow on black
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.05) << std::hex << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(contrast_ratio(c.a, c.b), contrast_ratio(c.b, c.a));
  }
}

// On a basic-colour terminal with xterm's standard palette, every pair of
// two different colours of the default palette (the screen's text and
// background, the input cursor's exchanged colours, the boxes) is shown at
// 4.5:1 or more.
TEST(Contrast, EveryPairOfDefaultColoursIsReadableWithBasicColours) {
  for (const ColourDepth depth : {ColourDepth::Basic8, ColourDepth::Basic16}) {
    SCOPED_TRACE(depth == ColourDepth::Basic8 ? "8 colours" : "16 colours");
    for (const runtime::Rgb fg : runtime::kDefaultPalette) {
      for (const runtime::Rgb bg : runtime::kDefaultPalette) {
        if (fg == bg) continue;
        const ShownColours shown = shown_colours(fg, bg, depth);
        const uint32_t limit = depth == ColourDepth::Basic8 ? 8 : 16;
        EXPECT_LT(shown.fg, limit);
        EXPECT_LT(shown.bg, limit);
        EXPECT_GE(contrast_ratio(xterm_basic_colour(static_cast<uint8_t>(shown.fg)),
                                 xterm_basic_colour(static_cast<uint8_t>(shown.bg))),
                  4.5)
            << std::hex << fg << " on " << bg << " shown as " << shown.fg << " on " << shown.bg;
        if (depth == ColourDepth::Basic16) {
          EXPECT_EQ(shown.bg, nearest_basic_colour(bg)) << "the background keeps its colour";
        }
      }
    }
  }
}

TEST(Contrast, ReadablePairsKeepTheirNearestColours) {
  const struct {
    runtime::Rgb fg, bg;
    uint32_t want_fg, want_bg;
  } cases[] = {
      {0xFFFF55, 0x000000, 11, 0},  // the title: yellow on black
      {0xAAAAAA, 0x000000, 7, 0},   // grey text
      {0x000000, 0xAAAAAA, 0, 7},   // a box: black on light grey
      {0xFFFFFF, 0x0000AA, 15, 4},  // its focused button: white on blue
      {0x555555, 0xFFFFFF, 0, 15},  // dark grey on white becomes black
      {0x555555, 0x000000, 8, 0},   // dark grey on black: readable as it is
  };
  for (const auto& c : cases) {
    const ShownColours shown = shown_colours(c.fg, c.bg, ColourDepth::Basic16);
    EXPECT_EQ(shown.fg, c.want_fg) << std::hex << c.fg << " on " << c.bg;
    EXPECT_EQ(shown.bg, c.want_bg) << std::hex << c.fg << " on " << c.bg;
  }
  // Other depths show the colours as they are.
  EXPECT_EQ(shown_colours(0x555555, 0x000000, ColourDepth::TrueColour).fg, 0x555555u);
}

}  // namespace
}  // namespace platform
