// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/x_identity.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "platform/window/window_icon.h"

namespace platform {

void name_x_window(unsigned long window) {
  Display* display = glXGetCurrentDisplay();
  // Without a current GL context there is no display, and nothing is set.
  if (display == nullptr || window == 0) return;
  // XClassHint takes non-const char pointers, so the names live in writable arrays rather than
  // string literals.
  char name[] = "varnoke";
  char class_name[] = "Varnoke";
  XClassHint hint{name, class_name};
  XSetClassHint(display, window, &hint);

  // Format 32 properties travel as longs in Xlib, whatever their width.
  std::vector<long> icon(kWindowIcon, kWindowIcon + kWindowIconLength);
  Atom icon_atom = XInternAtom(display, "_NET_WM_ICON", False);
  // Replaces any earlier icon. The element count is the number of longs, kWindowIconLength, not a
  // byte size.
  XChangeProperty(display, window, icon_atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

}  // namespace platform
