// SPDX-License-Identifier: GPL-2.0-or-later
// The window's icon in the sizes desktops show, in the layout of the
// _NET_WM_ICON property: for each size its width, its height, then one
// 0xAARRGGBB value per pixel, rows top first. Generated at build time from
// data/varnoke.svg (see icon_gen/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

extern const uint32_t kWindowIcon[];
extern const size_t kWindowIconLength;

}  // namespace platform
