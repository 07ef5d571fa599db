#include "runtime/process.h"

#include <fpu_control.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "runtime/clock.h"
#include "runtime/box.h"
#include "runtime/errors.h"
#include "runtime/file_system.h"
#include "runtime/key_queue.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"
#include "runtime/streams.h"

namespace runtime {

namespace {

constexpr int kHousekeepingSleepA_ms = 15;
constexpr int kHousekeepingSleepB_ms = 1;
constexpr int kShutdownWait_ms = 16;
constexpr int kClosingPromptPoll_ms = 100;

Frontend frontend;

// The x87 unit computes with the full 64-bit significand; only the
// precision bits change.
void set_extended_precision() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | _FPU_EXTENDED);
  _FPU_SETCW(cw);
}

void on_stop_signal(int) { run_state.exit_requested.store(1, std::memory_order_release); }

void install_signal_handlers() {
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &stop, nullptr);
}

void logic_thread(void (*program)()) {
  set_extended_precision();
  struct sigaction trap {};
  trap.sa_handler = on_arithmetic_trap;
  sigemptyset(&trap.sa_mask);
  sigaction(SIGFPE, &trap, nullptr);
  program();
}

void housekeeping_thread() {
  for (unsigned tick = 0;; ++tick) {
    if (run_state.close_requested.load(std::memory_order_acquire) != 0) shut_down();
    if ((tick & 1u) != 0 && frontend.refresh_display) frontend.refresh_display();
    sleep_ms(kHousekeepingSleepA_ms);
    sleep_ms(kHousekeepingSleepB_ms);
    if (run_state.exit_requested.load(std::memory_order_acquire) != 0) shut_down();
  }
}

}  // namespace

void start_program(void (*program)(), const Frontend& f) {
  frontend = f;
  bind_exit_hook(f.before_exit);
  install_memory_handler();
  ignore_file_signals();
  install_signal_handlers();
  change_to_executable_dir();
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
  run_state.stop_requested.store(1, std::memory_order_release);
  run_state.event_flag.store(1, std::memory_order_release);
  // There is no timer thread in this program: the logic thread alone parks.
  while ((run_state.parked_threads.load(std::memory_order_acquire) & kLogicParked) == 0) {
    sleep_ms(kShutdownWait_ms);
  }
  // Even after a report answered No, whose error is still pending.
  close_all_streams_at_exit();
  if (frontend.before_exit) frontend.before_exit();
  _exit(0);  // the event loop is running on another thread; nothing to flush
}

void end_program() {
  flush_all_streams();
  close_all_streams();
  set_print_region(kRows, kRows);
  move_cursor(kRows, 1);
  print_text(Text(), true);
  print_text("Press any key to continue", false);
  while (take_key(key_queue)) std::this_thread::yield();
  for (;;) {
    sleep_ms(kClosingPromptPoll_ms);
    if (stop_requested()) park_logic_thread();
    if (take_key(key_queue)) break;
  }
  run_state.exit_requested.store(1, std::memory_order_release);
  park_logic_thread();
}

void on_arithmetic_trap(int) { raise_error(kCriticalDivision); }

void request_close() { run_state.close_requested.fetch_or(1, std::memory_order_acq_rel); }

void request_pause() {
  run_state.paused.fetch_or(1, std::memory_order_acq_rel);
  run_state.event_flag.store(1, std::memory_order_release);
}

void request_break() { run_state.exit_requested.store(1, std::memory_order_release); }

}  // namespace runtime
