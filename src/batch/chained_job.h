// SPDX-License-Identifier: GPL-2.0-or-later
// A job whose intermediate file is never kept (--result-only): the file
// read block by block through both passes chained in memory, with no
// intermediate file at all. Only a file every byte of which the chain
// takes goes this way; anything else (a byte 26, a refused open, read or
// write) is left to the passes, which then do the whole file with their
// reports, as they always have.
#pragma once

#include "batch/command_line.h"
#include "batch/left_out.h"
#include "cipher/chained_passes.h"
#include "cipher/cipher_state.h"

namespace batch {

enum class ChainOutcome {
  Done,          // the result file is complete
  LeftToPasses,  // nothing decided: run the passes on the whole file
};

// The cipher direction of a command.
int32_t cipher_mode_of(Command command);

// Reads `source_fd` from its start and writes `result_fd`, emptied first,
// through the chain; enciphering, counts what is left out into `left_out`
// as the blocks go by (complete only when Done). `built`, when given, holds
// the tables for `state` and `command`, so that they are not built again.
ChainOutcome run_chained_job(const cipher::CipherState& state, Command command, int source_fd,
                             int result_fd, LeftOut& left_out,
                             const cipher::ChainedPasses* built = nullptr);

}  // namespace batch
