// SPDX-License-Identifier: GPL-2.0-or-later
// Exit code 0 when the X display named by DISPLAY accepts a connection, 1
// otherwise; it prints nothing. The run script uses it to choose between
// the window and the terminal front-end.
#include <X11/Xlib.h>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  XCloseDisplay(display);
  return 0;
}
