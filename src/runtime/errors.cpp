#include "runtime/errors.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <new>
#include <string>

#include "runtime/doorbell.h"
#include "runtime/run_state.h"

namespace runtime {

namespace {

struct ErrorEntry {
  uint32_t number;
  std::string_view message;
};

// ErrorMessages: the numbers this program raises.
constexpr std::array<ErrorEntry, 12> kErrorMessages{{
    {5, "Illegal function call"},
    {6, "Overflow"},
    {9, "Subscript out of range"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {62, "Input past end of file"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};

}  // namespace

std::optional<std::string_view> error_message(uint32_t number) {
  for (const auto& e : kErrorMessages) {
    if (e.number == number) return e.message;
  }
  return std::nullopt;
}

bool is_critical(int32_t number) {
  return number == kCriticalDivision || number == kCriticalMemory ||
         (number >= 502 && number <= 518);
}

BoxRequest critical_box(int32_t number) {
  BoxRequest box;
  box.buttons = BoxButtons::Ok;
  if (number == kCriticalDivision) {
    box.title = "Critical Error";
    box.lines = {"Division by zero"};
  } else {
    int pool = number == kCriticalMemory ? 1 : number - 500;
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
  show_box(critical_box(number));
  run_exit_hook();
  _exit(0);  // writes are unbuffered: nothing is left to flush
}

void raise_error(int32_t number) {
  if (is_critical(number)) raise_critical(number);
  if (run_state.pending_error.load(std::memory_order_relaxed) != 0) return;
  if (number <= 0) number = 5;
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

void on_out_of_memory() { raise_critical(kCriticalMemory); }

}  // namespace

void install_memory_handler() { std::set_new_handler(on_out_of_memory); }

}  // namespace runtime
