// SPDX-License-Identifier: GPL-2.0-or-later
// What one running program owns of the run-time: its numbered streams, its
// failure record and its pending error. Any number of jobs run side by side
// in one process, one per thread; what is one per process (pause, Break,
// the end) stays in run_state.h.
//
// The program logic calls the run-time without naming its job (the numbered
// statements pass no state along), so a thread binds its job once, with a
// JobBinding, and every run-time call on that thread works on it. A thread
// that binds none works on the process's own job: the interactive programs
// (their logic thread, and the housekeeping thread that closes the streams
// at the end) share it, as they always have.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "runtime/streams.h"

namespace runtime {

struct Job {
  StreamTable streams;
  bool active = false;  // begin_job was called: refusals stop the job
  JobFailure failure;   // the first refusal's
  // Set by whoever runs the job (any thread): every stream call does
  // nothing and the end test says "at end", so the passes run out.
  std::atomic<bool> abandoned{false};
  std::atomic<uint32_t> pending_error{0};        // raised, not yet reported; 0 = none
  std::atomic<uint32_t> error_line{0};           // line of the statement that found it
  std::atomic<int32_t> event_flag{0};            // non-zero: this job's statement check has work
  std::atomic<std::thread::id> stream_thread{};  // the thread that works the streams
  std::atomic<int64_t> bytes_read{0};            // by its input streams, for a progress bar
};

// The process's own job: every thread's until it binds another.
extern Job process_job;
extern thread_local constinit Job* bound_job;

inline Job& current_job() {
  Job* job = bound_job;
  return job != nullptr ? *job : process_job;
}

// Binds `job` to the calling thread for the binding's life. Bindings do not
// nest.
class JobBinding {
 public:
  explicit JobBinding(Job& job) { bound_job = &job; }
  ~JobBinding() { bound_job = nullptr; }
  JobBinding(const JobBinding&) = delete;
  JobBinding& operator=(const JobBinding&) = delete;
};

// Stops the job from any thread, as a refusal would, without a record of
// what was refused: its passes run out, writing nothing more.
inline void abandon_job(Job& job) {
  job.abandoned.store(true, std::memory_order_relaxed);
}

}  // namespace runtime
