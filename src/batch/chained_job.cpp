// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/chained_job.h"

#include <unistd.h>

#include <vector>

#include "cipher/chained_passes.h"
#include "runtime/file_system.h"

namespace batch {

namespace {

constexpr size_t kReadBlockBytes = 128 * 1024;

}  // namespace

int32_t cipher_mode_of(Command command) {
  return command == Command::Encrypt ? cipher::kEncipher : cipher::kDecipher;
}

ChainOutcome run_chained_job(const cipher::CipherState& state, Command command, int source_fd,
                             int result_fd, LeftOut& left_out) {
  if (!cipher::byte_runs_enabled) return ChainOutcome::LeftToPasses;
  if (::ftruncate(result_fd, 0) != 0 || ::lseek(result_fd, 0, SEEK_SET) != 0) {
    return ChainOutcome::LeftToPasses;
  }
  cipher::ChainedPasses passes = cipher::chained_passes(state, cipher_mode_of(command));
  std::vector<uint8_t> block(kReadBlockBytes);
  std::vector<uint8_t> output(cipher::chain_room_bytes(passes, kReadBlockBytes));
  int64_t position = 0;
  for (;;) {
    size_t n = 0;
    if (runtime::fs_read(source_fd, position, block.data(), block.size(), n) != 0) {
      return ChainOutcome::LeftToPasses;
    }
    if (n == 0) return ChainOutcome::Done;
    position += static_cast<int64_t>(n);
    size_t written = 0;
    int64_t went = 0;
    const int64_t left_before = passes.left_out;
    // The passes empty the result again when they take over.
    if (cipher::chain_block(passes, {block.data(), n}, output.data(), written) != n ||
        runtime::fs_write(result_fd, output.data(), written, went) != 0) {
      return ChainOutcome::LeftToPasses;
    }
    if (command == Command::Encrypt) {
      count_left_out(passes.first, {block.data(), n}, passes.left_out - left_before, left_out);
    }
  }
}

}  // namespace batch
