// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_frontend.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/presenter/box_broker.h"
#include "platform/presenter/key_dispatch.h"
#include "platform/presenter/viewport.h"
#include "platform/presenter/wake_fd.h"
#include "platform/terminal/box_view.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/frame.h"
#include "platform/terminal/key_input.h"
#include "platform/terminal/terminal_io.h"
#include "runtime/doorbell.h"
#include "runtime/key_queue.h"
#include "runtime/process.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"
#include "runtime/secrets.h"

namespace platform {

namespace {

constexpr auto kRestoreWait = std::chrono::milliseconds(200);

// Written by wake_terminal; the input thread sleeps in poll() on it and on
// standard input.
const int wake_fd = open_wake_fd("varnoke-term");

std::atomic<bool> terminal_gone{false};

// ------------------------------------------------------------ drawing

// Everything below is touched only with `output_mutex` held. It is
// recursive because a thread that runs out of memory while drawing ends the
// process through the critical box and then puts the terminal back.
std::recursive_timed_mutex output_mutex;
ColourDepth depth = ColourDepth::Basic16;
TerminalCaps caps;
Frame shown;
bool shown_valid = false;  // false: the next refresh redraws everything
TerminalPen pen;
uint64_t shown_changes = 0;
uint32_t shown_cursor = 0;
uint64_t shown_box_version = 0;
std::shared_ptr<const std::string> shown_title;
bool title_shown = false;
std::optional<TerminalSize> size;
bool size_message_shown = false;
ViewPlace place;  // the part of the screen shown
std::string out;

ViewFit fit_of(const std::optional<TerminalSize>& s) {
  return s ? view_fit(s->columns, s->rows) : ViewFit::TooSmall;
}

void show_size_message() {
  out = caps.blank_screen;
  const std::vector<std::string> lines =
      size ? size_request_lines(size->columns, size->rows) : size_request_lines({}, {});
  for (size_t row0 = 0; row0 < lines.size(); ++row0) {
    append_cursor_move(out, caps, static_cast<int>(row0), 0);
    out += lines[row0];
  }
  write_terminal(out);
}

// The window's caption becomes the terminal's title, where its entry says
// how to set one.
void show_title() {
  std::shared_ptr<const std::string> title = runtime::screen.title.load();
  if (caps.title_start.empty() || (title_shown && title == shown_title)) return;
  shown_title = title;
  title_shown = true;
  out = caps.title_start;
  for (char c : title ? *title : std::string(runtime::kUntitled))
    append_glyph_utf8(out, static_cast<uint8_t>(c));
  out += caps.title_end;
  write_terminal(out);
}

// Set when the terminal's screen may hold anything: the next refresh draws
// it all anew, the title and the size included.
std::atomic<bool> redraw_all{false};

// Draws what changed; the caller holds output_mutex.
void refresh_locked() {
  if (terminal_gone.load()) return;
  if (redraw_all.exchange(false)) {
    size.reset();
    title_shown = false;
  }
  if (take_size_change() || !size) {
    size = terminal_size();
    shown_valid = false;
    size_message_shown = false;
  }
  const ViewFit fit = fit_of(size);
  if (fit == ViewFit::TooSmall) {
    if (!size_message_shown) show_size_message();
    size_message_shown = true;
    return;
  }
  show_title();
  const uint64_t changes = runtime::screen.changes.load(std::memory_order_acquire);
  const uint32_t cursor = runtime::screen.input_cursor.load(std::memory_order_relaxed);
  const uint64_t boxes = box_version();
  if (shown_valid && changes == shown_changes && cursor == shown_cursor &&
      boxes == shown_box_version) {
    return;
  }
  // A terminal smaller than the screen shows the part that holds the cursor
  // (the input cursor, else where text goes next); a move redraws it all.
  runtime::InputCursor at = runtime::unpack_cursor(cursor);
  const bool input = at.shown;
  if (!input) {
    at = runtime::unpack_cursor(runtime::screen.text_cursor.load(std::memory_order_relaxed));
  }
  const ScreenArea before = place.view;
  const ScreenArea view = follow_cursor(place, size->columns, size->rows, at.row0, at.col0, input);
  if (view != before) shown_valid = false;
  Frame frame = frame_of(runtime::screen);
  const OpenBoxes open = open_boxes();
  for (const OpenBox& box : open.boxes) draw_terminal_box(frame, box.request, box.focused, view);
  out.clear();
  if (!shown_valid) {
    out += caps.blank_screen;
    pen = TerminalPen{};
  }
  append_frame_changes(out, shown_valid ? &shown : nullptr, frame, depth, caps, pen, view);
  if (fit == ViewFit::Part && !shown_valid) append_view_status(out, view, size->columns, caps, pen);
  write_terminal(out);
  shown = frame;
  shown_valid = true;
  shown_changes = changes;
  shown_cursor = cursor;
  shown_box_version = open.version;
}

// For the input thread: it must never wait for a drawing thread (which may
// be waiting for a key); what it cannot draw now, the display refresh draws
// (the doorbell rings after every change).
void refresh_if_free() {
  std::unique_lock lock(output_mutex, std::try_to_lock);
  if (lock.owns_lock()) refresh_locked();
}

// ------------------------------------------------------------ keys

// The input thread's own state.
struct Input {
  std::deque<runtime::KeyCode> pasted;  // keys of a paste still to be queued, oldest first
};

// Keys go to the newest open box, if any; true when one took it.
bool send_to_box(const KeyAction& action) {
  if (!press_box_key(action)) return false;
  refresh_if_free();
  return true;
}

void handle_key(const InputKey& key, Input& in) {
  const KeyAction& action = key.action;
  if (key.pasted) {
    // A paste arrives whole: its keys wait for room in the queue, and the
    // control bytes inside it pause or break nothing.
    if (action.kind == KeyAction::Kind::Key) in.pasted.push_back(action.code);
    return;
  }
  if (action.kind == KeyAction::Kind::Key && !in.pasted.empty()) {
    // Keys sent right behind the paste's end follow it; typed keys keep the
    // queue's rule: dropped while a paste still fills it.
    if (key.after_paste) in.pasted.push_back(action.code);
    return;
  }
  dispatch_key(action);
}

// Queues as much of the paste as there is room for; a key taken by the
// program wakes the input thread for the rest.
void deliver_pasted(Input& in) {
  if (runtime::stop_requested()) in.pasted.clear();
  while (!in.pasted.empty()) {
    const runtime::KeyCode key = in.pasted.front();
    if (!send_to_box(KeyAction{KeyAction::Kind::Key, key}) && !runtime::deliver_pasted_key(key)) {
      return;
    }
    in.pasted.front() = runtime::KeyCode{};  // a pasted PIN stays nowhere
    in.pasted.pop_front();
  }
}

// The terminal hung up: ends the run and answers every open box, since no
// key will come; then waits for the end of the process.
// Async-signal-safe: SIGHUP calls it too.
void hang_up() {
  terminal_gone.store(true);
  display_gone();
  runtime::request_end_at_once();
}

[[noreturn]] void terminal_went_away() {
  hang_up();
  for (;;) pause();
}

void handle_keys(const std::vector<InputKey>& keys, Input& in) {
  for (const InputKey& key : keys) handle_key(key, in);
}

void take_wake_ups() {
  drain_wake_fd(wake_fd);
}

// SIGTSTP: the shell gets its terminal back as on the end, then the
// process stops. No drawing thread may write in between.
void stop_for_the_shell() {
  std::unique_lock lock(output_mutex, std::defer_lock);
  (void)lock.try_lock_for(kRestoreWait);
  stop_program_screen();
}

// SIGCONT, after a stop of ours or anyone's: the program's modes come back
// and the whole screen is drawn again.
void continue_after_stop() {
  continue_program_screen();
  redraw_all.store(true);
  runtime::ring_doorbell();
  refresh_if_free();
}

}  // namespace

TerminalOpening open_terminal() {
  if (!stdio_is_terminal()) return TerminalOpening::NotATerminal;
  const std::optional<TerminalCaps> loaded = load_terminal_caps(std::getenv("TERM"));
  if (!loaded) return TerminalOpening::CannotAddressCursor;
  caps = *loaded;
  depth = detect_colour_depth();
  return enter_program_screen(caps) ? TerminalOpening::Opened : TerminalOpening::NotATerminal;
}

void refresh_terminal() {
  std::lock_guard lock(output_mutex);
  refresh_locked();
}

void wake_terminal() {
  ring_wake_fd(wake_fd);
}

void restore_terminal() {
  // A writer stuck on a terminal that no longer reads must not hold up the end.
  std::unique_lock lock(output_mutex, std::defer_lock);
  (void)lock.try_lock_for(kRestoreWait);
  leave_program_screen();
}

void run_terminal_input() {
  mark_ui_thread();
  // A division trap sent from outside shows a critical box, which waits for
  // a key: it must land on a thread other than the one that reads them.
  sigset_t trap;
  sigemptyset(&trap);
  sigaddset(&trap, SIGFPE);
  pthread_sigmask(SIG_BLOCK, &trap, nullptr);
  install_terminal_signal_handlers(hang_up, wake_terminal);
  const bool utf8 =
      locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  std::optional<KeyDecoder> decoder = open_key_decoder(std::getenv("TERM"), utf8);
  if (!decoder) decoder = open_key_decoder("", utf8);  // CSI sequences and characters only
  if (!decoder) terminal_went_away();

  Input in;
  KeyInput input{*decoder, PasteSplitter{}};
  // Both may hold a typed PIN: wiped once their keys are passed on.
  std::vector<InputKey> keys;
  char buffer[256];
  keys.reserve(most_keys_of(sizeof buffer));
  auto last_read = std::chrono::steady_clock::now();
  for (;;) {
    deliver_pasted(in);
    const bool waiting_bytes = key_input_waiting(input);
    // Counted from the last byte read, not from the last wake-up.
    int timeout_ms = -1;
    if (waiting_bytes) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - last_read);
      timeout_ms = static_cast<int>(
          std::max<int64_t>(0, key_input_wait_ms(input) - static_cast<int64_t>(waited.count())));
    }
    std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      terminal_went_away();
    }
    if ((fds[1].revents & POLLIN) != 0) {
      take_wake_ups();
      refresh_if_free();  // a box asked for by the thread that draws, for one
    }
    if (take_stop_request()) stop_for_the_shell();
    if (take_continue()) continue_after_stop();
    runtime::wipe(keys);
    // A lone Esc, a sequence that stopped half-way, or a paste without its end.
    if (ready == 0 && waiting_bytes) {
      key_input_timed_out(input, keys);
      handle_keys(keys, in);
      continue;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) terminal_went_away();
    last_read = std::chrono::steady_clock::now();
    read_key_bytes(input, std::string_view(buffer, static_cast<size_t>(n)), keys);
    runtime::wipe_bytes(buffer, sizeof buffer);
    handle_keys(keys, in);
  }
}

runtime::FrontEnd terminal_front_end() {
  return runtime::FrontEnd{ask_box, refresh_terminal, restore_terminal, wake_terminal};
}

}  // namespace platform
