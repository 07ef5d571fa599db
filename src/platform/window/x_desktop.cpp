// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/x_desktop.h"

#include <X11/Xlib.h>

#include "platform/window/window_scale.h"

namespace platform {

DesktopFacts read_desktop_facts() {
  DesktopFacts facts;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return facts;
  const int screen = DefaultScreen(display);
  facts.screen_width_px = DisplayWidth(display, screen);
  facts.screen_height_px = DisplayHeight(display, screen);
  // The string belongs to the connection, so Xft.dpi is parsed before XCloseDisplay below. Null
  // means the server holds no resource text, and xft_dpi stays empty.
  if (const char* resources = XResourceManagerString(display))
    facts.xft_dpi = xft_dpi_of(resources);
  XCloseDisplay(display);
  return facts;
}

}  // namespace platform
