#include "platform/terminal/box_view.h"

#include <algorithm>
#include <string_view>

#include "platform/box_model.h"

namespace platform {

using runtime::BoxAnswer;
using runtime::kColumns;
using runtime::kRows;

namespace {

constexpr int kMinWidthCells = 34;
// Frame, blank row, ..., blank row, buttons, blank row, frame.
constexpr int kRowsAroundText = 6;
constexpr size_t kWidestText = kColumns - 2 - 2 * kBoxMarginCells;

// Fixed colours: the box looks the same whatever the program did to its
// palette.
constexpr FrameCell kBody{32, 0x000000, 0xAAAAAA};           // black on light grey
constexpr FrameCell kButton{32, 0x000000, 0xFFFFFF};         // black on white
constexpr FrameCell kFocusedButton{32, 0xFFFFFF, 0x0000AA};  // white on blue

// PC characters of the double frame.
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr uint8_t kHorizontal = 205, kVertical = 186;

void put(Frame& frame, int row0, int col0, std::string_view text, FrameCell colours) {
  for (size_t i = 0; i < text.size() && col0 + static_cast<int>(i) < kColumns; ++i) {
    colours.code = static_cast<uint8_t>(text[i]);
    frame_at(frame, row0, col0 + static_cast<int>(i)) = colours;
  }
}

void fill(Frame& frame, int row0, int col0, int count, FrameCell cell) {
  for (int c = col0; c < col0 + count; ++c) frame_at(frame, row0, c) = cell;
}

}  // namespace

TerminalBox make_terminal_box(const runtime::BoxRequest& request) {
  return TerminalBox{request, box_answers(request.buttons), 0};
}

void draw_terminal_box(Frame& frame, const TerminalBox& box) {
  const std::vector<std::string> rows = box_text_rows(box.request, kWidestText);
  const int buttons_cells =
      static_cast<int>(box.answers.size()) * (kBoxButtonCells + kBoxButtonGapCells) - kBoxButtonGapCells;
  int widest = std::max(buttons_cells, static_cast<int>(box.request.title.size()) + 4);
  for (const auto& row : rows) widest = std::max(widest, static_cast<int>(row.size()));
  const int width = std::clamp(widest + 2 * kBoxMarginCells + 2, kMinWidthCells, kColumns);
  const int height = std::min(static_cast<int>(rows.size()) + kRowsAroundText, kRows);
  const int top0 = (kRows - height) / 2;
  const int left0 = (kColumns - width) / 2;
  const int bottom0 = top0 + height - 1;
  const int right0 = left0 + width - 1;

  for (int row0 = top0; row0 <= bottom0; ++row0) fill(frame, row0, left0, width, kBody);
  FrameCell edge = kBody;
  for (int col0 = left0 + 1; col0 < right0; ++col0) {
    edge.code = kHorizontal;
    frame_at(frame, top0, col0) = edge;
    frame_at(frame, bottom0, col0) = edge;
  }
  for (int row0 = top0 + 1; row0 < bottom0; ++row0) {
    edge.code = kVertical;
    frame_at(frame, row0, left0) = edge;
    frame_at(frame, row0, right0) = edge;
  }
  const std::pair<int, uint8_t> corners[] = {{top0 * kColumns + left0, kTopLeft},
                                             {top0 * kColumns + right0, kTopRight},
                                             {bottom0 * kColumns + left0, kBottomLeft},
                                             {bottom0 * kColumns + right0, kBottomRight}};
  for (auto [at, code] : corners)
    frame[static_cast<size_t>(at)] = FrameCell{code, kBody.fg, kBody.bg};

  // The title stands in the top edge, centred, with a space on each side.
  const std::string title = " " + box.request.title + " ";
  const int title_cells = std::min(static_cast<int>(title.size()), width - 2);
  put(frame, top0, left0 + (width - title_cells) / 2,
      std::string_view(title).substr(0, title_cells), kBody);

  const int text_top0 = top0 + 2;
  const int button_row0 = bottom0 - 2;
  for (size_t i = 0; i < rows.size() && text_top0 + static_cast<int>(i) < button_row0 - 1; ++i) {
    put(frame, text_top0 + static_cast<int>(i), left0 + 1 + kBoxMarginCells, rows[i], kBody);
  }
  int col0 = left0 + (width - buttons_cells) / 2;
  for (size_t i = 0; i < box.answers.size(); ++i) {
    const FrameCell colours = static_cast<int>(i) == box.focused ? kFocusedButton : kButton;
    const std::string_view label = box_label(box.answers[i]);
    std::string face(kBoxButtonCells, ' ');
    face.replace((kBoxButtonCells - label.size()) / 2, label.size(), label);
    put(frame, button_row0, col0, face, colours);
    col0 += kBoxButtonCells + kBoxButtonGapCells;
  }
}

std::optional<BoxAnswer> press_box_key(TerminalBox& box, const KeyAction& key) {
  const BoxKeyResult result = answer_box_key(box.answers, box.focused, key);
  box.focused = result.focused;
  return result.answer;
}

}  // namespace platform
