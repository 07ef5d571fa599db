// SPDX-License-Identifier: GPL-2.0-or-later
// The end-to-end tests read the terminal through capture-pane; what they
// read must be what was shown.
#include "support/terminal_capture.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

// Rows and columns of the Grab count from 1. The capture mixes 24-bit, 256-colour and basic SGR
// colours. A "0" reset sets the foreground to the terminal default, and "39" resets only the
// foreground, so 'w' keeps the blue background set by "44". The UTF-8 characters must come back as
// the PC codes expected in the text check.
TEST(Capture, CharactersBecomePcCodesAndSgrBecomesRgb) {
  const std::string capture =
      "\x1b[38;2;255;255;85m\x1b[48;2;81;40;81m V\xE2\x98\xBA\xE2\x95\x94\n"
      "\x1b[38;5;196;48;5;238mx\x1b[0my\x1b[97;44mz\x1b[39mw\n";
  Grab g = parse_capture(capture);
  EXPECT_EQ(g.text(1, 1, 4), std::string(" V\x01\xC9"));
  EXPECT_EQ(g.at(1, 2).fg, 0xFFFF55u);
  EXPECT_EQ(g.at(1, 2).bg, 0x512851u);
  EXPECT_EQ(g.at(2, 1).fg, 0xFF0000u) << "256-colour cube entry";
  EXPECT_EQ(g.at(2, 1).bg, 0x444444u) << "256-colour grey entry";
  EXPECT_EQ(g.at(2, 2).fg, kTerminalDefaultColour) << "reset";
  EXPECT_EQ(g.at(2, 3).fg, 0xFFFFFFu);
  EXPECT_EQ(g.at(2, 3).bg, 0x0000AAu);
  EXPECT_EQ(g.at(2, 4).fg, kTerminalDefaultColour);
  EXPECT_EQ(g.at(2, 4).bg, 0x0000AAu);
  EXPECT_EQ(g.at(3, 1).code, 32) << "rows not captured are blank";
}

// Plain text with no frame characters must not be taken for a box.
TEST(Capture, NoBoxOnAPlainScreen) {
  Grab g = parse_capture(" Varnoke\n\n   Enter PIN No:\n");
  EXPECT_FALSE(find_box(g).has_value());
}

}  // namespace
}  // namespace testsupport
