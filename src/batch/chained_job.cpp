// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/chained_job.h"

#include <unistd.h>

#include <memory>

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
  // ext4 flushes a file truncated to nothing once it is closed (its guard for
  // rewrites in place); a new output, empty already, is not truncated.
  off_t end = ::lseek(result_fd, 0, SEEK_END);
  if (end != 0 && (::ftruncate(result_fd, 0) != 0 || ::lseek(result_fd, 0, SEEK_SET) != 0)) {
    return ChainOutcome::LeftToPasses;
  }
  cipher::ChainedPasses passes = cipher::chained_passes(state, cipher_mode_of(command));
  // Left unfilled: only what a read brings and a block gives is ever used,
  // and zeroing them would cost a small file's job more than its bytes do.
  auto block = std::make_unique_for_overwrite<uint8_t[]>(kReadBlockBytes);
  auto output =
      std::make_unique_for_overwrite<uint8_t[]>(cipher::chain_room_bytes(passes, kReadBlockBytes));
  int64_t position = 0;
  for (;;) {
    size_t n = 0;
    if (runtime::fs_read(source_fd, position, block.get(), kReadBlockBytes, n) != 0) {
      return ChainOutcome::LeftToPasses;
    }
    if (n == 0) return ChainOutcome::Done;
    position += static_cast<int64_t>(n);
    size_t written = 0;
    int64_t went = 0;
    const int64_t left_before = passes.left_out;
    // The passes empty the result again when they take over.
    if (cipher::chain_block(passes, {block.get(), n}, output.get(), written) != n ||
        runtime::fs_write(result_fd, output.get(), written, went) != 0) {
      return ChainOutcome::LeftToPasses;
    }
    if (command == Command::Encrypt) {
      count_left_out(passes.first, {block.get(), n}, passes.left_out - left_before, left_out);
    }
  }
}

}  // namespace batch
