// SPDX-License-Identifier: GPL-2.0-or-later
// A front-end's screen as a test reads it back, whichever front-end showed
// it: character codes and colours cell by cell, and the box on top.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

constexpr int kRows = 30;
constexpr int kColumns = 80;

struct GrabbedCell {
  uint8_t code = 32;  // character code 0-255 as the screen holds it
  uint32_t fg = 0;    // 0xRRGGBB as shown
  uint32_t bg = 0;
};

struct Grab {
  std::array<GrabbedCell, kRows * kColumns> cells{};
  const GrabbedCell& at(int row1, int col1) const {
    return cells[static_cast<size_t>((row1 - 1) * kColumns + (col1 - 1))];
  }
  // The characters of a row, columns col1 .. col1+count-1.
  std::string text(int row1, int col1 = 1, int count = kColumns) const {
    std::string s;
    for (int c = col1; c < col1 + count && c <= kColumns; ++c)
      s.push_back(static_cast<char>(at(row1, c).code));
    return s;
  }
};

// A box on top of the program: its title and text lines as shown.
struct ShownBox {
  std::string title;
  std::vector<std::string> lines;
  std::vector<std::string> buttons;  // e.g. {"Yes", "No"} or {"OK"}
};

}  // namespace testsupport
