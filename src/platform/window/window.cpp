// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/window.h"

// GLEW must come before any other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/presenter/cp437.h"
#include "platform/presenter/key_dispatch.h"
#include "platform/presenter/pc_keys.h"
#include "platform/presenter/wake_fd.h"
#include "platform/window/box_window.h"
#include "platform/window/font.h"
#include "platform/window/gl_picture.h"
#include "platform/window/keys.h"
#include "platform/window/picture.h"
#include "platform/window/window_scale.h"
#include "platform/window/x_desktop.h"
#include "platform/window/x_events.h"
#include "platform/window/x_identity.h"
#include "runtime/doorbell.h"
#include "runtime/key_queue.h"
#include "runtime/process.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"

namespace platform {

namespace {

// The loop sleeps in poll() on the X connection and on a wake-up
// descriptor that the other threads write when they have work for it (a new
// picture, a box opened or answered, a stop): with nothing happening it
// never wakes.

// ---------------------------------------------------------------------------
// Shared with other threads. Allocated once and never destroyed, so that a
// thread still running while the process ends never meets a destroyed object.

// Triple buffer: the display refresh draws into `back`, the loop shows
// `front`, and they swap through `middle`, whose kFresh bit says that it
// holds a picture the loop has not taken yet.
struct PictureExchange {
  std::array<Picture, 3> slots;
  std::atomic<uint8_t> middle{1};
  uint8_t back = 0;            // display refresh only
  uint8_t front = 2;           // event loop only
  bool built = false;          // display refresh only
  uint64_t built_changes = 0;  // display refresh only
};
constexpr uint8_t kFresh = 4;
constexpr uint8_t kSlotMask = 3;

struct Shared {
  PictureExchange pictures;
  int wake_fd = open_wake_fd("varnoke");
};

Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

// ---------------------------------------------------------------------------
// Event-loop thread only.

struct Loop {
  int main_window = 0;
  unsigned long main_x_window = 0;
  int scale = 1;  // window pixels per screen pixel
  int width_px = runtime::kScreenWidth_px;
  int height_px = runtime::kUnopenedHeight_px;  // the size the window keeps, scaled
  std::shared_ptr<const std::string> shown_title;
  GlPicture gl;
  bool enter_seen = false;       // an Enter key's note was drained in this key callback
  char32_t ctrl_unmodified = 0;  // what the key with Ctrl types without it, noted for this callback
  bool active = false;           // the last look at the other threads' work found some
  bool window_gone = false;      // another client destroyed the main window
  uint64_t boxes_version = 0;    // of the broker's open boxes that the box windows show
};

Loop& loop() {
  static Loop* l = new Loop;
  return *l;
}

std::string caption_of(const std::shared_ptr<const std::string>& title) {
  return title ? latin1_from_cp437(*title) : std::string(runtime::kUntitled);
}

// freeglut carries on after an error handler returns, so this one ends the
// process itself, with freeglut's own wording and exit code.
void on_glut_error(const char* format, va_list args) {
  std::fprintf(stderr, "freeglut (%s): ", program_invocation_short_name);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(nullptr);
  _exit(1);
}

// Async-signal-safe; any thread.
void wake_loop() {
  ring_wake_fd(shared().wake_fd);
}

void act_on_key(const KeyAction& action) {
  loop().active = true;
  dispatch_key(action);
}

void on_key_note(const XKeyNote& note) {
  if (note.kind == XKeyNote::Kind::EnterKey) {
    loop().enter_seen = true;
    return;
  }
  if (note.kind == XKeyNote::Kind::CtrlCharacter) {
    loop().ctrl_unmodified = note.unmodified;
    return;
  }
  act_on_key(translate_raw_key(note.raw, note.mods));
}

// Keys that X delivered before this one and freeglut dropped go first.
void take_notes_before_key() {
  loop().enter_seen = false;
  loop().ctrl_unmodified = 0;
  drain_key_notes(on_key_note);
}

void on_keyboard(unsigned char key, int, int) {
  const Modifiers mods = modifiers_from_glut(glutGetModifiers());
  take_notes_before_key();
  act_on_key(translate_character_key(key, mods, key == kEnterCode && loop().enter_seen,
                                     loop().ctrl_unmodified));
}

void on_special(int key, int, int) {
  const Modifiers mods = modifiers_from_glut(glutGetModifiers());
  take_notes_before_key();
  act_on_key(translate_special_key(key, mods));
}

void on_display() {
  const Loop& l = loop();
  draw_picture(l.gl, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT), l.scale);
  glutSwapBuffers();
}

// A resized window goes back to the screen's size.
void on_reshape(int w, int h) {
  const Loop& l = loop();
  if (w != l.width_px || h != l.height_px) glutReshapeWindow(l.width_px, l.height_px);
}

// The box windows follow the broker's open boxes.
void follow_boxes() {
  Loop& l = loop();
  if (box_version() == l.boxes_version) return;
  const OpenBoxes open = open_boxes();
  l.boxes_version = open.version;
  l.active = true;
  glutSetWindow(l.main_window);
  BoxWindowSetup setup;
  setup.keyboard = on_keyboard;
  setup.special = on_special;
  setup.owner_x_window = l.main_x_window;
  setup.centre_x_px = glutGet(GLUT_WINDOW_X) + l.width_px / 2;
  setup.centre_y_px = glutGet(GLUT_WINDOW_Y) + l.height_px / 2;
  setup.scale = l.scale;
  show_open_boxes(open, setup);
}

// Nobody can answer a box any more. Called by Xlib on the loop thread,
// which then waits for the shutdown. The exit code is set before the open
// boxes are answered: a report answered No ends the run at once, and that
// end must already see it.
void on_display_lost() {
  runtime::request_end_without_display();
  display_gone();
}

void take_close_requests() {
  unsigned long x_window = 0;
  bool destroyed = false;
  while (take_close_request(x_window, destroyed)) {
    // The close button of a box does nothing.
    loop().active = true;
    if (x_window != loop().main_x_window) continue;
    // A main window destroyed by another client counts as its close button;
    // nothing is drawn into it any more.
    if (destroyed) loop().window_gone = true;
    runtime::request_close();
  }
}

// Follows the screen's size and title, which the program sets.
void follow_screen_setup() {
  Loop& l = loop();
  if (l.window_gone) return;
  const int height = runtime::screen.height_px.load(std::memory_order_relaxed) * l.scale;
  if (height > 0 && height != l.height_px) {
    l.height_px = height;
    glutSetWindow(l.main_window);
    glutReshapeWindow(l.width_px, l.height_px);
    fix_x_window_size(l.main_x_window, l.width_px, l.height_px);
  }
  std::shared_ptr<const std::string> title = runtime::screen.title.load();
  if (title != l.shown_title) {
    l.shown_title = title;
    glutSetWindow(l.main_window);
    glutSetWindowTitle(caption_of(title).c_str());
  }
}

void take_new_picture() {
  PictureExchange& x = shared().pictures;
  if (loop().window_gone) return;
  if ((x.middle.load(std::memory_order_acquire) & kFresh) == 0) return;
  x.front = x.middle.exchange(x.front, std::memory_order_acq_rel) & kSlotMask;
  Loop& l = loop();
  l.active = true;
  glutSetWindow(l.main_window);
  upload_picture(l.gl, x.slots[x.front]);
  glutPostRedisplay();
}

// The other threads' work and the notes the X hooks took; true when there
// was any (its results, such as a redisplay, are then due).
bool take_work() {
  Loop& l = loop();
  l.active = false;
  follow_boxes();
  drain_key_notes(on_key_note);
  take_close_requests();
  follow_screen_setup();
  take_new_picture();
  return l.active;
}

// Sleeps until the X connection or the wake-up descriptor has something.
// Events that Xlib already read into its queue count as something.
void sleep_for_events() {
  if (x_events_pending()) return;
  std::array<pollfd, 2> fds{{{x_connection_fd(), POLLIN, 0}, {shared().wake_fd, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), -1) > 0 && (fds[1].revents & POLLIN) != 0) {
    drain_wake_fd(shared().wake_fd);
  }
}

// freeglut is called only when there is work: its own loop would do the
// same, but cannot be woken by another thread.
[[noreturn]] void run_event_loop() {
  for (;;) {
    glutMainLoopEvent();  // the X events that are there, then the redisplays due
    if (take_work()) continue;
    sleep_for_events();
  }
}

}  // namespace

