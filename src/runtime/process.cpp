// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/process.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <thread>

#include "runtime/clock.h"
#include "runtime/doorbell.h"
#include "runtime/errors.h"
#include "runtime/file_system.h"
#include "runtime/key_queue.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"
#include "runtime/statements.h"
#include "runtime/streams.h"

namespace runtime {

namespace {

// The closing prompt takes no key sooner than this after it is shown.
constexpr int kClosingPromptWait_ms = 100;
// The least time between two pictures of the screen.
constexpr int kRefreshGap_ms = 8;

// On x86 the x87 unit computes with the full 64-bit significand; only the
// precision bits change. Other processors have no such control word:
// nothing is set there, and their single and double precision give the
// same stored results for the program's small integers and tenths. The
// rounding direction stays at its default (nearest, ties to even) on all.
void set_extended_precision() {
#if defined(__i386__) || defined(__x86_64__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | _FPU_EXTENDED);
  _FPU_SETCW(cw);
#endif
}

// Handlers only set flags and ring the doorbell; the housekeeping thread
// does the rest.
void on_interrupt_signal(int) {
  const int saved_errno = errno;
  request_break();
  errno = saved_errno;
}

void on_end_signal(int) {
  const int saved_errno = errno;
  request_end_at_once();
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void install_signal_handlers() {
  install(SIGINT, on_interrupt_signal);
  install(SIGTERM, on_end_signal);
  install(SIGHUP, on_end_signal);
}

bool end_requested() {
  return run_state.close_requested.load(std::memory_order_acquire) != 0 ||
         run_state.exit_requested.load(std::memory_order_acquire) != 0;
}

bool logic_parked() {
  return (run_state.parked_threads.load(std::memory_order_acquire) & kLogicParked) != 0;
}

uint32_t critical_error_raised() {
  return run_state.critical_error.load(std::memory_order_acquire);
}

// Asks the housekeeping thread for a critical end; the first number asked
// for is the one shown. Async-signal-safe.
void request_critical_end(ErrorNumber number) {
  uint32_t none = 0;
  run_state.critical_error.compare_exchange_strong(none, static_cast<uint32_t>(number_of(number)));
  ring_doorbell();
}

// SIGFPE: the critical box "Division by zero", then exit 0. The handler only
// sets a flag and rings; the housekeeping thread shows the box, as the
// interrupted thread may hold the allocator's or a box's lock. A trap that
// the processor raised for a division (si_code > 0; a signal sent with kill
// has si_code <= 0) must not return, or the division runs again at once:
// the logic thread, the only thread that takes SIGFPE, then marks itself
// parked and sleeps in pause() until the process ends. It never runs another
// instruction of the program; the division it stopped at is the program's
// own and holds no lock of the run-time, so the housekeeping thread can
// write the streams out and show the box.
void on_arithmetic_trap(int, siginfo_t* info, void*) {
  const int saved_errno = errno;
  request_critical_end(ErrorNumber::DivisionByZero);
  if (info != nullptr && info->si_code > 0) {
    run_state.parked_threads.fetch_or(kLogicParked, std::memory_order_acq_rel);
    ring_doorbell();
    for (;;) pause();
  }
  errno = saved_errno;
}

void logic_thread(void (*program)()) {
  set_extended_precision();
  struct sigaction trap {};
  trap.sa_sigaction = on_arithmetic_trap;
  sigemptyset(&trap.sa_mask);
  trap.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGFPE, &trap, nullptr);
  program();
}

// The first step of every end: the logic thread parks at its next statement
// or wherever it waits, and the front-end's own thread looks again.
void tell_the_logic_to_stop() {
  run_state.stop_requested.store(1, std::memory_order_seq_cst);  // see show_report
  run_state.event_flag.store(1, std::memory_order_release);
  ring_doorbell();
  wake_front_end();
}

// Housekeeping thread: the end after a critical error raised in a signal
// handler. The logic thread stops where it touches no stream (parked, or
// waiting on a report, which stays open under the critical box); the held
// bytes go to the files, then the box, then exit 0.
[[noreturn]] void end_with_critical_box(int32_t number) {
  tell_the_logic_to_stop();
  sleep_until([] { return logic_parked() || run_state.logic_in_report.load() != 0; });
  close_all_streams_at_exit();
  refresh_front_end();  // the screen as the logic left it
  raise_critical(number);
}

// Asleep until the doorbell rings: then an end request starts the shutdown,
// and a changed screen is drawn (the refresh is cheap when nothing changed).
// A burst of changes, such as a whole screen being written, is drawn at most
// once per kRefreshGap_ms, so that drawing does not take the processor from
// the writing; a change after a quiet spell is drawn at once.
void housekeeping_thread() {
  auto last_drawn = std::chrono::steady_clock::now() - std::chrono::milliseconds(kRefreshGap_ms);
  uint64_t drawn_changes = 0;
  for (;;) {
    const uint32_t seen = doorbell_rings();
    if (const uint32_t critical = critical_error_raised()) {
      end_with_critical_box(static_cast<int32_t>(critical));
    }
    if (end_requested()) shut_down();
    const uint64_t changes = screen.changes.load(std::memory_order_acquire);
    if (changes != drawn_changes) {
      const auto since = std::chrono::steady_clock::now() - last_drawn;
      const auto wait_ms =
          kRefreshGap_ms - std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
      if (wait_ms > 0) {
        wait_for_doorbell(seen, static_cast<int>(wait_ms));
        continue;
      }
      drawn_changes = changes;
      last_drawn = std::chrono::steady_clock::now();
    }
    // Also for what the screen's count does not cover (a box, a resize).
    refresh_front_end();
    wait_for_doorbell(seen);
  }
}

}  // namespace

void start_program(void (*program)(), const FrontEnd& front_end) {
  bind_front_end(front_end);
  install_memory_handler();
  ignore_file_signals();
  install_signal_handlers();
  std::thread(logic_thread, program).detach();
  // The arithmetic trap belongs to the logic thread: every thread started
  // from here on (housekeeping, the front-end's own) leaves a SIGFPE sent
  // to the process to it.
  sigset_t trap;
  sigemptyset(&trap);
  sigaddset(&trap, SIGFPE);
  pthread_sigmask(SIG_BLOCK, &trap, nullptr);
  std::thread(housekeeping_thread).detach();
}

void shut_down() {
  tell_the_logic_to_stop();
  // There is no timer thread in this program: the logic thread alone parks.
  // A critical error raised meanwhile still shows its box.
  sleep_until([] { return logic_parked() || critical_error_raised() != 0; });
  if (const uint32_t critical = critical_error_raised()) {
    end_with_critical_box(static_cast<int32_t>(critical));
  }
  // Even after a report answered No, whose error is still pending.
  close_all_streams_at_exit();
  run_exit_hook();
  // The event loop is running on another thread; nothing to flush.
  _exit(run_state.exit_code.load(std::memory_order_acquire));
}

void end_program() {
  flush_all_streams();
  close_all_streams();
  set_print_region(kRows, kRows);
  move_cursor(kRows, 1);
  print_text(Text(), true);
  print_text("Press any key to continue", false);
  while (take_key(key_queue)) std::this_thread::yield();
  sleep_ms(kClosingPromptWait_ms);
  sleep_until([] { return stop_requested() || take_key(key_queue).has_value(); });
  if (stop_requested()) park_logic_thread();
  run_state.exit_requested.store(1, std::memory_order_release);
  ring_doorbell();
  park_logic_thread();
}

void request_close() {
  run_state.close_requested.fetch_or(1, std::memory_order_acq_rel);
  ring_doorbell();
}

void request_pause() {
  run_state.paused.fetch_or(1, std::memory_order_acq_rel);
  run_state.event_flag.store(1, std::memory_order_release);
  ring_doorbell();
}

void request_break() {
  run_state.exit_requested.store(1, std::memory_order_release);
  ring_doorbell();
}

void request_end_at_once() {
  run_state.end_at_once.store(1, std::memory_order_release);
  run_state.exit_requested.store(1, std::memory_order_release);
  ring_doorbell();
}

void request_end_without_display() {
  run_state.exit_code.store(1, std::memory_order_release);
  request_end_at_once();
}

}  // namespace runtime
