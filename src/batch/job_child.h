// One job in a process of its own: the run-time (stream table, run state,
// pending error) is process-wide, so jobs side by side need processes.
#pragma once

#include "batch/command_line.h"
#include "batch/job_files.h"
#include "cipher/cipher_state.h"

namespace batch {

// Runs both passes of the job into its temporary files and ends the
// process with kChildDone, kChildReported or kChildFailed. Standard input
// is read first and the result written to standard output for "-".
// A decipher whose PIN does not fit the file writes nothing unless
// `no_pin_check`.
[[noreturn]] void run_job_in_child(const FileJob& job, const cipher::CipherState& state,
                                   Command command, bool no_pin_check = false);

}  // namespace batch
