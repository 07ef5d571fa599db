// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/errors.h"

#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "runtime/run_state.h"

namespace runtime {

namespace {

// Atomic, so one thread can bind the hook while another raises a critical error.
std::atomic<void (*)()> before_critical_box{nullptr};

}  // namespace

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
    // Worked numbers: 257 gives pool 1, 502 gives 2 and 518 gives 18, so the titles run from
    // "Critical Error #1" to "#18".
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

void bind_before_critical_box(void (*hook)()) {
  before_critical_box.store(hook);
}

void raise_critical(int32_t number) {
  if (auto hook = before_critical_box.load()) hook();  // before the box waits
  show_box(critical_box(number));
  run_exit_hook();
  // Exit code 0, with no destructors or atexit handlers run, once the box is answered or could not
  // be shown.
  _exit(0);
}

void raise_error(int32_t number) {
  if (is_critical(number)) raise_critical(number);
  Job& job = current_job();
  // The first error wins: while one is pending, later ones are dropped.
  if (job.pending_error.load(std::memory_order_relaxed) != 0) return;
  if (number <= 0) number = number_of(ErrorNumber::IllegalFunctionCall);
  // The number is stored before the release store of event_flag, so a thread that reads the flag
  // with acquire also sees the number.
  job.pending_error.store(static_cast<uint32_t>(number), std::memory_order_relaxed);
  job.event_flag.store(1, std::memory_order_release);
}

namespace {

void on_out_of_memory() {
  raise_critical(ErrorNumber::OutOfMemory);
}

}  // namespace

void install_memory_handler() {
  // operator new calls this when an allocation fails. It never returns, because raise_critical
  // ends the process.
  std::set_new_handler(on_out_of_memory);
}

}  // namespace runtime
