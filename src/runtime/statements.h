// SPDX-License-Identifier: GPL-2.0-or-later
// How the program logic runs as numbered statements. After every statement
// the logic calls `after(line)`: one test of event_flag, and the check only
// when there is work. A test goes through `test(cond, line)`: it counts as
// satisfied while an error is pending, and its check stands at the start of
// what it guards, so an error inside the test is reported before the first
// guarded statement runs.
#pragma once

#include <cstdint>

#include "runtime/errors.h"
#include "runtime/run_state.h"

namespace runtime {

// Per-statement check of the calling thread's job: the streams' held bytes
// written out, the pause loop, parking when the run stops, then the report.
// Returns when execution is to go on with the next statement.
void check_events(uint32_t line);

// Marks the logic thread parked and sleeps until the process ends.
[[noreturn]] void park_logic_thread();

inline void after(uint32_t line) {
  if ((run_state.event_flag.load(std::memory_order_relaxed) |
       current_job().event_flag.load(std::memory_order_relaxed)) != 0) [[unlikely]] {
    check_events(line);
  }
}

// Evaluated operands in, decision out.
inline bool test(bool cond, uint32_t line) {
  bool satisfied = cond || error_pending();
  after(line);
  return satisfied;
}

// A statement that assigns to an array element: the subscript is checked
// first, and nothing is assigned (nor the value computed) when an error is
// pending then. `index_of` gives the checked relative index.
template <class Index, class Assign>
inline void assign_element(Index index_of, Assign assign, uint32_t line) {
  auto index = index_of();
  if (!error_pending()) assign(index);
  after(line);
}

// A counting loop `for v = start to limit` (step 1) with the limit
// inclusive, the bounds held in double precision, and the control variable
// holding the first value past the limit afterwards. While an error is
// pending at the top, the body is entered without setting v or testing the
// bound.
template <class Body>
inline void count_up(float& v, double start, double limit, uint32_t line, Body body) {
  double current = start;
  for (;;) {
    if (!error_pending()) {
      v = static_cast<float>(current);
      if (current > limit) {
        after(line);
        return;
      }
    }
    after(line);
    body();
    current = static_cast<double>(v) + 1.0;
  }
}

}  // namespace runtime
