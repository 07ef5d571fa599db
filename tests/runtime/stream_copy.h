// SPDX-License-Identifier: GPL-2.0-or-later
// What the stream tests do the way a pass does: take the pending error, and
// copy a file through streams 1 and 2 one character at a time.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/run_state.h"
#include "runtime/streams.h"

namespace testing_files {

// The pending error (0 for none), cleared with the event flag.
inline uint32_t take_pending_error() {
  uint32_t number = runtime::current_job().pending_error.load();
  runtime::current_job().pending_error = 0;
  runtime::current_job().event_flag = 0;
  return number;
}

// Copies `input` to `output` as a pass would, stopping at the first error;
// that error, taken, or 0.
inline uint32_t copy_through_streams(const std::string& input, const std::string& output) {
  using runtime::StreamMode;
  using runtime::Text;
  runtime::open_stream(Text(input), StreamMode::Input, 1);
  runtime::open_stream(Text(output), StreamMode::Output, 2);
  while (runtime::stream_at_end(1) != -1 && runtime::current_job().pending_error == 0) {
    runtime::write_text(2, runtime::read_chars(1, 1));
  }
  runtime::close_stream(1);
  runtime::close_stream(2);
  return take_pending_error();
}

}  // namespace testing_files
