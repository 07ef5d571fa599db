// SPDX-License-Identifier: GPL-2.0-or-later
// The line a finished or failed job shows on row 20, as two items of
// screen text.
#pragma once

#include "runtime/streams.h"
#include "runtime/text.h"

namespace dialogue {

using runtime::Text;

// The announcement, the folder part and the prefix go together as the
// first item; the file's own name is the second, so a name too long for the
// row moves down alone and a typed path still names the real output.
struct DoneText {
  Text first;   // "Encryption Done -> " + folder part + "E2_"
  Text second;  // the file's own name
};

DoneText done_text(const Text& announcement, const Text& file_name, const Text& prefix);

// After a failed job: `failure` ("Encryption failed!") and what the failure
// left, as the first item; the file concerned, named as it was opened, as
// the second. An output the job could not open is "Not written", an input
// it could not read "Cannot read", and an output it wrote in part
// "Incomplete". With no file to name, the failure alone.
DoneText failed_text(const Text& failure, const runtime::JobFailure& what);

}  // namespace dialogue
