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

using runtime::BoxAnswer;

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

void set_focus(BoxWindow& box, int focused) {
  if (focused == box.focused) return;
  box.focused = focused;
  box.layout = layout_box(box.request, focused, BoxFrame::None);
  box.stale = true;
  glutPostWindowRedisplay(box.glut_window);
}

// Closes the box and reports the answer; safe inside the box's own callbacks,
// since freeglut destroys a window only at the end of the loop step.
void finish(BoxWindow* box, BoxAnswer answer) {
  auto it = std::find_if(open_boxes.begin(), open_boxes.end(),
                         [box](const auto& b) { return b.get() == box; });
  if (it == open_boxes.end()) return;
  std::unique_ptr<BoxWindow> owned = std::move(*it);
  open_boxes.erase(it);
  glutDestroyWindow(owned->glut_window);
  owned->done(owned->context, answer);
}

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
  draw_picture(box->gl, width_px(*box), height_px(*box));
  glutSwapBuffers();
}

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
  if (x >= 0 && y >= 0) under = box_button_at(box->layout, x / kGlyphWidth_px, y / kGlyphHeight_px);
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
  box->pressed = -1;
}

}  // namespace

void open_box_window(const runtime::BoxRequest& request, BoxDone done, void* context,
                     const BoxWindowSetup& setup) {
  auto box = std::make_unique<BoxWindow>();
  box->request = request;
  box->layout = layout_box(request, 0, BoxFrame::None);
  box->done = done;
  box->context = context;
  const int w = width_px(*box);
  const int h = height_px(*box);
  glutInitWindowSize(w, h);
  glutInitWindowPosition(std::max(0, setup.centre_x_px - w / 2),
                         std::max(0, setup.centre_y_px - h / 2));
  box->glut_window = glutCreateWindow(latin1_from_cp437(request.title).c_str());
  glutDisplayFunc(on_box_display);
  glutReshapeFunc(on_box_reshape);
  glutMouseFunc(on_box_mouse);
  glutKeyboardFunc(setup.keyboard);
  glutSpecialFunc(setup.special);
  const unsigned long x_window = current_x_window();
  fix_x_window_size(x_window, w, h);
  mark_x_dialog(x_window, setup.owner_x_window);
  mark_x_window_owner(x_window);
  open_boxes.push_back(std::move(box));
}

bool box_window_open() {
  return !open_boxes.empty();
}

bool send_key_to_box(const KeyAction& key) {
  if (open_boxes.empty()) return false;
  BoxWindow* box = open_boxes.back().get();
  const BoxKeyResult result = answer_box_key(box_answers(box->request.buttons), box->focused, key);
  if (result.answer) {
    finish(box, *result.answer);
    return true;
  }
  set_focus(*box, result.focused);
  return true;
}

}  // namespace platform
