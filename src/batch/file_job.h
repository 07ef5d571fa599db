// SPDX-License-Identifier: GPL-2.0-or-later
// One file's job, run on the calling thread: both passes from the file it
// was handed open into the outputs it was handed open. Any number of them
// run at once, each with a run-time job of its own.
#pragma once

#include "batch/command_line.h"
#include "batch/job_files.h"
#include "cipher/cipher_state.h"
#include "runtime/job.h"

namespace batch {

// Works the job in `work` (bound to the calling thread meanwhile) and
// returns kJobDone, kJobReported or kJobFailed, with kJobLossBit when
// enciphering left characters out (said unless allowed and quiet).
// Standard input ("-") is worked on as a stream. A decipher whose PIN does
// not fit the file writes nothing unless --no-pin-check. Abandoning `work`
// from another thread stops the job soon: it then fails, having said
// nothing. Nothing is given a name here (commit_job does that).
int run_file_job(const FileJob& job, const cipher::CipherState& state, const BatchOptions& options,
                 runtime::Job& work);

}  // namespace batch
