// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-number scale the window draws the screen at, for screens with
// many pixels per millimetre: from --scale, else from what the desktop tells
// programs (GDK_SCALE, else the X resource Xft.dpi), else 1; lowered until
// the window fits the screen. Pure functions; the X side reads the facts.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

struct ScaleHints {
  std::optional<int> option;                  // --scale N, 1-8
  std::optional<std::string_view> gdk_scale;  // the GDK_SCALE variable
  std::optional<double> xft_dpi;              // the Xft.dpi resource
  int screen_width_px = 0;                    // 0: not known, nothing to fit
  int screen_height_px = 0;
};

// 1-8: the option, else a GDK_SCALE of a whole number 1 or more (capped at
// 8), else 3 for an Xft.dpi of 288 or more, 2 for 192 or more, else 1; then
// the largest scale not above that at which 640 N x 480 N fits the screen
// (1 when none does).
int choose_window_scale(const ScaleHints& hints);

// The value of Xft.dpi in the X resource database's text (the
// RESOURCE_MANAGER property), if it holds a positive number.
std::optional<double> xft_dpi_of(std::string_view resources);

}  // namespace platform
