// SPDX-License-Identifier: GPL-2.0-or-later
// The arithmetic trap in a started program: whatever the logic thread is
// doing when SIGFPE comes, the critical box "Division by zero" is shown, the
// held bytes of the streams reach their files and the process exits 0. Each
// case runs in a process of its own, which ends itself with SIGALRM (and so
// fails the case) if it hangs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/front_end.h"
#include "runtime/key_queue.h"
#include "runtime/line_editor.h"
#include "runtime/process.h"
#include "runtime/run_state.h"
#include "runtime/statements.h"
#include "runtime/streams.h"
#include "runtime/temp_dir.h"
#include "support/thread_state.h"

namespace {

// A process that hangs is ended by SIGALRM after this long.
constexpr unsigned kHangLimit_s = 20;

std::atomic<bool> logic_ready{false};
std::atomic<pid_t> logic_tid{0};
std::string held_file;  // where the busy program's stream writes
const std::string kHeldBytes = "bytes held by the stream when the trap came\n";

void write_err(const std::string& s) {
  runtime::write_all(STDERR_FILENO, s.data(), s.size());
}

// Shows boxes on standard error. Like a front-end, it copies the box into
// memory of its own, taking the allocator's lock for a block this large. A
// report is never answered: the user has walked away.
runtime::BoxAnswer allocating_presenter(const runtime::BoxRequest& box) {
  auto copy = std::make_unique<char[]>(64 * 1024);
  std::string text = "[" + box.title + "]\n";
  for (const auto& line : box.lines) text += line + "\n";
  std::memcpy(copy.get(), text.data(), text.size());
  write_err(std::string(copy.get(), text.size()));
  if (box.buttons == runtime::BoxButtons::YesNo) {
    logic_ready = true;
    for (;;) pause();
  }
  return runtime::BoxAnswer::Ok;
}

using testsupport::thread_asleep;

void waiting_for_a_key() {
  logic_tid = static_cast<pid_t>(syscall(SYS_gettid));
  logic_ready = true;
  runtime::Text answer;
  runtime::input_line(answer, runtime::InputForm::WholeLine, true);
  if (runtime::stop_requested()) runtime::park_logic_thread();
  write_err("the line editor returned without a stop\n");
  runtime::park_logic_thread();
}

// Statements that do little but allocate and free, so that the trap most
// likely lands inside the allocator; an output stream holds bytes all along.
void allocating_in_a_loop() {
  runtime::open_stream(runtime::Text(held_file), runtime::StreamMode::Output, 1);
  runtime::write_text(1, runtime::Text(kHeldBytes));
  runtime::after(1);
  std::vector<std::unique_ptr<char[]>> blocks(16);
  for (uint32_t i = 0;; ++i) {
    const size_t size = 2048 + (i * 7919u) % 60000u;
    blocks[i % blocks.size()] = std::make_unique<char[]>(size);
    blocks[i % blocks.size()][size - 1] = static_cast<char>(i);
    if (i == 1000) logic_ready = true;
    runtime::after(2);
  }
}

// An error report that nobody answers.
void waiting_on_a_report() {
  runtime::raise_error(runtime::ErrorNumber::SubscriptOutOfRange);
  runtime::after(46);
  write_err("the report returned\n");
  runtime::park_logic_thread();
}

// A division the processor refuses: the handler must not return to it.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((no_sanitize("undefined"))) int divide(int a, int b) {
  return a / b;
}

void dividing_by_zero() {
  volatile int dividend = 1000;
  volatile int zero = 0;
  volatile int result = divide(dividend, zero);
  write_err("the division went on: " + std::to_string(result) + "\n");
  runtime::park_logic_thread();
}
#endif

struct TrapCase {
  const char* what;
  void (*program)();
  bool sent_from_outside;           // kill(); otherwise the program traps by itself
  void (*before_trap)() = nullptr;  // a request made just before the trap
};

const TrapCase kTrapCases[] = {
    {"waiting for a key", waiting_for_a_key, true},
    {"allocating in a loop", allocating_in_a_loop, true},
    {"with a report open", waiting_on_a_report, true},
    // The shutdown waits for the report to be answered; the trap does not.
    {"with a report open and a break waiting", waiting_on_a_report, true, runtime::request_break},
#if defined(__x86_64__) || defined(__i386__)
    {"a real division by zero", dividing_by_zero, false},
#endif
};

[[noreturn]] void run_and_trap(const TrapCase& c) {
  alarm(kHangLimit_s);
  runtime::start_program(c.program, runtime::FrontEnd{.show_box = allocating_presenter});
  if (c.sent_from_outside) {
    while (!logic_ready.load()) runtime::sleep_ms(1);
    if (logic_tid.load() != 0) {
      while (!thread_asleep(logic_tid.load())) runtime::sleep_ms(1);
    }
    if (c.before_trap) c.before_trap();
    runtime::sleep_ms(5);
    ::kill(::getpid(), SIGFPE);
  }
  for (;;) pause();
}

TEST(ArithmeticTrap, ShowsTheCriticalBoxAndExitsZeroFromAnyState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The case runs again from its start in the child process, which must
  // write where this one looks.
  std::optional<testing_files::TempDir> dir;
  if (const char* given = std::getenv("VARNOKE_TRAP_TEST_FILE")) {
    held_file = given;
  } else {
    dir.emplace();
    held_file = *dir / "held.txt";
    ::setenv("VARNOKE_TRAP_TEST_FILE", held_file.c_str(), 1);
  }
  for (const TrapCase& c : kTrapCases) {
    SCOPED_TRACE(c.what);
    // A trap inside the allocator deadlocked only now and then: several runs.
    const int runs = c.program == allocating_in_a_loop ? 5 : 1;
    for (int run = 0; run < runs; ++run) {
      std::remove(held_file.c_str());
      EXPECT_EXIT(run_and_trap(c), ::testing::ExitedWithCode(0),
                  "\\[Critical Error\\]\nDivision by zero\n");
      if (c.program == allocating_in_a_loop) {
        EXPECT_EQ(testing_files::read_file(held_file), kHeldBytes) << "held bytes lost";
      }
    }
  }
  ::unsetenv("VARNOKE_TRAP_TEST_FILE");
}

}  // namespace
