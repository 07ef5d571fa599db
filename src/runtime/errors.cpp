// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/errors.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <new>
#include <string>

#include "runtime/doorbell.h"
#include "runtime/run_state.h"
#include "runtime/streams.h"

namespace runtime {

bool is_critical(int32_t number) {
  return number == number_of(ErrorNumber::DivisionByZero) ||
         number == number_of(ErrorNumber::OutOfMemory) ||
         (number >= number_of(ErrorNumber::TextOutOfMemory) &&
          number <= number_of(ErrorNumber::LastOutOfMemory));
}

BoxRequest critical_box(int32_t number) {
  BoxRequest box;
  box.buttons = BoxButtons::Ok;
  if (number == number_of(ErrorNumber::DivisionByZero)) {
    box.title = "Critical Error";
    box.lines = {"Division by zero"};
  } else {
    int pool = number == number_of(ErrorNumber::OutOfMemory) ? 1 : number - 500;
    box.title = "Critical Error #" + std::to_string(pool);
    box.lines = {"Out of memory"};
  }
  return box;
}

BoxRequest report_box(uint32_t number, uint32_t line) {
  BoxRequest box;
  box.buttons = BoxButtons::YesNo;
  box.title = "Unhandled Error #" + std::to_string(number);
  auto message = error_message(number);
  box.lines = {"Line:" + std::to_string(line),
               std::string(message ? *message : std::string_view("Unprintable error")),
               "Continue?"};
  return box;
}

void raise_critical(int32_t number) {
  flush_all_streams();  // held bytes reach their files before the box waits
  show_box(critical_box(number));
  run_exit_hook();
  _exit(0);
}

void raise_error(int32_t number) {
  if (is_critical(number)) raise_critical(number);
  if (run_state.pending_error.load(std::memory_order_relaxed) != 0) return;
  if (number <= 0) number = number_of(ErrorNumber::IllegalFunctionCall);
  run_state.pending_error.store(static_cast<uint32_t>(number), std::memory_order_relaxed);
  run_state.event_flag.store(1, std::memory_order_release);
}

void park_logic_thread() {
  run_state.parked_threads.fetch_or(kLogicParked, std::memory_order_acq_rel);
  ring_doorbell();  // the shutdown waits for this
  sleep_until(stop_requested);
  for (;;) pause();  // the shutdown ends the process
}

namespace {

bool held_by_pause() {
  return (run_state.paused.load(std::memory_order_acquire) & 1u) != 0;
}

}  // namespace

void check_events(uint32_t line) {
  run_state.event_flag.store(0, std::memory_order_relaxed);
  flush_all_streams();  // before a pause, a report or a stop takes hold
  // Paused: asleep until a key resumes the program or the run is stopped.
  sleep_until([] { return !held_by_pause() || stop_requested(); });
  if (stop_requested()) park_logic_thread();
  uint32_t number = run_state.pending_error.load(std::memory_order_relaxed);
  if (number == 0) return;
  run_state.error_line.store(line, std::memory_order_relaxed);
  BoxAnswer answer = show_box(report_box(number, line));
  if (answer == BoxAnswer::No) {
    run_state.exit_requested.store(1, std::memory_order_release);
    park_logic_thread();
  }
  run_state.pending_error.store(0, std::memory_order_relaxed);
}

namespace {

void on_out_of_memory() {
  raise_critical(ErrorNumber::OutOfMemory);
}

}  // namespace

void install_memory_handler() {
  std::set_new_handler(on_out_of_memory);
}

}  // namespace runtime
