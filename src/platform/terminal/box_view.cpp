// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/box_view.h"

#include "platform/presenter/box_model.h"

namespace platform {

void draw_terminal_box(Frame& frame, const runtime::BoxRequest& box, int focused,
                       const ScreenArea& view) {
  // The layout's cells are row-major, layout.rows x layout.cols, with the focused button's
  // position recorded in layout.buttons.
  const BoxLayout layout = layout_box(box, focused, BoxFrame::Double);
  // centre_in places the box in the middle of the view shown, or at the view's top-left corner
  // when the box is larger.
  const ScreenArea place = centre_in(view, layout.rows, layout.cols);
  const int top0 = place.top0;
  const int left0 = place.left0;
  for (int row0 = 0; row0 < layout.rows; ++row0) {
    for (int col0 = 0; col0 < layout.cols; ++col0) {
      const runtime::Cell cell = layout.cells[static_cast<size_t>(row0 * layout.cols + col0)];
      // The outer ring of cells is marked bold, so a terminal showing emphasis by attributes still
      // shows the frame.
      const bool edge =
          row0 == 0 || col0 == 0 || row0 == layout.rows - 1 || col0 == layout.cols - 1;
      // Box colours come from the default palette rather than the screen's, so a program's palette
      // changes do not recolour the box.
      frame_at(frame, top0 + row0, left0 + col0) =
          FrameCell{cell.code, runtime::colour_of(runtime::kDefaultPalette, cell.fg),
                    runtime::colour_of(runtime::kDefaultPalette, cell.bg),
                    edge ? Emphasis::Bold : Emphasis::None};
    }
  }
  // A focus outside the buttons, such as -1, highlights nothing.
  if (focused >= 0 && static_cast<size_t>(focused) < layout.buttons.size()) {
    const BoxButton& b = layout.buttons[static_cast<size_t>(focused)];
    for (int col0 = b.col0; col0 < b.col0 + b.width_cells; ++col0) {
      // Reverse replaces whatever emphasis the button's cells had, including bold on a frame edge.
      frame_at(frame, top0 + b.row0, left0 + col0).emphasis = Emphasis::Reverse;
    }
  }
}

}  // namespace platform
