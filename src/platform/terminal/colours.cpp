// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/colours.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

using runtime::Rgb;

// The channel levels of the xterm colour cube, indexes 16-231.
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};
// The cube takes 216 indexes (16-231) and the grey ramp the remaining 24 (232-255).
constexpr int kCubeFirst = 16;
constexpr int kGreyFirst = 232;  // 24 greys: 8, 18, ... 238
constexpr int kGreyCount = 24;

// The basic colours in SGR order, with the values of the PC palette.
constexpr std::array<Rgb, 16> kBasicColours{
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

// xterm's default values for the same sixteen.
constexpr std::array<Rgb, 16> kXtermBasicColours{
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// The WCAG minimum contrast for normal text.
constexpr double kReadableContrast = 4.5;

struct Lab {
  double l, a, b;
};

// Undoes the sRGB transfer curve; e.g. 128 gives v of about 0.502 and a linear value of about
// 0.216.
double linear_channel(uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// sRGB to CIELAB under the D65 white point.
Lab lab_of(Rgb c) {
  const double r = linear_channel(runtime::red_of(c));
  const double g = linear_channel(runtime::green_of(c));
  const double b = linear_channel(runtime::blue_of(c));
  // Dividing by the D65 white's X and Z makes white map to x = y = z = 1, which gives L 100 and a
  // = b = 0.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  auto f = [](double t) {
    // The cube root is used above the threshold; below it, a line meets the root, so near-black
    // values stay finite.
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  return Lab{116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

constexpr double kPi = 3.14159265358979323846;
double degrees(double radians) {
  return radians * 180.0 / kPi;
}
double radians(double degrees) {
  return degrees * kPi / 180.0;
}

// The CIEDE2000 colour difference: distances in CIELAB weighted the way the
// eye weighs lightness, chroma and hue, so that a dark muted colour finds a
// colour of its own hue rather than a grey of similar lightness.
double perceived_difference(Rgb first, Rgb second) {
  const Lab p = lab_of(first), q = lab_of(second);
  // The mean chroma of the two colours sets g: near-grey pairs get g close to 0.5, which stretches
  // their a axis.
  const double c_mean = (std::hypot(p.a, p.b) + std::hypot(q.a, q.b)) / 2.0;
  const double c7 = std::pow(c_mean, 7.0);
  const double g = 0.5 * (1.0 - std::sqrt(c7 / (c7 + std::pow(25.0, 7.0))));
  const double a1 = (1.0 + g) * p.a, a2 = (1.0 + g) * q.a;
  const double c1 = std::hypot(a1, p.b), c2 = std::hypot(a2, q.b);
  auto hue = [](double b, double a) {
    // A colour with no chroma has no hue; 0 is used and is ignored below through the c1 * c2
    // checks.
    if (a == 0.0 && b == 0.0) return 0.0;
    const double h = degrees(std::atan2(b, a));
    return h < 0.0 ? h + 360.0 : h;
  };
  const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
  const double dl = q.l - p.l;
  const double dc = c2 - c1;
  double dh = 0.0;
  // The hue difference is taken the short way round; e.g. h1 350 and h2 10 give -340, which
  // becomes 20.
  if (c1 * c2 != 0.0) {
    dh = h2 - h1;
    if (dh > 180.0) dh -= 360.0;
    if (dh < -180.0) dh += 360.0;
  }
  const double dh_big = 2.0 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2.0));
  const double l_mean = (p.l + q.l) / 2.0;
  const double c_mean2 = (c1 + c2) / 2.0;
  // When either colour has no chroma, the mean hue is the plain sum.
  double h_mean = h1 + h2;
  if (c1 * c2 != 0.0) {
    // Means across 0° are wrapped; e.g. 350 and 10 differ by 340, their sum 360 is not below 360,
    // so the mean is 0.
    h_mean = std::abs(h1 - h2) <= 180.0 ? (h1 + h2) / 2.0
             : h1 + h2 < 360.0          ? (h1 + h2 + 360.0) / 2.0
                                        : (h1 + h2 - 360.0) / 2.0;
  }
  const double t =
      1.0 - 0.17 * std::cos(radians(h_mean - 30.0)) + 0.24 * std::cos(radians(2.0 * h_mean)) +
      0.32 * std::cos(radians(3.0 * h_mean + 6.0)) - 0.20 * std::cos(radians(4.0 * h_mean - 63.0));
  const double l50 = (l_mean - 50.0) * (l_mean - 50.0);
  // Lightness, chroma and hue differences are each divided by a weight; the hue weight depends on
  // the mean hue through t.
  const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
  const double sc = 1.0 + 0.045 * c_mean2;
  const double sh = 1.0 + 0.015 * c_mean2 * t;
  const double c_mean2_7 = std::pow(c_mean2, 7.0);
  const double rc = 2.0 * std::sqrt(c_mean2_7 / (c_mean2_7 + std::pow(25.0, 7.0)));
  const double d_theta = 30.0 * std::exp(-std::pow((h_mean - 275.0) / 25.0, 2.0));
  // The rotation term couples chroma and hue differences around a hue of 275°, the blue region.
  const double rt = -std::sin(radians(2.0 * d_theta)) * rc;
  const double vl = dl / sl, vc = dc / sc, vh = dh_big / sh;
  return std::sqrt(vl * vl + vc * vc + vh * vh + rt * vc * vh);
}

Rgb rgb_of(int r, int g, int b) {
  return (static_cast<Rgb>(r) << 16) | (static_cast<Rgb>(g) << 8) | static_cast<Rgb>(b);
}

// The colour of an entry 16-255 of the xterm palette.
Rgb indexed_colour(int index) {
  if (index >= kGreyFirst) {
    // Index 232 gives level 8 and index 255 gives 238, in steps of 10.
    const int level = 8 + 10 * (index - kGreyFirst);
    return rgb_of(level, level, level);
  }
  // The cube offset splits into red, green and blue digits base 6; e.g. index 196 gives 180, so
  // levels 5, 0, 0, which is (255, 0, 0).
  const int cube = index - kCubeFirst;
  return rgb_of(kCubeLevels[static_cast<size_t>(cube / 36)],
                kCubeLevels[static_cast<size_t>(cube / 6 % 6)],
                kCubeLevels[static_cast<size_t>(cube % 6)]);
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
    case ColourDepth::Basic8:
    case ColourDepth::Basic16:
      // 30-37 / 40-47, and 90-97 / 100-107 for the bright half.
      append_number(out, (colour < 8 ? 30 : 82) + colour + (background ? 10 : 0));
      return;
  }
}

}  // namespace

ColourDepth choose_colour_depth(std::string_view colorterm, int terminfo_colours,
                                bool terminfo_rgb) {
  // Either COLORTERM or terminfo's RGB/Tc flag is enough for 24-bit colour.
  if (colorterm == "truecolor" || colorterm == "24bit" || terminfo_rgb) {
    return ColourDepth::TrueColour;
  }
  // Any count below 16, including terminfo's negative answers for a missing capability, gives
  // Basic8.
  if (terminfo_colours >= 256) return ColourDepth::Indexed256;
  if (terminfo_colours >= 16) return ColourDepth::Basic16;
  return ColourDepth::Basic8;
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
    // The description loaded for these two queries is freed again.
    del_curterm(cur_term);
  }
  return choose_colour_depth(colorterm ? colorterm : "", colours, rgb);
}

