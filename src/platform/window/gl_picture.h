// SPDX-License-Identifier: GPL-2.0-or-later
// A picture shown in a window: one texture, drawn as one rectangle at a
// whole number of window pixels per picture pixel (each picture pixel an
// N x N block), top-left aligned, nearest filtering, blending off. Needs
// the window's GL context to be current.
#pragma once

#include "platform/window/picture.h"

namespace platform {

struct GlPicture {
  unsigned texture = 0;  // 0 until the first upload
  int width_px = 0;
  int height_px = 0;
};

void upload_picture(GlPicture& gl, const Picture& picture);
void draw_picture(const GlPicture& gl, int window_width_px, int window_height_px, int scale = 1);

}  // namespace platform
