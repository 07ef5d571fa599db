#include "platform/terminal/colours.h"

#include <curses.h>
#include <term.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

using runtime::Rgb;

// The channel levels of the xterm colour cube, indexes 16-231.
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};
constexpr int kCubeFirst = 16;
constexpr int kGreyFirst = 232;  // 24 greys: 8, 18, ... 238
constexpr int kGreyCount = 24;

// The basic colours in SGR order, with the values of the PC palette.
constexpr std::array<Rgb, 16> kBasicColours{
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

int squared_distance(Rgb a, Rgb b) {
  const int dr = runtime::red_of(a) - runtime::red_of(b);
  const int dg = runtime::green_of(a) - runtime::green_of(b);
  const int db = runtime::blue_of(a) - runtime::blue_of(b);
  return dr * dr + dg * dg + db * db;
}

Rgb rgb_of(int r, int g, int b) {
  return (static_cast<Rgb>(r) << 16) | (static_cast<Rgb>(g) << 8) | static_cast<Rgb>(b);
}

int nearest_cube_level(int channel) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(kCubeLevels.size()); ++i) {
    if (std::abs(kCubeLevels[i] - channel) < std::abs(kCubeLevels[best] - channel)) best = i;
  }
  return best;
}

void append_number(std::string& out, uint32_t n) {
  out += std::to_string(n);
}

// The SGR parameters of one shown colour as foreground or background.
void append_colour_params(std::string& out, ColourDepth depth, uint32_t colour, bool background) {
  switch (depth) {
    case ColourDepth::TrueColour:
      out += background ? "48;2;" : "38;2;";
      append_number(out, runtime::red_of(colour));
      out += ';';
      append_number(out, runtime::green_of(colour));
      out += ';';
      append_number(out, runtime::blue_of(colour));
      return;
    case ColourDepth::Indexed256:
      out += background ? "48;5;" : "38;5;";
      append_number(out, colour);
      return;
    case ColourDepth::Basic16:
      // 30-37 / 40-47, and 90-97 / 100-107 for the bright half.
      append_number(out, (colour < 8 ? 30 : 82) + colour + (background ? 10 : 0));
      return;
  }
}

}  // namespace

ColourDepth choose_colour_depth(std::string_view colorterm, int terminfo_colours,
                                bool terminfo_rgb) {
  if (colorterm == "truecolor" || colorterm == "24bit" || terminfo_rgb) {
    return ColourDepth::TrueColour;
  }
  if (terminfo_colours >= 256) return ColourDepth::Indexed256;
  return ColourDepth::Basic16;
}

ColourDepth detect_colour_depth() {
  const char* colorterm = std::getenv("COLORTERM");
  int colours = 0;
  bool rgb = false;
  int status = 0;
  // terminfo's own answer about the terminal named by TERM; without one
  // (an unknown TERM) only COLORTERM can raise the depth.
  if (setupterm(nullptr, 1, &status) == OK) {
    colours = tigetnum(const_cast<char*>("colors"));
    rgb = tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0;
    del_curterm(cur_term);
  }
  return choose_colour_depth(colorterm ? colorterm : "", colours, rgb);
}

uint8_t nearest_indexed_colour(Rgb rgb) {
  const int r = nearest_cube_level(runtime::red_of(rgb));
  const int g = nearest_cube_level(runtime::green_of(rgb));
  const int b = nearest_cube_level(runtime::blue_of(rgb));
  const Rgb cube = rgb_of(kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  const int cube_index = kCubeFirst + 36 * r + 6 * g + b;

  const int average = (runtime::red_of(rgb) + runtime::green_of(rgb) + runtime::blue_of(rgb)) / 3;
  int grey = (average - 8 + 5) / 10;  // nearest step of 8 + 10 * i
  if (grey < 0) grey = 0;
  if (grey >= kGreyCount) grey = kGreyCount - 1;
  const int level = 8 + 10 * grey;

  // Ties go to the cube, whose entries keep the hue.
  if (squared_distance(rgb, rgb_of(level, level, level)) < squared_distance(rgb, cube)) {
    return static_cast<uint8_t>(kGreyFirst + grey);
  }
  return static_cast<uint8_t>(cube_index);
}

uint8_t nearest_basic_colour(Rgb rgb) {
  uint8_t best = 0;
  for (uint8_t i = 1; i < kBasicColours.size(); ++i) {
    if (squared_distance(rgb, kBasicColours[i]) < squared_distance(rgb, kBasicColours[best])) {
      best = i;
    }
  }
  return best;
}

uint32_t shown_colour(Rgb rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::TrueColour:
      return rgb;
    case ColourDepth::Indexed256:
      return nearest_indexed_colour(rgb);
    case ColourDepth::Basic16:
      return nearest_basic_colour(rgb);
  }
  return rgb;
}

void append_colour_sgr(std::string& out, ColourDepth depth, std::optional<uint32_t> fg,
                       std::optional<uint32_t> bg) {
  if (!fg && !bg) return;
  out += "\x1b[";
  if (fg) append_colour_params(out, depth, *fg, false);
  if (fg && bg) out += ';';
  if (bg) append_colour_params(out, depth, *bg, true);
  out += 'm';
}

}  // namespace platform