namespace {

uint8_t search_indexed_colour(Rgb rgb) {
  int best = kCubeFirst;
  double best_difference = perceived_difference(rgb, indexed_colour(best));
  // Every index from 16 to 255 is tried; the strict comparison keeps the lower index on a tie.
  for (int index = kCubeFirst + 1; index < kGreyFirst + kGreyCount; ++index) {
    const double difference = perceived_difference(rgb, indexed_colour(index));
    if (difference < best_difference) {
      best = index;
      best_difference = difference;
    }
  }
  return static_cast<uint8_t>(best);
}

template <uint8_t count>
uint8_t search_basic_colour(Rgb rgb) {
  uint8_t best = 0;
  double best_difference = perceived_difference(rgb, kBasicColours[0]);
  // `count` limits the search to the first 8 or all 16 of the basic colours.
  for (uint8_t i = 1; i < count; ++i) {
    const double difference = perceived_difference(rgb, kBasicColours[i]);
    if (difference < best_difference) {
      best = i;
      best_difference = difference;
    }
  }
  return best;
}

// A screen shows a handful of colours (its palette and the boxes'), so each
// search is done once per colour and thread, not once per cell.
struct RememberedColour {
  Rgb rgb = 0;
  uint8_t shown = 0;
  bool valid = false;
};

template <uint8_t (*search)(Rgb)>
uint8_t remembered(Rgb rgb) {
  // Being per thread, the memory needs no lock. Its 32 slots are reused in turn, so the 33rd new
  // colour overwrites the first slot.
  thread_local std::array<RememberedColour, 32> seen{};
  thread_local size_t next = 0;
  for (const RememberedColour& r : seen) {
    // The valid flag keeps the zero-initialised slots from matching black before any search for it
    // has run.
    if (r.valid && r.rgb == rgb) return r.shown;
  }
  RememberedColour& slot = seen[next];
  next = (next + 1) % seen.size();
  slot = RememberedColour{rgb, search(rgb), true};
  return slot.shown;
}

}  // namespace

