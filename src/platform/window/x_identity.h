// SPDX-License-Identifier: GPL-2.0-or-later
// How the window introduces itself to the desktop.
#pragma once

namespace platform {

// Sets WM_CLASS to ("varnoke", "Varnoke"), the class that the desktop
// entry's StartupWMClass names, and _NET_WM_ICON to the program's icon in
// every size it is built in, so that task bars and switchers show the menu
// entry's name and icon. Needs the window's GL context current.
void name_x_window(unsigned long window);

}  // namespace platform
