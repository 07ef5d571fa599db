// SPDX-License-Identifier: GPL-2.0-or-later
// A job whose intermediate file is never kept (--result-only; standard
// input streams through the same tables): both passes chained in memory,
// block by block, through the tables the passes use, with no intermediate
// file at all. Only a file every byte of which the tables take goes this
// way; anything else (a byte 26, a refused open, read or write) is left to
// the passes, which then do the whole file with their reports, as they
// always have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "batch/command_line.h"
#include "batch/left_out.h"
#include "cipher/byte_runs.h"
#include "cipher/cipher_state.h"

namespace batch {

// The tables of both passes for one command and key.
struct ChainedPasses {
  Command command = Command::Encrypt;
  cipher::ByteMap encipher;  // the code pass, then the substitution pass
  cipher::ByteMap inverse;   // the inverse substitution pass, before the decode pass
  cipher::DecodeMap decode;
  int32_t pending = 0;  // the decode pass's pending code between blocks
};

ChainedPasses chained_passes(const cipher::CipherState& state, Command command);

// Room `output` needs for what both passes write for `input_bytes` bytes.
size_t chain_room_bytes(const ChainedPasses& passes, size_t input_bytes);

// Puts what both passes write for `input` at `output`, `written` telling how
// much; returns the bytes taken, stopping before the first byte left to the
// statements (what was put is then exactly the share of the bytes taken).
size_t chain_block(ChainedPasses& passes, std::span<const uint8_t> input, uint8_t* output,
                   size_t& written);

enum class ChainOutcome {
  Done,          // the result file is complete
  LeftToPasses,  // nothing decided: run the passes on the whole file
};

// Reads `source_fd` from its start and writes `result_fd`, emptied first,
// through the chain; enciphering, counts what is left out into `left_out`
// as the blocks go by (complete only when Done).
ChainOutcome run_chained_job(const cipher::CipherState& state, Command command, int source_fd,
                             int result_fd, LeftOut& left_out);

}  // namespace batch
