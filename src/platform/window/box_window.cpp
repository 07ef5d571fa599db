// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/box_window.h"

// GLEW must come before any other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/presenter/cp437.h"
#include "platform/window/gl_picture.h"
#include "platform/window/picture.h"
#include "platform/window/x_events.h"

namespace platform {

namespace {

// The state of one shown box's window. It ties the broker's box id to its freeglut window. The
// layout is always rebuilt from `request` and `focused`, so those two decide what is drawn.
struct BoxWindow {
  uint64_t id = 0;  // the broker's
  runtime::BoxRequest request;
  BoxLayout layout;
  int focused = 0;
  int pressed = -1;  // button under the left mouse button, -1 none
  int glut_window = 0;
  GlPicture gl;
  bool stale = true;  // the texture does not show the layout yet
  int scale = 1;      // window pixels per picture pixel
};

// Each BoxWindow sits behind a unique_ptr, so the pointers handed out by the two finders stay
// valid while the vector grows. Only erasing an entry ends a box.
std::vector<std::unique_ptr<BoxWindow>> shown_boxes;  // oldest first

// All box windows share the same freeglut callbacks, so each callback finds its own box from
// glutGetWindow(). The result is nullptr when no shown box owns that window.
BoxWindow* find_box(int glut_window) {
  for (auto& box : shown_boxes) {
    if (box->glut_window == glut_window) return box.get();
  }
  return nullptr;
}

BoxWindow* find_box_by_id(uint64_t id) {
  for (auto& box : shown_boxes) {
    if (box->id == id) return box.get();
  }
  return nullptr;
}

// The window size is a whole multiple of the glyph grid. For example, 40 columns at scale 2 give
// 40 * 8 * 2 = 640 window pixels.
int width_px(const BoxWindow& box) {
  return box.layout.cols * kGlyphWidth_px * box.scale;
}
int height_px(const BoxWindow& box) {
  return box.layout.rows * kGlyphHeight_px * box.scale;
}

// An unchanged focus returns early, with no relayout and no redraw. A real change rebuilds the
// layout and marks it stale, so that the next display uploads a new texture.
void set_focus(BoxWindow& box, int focused) {
  if (focused == box.focused) return;
  box.focused = focused;
  box.layout = layout_box(box.request, focused, BoxFrame::None);
  box.stale = true;
  glutPostWindowRedisplay(box.glut_window);
}

void close_box_window(const BoxWindow& box) {
  glutDestroyWindow(box.glut_window);
}

// The cells are turned into a picture and uploaded only while the box is stale. Any other
// redisplay just draws the texture already there again.
void on_box_display() {
  BoxWindow* box = find_box(glutGetWindow());
  if (box == nullptr) return;
  if (box->stale) {
    Picture picture;
    draw_cells(box->layout.cells, box->layout.cols, box->layout.rows, runtime::kDefaultPalette,
               kFont, picture);
    upload_picture(box->gl, picture);
    box->stale = false;
  }
  draw_picture(box->gl, width_px(*box), height_px(*box), box->scale);
  glutSwapBuffers();
}

// A box window keeps its layout size. Any other size is reshaped back, and the callback that
// follows sees matching sizes and stops.
void on_box_reshape(int w, int h) {
  BoxWindow* box = find_box(glutGetWindow());
  if (box != nullptr && (w != width_px(*box) || h != height_px(*box))) {
    glutReshapeWindow(width_px(*box), height_px(*box));
  }
}

void on_box_mouse(int button, int state, int x, int y) {
  BoxWindow* box = find_box(glutGetWindow());
  if (box == nullptr || button != GLUT_LEFT_BUTTON) return;
  std::optional<int> under;
  // Window pixels to cells, through the scale.
  if (x >= 0 && y >= 0) {
    // At scale 2, a click at x = 35 falls in column 35 / 16 = 2.
    under = box_button_at(box->layout, x / (kGlyphWidth_px * box->scale),
                          y / (kGlyphHeight_px * box->scale));
  }
  // A press only records the button under the pointer (-1 if none) and moves the broker's focus to
  // it. Nothing is answered until the release.
  if (state == GLUT_DOWN) {
    box->pressed = under.value_or(-1);
    if (under) focus_box_button(box->id, *under);
    return;
  }
  // A click answers when the button is released over the button it went down on.
  if (under && *under == box->pressed) {
    answer_box(box->id, box->layout.buttons[static_cast<size_t>(*under)].answer);
  }
  // The press is cleared after every release. A release over another button, or off the buttons,
  // answers nothing.
  box->pressed = -1;
}

// The size is worked out before the window exists, so that it can be centred on the setup's point.
// Each coordinate is clamped at 0: a centre at x = 100 with w = 320 gives 100 - 160 = -60, and so
// 0.
void open_box_window(const OpenBox& open, const BoxWindowSetup& setup) {
  auto box = std::make_unique<BoxWindow>();
  box->id = open.id;
  box->request = open.request;
  box->focused = open.focused;
  box->layout = layout_box(open.request, open.focused, BoxFrame::None);
  // A zero or negative scale still gives scale 1.
  box->scale = std::max(1, setup.scale);
  const int w = width_px(*box);
  const int h = height_px(*box);
  glutInitWindowSize(w, h);
  glutInitWindowPosition(std::max(0, setup.centre_x_px - w / 2),
                         std::max(0, setup.centre_y_px - h / 2));
  // The new window becomes current, so the callbacks set below and current_x_window() all refer to
  // it.
  box->glut_window = glutCreateWindow(latin1_from_cp437(open.request.title).c_str());
  glutDisplayFunc(on_box_display);
  glutReshapeFunc(on_box_reshape);
  glutMouseFunc(on_box_mouse);
  glutKeyboardFunc(setup.keyboard);
  glutSpecialFunc(setup.special);
  const unsigned long x_window = current_x_window();
  fix_x_window_size(x_window, w, h);
  mark_x_dialog(x_window, setup.owner_x_window);
  mark_x_window_owner(x_window);
  // The box is appended last, which keeps shown_boxes oldest first.
  shown_boxes.push_back(std::move(box));
}

}  // namespace

// Closing comes before opening, and a box that is still open keeps its window, with only its focus
// updated.
void show_open_boxes(const OpenBoxes& open, const BoxWindowSetup& setup) {
  // Windows of boxes no longer open close; freeglut destroys them at the end
  // of the loop step, so this is safe inside their own callbacks.
  std::erase_if(shown_boxes, [&open](const std::unique_ptr<BoxWindow>& shown) {
    // Boxes are matched to windows by broker id alone.
    const bool still_open = std::any_of(open.boxes.begin(), open.boxes.end(),
                                        [&shown](const OpenBox& b) { return b.id == shown->id; });
    if (!still_open) close_box_window(*shown);
    return !still_open;
  });
  for (const OpenBox& box : open.boxes) {
    BoxWindow* shown = find_box_by_id(box.id);
    if (shown == nullptr) {
      open_box_window(box, setup);
    } else {
      set_focus(*shown, box.focused);
    }
  }
}

}  // namespace platform