void run_window(std::optional<int> scale) {
  Loop& l = loop();
  const DesktopFacts desktop = read_desktop_facts();
  const char* gdk_scale = std::getenv("GDK_SCALE");
  l.scale = choose_window_scale(
      ScaleHints{scale, gdk_scale ? std::optional<std::string_view>(gdk_scale) : std::nullopt,
                 desktop.xft_dpi, desktop.screen_width_px, desktop.screen_height_px});
  l.width_px = runtime::kScreenWidth_px * l.scale;
  char* argv[] = {program_invocation_short_name, nullptr};
  int argc = 1;
  glutInitErrorFunc(on_glut_error);
  glutInit(&argc, argv);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);

  l.height_px = runtime::screen.height_px.load(std::memory_order_relaxed) * l.scale;
  l.shown_title = runtime::screen.title.load();
  glutInitWindowSize(l.width_px, l.height_px);
  glutInitWindowPosition(0, 0);
  l.main_window = glutCreateWindow(caption_of(l.shown_title).c_str());
  const GLenum glew = glewInit();
  if (glew != GLEW_OK) {
    std::fprintf(stderr, "%s: cannot load OpenGL: %s\n", program_invocation_short_name,
                 reinterpret_cast<const char*>(glewGetErrorString(glew)));
    std::fflush(nullptr);
    _exit(1);
  }
  install_x_hooks(on_display_lost);
  l.main_x_window = current_x_window();
  watch_x_window(l.main_x_window);
  fix_x_window_size(l.main_x_window, l.width_px, l.height_px);
  mark_x_window_owner(l.main_x_window);
  name_x_window(l.main_x_window);

  glutDisplayFunc(on_display);
  glutReshapeFunc(on_reshape);
  glutKeyboardFunc(on_keyboard);
  glutSpecialFunc(on_special);
  mark_ui_thread();
  take_new_picture();
  run_event_loop();
}

void refresh_window_picture() {
  PictureExchange& x = shared().pictures;
  const uint64_t changes = runtime::screen.changes.load(std::memory_order_acquire);
  if (x.built && changes == x.built_changes) return;
  x.built = true;
  x.built_changes = changes;
  render_picture(capture_screen(runtime::screen), kFont, x.slots[x.back]);
  x.back = x.middle.exchange(static_cast<uint8_t>(x.back | kFresh), std::memory_order_acq_rel) &
           kSlotMask;
  wake_loop();
}

void wake_window() {
  wake_loop();
}

runtime::FrontEnd window_front_end() {
  return runtime::FrontEnd{ask_box, refresh_window_picture, nullptr, wake_window};
}

}  // namespace platform
