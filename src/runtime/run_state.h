// SPDX-License-Identifier: GPL-2.0-or-later
// The process-wide flags through which the threads ask the logic thread to
// pause or stop. A raised error belongs to its job (job.h) and reaches that
// job's next statement boundary. Plain atomics, no locks: whoever sets a
// flag rings the doorbell (doorbell.h), and whoever waits for one sleeps on
// it.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/job.h"

namespace runtime {

struct RunState {
  std::atomic<int32_t> event_flag{0};        // non-zero: every statement check has work
  std::atomic<uint8_t> paused{0};            // bit 0: held by the Pause key
  std::atomic<uint8_t> exit_requested{0};    // report's No, end_program, Break keys, signals
  std::atomic<uint32_t> close_requested{0};  // bit 0: the window's close button
  std::atomic<uint8_t> stop_requested{0};    // set once by the shutdown
  std::atomic<uint32_t> parked_threads{0};   // bit 0: logic thread parked; other bits kept
  std::atomic<uint8_t> end_at_once{0};       // SIGTERM, SIGHUP, display lost: boxes count as No
  std::atomic<uint8_t> exit_code{0};         // what the shutdown ends the process with
  std::atomic<uint32_t> critical_error{0};  // raised in a signal handler, shown by the housekeeping
  std::atomic<uint8_t> logic_in_report{
      0};  // the logic thread waits on a report, away from the streams
};

static_assert(std::atomic<uint8_t>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "signal handlers store into RunState");

extern RunState run_state;

constexpr uint32_t kLogicParked = 1u;

// The calling thread's job has an error not yet reported.
inline bool error_pending() {
  return current_job().pending_error.load(std::memory_order_relaxed) != 0;
}

inline bool stop_requested() {
  return run_state.stop_requested.load(std::memory_order_acquire) != 0;
}

// An end that cannot wait for a box to be answered has begun.
inline bool ending_at_once() {
  return stop_requested() && run_state.end_at_once.load(std::memory_order_acquire) != 0;
}

// Test-only: puts every field, and the process job's error, back to 0.
void reset_run_state();

}  // namespace runtime
