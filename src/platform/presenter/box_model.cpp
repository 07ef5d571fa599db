// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/presenter/box_model.h"

#include <algorithm>

#include "platform/presenter/pc_keys.h"

namespace platform {

using runtime::BoxAnswer;
using runtime::Cell;

namespace {

// With a double frame this makes a box at least 34 cells wide, even when its text and buttons need
// fewer.
constexpr int kMinTextAreaCells = 32;  // a box is at least this wide inside its frame

// PC characters of the double frame.
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr uint8_t kHorizontal = 205, kVertical = 186;

// Writes the text byte by byte along one row, keeping the colours but setting each cell's code. It
// stops at the layout's right edge, so longer text is cut instead of running into the next row.
// The row must lie inside the layout.
void put_text(BoxLayout& layout, int row0, int col0, std::string_view text, Cell colours) {
  for (size_t i = 0; i < text.size() && col0 + static_cast<int>(i) < layout.cols; ++i) {
    colours.code = static_cast<uint8_t>(text[i]);
    layout.cells[static_cast<size_t>(row0 * layout.cols + col0) + i] = colours;
  }
}

// Always uses the plain box colours; the cell must lie inside the layout.
void put_cell(BoxLayout& layout, int row0, int col0, uint8_t code) {
  Cell cell = kBoxPlain;
  cell.code = code;
  layout.cells[static_cast<size_t>(row0 * layout.cols + col0)] = cell;
}

void draw_frame(BoxLayout& layout, const std::string& title) {
  const int right0 = layout.cols - 1;
  const int bottom0 = layout.rows - 1;
  // The edge loops skip the corner cells, which are written next.
  for (int col0 = 1; col0 < right0; ++col0) {
    put_cell(layout, 0, col0, kHorizontal);
    put_cell(layout, bottom0, col0, kHorizontal);
  }
  for (int row0 = 1; row0 < bottom0; ++row0) {
    put_cell(layout, row0, 0, kVertical);
    put_cell(layout, row0, right0, kVertical);
  }
  put_cell(layout, 0, 0, kTopLeft);
  put_cell(layout, 0, right0, kTopRight);
  put_cell(layout, bottom0, 0, kBottomLeft);
  put_cell(layout, bottom0, right0, kBottomRight);
  // The title stands in the top edge, centred, with a space on each side.
  const std::string edge_title = " " + title + " ";
  // The title is limited to cols - 2 cells so both top corners survive: at that width it starts at
  // column 1. For example, with 34 columns " Error " takes 7 cells starting at (34 - 7) / 2 = 13.
  const int title_cells = std::min(static_cast<int>(edge_title.size()), layout.cols - 2);
  put_text(layout, 0, (layout.cols - title_cells) / 2,
           std::string_view(edge_title).substr(0, static_cast<size_t>(title_cells)), kBoxPlain);
}

}  // namespace

// Yes/No gives Yes then No; every other kind of buttons gives OK alone.
std::vector<BoxAnswer> box_answers(runtime::BoxButtons buttons) {
  if (buttons == runtime::BoxButtons::YesNo) return {BoxAnswer::Yes, BoxAnswer::No};
  return {BoxAnswer::Ok};
}

std::string_view box_label(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::Yes:
      return "Yes";
    case BoxAnswer::No:
      return "No";
    default:
      return "OK";
  }
}

// Lines are cut by bytes, not at words: a 150-byte line at width 72 becomes rows of 72, 72 and 6.
// An empty line adds no pieces in the loop, so it is pushed as an empty row first.
std::vector<std::string> box_text_rows(const runtime::BoxRequest& box, size_t width) {
  std::vector<std::string> rows;
  for (const std::string& line : box.lines) {
    if (line.empty()) rows.emplace_back();
    for (size_t at = 0; at < line.size(); at += width) rows.push_back(line.substr(at, width));
  }
  return rows;
}

