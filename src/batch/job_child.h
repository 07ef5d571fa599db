// SPDX-License-Identifier: GPL-2.0-or-later
// One job in a process of its own: the run-time (stream table, run state,
// pending error) is process-wide, so jobs side by side need processes.
#pragma once

#include <sys/types.h>

#include "batch/command_line.h"
#include "batch/job_files.h"
#include "cipher/cipher_state.h"

namespace batch {

// Runs both passes of the job into its files and ends the process with
// kChildDone, kChildReported or kChildFailed; ends at once, killed, when
// `parent` does. Standard input ("-") is worked on as a stream. A decipher
// whose PIN does not fit the file writes nothing unless --no-pin-check.
// Characters that enciphering leaves out are said (unless allowed and
// quiet) and marked in the exit status with kChildLossBit.
[[noreturn]] void run_job_in_child(const FileJob& job, const cipher::CipherState& state,
                                   const BatchOptions& options, pid_t parent);

}  // namespace batch
