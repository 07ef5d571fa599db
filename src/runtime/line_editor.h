// SPDX-License-Identifier: GPL-2.0-or-later
// The line editor for typed answers, and the read of single keys. Both run
// on the logic thread, take their keys from `key_queue`, and return at once
// when the run is being stopped.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace runtime {

enum class InputForm {
  WholeLine,    // the typed line is the answer, unchanged
  SingleField,  // one field that may be quoted; a comma outside quotes is refused
};

enum class Echo {
  Plain,   // typed bytes are shown as typed
  Masked,  // each typed byte is shown as '*'; the answer keeps the bytes
};

// Lets the user type and edit one line at the cursor and, on Enter, puts
// the answer into `answer` (ending the line first when end_line is set).
// While an error is pending it does nothing and `answer` keeps its value;
// when the run is being stopped it returns at once with the answer so far
// and the line not ended.
void input_line(Text& answer, InputForm form, bool end_line, Echo echo = Echo::Plain);

// Waits for `count` key codes and returns one byte for each (0 for a
// two-byte code). Empty while an error is pending; what was collected when
// the run is being stopped; error 5 and empty for a negative count.
Text read_keys(int32_t count);

}  // namespace runtime
