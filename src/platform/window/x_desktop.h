// SPDX-License-Identifier: GPL-2.0-or-later
// What the X display tells about the desktop before the window opens: the
// screen's size and the Xft.dpi resource, read over a short connection of
// its own (freeglut's is not open yet).
#pragma once

#include <optional>

namespace platform {

struct DesktopFacts {
  int screen_width_px = 0;  // 0 when no display could be opened
  int screen_height_px = 0;
  std::optional<double> xft_dpi;
};

DesktopFacts read_desktop_facts();

}  // namespace platform
