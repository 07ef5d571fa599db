// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the jobs of a command line, up to N at once, each on a thread of
// this process with a run-time job of its own; one file's failure never
// stops the others.
#pragma once

#include "batch/command_line.h"
#include "cipher/cipher_state.h"

namespace batch {

// Every file of `options`; the exit status (0 all done, 1 some file failed
// or was reported). SIGINT, SIGTERM and SIGHUP stop every job, name no
// output of an unfinished file, and end the process as the signal would.
int run_jobs(const BatchOptions& options, const cipher::CipherState& state);

}  // namespace batch
