#include "platform/terminal/colours.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

int distance(runtime::Rgb a, runtime::Rgb b) {
  const int dr = runtime::red_of(a) - runtime::red_of(b);
  const int dg = runtime::green_of(a) - runtime::green_of(b);
  const int db = runtime::blue_of(a) - runtime::blue_of(b);
  return dr * dr + dg * dg + db * db;
}

// The xterm palette entry n (16-255) as RGB, from its documented layout.
runtime::Rgb xterm_rgb(int n) {
  if (n >= 232) {
    const runtime::Rgb v = static_cast<runtime::Rgb>(8 + 10 * (n - 232));
    return v << 16 | v << 8 | v;
  }
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  const int i = n - 16;
  return static_cast<runtime::Rgb>(levels[i / 36] << 16 | levels[i / 6 % 6] << 8 | levels[i % 6]);
}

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
      {"", 8, false, ColourDepth::Basic16},
      {"", -1, false, ColourDepth::Basic16},  // no terminfo entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_colour_depth(c.colorterm, c.colours, c.rgb), c.want)
        << c.colorterm << " " << c.colours << " " << c.rgb;
  }
}

TEST(IndexedColour, KnownAnswers) {
  struct Case {
    runtime::Rgb rgb;
    int want;
  } cases[] = {
      {0x000000, 16},  {0xFFFFFF, 231}, {0xFF0000, 196}, {0x5FAF87, 72}, {0x808080, 244},
      {0x080808, 232}, {0xEEEEEE, 255}, {0x512851, 238},  // the program's background: nearer a grey
                                                          // than any cube entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_indexed_colour(c.rgb), c.want) << std::hex << c.rgb;
  }
}

// Against a search of every entry: no entry of 16-255 is nearer.
TEST(IndexedColour, NoEntryIsNearer) {
  for (runtime::Rgb r = 0; r < 256; r += 17) {
    for (runtime::Rgb g = 0; g < 256; g += 17) {
      for (runtime::Rgb b = 0; b < 256; b += 17) {
        const runtime::Rgb rgb = r << 16 | g << 8 | b;
        const int chosen = distance(rgb, xterm_rgb(nearest_indexed_colour(rgb)));
        for (int n = 16; n < 256; ++n) {
          ASSERT_LE(chosen, distance(rgb, xterm_rgb(n)))
              << std::hex << rgb << " entry " << std::dec << n;
        }
      }
    }
  }
}

TEST(BasicColour, PcColoursFindTheirSgrNumbers) {
  // PC palette order -> SGR order.
  const int sgr_of_pc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (size_t pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(nearest_basic_colour(runtime::kDefaultPalette[pc]), sgr_of_pc[pc]) << pc;
  }
  EXPECT_EQ(nearest_basic_colour(0x512851), 8)
      << "the dark purple is nearer dark grey than black or magenta";
  EXPECT_EQ(nearest_basic_colour(0xC0C0C0), 7);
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
