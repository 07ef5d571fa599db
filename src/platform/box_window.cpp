/*
 * Lays out a box as a grid of screen cells and runs it as its own freeglut window until a click or
 * a key answers it. layout_box builds the cells and the button positions from the request and the
 * focused index. The window side keeps each open box in open_boxes, rebuilds its texture only
 * after the layout changes, and maps mouse pixels back to buttons with box_button_at.
 * send_key_to_box hands a key to the newest box. Answering a box removes it from the list,
 * destroys its window and then calls its done callback.
 */
#include "platform/box_window.h"

// GLEW must come before any other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/cp437.h"
#include "platform/gl_picture.h"
#include "platform/x_events.h"

namespace platform {

using runtime::BoxAnswer;
using runtime::Cell;

namespace {

constexpr int kMinCols = 32;
constexpr int kMaxCols = runtime::kColumns;

void put_text(BoxLayout& layout, int row0, int col0, std::string_view text, Cell colours) {
  for (size_t i = 0; i < text.size() && col0 + static_cast<int>(i) < layout.cols; ++i) {
    Cell cell = colours;
    cell.code = static_cast<uint8_t>(text[i]);
    layout.cells[static_cast<size_t>(row0 * layout.cols + col0) + i] = cell;
  }
}

}  // namespace

BoxLayout layout_box(const runtime::BoxRequest& box, int focused) {
  BoxLayout layout;
  const std::vector<BoxAnswer> answers = box_answers(box.buttons);
  // Text is wrapped to the widest possible box less both margins, so no row can push the box past
  // kMaxCols.
  const std::vector<std::string> lines = box_text_rows(box, kMaxCols - 2 * kBoxMarginCells);
  // The buttons' span leaves out the gap after the last one: two buttons take 2*(8+2)-2 = 18
  // cells, and one takes 8.
  const int buttons_cells =
      static_cast<int>(answers.size()) * (kBoxButtonCells + kBoxButtonGapCells) - kBoxButtonGapCells;
  int widest = buttons_cells;
  for (const auto& line : lines) widest = std::max(widest, static_cast<int>(line.size()));
  // With one short line and Yes/No, widest is 18; adding the 4 margin cells gives 22, which the
  // clamp raises to kMinCols, 32.
  layout.cols = std::clamp(widest + 2 * kBoxMarginCells, kMinCols, kMaxCols);
  layout.rows = static_cast<int>(lines.size()) + 4;  // blank, lines, blank, buttons, blank
  layout.cells.assign(static_cast<size_t>(layout.cols * layout.rows), kBoxPlain);
  for (size_t i = 0; i < lines.size(); ++i) {
    put_text(layout, 1 + static_cast<int>(i), kBoxMarginCells, lines[i], kBoxPlain);
  }
  const int button_row0 = layout.rows - 2;
  // The buttons are centred: 32 columns and 18 button cells put the first button at column 7 and
  // the second at column 17.
  int col0 = (layout.cols - buttons_cells) / 2;
  for (size_t i = 0; i < answers.size(); ++i) {
    const Cell colours = static_cast<int>(i) == focused ? kBoxFocusedButton : kBoxButton;
    const std::string_view label = box_label(answers[i]);
    std::string face(kBoxButtonCells, ' ');
    // The label is centred on its 8-cell face, so "Yes" starts at (8-3)/2 = 2.
    face.replace((kBoxButtonCells - label.size()) / 2, label.size(), label);
    put_text(layout, button_row0, col0, face, colours);
    layout.buttons.push_back(BoxButton{answers[i], col0, button_row0, kBoxButtonCells});
    col0 += kBoxButtonCells + kBoxButtonGapCells;
  }
  return layout;
}

std::optional<int> box_button_at(const BoxLayout& layout, int x_px, int y_px) {
  // Negative pixels are rejected before dividing because integer division rounds toward zero, so x
  // = -5 would otherwise land in column 0.
  if (x_px < 0 || y_px < 0) return std::nullopt;
  const int col0 = x_px / kGlyphWidth_px;
  const int row0 = y_px / kGlyphHeight_px;
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const BoxButton& b = layout.buttons[i];
    if (row0 == b.row0 && col0 >= b.col0 && col0 < b.col0 + b.width_cells) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Window side

namespace {

struct BoxWindow {
  runtime::BoxRequest request;
  BoxLayout layout;
  int focused = 0;
  int pressed = -1;  // button under the left mouse button, -1 none
  int glut_window = 0;
  GlPicture gl;
  bool stale = true;  // the texture does not show the layout yet
  BoxDone done = nullptr;
  void* context = nullptr;
};

// Owns every open box; a box leaves this list only in finish.
std::vector<std::unique_ptr<BoxWindow>> open_boxes;  // oldest first

BoxWindow* find_box(int glut_window) {
  for (auto& box : open_boxes) {
    if (box->glut_window == glut_window) return box.get();
  }
  return nullptr;
}

int width_px(const BoxWindow& box) {
  return box.layout.cols * kGlyphWidth_px;
}
int height_px(const BoxWindow& box) {
  return box.layout.rows * kGlyphHeight_px;
}

// Focus is shown through the layout's colours, so a change rebuilds the whole layout and marks the
// texture stale; an unchanged focus returns early and skips that work.
void set_focus(BoxWindow& box, int focused) {
  if (focused == box.focused) return;
  box.focused = focused;
  box.layout = layout_box(box.request, focused);
  box.stale = true;
  glutPostWindowRedisplay(box.glut_window);
}

// Closes the box and reports the answer; safe inside the box's own callbacks,
// since freeglut destroys a window only at the end of the loop step.
void finish(BoxWindow* box, BoxAnswer answer) {
  auto it = std::find_if(open_boxes.begin(), open_boxes.end(),
                         [box](const auto& b) { return b.get() == box; });
  if (it == open_boxes.end()) return;
  // Ownership moves out before the erase, so the BoxWindow stays alive for the done call even
  // though the box is already off the list when the callback runs.
  std::unique_ptr<BoxWindow> owned = std::move(*it);
  open_boxes.erase(it);
  glutDestroyWindow(owned->glut_window);
  owned->done(owned->context, answer);
}

void on_box_display() {
  BoxWindow* box = find_box(glutGetWindow());
  if (box == nullptr) return;
  // The picture is redrawn and uploaded only after a layout change; other redisplays reuse the
  // uploaded texture.
  if (box->stale) {
    Picture picture;
    draw_cells(box->layout.cells, box->layout.cols, box->layout.rows, runtime::kDefaultPalette,
               kFont, picture);
    upload_picture(box->gl, picture);
    box->stale = false;
  }
  draw_picture(box->gl, width_px(*box), height_px(*box));
  glutSwapBuffers();
}

void on_box_reshape(int w, int h) {
  BoxWindow* box = find_box(glutGetWindow());
  // Any resize is undone by asking again for the layout's size; when the size already matches,
  // nothing is asked.
  if (box != nullptr && (w != width_px(*box) || h != height_px(*box))) {
    glutReshapeWindow(width_px(*box), height_px(*box));
  }
}

void on_box_mouse(int button, int state, int x, int y) {
  BoxWindow* box = find_box(glutGetWindow());
  if (box == nullptr || button != GLUT_LEFT_BUTTON) return;
  std::optional<int> under = box_button_at(box->layout, x, y);
  // A press focuses the button under the pointer and remembers it; a press outside every button
  // stores -1, which no release can match.
  if (state == GLUT_DOWN) {
    box->pressed = under.value_or(-1);
    if (under) set_focus(*box, *under);
    return;
  }
  // A click answers when the button is released over the button it went down on.
  if (under && *under == box->pressed) {
    finish(box, box->layout.buttons[static_cast<size_t>(*under)].answer);
    return;
  }
  // A release anywhere else cancels the press.
  box->pressed = -1;
}

}  // namespace

void open_box_window(const runtime::BoxRequest& request, BoxDone done, void* context,
                     const BoxWindowSetup& setup) {
  auto box = std::make_unique<BoxWindow>();
  box->request = request;
  // The first layout focuses button 0, the default.
  box->layout = layout_box(request, 0);
  box->done = done;
  box->context = context;
  const int w = width_px(*box);
  const int h = height_px(*box);
  // Size and position are set before glutCreateWindow, which reads them; the position centres the
  // box on the given point, clamped so it never starts left of or above 0.
  glutInitWindowSize(w, h);
  glutInitWindowPosition(std::max(0, setup.centre_x_px - w / 2),
                         std::max(0, setup.centre_y_px - h / 2));
  box->glut_window = glutCreateWindow(latin1_from_cp437(request.title).c_str());
  // These callbacks bind to the window just created, because glutCreateWindow makes that window
  // current.
  glutDisplayFunc(on_box_display);
  glutReshapeFunc(on_box_reshape);
  glutMouseFunc(on_box_mouse);
  glutKeyboardFunc(setup.keyboard);
  glutSpecialFunc(setup.special);
  const unsigned long x_window = current_x_window();
  fix_x_window_size(x_window, w, h);
  mark_x_dialog(x_window, setup.owner_x_window);
  mark_x_window_owner(x_window);
  // The box joins the list last, so it becomes the newest box and the target of send_key_to_box.
  open_boxes.push_back(std::move(box));
}

bool box_window_open() {
  return !open_boxes.empty();
}

void send_key_to_box(const KeyAction& key) {
  if (open_boxes.empty()) return;
  BoxWindow* box = open_boxes.back().get();
  // The answers are rebuilt from the request; they match layout.buttons, which layout_box builds
  // from the same box_answers list.
  const BoxKeyResult result = answer_box_key(box_answers(box->request.buttons), box->focused, key);
  if (result.answer) {
    finish(box, *result.answer);
    return;
  }
  // A key that neither answers nor moves the focus returns the same index, which set_focus
  // ignores.
  set_focus(*box, result.focused);
}

}  // namespace platform
