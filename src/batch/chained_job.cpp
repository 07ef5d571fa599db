// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/chained_job.h"

#include <unistd.h>

#include <vector>

#include "runtime/file_system.h"

namespace batch {

namespace {

constexpr size_t kReadBlockBytes = 128 * 1024;

}  // namespace

ChainedPasses chained_passes(const cipher::CipherState& state, Command command) {
  ChainedPasses passes;
  passes.command = command;
  if (command == Command::Encrypt) {
    passes.encipher =
        cipher::compose_maps(cipher::code_pass_map(state), cipher::substitution_map(state));
  } else {
    passes.inverse = cipher::inverse_substitution_map(state);
    passes.decode = cipher::decode_map(state);
  }
  return passes;
}

size_t chain_room_bytes(const ChainedPasses& passes, size_t input_bytes) {
  // One entry per byte read, or one per byte of the first pass's entry.
  size_t per_byte = passes.command == Command::Encrypt ? cipher::kEntryBytes
                                                       : cipher::kEntryBytes * cipher::kEntryBytes;
  return input_bytes * per_byte;
}

size_t chain_block(ChainedPasses& passes, std::span<const uint8_t> input, uint8_t* output,
                   size_t& written) {
  return passes.command == Command::Encrypt
             ? cipher::map_bytes(passes.encipher, input, output, written)
             : cipher::chain_into_decode(passes.inverse, passes.decode, passes.pending, input,
                                         output, written);
}

ChainOutcome run_chained_job(const cipher::CipherState& state, Command command, int source_fd,
                             int result_fd, LeftOut& left_out) {
  if (!cipher::byte_runs_enabled) return ChainOutcome::LeftToPasses;
  if (::ftruncate(result_fd, 0) != 0 || ::lseek(result_fd, 0, SEEK_SET) != 0) {
    return ChainOutcome::LeftToPasses;
  }
  ChainedPasses passes = chained_passes(state, command);
  const cipher::ByteMap code = cipher::code_pass_map(state);
  std::vector<uint8_t> block(kReadBlockBytes);
  std::vector<uint8_t> output(chain_room_bytes(passes, kReadBlockBytes));
  int64_t position = 0;
  for (;;) {
    size_t n = 0;
    if (runtime::fs_read(source_fd, position, block.data(), block.size(), n) != 0) {
      return ChainOutcome::LeftToPasses;
    }
    if (n == 0) return ChainOutcome::Done;
    position += static_cast<int64_t>(n);
    if (command == Command::Encrypt) count_left_out(code, {block.data(), n}, left_out);
    size_t written = 0;
    int64_t went = 0;
    // The passes empty the result again when they take over.
    if (chain_block(passes, {block.data(), n}, output.data(), written) != n ||
        runtime::fs_write(result_fd, output.data(), written, went) != 0) {
      return ChainOutcome::LeftToPasses;
    }
  }
}

}  // namespace batch
