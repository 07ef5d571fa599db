// SPDX-License-Identifier: GPL-2.0-or-later
// What -o names: a file (made like every output), or a stream written as it
// comes: standard output ("-", /dev/stdout), standard error (/dev/stderr), an
// open descriptor (/dev/fd/N, /proc/self/fd/N) or /dev/null. Nothing else
// under /dev or /proc is ever created or replaced.
#pragma once

#include "batch/command_line.h"

namespace batch {

// Sets options.output_stream when -o names a stream. Says why and returns
// false when -o names a folder, a descriptor not open for writing, or
// anything else under /dev or /proc; nothing has been read then.
bool resolve_output_target(BatchOptions& options);

}  // namespace batch
