// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/run_state.h"

namespace runtime {

// The one instance shared by every thread and the signal handlers; each field starts at 0 from its
// initialiser.
RunState run_state;

void reset_run_state() {
  // The process job's error fields are cleared too, so the next statement check finds no report to
  // show.
  process_job.pending_error = 0;
  process_job.event_flag = 0;
  process_job.error_line = 0;
  run_state.event_flag = 0;
  run_state.paused = 0;
  run_state.exit_requested = 0;
  run_state.close_requested = 0;
  run_state.stop_requested = 0;
  run_state.parked_threads = 0;
  run_state.end_at_once = 0;
  run_state.exit_code = 0;
  run_state.critical_error = 0;
  run_state.logic_in_report = 0;
}

}  // namespace runtime
