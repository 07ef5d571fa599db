// SPDX-License-Identifier: GPL-2.0-or-later
// What the window probe writes on its screen when told to "open", shared
// by the probe and the tests that read the window back.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/screen.h"

namespace probe {

constexpr int32_t kBackgroundLevels = 1313300;  // red 20, green 10, blue 20 on the 0-63 scale
constexpr runtime::Rgb kBackground = 0x512851;  // what those levels give: 81, 40, 81

constexpr std::string_view kHeading = "Varnoke window probe";
constexpr int kHeadingRow1 = 1;
constexpr uint8_t kHeadingColour = 14;

// Every code 0-255 from row 3, column 1 on, 80 to a row, never in the
// background's colour index.
constexpr int kCodeTableRow1 = 3;
constexpr uint8_t code_table_fg(int code) {
  return static_cast<uint8_t>(1 + code % 15);
}

constexpr std::string_view kSentence = "The quick brown fox jumps over the lazy dog 0123456789";
constexpr int kSentenceRow1 = 8;
constexpr uint8_t kSentenceColour = 7;

// Ends in the last cell of the screen.
constexpr std::string_view kBottom = "0123456789";
constexpr int kBottomRow1 = 30;
constexpr int kBottomCol1 = 71;
constexpr uint8_t kBottomColour = 15;

inline std::array<runtime::Cell, runtime::kRows * runtime::kColumns> expected_cells() {
  std::array<runtime::Cell, runtime::kRows * runtime::kColumns> cells;
  cells.fill(runtime::Cell{32, 15, 0});
  auto put = [&](int row1, int col1, std::string_view text, uint8_t fg) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells[static_cast<size_t>((row1 - 1) * runtime::kColumns + col1 - 1) + i] =
          runtime::Cell{static_cast<uint8_t>(text[i]), fg, 0};
    }
  };
  put(kHeadingRow1, 1, kHeading, kHeadingColour);
  for (int code = 0; code < 256; ++code) {
    cells[static_cast<size_t>((kCodeTableRow1 - 1) * runtime::kColumns + code)] =
        runtime::Cell{static_cast<uint8_t>(code), code_table_fg(code), 0};
  }
  put(kSentenceRow1, 1, kSentence, kSentenceColour);
  put(kBottomRow1, kBottomCol1, kBottom, kBottomColour);
  return cells;
}

}  // namespace probe
