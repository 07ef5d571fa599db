// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a box window of the window front-end back from its pixels: the
// text lines and the button labels, which button has the focus, and where
// to click each button.
#pragma once

#include <string>
#include <vector>

#include "support/screen_capture.h"

namespace testsupport {

struct BoxButtonText {
  std::string label;  // "Yes", "No", "OK"
  int centre_x_px = 0;
  int centre_y_px = 0;
  bool focused = false;
};

struct BoxText {
  std::vector<std::string> lines;  // without the margins and trailing blanks
  std::vector<BoxButtonText> buttons;
};

// The image is the whole box window (XClient::screenshot of it).
BoxText read_box(const Image& image);

}  // namespace testsupport
