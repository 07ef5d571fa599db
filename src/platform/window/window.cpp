#include "platform/window/window.h"

// GLEW must come before any other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/presenter/cp437.h"
#include "platform/presenter/key_dispatch.h"
#include "platform/presenter/pc_keys.h"
#include "platform/window/box_window.h"
#include "platform/window/font.h"
#include "platform/window/gl_picture.h"
#include "platform/window/keys.h"
#include "platform/window/picture.h"
#include "platform/window/x_events.h"
#include "runtime/clock.h"
#include "runtime/key_queue.h"
#include "runtime/screen.h"

namespace platform {

using runtime::BoxAnswer;
using runtime::BoxRequest;

namespace {

// The loop looks at the other threads' work every 16 ms while anything
// happens, and every 100 ms once nothing has for half a second: an idle
// screen then costs few wake-ups. Input on the window speeds it up at once.
constexpr int kTick_ms = 16;
constexpr int kIdleTick_ms = 100;
constexpr int kTicksBeforeIdle = 32;
constexpr int kBoxPoll_ms = 10;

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

// A box asked for by another thread; the caller's request lives on its
// stack while it waits.
struct BoxTicket {
  std::atomic<int> state{0};
  const BoxRequest* request = nullptr;
  std::atomic<int> answer{0};
};
enum TicketState { kFree, kFilling, kPosted, kShown, kAnswered };

struct Shared {
  PictureExchange pictures;
  std::array<BoxTicket, 8> tickets;
  std::atomic<std::thread::id> loop_thread{};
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
  int width_px = runtime::kScreenWidth_px;
  int height_px = runtime::kUnopenedHeight_px;  // the size the window keeps
  std::shared_ptr<const std::string> shown_title;
  GlPicture gl;
  KeyTargets targets;
  bool enter_seen = false;       // an Enter key's note was drained in this key callback
  char32_t ctrl_unmodified = 0;  // what the key with Ctrl types without it, noted for this callback
  bool active = false;           // something happened since the last tick
  int quiet_ticks = 0;           // ticks in a row with nothing to do
  bool idle = false;             // the tick chain runs at kIdleTick_ms
  int chain = 0;                 // the live tick chain; older chains end
};

Loop& loop() {
  static Loop* l = new Loop;
  return *l;
}

std::string caption_of(const std::shared_ptr<const std::string>& title) {
  return title ? latin1_from_cp437(*title) : std::string("Untitled");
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

void on_tick(int chain);

// Back to fast ticks: a new chain starts, the slow one ends when it fires.
void wake_ticks() {
  Loop& l = loop();
  l.active = true;
  if (!l.idle) return;
  l.idle = false;
  l.quiet_ticks = 0;
  glutTimerFunc(kTick_ms, on_tick, ++l.chain);
}

void act_on_key(const KeyAction& action) {
  wake_ticks();
  dispatch_key(action, loop().targets);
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
  draw_picture(l.gl, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
  glutSwapBuffers();
}

// A resized window goes back to the screen's size.
void on_reshape(int w, int h) {
  const Loop& l = loop();
  if (w != l.width_px || h != l.height_px) glutReshapeWindow(l.width_px, l.height_px);
}

void on_box_answered(void* context, BoxAnswer answer) {
  auto* ticket = static_cast<BoxTicket*>(context);
  ticket->answer.store(static_cast<int>(answer), std::memory_order_relaxed);
  ticket->state.store(kAnswered, std::memory_order_release);
}

void open_requested_boxes() {
  for (BoxTicket& ticket : shared().tickets) {
    if (ticket.state.load(std::memory_order_acquire) != kPosted) continue;
    ticket.state.store(kShown, std::memory_order_relaxed);
    Loop& l = loop();
    l.active = true;
    glutSetWindow(l.main_window);
    BoxWindowSetup setup;
    setup.keyboard = on_keyboard;
    setup.special = on_special;
    setup.owner_x_window = l.main_x_window;
    setup.centre_x_px = glutGet(GLUT_WINDOW_X) + l.width_px / 2;
    setup.centre_y_px = glutGet(GLUT_WINDOW_Y) + l.height_px / 2;
    open_box_window(*ticket.request, on_box_answered, &ticket, setup);
  }
}

void take_close_requests() {
  unsigned long x_window = 0;
  while (take_close_request(x_window)) {
    // The close button of a box does nothing.
    loop().active = true;
    if (x_window == loop().main_x_window) dispatch_close(loop().targets);
  }
}

// Follows the screen's size and title, which the program sets.
void follow_screen_setup() {
  Loop& l = loop();
  const int height = runtime::screen.height_px.load(std::memory_order_relaxed);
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
  if ((x.middle.load(std::memory_order_acquire) & kFresh) == 0) return;
  x.front = x.middle.exchange(x.front, std::memory_order_acq_rel) & kSlotMask;
  Loop& l = loop();
  l.active = true;
  glutSetWindow(l.main_window);
  upload_picture(l.gl, x.slots[x.front]);
  glutPostRedisplay();
}

void on_tick(int chain) {
  Loop& l = loop();
  if (chain != l.chain) return;  // superseded by a faster chain
  open_requested_boxes();
  drain_key_notes(on_key_note);
  take_close_requests();
  follow_screen_setup();
  take_new_picture();
  if (l.active || box_window_open()) {
    l.quiet_ticks = 0;
  } else if (l.quiet_ticks < kTicksBeforeIdle) {
    ++l.quiet_ticks;
  }
  l.active = false;
  l.idle = l.quiet_ticks >= kTicksBeforeIdle;
  glutTimerFunc(l.idle ? kIdleTick_ms : kTick_ms, on_tick, l.chain);
}

BoxAnswer write_box_to_stderr(const BoxRequest& box) {
  std::fprintf(stderr, "[%s]\n", box.title.c_str());
  for (const auto& line : box.lines) std::fprintf(stderr, "%s\n", line.c_str());
  return BoxAnswer::NotShown;
}

}  // namespace

void run_window(const WindowEvents& events) {
  Loop& l = loop();
  l.targets = KeyTargets{send_key_to_box, events.pause, events.brk, events.close_button};
  char* argv[] = {program_invocation_short_name, nullptr};
  int argc = 1;
  glutInitErrorFunc(on_glut_error);
  glutInit(&argc, argv);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);

  l.height_px = runtime::screen.height_px.load(std::memory_order_relaxed);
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
  install_x_hooks();
  l.main_x_window = current_x_window();
  fix_x_window_size(l.main_x_window, l.width_px, l.height_px);
  mark_x_window_owner(l.main_x_window);

  glutDisplayFunc(on_display);
  glutReshapeFunc(on_reshape);
  glutKeyboardFunc(on_keyboard);
  glutSpecialFunc(on_special);
  shared().loop_thread.store(std::this_thread::get_id());
  take_new_picture();
  glutTimerFunc(kTick_ms, on_tick, loop().chain);
  glutMainLoop();
  std::fflush(nullptr);
  _exit(0);  // the loop never ends by itself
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
}

BoxAnswer show_window_box(const BoxRequest& box) {
  if (shared().loop_thread.load() == std::this_thread::get_id()) return write_box_to_stderr(box);
  for (BoxTicket& ticket : shared().tickets) {
    int expected = kFree;
    if (!ticket.state.compare_exchange_strong(expected, kFilling)) continue;
    ticket.request = &box;
    ticket.state.store(kPosted, std::memory_order_release);
    while (ticket.state.load(std::memory_order_acquire) != kAnswered) {
      runtime::sleep_ms(kBoxPoll_ms);
    }
    const auto answer = static_cast<BoxAnswer>(ticket.answer.load(std::memory_order_relaxed));
    ticket.request = nullptr;
    ticket.state.store(kFree, std::memory_order_release);
    return answer;
  }
  return write_box_to_stderr(box);
}

}  // namespace platform