BoxLayout layout_box(const runtime::BoxRequest& box, int focused, BoxFrame frame) {
  const int edge = frame == BoxFrame::Double ? 1 : 0;  // cells of frame on each side
  const std::vector<BoxAnswer> answers = box_answers(box.buttons);
  // With a double frame the text may use kColumns - 6 cells: one frame cell and two margin cells
  // on each side.
  const std::vector<std::string> lines =
      box_text_rows(box, static_cast<size_t>(runtime::kColumns - 2 * edge - 2 * kBoxMarginCells));
  // Gaps fall only between buttons: Yes/No needs 2 * (8 + 2) - 2 = 18 cells, OK alone 8.
  const int buttons_cells =
      static_cast<int>(answers.size()) * (kBoxButtonCells + kBoxButtonGapCells) -
      kBoxButtonGapCells;
  int widest = buttons_cells;
  // Title plus 4 leaves room for the spaced title and the two corners in the top edge.
  if (edge != 0) widest = std::max(widest, static_cast<int>(box.title.size()) + 4);
  for (const auto& line : lines) widest = std::max(widest, static_cast<int>(line.size()));

  BoxLayout layout;
  // For example, a framed OK box with a 10-byte line and a short title has widest 10, giving 16
  // columns, which is raised to 34. std::clamp needs kColumns to be at least 34.
  layout.cols = std::clamp(widest + 2 * kBoxMarginCells + 2 * edge, kMinTextAreaCells + 2 * edge,
                           runtime::kColumns);
  // Blank, lines, blank, buttons, blank, and the frame.
  layout.rows = std::min(static_cast<int>(lines.size()) + 4 + 2 * edge, runtime::kRows);
  layout.cells.assign(static_cast<size_t>(layout.cols * layout.rows), kBoxPlain);
  if (edge != 0) draw_frame(layout, box.title);

  const int text_row0 = 1 + edge;
  // In the 9-row example the text takes rows 2 to 4, row 5 stays blank, the buttons sit on row 6,
  // and rows 7 and 8 are the blank row and the frame.
  const int button_row0 = layout.rows - 2 - edge;
  for (size_t i = 0; i < lines.size() && text_row0 + static_cast<int>(i) < button_row0 - 1; ++i) {
    put_text(layout, text_row0 + static_cast<int>(i), edge + kBoxMarginCells, lines[i], kBoxPlain);
  }
  // With 34 columns and 18 button cells, Yes covers columns 8 to 15 and No 18 to 25.
  int col0 = (layout.cols - buttons_cells) / 2;
  for (size_t i = 0; i < answers.size(); ++i) {
    // A focus outside the buttons highlights none.
    const Cell colours = static_cast<int>(i) == focused ? kBoxFocusedButton : kBoxButton;
    const std::string_view label = box_label(answers[i]);
    std::string face(kBoxButtonCells, ' ');
    // Centres the label in the button: "Yes" starts at (8 - 3) / 2 = 2, "OK" at 3.
    face.replace((kBoxButtonCells - label.size()) / 2, label.size(), label);
    put_text(layout, button_row0, col0, face, colours);
    // The recorded positions let box_button_at map a click back to a button index, in box_answers
    // order.
    layout.buttons.push_back(BoxButton{answers[i], col0, button_row0, kBoxButtonCells});
    col0 += kBoxButtonCells + kBoxButtonGapCells;
  }
  return layout;
}

// A cell counts only on a button's own row and within its width; gaps between buttons give
// nullopt.
std::optional<int> box_button_at(const BoxLayout& layout, int col0, int row0) {
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const BoxButton& b = layout.buttons[i];
    if (row0 == b.row0 && col0 >= b.col0 && col0 < b.col0 + b.width_cells) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// Only Key actions act, and only when the box has buttons. The result starts with no answer and
// the focus unchanged.
BoxKeyResult answer_box_key(std::span<const BoxAnswer> answers, int focused, const KeyAction& key) {
  BoxKeyResult result{std::nullopt, focused};
  const int count = static_cast<int>(answers.size());
  if (key.kind != KeyAction::Kind::Key || count == 0) return result;
  // A letter answers only where the box has that button: Y on an OK box, or Esc on a Yes/No box,
  // does nothing.
  auto offer = [&](BoxAnswer a) {
    if (std::find(answers.begin(), answers.end(), a) != answers.end()) result.answer = a;
  };
  // The focus wraps around: with two buttons, focus 0 moved by -1 gives (0 - 1 + 2) % 2 = 1.
  auto move = [&](int step) { result.focused = (focused + step + count) % count; };
  const runtime::KeyCode code = key.code;
  // Two-byte keys only move the focus. The arrows' Shift scans equal their plain ones, so shifted
  // arrows move it too; Ctrl and Alt arrows do not.
  if (code.two_byte()) {
    if (code.scan == plain_scan(PcKey::Right) || code.scan == plain_scan(PcKey::Down)) move(1);
    if (code.scan == kShiftTabScan || code.scan == plain_scan(PcKey::Left) ||
        code.scan == plain_scan(PcKey::Up)) {
      move(-1);
    }
    return result;
  }
  switch (code.ch) {
    case kEnterCode:
    case kSpaceCode:
      // Here `focused` must be a valid index into answers.
      result.answer = answers[static_cast<size_t>(focused)];
      break;
    case 'y':
    case 'Y':
      offer(BoxAnswer::Yes);
      break;
    case 'n':
    case 'N':
      offer(BoxAnswer::No);
      break;
    case 'o':
    case 'O':
    case kEscCode:
      offer(BoxAnswer::Ok);
      break;
    case kTabCode:
      move(1);
      break;
    default:
      break;
  }
  return result;
}

}  // namespace platform
