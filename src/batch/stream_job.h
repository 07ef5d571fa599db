// SPDX-License-Identifier: GPL-2.0-or-later
// A job on standard input: a stream, worked on as it comes and never held
// whole. The chained tables carry every read to the output before the next
// read. The first byte they leave to the statements (a byte 26) and what
// follows are given to the passes as a short file of their own, led by one
// byte that puts the passes in the state the stream had reached; what the
// passes write for that lead is dropped, so the output is the one the
// passes give for the whole input.
#pragma once

#include "batch/command_line.h"
#include "batch/job_files.h"
#include "cipher/cipher_state.h"

namespace batch {

// Enciphers or deciphers standard input into `out_fd` (standard output or
// the job's result), on the calling thread's run-time job. Returns kJobDone
// or kJobReported, with kJobLossBit when enciphering left characters out
// (said unless allowed and quiet); kJobFailed, said, when a read or write
// is refused or, deciphering, the PIN does not fit (then nothing has been
// written, as the output is held until the first kPinCheckBytes are
// judged), and kJobFailed, unsaid, once the job is abandoned.
int run_stream_job(const FileJob& job, const cipher::CipherState& state,
                   const BatchOptions& options, int out_fd);

}  // namespace batch
