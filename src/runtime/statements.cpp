// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/statements.h"

#include <unistd.h>

#include "runtime/doorbell.h"
#include "runtime/streams.h"

namespace runtime {

namespace {

bool held_by_pause() {
  return (run_state.paused.load(std::memory_order_acquire) & 1u) != 0;
}

// The report, on the logic thread. While it waits, the logic thread touches
// no stream, so a critical end may write them out meanwhile; once it is
// answered, the logic thread parks if the run is stopping. Both sides store
// their own flag before they read the other's (sequentially consistent), so
// at least one of them sees the other: the critical end never writes the
// streams out while the logic thread goes on with them.
BoxAnswer show_report(uint32_t number, uint32_t line) {
  run_state.logic_in_report.store(1);
  const BoxAnswer answer = show_box(report_box(number, line));
  run_state.logic_in_report.store(0);
  if (run_state.stop_requested.load() != 0) park_logic_thread();
  return answer;
}

}  // namespace

void park_logic_thread() {
  run_state.parked_threads.fetch_or(kLogicParked, std::memory_order_acq_rel);
  ring_doorbell();  // the shutdown waits for this
  sleep_until(stop_requested);
  for (;;) pause();  // the shutdown ends the process
}

void check_events(uint32_t line) {
  Job& job = current_job();
  job.event_flag.store(0, std::memory_order_relaxed);
  // The process's flags are the interactive logic thread's to take; other
  // jobs look at the states they stand for and leave them.
  if (&job == &process_job) run_state.event_flag.store(0, std::memory_order_relaxed);
  flush_all_streams();  // before a pause, a report or a stop takes hold
  // Paused: asleep until a key resumes the program or the run is stopped.
  sleep_until([] { return !held_by_pause() || stop_requested(); });
  if (stop_requested()) park_logic_thread();
  uint32_t number = job.pending_error.load(std::memory_order_relaxed);
  if (number == 0) return;
  job.error_line.store(line, std::memory_order_relaxed);
  if (show_report(number, line) == BoxAnswer::No) {
    run_state.exit_requested.store(1, std::memory_order_release);
    park_logic_thread();
  }
  job.pending_error.store(0, std::memory_order_relaxed);
}

}  // namespace runtime