uint8_t nearest_indexed_colour(Rgb rgb) {
  return remembered<search_indexed_colour>(rgb);
}

uint8_t nearest_basic_colour(Rgb rgb) {
  return remembered<search_basic_colour<16>>(rgb);
}

uint8_t nearest_basic8_colour(Rgb rgb) {
  return remembered<search_basic_colour<8>>(rgb);
}

uint32_t shown_colour(Rgb rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::TrueColour:
      return rgb;
    case ColourDepth::Indexed256:
      return nearest_indexed_colour(rgb);
    case ColourDepth::Basic16:
      return nearest_basic_colour(rgb);
    case ColourDepth::Basic8:
      return nearest_basic8_colour(rgb);
  }
  // Reached only with a depth value outside the four listed.
  return rgb;
}

double contrast_ratio(Rgb a, Rgb b) {
  auto luminance = [](Rgb c) {
    return 0.2126 * linear_channel(runtime::red_of(c)) +
           0.7152 * linear_channel(runtime::green_of(c)) +
           0.0722 * linear_channel(runtime::blue_of(c));
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // Gives 1 for equal luminances and 21 for white against black: (1 + 0.05) / (0 + 0.05).
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb xterm_basic_colour(uint8_t basic) {
  // Masking keeps any argument within the 16 entries.
  return kXtermBasicColours[basic & 15u];
}

namespace {

// The basic colour nearest to `fg` among the first `count` that are
// readable on basic colour `bg`, if any is. With 16 there always is one;
// with 8, xterm's magenta (205, 0, 205) has none.
std::optional<uint8_t> readable_basic_colour(Rgb fg, uint8_t bg, uint8_t count) {
  std::optional<uint8_t> best;
  double best_difference = 0;
  for (uint8_t i = 0; i < count; ++i) {
    // A candidate is judged by how xterm would show it against the background, not by its source
    // RGB.
    if (contrast_ratio(kXtermBasicColours[i], kXtermBasicColours[bg]) < kReadableContrast) {
      continue;
    }
    const double difference = perceived_difference(fg, kBasicColours[i]);
    // The first readable candidate is always taken; later ones replace it only when they are
    // nearer to `fg`.
    if (!best || difference < best_difference) {
      best = i;
      best_difference = difference;
    }
  }
  return best;
}

}  // namespace

ShownColours shown_colours(Rgb fg, Rgb bg, ColourDepth depth) {
  ShownColours shown{shown_colour(fg, depth), shown_colour(bg, depth)};
  const bool basic = depth == ColourDepth::Basic8 || depth == ColourDepth::Basic16;
  // Two equal colours are left equal rather than forced apart.
  if (!basic || fg == bg) return shown;
  const auto basic_fg = static_cast<uint8_t>(shown.fg);
  const auto basic_bg = static_cast<uint8_t>(shown.bg);
  // The contrast test uses the pair as xterm's palette shows the basic indexes, since that is what
  // the terminal displays.
  if (contrast_ratio(kXtermBasicColours[basic_fg], kXtermBasicColours[basic_bg]) <
      kReadableContrast) {
    const uint8_t count = depth == ColourDepth::Basic8 ? 8 : 16;
    std::optional<uint8_t> readable = readable_basic_colour(fg, basic_bg, count);
    if (!readable) {  // no colour stands out from this background: black takes its place
      shown.bg = 0;
      // On black, the search is run again over the same colours.
      readable = readable_basic_colour(fg, 0, count);
    }
    // If even black has no readable colour, white (7) is used.
    shown.fg = readable.value_or(7);
  }
  return shown;
}

void append_colour_sgr(std::string& out, ColourDepth depth, std::optional<uint32_t> fg,
                       std::optional<uint32_t> bg) {
  // With nothing to set, no sequence is written at all; an empty ESC[m would reset the attributes.
  if (!fg && !bg) return;
  out += "\x1b[";
  if (fg) append_colour_params(out, depth, *fg, false);
  // Both halves share one sequence, e.g. ESC[38;5;196;48;5;16m.
  if (fg && bg) out += ';';
  if (bg) append_colour_params(out, depth, *bg, true);
  out += 'm';
}

}  // namespace platform
