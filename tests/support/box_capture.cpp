// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/box_capture.h"

#include <stdexcept>

#include "platform/window/box_window.h"
#include "platform/window/font.h"

namespace testsupport {

namespace {

std::string trimmed(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

BoxText read_box(const Image& image) {
  const int cols = image.width / platform::kGlyphWidth_px;
  const int rows = image.height / platform::kGlyphHeight_px;
  if (cols == 0 || rows < 4) throw std::runtime_error("read_box: image too small for a box");
  // The box's own colour is the most frequent one, so it decodes as background.
  const std::vector<DecodedCell> cells = decode_cells(image, 0, 0, cols, rows);
  const Rgb box_colour = cells.front().bg;
  BoxText box;
  // Rows: a blank row, the text lines, a blank row, the buttons, a blank row.
  for (int row0 = 1; row0 < rows - 3; ++row0) {
    std::string line = row_text(cells, cols, row0);
    size_t last = line.find_last_not_of(' ');
    line = last == std::string::npos ? "" : line.substr(0, last + 1);
    box.lines.push_back(line.size() > 2 ? line.substr(2) : "");
  }
  // A button is a run of cells whose background is not the box's colour.
  const int button_row0 = rows - 2;
  for (int col0 = 0; col0 < cols;) {
    const DecodedCell& start = cells[static_cast<size_t>(button_row0 * cols + col0)];
    if (start.bg == box_colour) {
      ++col0;
      continue;
    }
    int end = col0;
    std::string face;
    while (end < cols && cells[static_cast<size_t>(button_row0 * cols + end)].bg == start.bg) {
      const DecodedCell& cell = cells[static_cast<size_t>(button_row0 * cols + end)];
      face.push_back(cell.one_colour ? ' ' : static_cast<char>(cell.code));  // blank, not a block
      ++end;
    }
    BoxButtonText button;
    button.label = trimmed(face);
    button.centre_x_px = (col0 + end) * platform::kGlyphWidth_px / 2;
    button.centre_y_px = button_row0 * platform::kGlyphHeight_px + platform::kGlyphHeight_px / 2;
    box.buttons.push_back(button);
    col0 = end;
  }
  // The focused button is drawn in colours of its own.
  const Rgb focus_colour = runtime::kDefaultPalette[platform::kBoxFocusedButton.bg];
  for (BoxButtonText& button : box.buttons) {
    const int col0 = button.centre_x_px / platform::kGlyphWidth_px;
    const DecodedCell& cell = cells[static_cast<size_t>(button_row0 * cols + col0)];
    button.focused = cell.bg == focus_colour || (cell.one_colour && cell.fg == focus_colour);
  }
  return box;
}

}  // namespace testsupport
