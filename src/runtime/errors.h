// SPDX-License-Identifier: GPL-2.0-or-later
// Numbered run-time errors: raising them, the report box and the critical
// boxes. The per-statement check that shows the report is in statements.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/box.h"
#include "runtime/error_numbers.h"

namespace runtime {

bool is_critical(int32_t number);
// The box a critical number shows.
BoxRequest critical_box(int32_t number);
// The unhandled-error report for an error found at a statement line. Its
// lines: "Line:" and the line, the message, "Continue?".
BoxRequest report_box(uint32_t number, uint32_t line);
inline constexpr size_t kReportMessageLine = 1;  // index of the message in the lines

// Records the calling thread's job's first error since its last report; a
// critical number shows
// its box and ends the process with exit code 0. Never in a signal handler:
// a critical box allocates and waits.
void raise_error(int32_t number);
inline void raise_error(ErrorNumber number) {
  raise_error(number_of(number));
}
[[noreturn]] void raise_critical(int32_t number);
inline void raise_critical(ErrorNumber number) {
  raise_critical(number_of(number));
}

// Runs on the raising thread before a critical box is shown: the process
// binds the write-out of the streams' held bytes there. Null: nothing.
void bind_before_critical_box(void (*hook)());

// Makes any failed allocation the critical "Out of memory".
void install_memory_handler();

}  // namespace runtime
