// SPDX-License-Identifier: GPL-2.0-or-later
// The window's scale from the command line, the desktop and the screen.
#include "platform/window/window_scale.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Each case gives the --scale value, the GDK_SCALE text, Xft.dpi and the screen's width and
// height. The order is --scale, then a whole positive GDK_SCALE capped at 8, then Xft.dpi in whole
// steps of 96 up to 3. The result then drops until the window fits, so 1280×960 fits 2 and 959
// rows do not, which puts scale 1 at 640×480. A 0×0 screen keeps the chosen scale.
TEST(WindowScale, Table) {
  const struct {
    const char* what;
    ScaleHints hints;
    int want;
  } cases[] = {
      {"nothing said", {std::nullopt, std::nullopt, std::nullopt, 3840, 2160}, 1},
      {"--scale 2", {2, std::nullopt, std::nullopt, 2560, 1600}, 2},
      {"--scale wins over GDK_SCALE", {1, "3", std::nullopt, 3840, 2160}, 1},
      {"GDK_SCALE=2", {std::nullopt, "2", std::nullopt, 2560, 1600}, 2},
      {"GDK_SCALE wins over Xft.dpi", {std::nullopt, "1", 288.0, 3840, 2160}, 1},
      {"GDK_SCALE not a whole number: Xft.dpi", {std::nullopt, "1.5", 192.0, 3840, 2160}, 2},
      {"GDK_SCALE=0 is ignored", {std::nullopt, "0", std::nullopt, 3840, 2160}, 1},
      {"GDK_SCALE empty is ignored", {std::nullopt, "", 288.0, 3840, 2160}, 3},
      {"GDK_SCALE=20 is capped at 8, then fitted",
       {std::nullopt, "20", std::nullopt, 7680, 4320},
       8},
      {"Xft.dpi 96", {std::nullopt, std::nullopt, 96.0, 3840, 2160}, 1},
      {"Xft.dpi 191", {std::nullopt, std::nullopt, 191.9, 3840, 2160}, 1},
      {"Xft.dpi 192", {std::nullopt, std::nullopt, 192.0, 3840, 2160}, 2},
      {"Xft.dpi 288", {std::nullopt, std::nullopt, 288.0, 3840, 2160}, 3},
      {"Xft.dpi 400 is still 3", {std::nullopt, std::nullopt, 400.0, 3840, 2160}, 3},
      {"--scale 2 on 1024 x 768: 1", {2, std::nullopt, std::nullopt, 1024, 768}, 1},
      {"--scale 8 on 3840 x 2160: 4", {8, std::nullopt, std::nullopt, 3840, 2160}, 4},
      {"exactly fits", {2, std::nullopt, std::nullopt, 1280, 960}, 2},
      {"one pixel short in height", {2, std::nullopt, std::nullopt, 1280, 959}, 1},
      {"screen not known: as asked", {3, std::nullopt, std::nullopt, 0, 0}, 3},
      {"a screen smaller than one window: 1", {4, std::nullopt, std::nullopt, 320, 200}, 1},
  };
  // The case name goes out with any failure, since several cases share the same numbers.
  for (const auto& c : cases) EXPECT_EQ(choose_window_scale(c.hints), c.want) << c.what;
}

// Only a key that is exactly Xft.dpi counts, with spaces allowed around the key and the colon.
// Zero, negative and non-numeric values give nullopt, as do other keys, wildcards and empty text.
TEST(WindowScale, XftDpiFromTheResourceText) {
  const struct {
    const char* resources;
    std::optional<double> want;
  } cases[] = {
      {"Xft.dpi:\t192\n", 192.0},
      {"Xft.antialias:\t1\nXft.dpi:\t144.5\nXft.hinting:\t1\n", 144.5},
      {"  Xft.dpi :  288", 288.0},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpix:\t192\n", std::nullopt},
      {"*dpi:\t192\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xft_dpi_of(c.resources), c.want) << c.resources;
}

}  // namespace
}  // namespace platform
