// SPDX-License-Identifier: GPL-2.0-or-later
// A small program for the window tests. It opens the window through the
// platform API and then, on a logic thread, echoes on standard output each
// key code it takes from the key queue ("key CH SCAN") and each request the
// window made of the run ("close", "pause", "break"), taken back from the
// run state as it comes. Commands arrive on standard input,
// one a line:
//   open          open the screen and write the known text (probe_screen.h)
//   title TEXT    set the window title
//   box yesno     show the report box for error 9 at line 46, then "box ANSWER"
//   box ok        show the critical box "Critical Error #2", then "box ANSWER"
//   input         run the line editor, then "line HEX" with the answer's bytes
//   quit          end with exit code 0 (so does the end of standard input)
// Option: --title TEXT sets the title before the window exists.

#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/window/window.h"
#include "probe_screen.h"
#include "runtime/clock.h"
#include "runtime/doorbell.h"
#include "runtime/errors.h"
#include "runtime/key_queue.h"
#include "runtime/line_editor.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"

namespace {

// One write per line, so that lines from different threads never mix.
void say(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  n = std::min(n, static_cast<int>(sizeof line) - 2);
  line[n] = '\n';
  ssize_t ignored = write(1, line, static_cast<size_t>(n) + 1);
  (void)ignored;
}

[[noreturn]] void quit() {
  std::fflush(nullptr);
  _exit(0);
}

void write_known_screen() {
  using namespace runtime;
  open_screen();
  set_text_size(80, 30);
  clear_screen();
  set_palette_entry(0, probe::kBackgroundLevels);
  set_foreground(probe::kHeadingColour);
  move_cursor(probe::kHeadingRow1, 1);
  print_text(Text(std::string(probe::kHeading)), false);
  // The code table goes straight into the cells: print_text gives byte 7 a
  // meaning of its own.
  for (int code = 0; code < 256; ++code) {
    screen.cells[static_cast<size_t>((probe::kCodeTableRow1 - 1) * kColumns + code)].store(
        pack_cell(Cell{static_cast<uint8_t>(code), probe::code_table_fg(code), 0}));
  }
  screen.changes.fetch_add(1, std::memory_order_release);
  set_foreground(probe::kSentenceColour);
  move_cursor(probe::kSentenceRow1, 1);
  print_text(Text(std::string(probe::kSentence)), false);
  set_foreground(probe::kBottomColour);
  move_cursor(probe::kBottomRow1, probe::kBottomCol1);
  print_text(Text(std::string(probe::kBottom)), false);
}

const char* answer_name(runtime::BoxAnswer a) {
  switch (a) {
    case runtime::BoxAnswer::Yes:
      return "Yes";
    case runtime::BoxAnswer::No:
      return "No";
    case runtime::BoxAnswer::Ok:
      return "Ok";
    case runtime::BoxAnswer::NotShown:
      return "NotShown";
  }
  return "?";
}

void run_command(const std::string& command) {
  if (command == "open") {
    write_known_screen();
    say("opened");
  } else if (command.rfind("title ", 0) == 0) {
    runtime::set_window_title(runtime::Text(command.substr(6)));
    say("titled");
  } else if (command == "box yesno") {
    say("box %s", answer_name(runtime::show_box(runtime::report_box(9, 46))));
  } else if (command == "box ok") {
    say("box %s", answer_name(runtime::show_box(runtime::critical_box(502))));
  } else if (command == "input") {
    runtime::Text answer;
    runtime::input_line(answer, runtime::InputForm::WholeLine, true);
    std::string hex;
    for (unsigned char c : answer.bytes) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", c);
      hex += byte;
    }
    say("line %s", hex.c_str());
  } else if (command == "quit") {
    quit();
  } else {
    say("unknown command %s", command.c_str());
  }
}

void logic_thread() {
  say("ready");
  std::string input;
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 0) > 0) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) quit();
      input.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
        std::string command = input.substr(0, nl);
        input.erase(0, nl + 1);
        run_command(command);
      }
    }
    while (auto key = runtime::take_key(runtime::key_queue)) say("key %d %d", key->ch, key->scan);
    runtime::sleep_ms(5);
  }
}

// The window's requests set flags of the run state; each is said and taken
// back at once, so that the next one is seen again. A thread of its own,
// since the logic thread waits in an open box.
void requests_thread() {
  using runtime::run_state;
  for (;;) {
    runtime::sleep_until([] {
      return run_state.close_requested.load() != 0 || (run_state.paused.load() & 1u) != 0 ||
             run_state.exit_requested.load() != 0;
    });
    if (run_state.close_requested.exchange(0) != 0) say("close");
    if ((run_state.paused.fetch_and(static_cast<uint8_t>(~1u)) & 1u) != 0) say("pause");
    if (run_state.exit_requested.exchange(0) != 0) say("break");
  }
}

void refresh_thread() {
  for (;;) {
    platform::refresh_window_picture();
    runtime::sleep_ms(32);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--title") == 0) {
    runtime::set_window_title(runtime::Text(argv[2]));
  }
  runtime::bind_front_end(platform::window_front_end());
  std::thread(logic_thread).detach();
  std::thread(refresh_thread).detach();
  std::thread(requests_thread).detach();
  platform::run_window();
}
